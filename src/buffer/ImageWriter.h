// What conversion needs of a bitmap: a write lock held for a scope, and the pixels of all-zero
// accumulators.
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

}  // namespace Vantor::detail
