// The conversion driver both renderers share: lock the bitmap, write the pixels, unlock.
#pragma once

#include <VantorLibCpp/imaging/Bitmap.h>

#include "imaging/BitmapAccess.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Vantor::detail {

// Holds a write lock for one scope, so the bitmap is unlocked also when conversion throws.
class ScopedWriteLock {
 public:
  explicit ScopedWriteLock(Imaging::Bitmap& bitmap)
      : bitmap_(bitmap),
        data_(bitmap.LockBits(
            Imaging::Rectangle(Imaging::Point{}, Imaging::Size{bitmap.Width(), bitmap.Height()}),
            Imaging::ImageLockMode::WriteOnly, Imaging::PixelFormat::Format32bppRgb)) {}
  ScopedWriteLock(const ScopedWriteLock&) = delete;
  ScopedWriteLock& operator=(const ScopedWriteLock&) = delete;
  ~ScopedWriteLock() { bitmap_.UnlockBits(data_); }

  const Imaging::BitmapData& Data() const { return data_; }

 private:
  Imaging::Bitmap& bitmap_;
  Imaging::BitmapData data_;
};

// The pixels of accumulators that are all zero: blue, green and red 0, the fourth byte kept, as
// conversion leaves it.
inline void WriteZeroPixels(std::uint8_t* dst, std::size_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t word;
      std::memcpy(&word, dst + 4 * i, 4);
      word &= 0xFF000000u;
      std::memcpy(dst + 4 * i, &word, 4);
    }
  } else {
    for (std::size_t i = 0; i < count; ++i) std::memset(dst + 4 * i, 0, 3);
  }
}

// Writes `width` * `height` pixels into `target` through write(image, everything), which writes
// pixels into `image`, a tightly packed image of that extent (4 bytes a pixel, the fourth byte left
// alone): every pixel when `everything`, else at least those the target does not show yet.
// Tightly packed rows are written in place; any other stride goes through `staging` (laid out as
// a tightly packed image), written whole and copied a row at a time.
template <class Write>
void WritePixels(const Imaging::BitmapData& target, std::int32_t width, std::int32_t height,
                 std::uint8_t* staging, bool everything, Write&& write) {
  const auto rowBytes = static_cast<std::size_t>(width) * 4;
  auto* const scan0 = static_cast<std::uint8_t*>(target.Scan0);
  if (static_cast<std::size_t>(target.Stride) == rowBytes) {
    write(scan0, everything);
    return;
  }
  write(staging, true);
  for (std::int32_t y = 0; y < height; ++y) {
    std::memcpy(scan0 + static_cast<std::ptrdiff_t>(y) * target.Stride,
                staging + static_cast<std::size_t>(y) * rowBytes, rowBytes);
  }
}

}  // namespace Vantor::detail
