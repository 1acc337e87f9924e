/*
 * Owns a block of 32-bit pixels and lends it out through one lock at a time. Construction checks
 * the extent and format before allocating; LockBits then hands out a pointer into the block with a
 * description of the locked rectangle, and UnlockBits accepts only that same description back.
 * Disposal ends new use at once, but the memory outlives it until an outstanding lock is returned.
 * State remains after disposal, so the flags and counters stay readable.
 */
#include <VantorLibCpp/imaging/Bitmap.h>
#include <VantorLibCpp/imaging/Limits.h>

#include "imaging/BitmapAccess.h"
#include "support/CheckedMath.h"
#include "support/Errors.h"

#include <cstddef>

namespace Imaging {

struct Bitmap::State {
  std::int32_t width;
  std::int32_t height;
  Imaging::PixelFormat format;
  std::unique_ptr<std::uint8_t[]> pixels;  // kept while locked, even once disposed
  bool disposed = false;
  bool locked = false;
  BitmapData lock;               // what the current lock handed out
  std::uint64_t locks = 0;       // locks taken so far: the last one's Generation
  std::uint64_t writeLocks = 0;  // locks taken in a mode that may write, so far
};

namespace {

bool KnownFormat(Imaging::PixelFormat format) {
  return format == Imaging::PixelFormat::Format32bppRgb;
}

bool KnownMode(ImageLockMode mode) {
  return mode == ImageLockMode::ReadOnly || mode == ImageLockMode::WriteOnly ||
         mode == ImageLockMode::ReadWrite;
}

}  // namespace

Bitmap::Bitmap(std::int32_t width, std::int32_t height, Imaging::PixelFormat format) {
  if (width <= 0 || height <= 0) {
    Vantor::detail::ThrowInvalidArgument("Bitmap: extent ", width, " x ", height,
                                         " is not positive");
  }
  if (!KnownFormat(format)) {
    Vantor::detail::ThrowInvalidArgument("Bitmap: unknown pixel format 0x", std::hex,
                                         static_cast<std::int32_t>(format));
  }
  // Computed in 64 bits, so neither product can overflow before the limit check. A width of
  // 536870912 gives a stride of 2147483648, one more than an int32 holds, and is refused whatever
  // the height; this also keeps the 32-bit stride in LockBits in range.
  const std::int64_t stride = std::int64_t{width} * 4;
  const std::uint64_t bytes =
      static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(height);
  if (!Vantor::detail::FitsInt32(stride) ||
      bytes > Vantor::detail::ObjectLimitHere(kMaxObjectBytes)) {
    Vantor::detail::ThrowSizeLimit("Bitmap: ", width, " x ", height, " pixels (", bytes,
                                   " bytes) exceed the size limit");
  }
  auto state = std::make_unique<State>();
  state->width = width;
  state->height = height;
  state->format = format;
  // The array form of make_unique zeroes the bytes, so a new bitmap reads as all zeros.
  state->pixels = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(bytes));
  state_ = std::move(state);
}

// Defaulted here, where State is a complete type and can be deleted.
Bitmap::~Bitmap() = default;

namespace {

void ThrowIfDisposed(const Bitmap& bitmap, const char* operation) {
  if (bitmap.IsDisposed()) Vantor::detail::ThrowDisposed(operation);
}

}  // namespace

std::int32_t Bitmap::Width() const {
  ThrowIfDisposed(*this, "Bitmap::Width");
  return state_->width;
}

std::int32_t Bitmap::Height() const {
  ThrowIfDisposed(*this, "Bitmap::Height");
  return state_->height;
}

Imaging::PixelFormat Bitmap::PixelFormat() const {
  ThrowIfDisposed(*this, "Bitmap::PixelFormat");
  return state_->format;
}

BitmapData Bitmap::LockBits(const Rectangle& rect, ImageLockMode mode,
                            Imaging::PixelFormat format) {
  ThrowIfDisposed(*this, "Bitmap::LockBits");
  if (state_->locked) throw std::logic_error("Bitmap::LockBits: the bitmap is already locked");
  if (!KnownMode(mode)) {
    Vantor::detail::ThrowInvalidArgument("Bitmap::LockBits: unknown lock mode ",
                                         static_cast<std::int32_t>(mode));
  }
  if (format != state_->format) {
    Vantor::detail::ThrowInvalidArgument("Bitmap::LockBits: pixel format 0x", std::hex,
                                         static_cast<std::int32_t>(format), " is not the bitmap's");
  }
  // The sums are 64-bit because X + Width may pass the int32 range. Empty rectangles are refused
  // too.
  const bool inside = rect.X >= 0 && rect.Y >= 0 && rect.Width > 0 && rect.Height > 0 &&
                      std::int64_t{rect.X} + rect.Width <= state_->width &&
                      std::int64_t{rect.Y} + rect.Height <= state_->height;
  if (!inside) {
    Vantor::detail::ThrowInvalidArgument(
        "Bitmap::LockBits: rectangle (", rect.X, ", ", rect.Y, ", ", rect.Width, " x ", rect.Height,
        ") is not inside the ", state_->width, " x ", state_->height, " bitmap");
  }
  // The stride is that of the whole bitmap, not of the rectangle: with a width of 100, a rectangle
  // at (3, 2) starts at byte 2 * 400 + 3 * 4 = 812, and its rows are still 400 bytes apart.
  const std::int32_t stride = state_->width * 4;
  BitmapData data;
  data.Width = rect.Width;
  data.Height = rect.Height;
  data.Stride = stride;
  data.PixelFormat = state_->format;
  data.Scan0 = state_->pixels.get() + static_cast<std::ptrdiff_t>(rect.Y) * stride +
               static_cast<std::ptrdiff_t>(rect.X) * 4;
  // State changes only from here on, after every check, so a refused call leaves the bitmap
  // unlocked and the counters untouched. The first lock gets generation 1.
  data.Generation = ++state_->locks;
  state_->locked = true;
  state_->lock = data;
  // Counted when the lock is taken, whether or not anything is then written.
  if (mode != ImageLockMode::ReadOnly) ++state_->writeLocks;
  return data;
}

void Bitmap::UnlockBits(BitmapData& data) {
  // Tested before disposal, because a bitmap disposed while locked must still accept its unlock.
  if (!state_->locked) {
    ThrowIfDisposed(*this, "Bitmap::UnlockBits");
    throw std::logic_error("Bitmap::UnlockBits: the bitmap is not locked");
  }
  const BitmapData& lock = state_->lock;
  // The generation tells apart two successive locks of the same rectangle, whose other fields are
  // equal.
  const bool current = data.Generation == lock.Generation && data.Scan0 == lock.Scan0 &&
                       data.Width == lock.Width && data.Height == lock.Height &&
                       data.Stride == lock.Stride && data.PixelFormat == lock.PixelFormat;
  if (!current) {
    Vantor::detail::ThrowLogicError(
        "Bitmap::UnlockBits: the data (lock ", data.Generation, ", Scan0 ", data.Scan0, ", ",
        data.Width, " x ", data.Height, ") is not what the current lock handed out (lock ",
        lock.Generation, ", Scan0 ", lock.Scan0, ", ", lock.Width, " x ", lock.Height, ")");
  }
  state_->locked = false;
  state_->lock = BitmapData{};
  // Clears the caller's pointer, which may be about to dangle.
  data.Scan0 = nullptr;
  if (state_->disposed) state_->pixels.reset();  // the deferred disposal
}

// Repeated calls are harmless. Under a lock only the flag is set, so the holder's Scan0 stays
// valid until UnlockBits frees the pixels.
void Bitmap::Dispose() {
  state_->disposed = true;
  if (!state_->locked) state_->pixels.reset();
}

bool Bitmap::IsDisposed() const {
  return state_->disposed;
}

}  // namespace Imaging

namespace Vantor::detail {

std::uint64_t BitmapAccess::WriteLocks(const Imaging::Bitmap& bitmap) {
  return bitmap.state_->writeLocks;
}

}  // namespace Vantor::detail
