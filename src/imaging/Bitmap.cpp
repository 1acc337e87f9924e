#include <VantorLibCpp/imaging/Bitmap.h>
#include <VantorLibCpp/imaging/Limits.h>

#include "support/CheckedMath.h"
#include "support/Errors.h"

#include <cstddef>

namespace Imaging {

namespace {

bool KnownFormat(Imaging::PixelFormat format) {
  return format == Imaging::PixelFormat::Format32bppRgb;
}

bool KnownMode(ImageLockMode mode) {
  return mode == ImageLockMode::ReadOnly || mode == ImageLockMode::WriteOnly ||
         mode == ImageLockMode::ReadWrite;
}

}  // namespace

Bitmap::Bitmap(std::int32_t width, std::int32_t height, Imaging::PixelFormat format)
    : width_(width), height_(height), format_(format) {
  if (width <= 0 || height <= 0) {
    Vantor::detail::ThrowInvalidArgument("Bitmap: extent ", width, " x ", height,
                                         " is not positive");
  }
  if (!KnownFormat(format)) {
    Vantor::detail::ThrowInvalidArgument("Bitmap: unknown pixel format 0x", std::hex,
                                         static_cast<std::int32_t>(format));
  }
  const std::int64_t stride = std::int64_t{width} * 4;
  const std::uint64_t bytes =
      static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(height);
  if (!Vantor::detail::FitsInt32(stride) || bytes > kMaxObjectBytes) {
    Vantor::detail::ThrowSizeLimit("Bitmap: ", width, " x ", height, " pixels (", bytes,
                                   " bytes) exceed the size limit");
  }
  pixels_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(bytes));
}

Bitmap::~Bitmap() = default;

void Bitmap::ThrowIfDisposed(const char* operation) const {
  if (disposed_) Vantor::detail::ThrowDisposed(operation);
}

std::int32_t Bitmap::Width() const {
  ThrowIfDisposed("Bitmap::Width");
  return width_;
}

std::int32_t Bitmap::Height() const {
  ThrowIfDisposed("Bitmap::Height");
  return height_;
}

Imaging::PixelFormat Bitmap::PixelFormat() const {
  ThrowIfDisposed("Bitmap::PixelFormat");
  return format_;
}

BitmapData Bitmap::LockBits(const Rectangle& rect, ImageLockMode mode,
                            Imaging::PixelFormat format) {
  ThrowIfDisposed("Bitmap::LockBits");
  if (locked_) throw std::logic_error("Bitmap::LockBits: the bitmap is already locked");
  if (!KnownMode(mode)) {
    Vantor::detail::ThrowInvalidArgument("Bitmap::LockBits: unknown lock mode ",
                                         static_cast<std::int32_t>(mode));
  }
  if (format != format_) {
    Vantor::detail::ThrowInvalidArgument("Bitmap::LockBits: pixel format 0x", std::hex,
                                         static_cast<std::int32_t>(format), " is not the bitmap's");
  }
  const bool inside = rect.X >= 0 && rect.Y >= 0 && rect.Width > 0 && rect.Height > 0 &&
                      std::int64_t{rect.X} + rect.Width <= width_ &&
                      std::int64_t{rect.Y} + rect.Height <= height_;
  if (!inside) {
    Vantor::detail::ThrowInvalidArgument("Bitmap::LockBits: rectangle (", rect.X, ", ", rect.Y,
                                         ", ", rect.Width, " x ", rect.Height,
                                         ") is not inside the ", width_, " x ", height_, " bitmap");
  }
  const std::int32_t stride = width_ * 4;
  BitmapData data;
  data.Width = rect.Width;
  data.Height = rect.Height;
  data.Stride = stride;
  data.PixelFormat = format_;
  data.Scan0 = pixels_.get() + static_cast<std::ptrdiff_t>(rect.Y) * stride +
               static_cast<std::ptrdiff_t>(rect.X) * 4;
  locked_ = true;
  lock_ = data;
  if (mode != ImageLockMode::ReadOnly) ++writeLocks_;
  return data;
}

void Bitmap::UnlockBits(BitmapData& data) {
  if (!locked_) {
    ThrowIfDisposed("Bitmap::UnlockBits");
    throw std::logic_error("Bitmap::UnlockBits: the bitmap is not locked");
  }
  const bool current = data.Scan0 == lock_.Scan0 && data.Width == lock_.Width &&
                       data.Height == lock_.Height && data.Stride == lock_.Stride &&
                       data.PixelFormat == lock_.PixelFormat;
  if (!current) {
    Vantor::detail::ThrowLogicError("Bitmap::UnlockBits: the data (Scan0 ", data.Scan0, ", ",
                                    data.Width, " x ", data.Height,
                                    ") is not what the current lock handed out (Scan0 ",
                                    lock_.Scan0, ", ", lock_.Width, " x ", lock_.Height, ")");
  }
  locked_ = false;
  lock_ = BitmapData{};
  data.Scan0 = nullptr;
  if (disposed_) pixels_.reset();  // the deferred disposal
}

void Bitmap::Dispose() {
  disposed_ = true;
  if (!locked_) pixels_.reset();
}

bool Bitmap::IsDisposed() const {
  return disposed_;
}

}  // namespace Imaging
