// The conversion driver both renderers share: lock the bitmap, write every pixel, unlock.
#pragma once

#include <VantorLibCpp/imaging/Bitmap.h>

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

// Writes `width` x `height` pixels into `target`. convert(dst, first, count) writes the blue, green
// and red bytes of pixels first .. first + count - 1 at dst, 4 bytes a pixel, leaving each fourth
// byte alone. Tightly packed rows are written in place; any other stride goes through `staging`
// (width x height x 4 bytes, laid out as a tightly packed image), copied a row at a time.
template <class Convert>
void WritePixels(const Imaging::BitmapData& target, std::int32_t width, std::int32_t height,
                 std::uint8_t* staging, Convert&& convert) {
  const auto rowBytes = static_cast<std::size_t>(width) * 4;
  const auto pixelCount = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  auto* const scan0 = static_cast<std::uint8_t*>(target.Scan0);
  if (static_cast<std::size_t>(target.Stride) == rowBytes) {
    convert(scan0, std::size_t{0}, pixelCount);
    return;
  }
  convert(staging, std::size_t{0}, pixelCount);
  for (std::int32_t y = 0; y < height; ++y) {
    std::memcpy(scan0 + static_cast<std::ptrdiff_t>(y) * target.Stride,
                staging + static_cast<std::size_t>(y) * rowBytes, rowBytes);
  }
}

}  // namespace Vantor::detail
