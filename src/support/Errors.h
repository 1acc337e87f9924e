// Exceptions with messages that name the operation and the offending value.
#pragma once

#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace Vantor::detail {

// std::bad_alloc carries no message of its own; this one says which size was refused.
class SizeLimitError : public std::bad_alloc {
 public:
  explicit SizeLimitError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

template <class... Parts>
std::string Message(const Parts&... parts) {
  std::ostringstream out;
  (out << ... << parts);
  return out.str();
}

template <class... Parts>
[[noreturn]] void ThrowSizeLimit(const Parts&... parts) {
  throw SizeLimitError(Message(parts...));
}

template <class... Parts>
[[noreturn]] void ThrowInvalidArgument(const Parts&... parts) {
  throw std::invalid_argument(Message(parts...));
}

template <class... Parts>
[[noreturn]] void ThrowOutOfRange(const Parts&... parts) {
  throw std::out_of_range(Message(parts...));
}

template <class... Parts>
[[noreturn]] void ThrowLogicError(const Parts&... parts) {
  throw std::logic_error(Message(parts...));
}

[[noreturn]] inline void ThrowDisposed(const char* operation) {
  throw std::logic_error(Message(operation, ": the object has been disposed"));
}

}  // namespace Vantor::detail
