// What the C entry points outside vantor.cpp share with it: this thread's message, and the one
// ladder that turns a C++ exception into a status.
#pragma once

namespace Vantor::c_api {

// Sets this thread's message to "function: message" (one line) and returns `status`.
int Fail(const char* function, int status, const char* message) noexcept;

// The status of the exception being handled, its message set as every entry point sets it. Call
// it only inside a catch block.
int StatusOfCurrentException(const char* function) noexcept;

}  // namespace Vantor::c_api
