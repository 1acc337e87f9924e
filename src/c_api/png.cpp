// The C interface's PNG writer: an opaque handle over VantorLib::PngWriter. Statuses and messages
// as everywhere in libvantor (c_api/Status.h); a failure of the system is a status by where it
// happened (at open: the path given, VANTOR_E_INVALID_ARGUMENT; later: the writer can go no
// further, VANTOR_E_STATE), and its errno is left in errno; any other failure leaves errno 0, so a
// host (or Python's ctypes) can tell the two apart.
#include "c_api/Interface.h"  // the interface exported; everything else stays hidden

#include <VantorLibCpp/picture/PngWriter.h>

#include "c_api/Status.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

struct vantor_png {
  VantorLib::PngWriter writer;
};

namespace {

using Vantor::c_api::Fail;
using Vantor::c_api::StatusOfCurrentException;

int NullArgument(const char* function, const char* name) noexcept {
  char message[64];
  std::snprintf(message, sizeof message, "%s is NULL", name);
  const int status = Fail(function, VANTOR_E_INVALID_ARGUMENT, message);
  errno = 0;
  return status;
}

// Runs `body` and turns what it throws into a status; a system error gets `systemStatus`.
template <class Body>
int Guarded(const char* function, int systemStatus, Body&& body) noexcept {
  try {
    body();
    return VANTOR_OK;
  } catch (const std::system_error& e) {
    const int status = Fail(function, systemStatus, e.what());
    errno = e.code().value();
    return status;
  } catch (...) {
    const int status = StatusOfCurrentException(function);
    errno = 0;  // not the system's failure, whatever a call on the way left in errno
    return status;
  }
}

}  // namespace

extern "C" {

int vantor_png_open(const char* path, int32_t columns, vantor_layout layout, int level,
                    vantor_png** out) noexcept {
  static constexpr const char* kFunction = "vantor_png_open";
  if (out == nullptr) return NullArgument(kFunction, "out");
  *out = nullptr;
  if (path == nullptr) return NullArgument(kFunction, "path");
  return Guarded(kFunction, VANTOR_E_INVALID_ARGUMENT, [&] {
    // The C++ writer names an unknown layout itself; every value of the C enumeration is one of
    // the C++ one (held equal, with the same width, by vantor.cpp's static_asserts).
    auto png = std::make_unique<vantor_png>(vantor_png{
        VantorLib::PngWriter(path, columns, static_cast<VantorLib::RowLayout>(layout), level)});
    *out = png.release();
  });
}

int vantor_png_write(vantor_png* png, int64_t row, const uint8_t* pixels, size_t bytes) noexcept {
  static constexpr const char* kFunction = "vantor_png_write";
  if (png == nullptr) return NullArgument(kFunction, "png");
  if (pixels == nullptr) return NullArgument(kFunction, "pixels");
  return Guarded(kFunction, VANTOR_E_STATE, [&] { png->writer.Write(row, pixels, bytes); });
}

int vantor_png_sink(void* png, int64_t row, const uint8_t* pixels, size_t bytes) noexcept {
  return vantor_png_write(static_cast<vantor_png*>(png), row, pixels, bytes);
}

int vantor_png_rows(const vantor_png* png, int64_t* rows) noexcept {
  static constexpr const char* kFunction = "vantor_png_rows";
  if (rows != nullptr) *rows = 0;
  if (png == nullptr) return NullArgument(kFunction, "png");
  if (rows == nullptr) return NullArgument(kFunction, "rows");
  *rows = png->writer.Rows();
  return VANTOR_OK;
}

int vantor_png_close(vantor_png* png) noexcept {
  static constexpr const char* kFunction = "vantor_png_close";
  if (png == nullptr) return NullArgument(kFunction, "png");
  const std::unique_ptr<vantor_png> owned(png);  // freed whatever happens, the temporary with it
  return Guarded(kFunction, VANTOR_E_STATE, [&] { owned->writer.Close(); });
}

void vantor_png_discard(vantor_png* png) noexcept {
  delete png;
}

}  // extern "C"
