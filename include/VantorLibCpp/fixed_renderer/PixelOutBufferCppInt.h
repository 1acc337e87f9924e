// The fixed-point output stage: aperture spots into 32-bit integer accumulators, then an image.
#pragma once

#include <VantorLibCpp/aperture/Aperture.h>
#include <VantorLibCpp/export.h>
#include <VantorLibCpp/imaging/Bitmap.h>
#include <VantorLibCpp/imaging/Geometry.h>

#include <cstdint>
#include <memory>

namespace VantorLibCppInt {

// The integer twin of VantorLibCpp::PixelOutBufferCpp.
//
// Geometry, for an aperture of apW x apH (one aperture less than the floating-point buffer):
//   Width  = apW + samplesPerLine x rasterHeight
//   Height = apH + lines x rasterHeight
// Positions are checked as a linear index, exactly as in the floating-point buffer.
//
// Fixed-point arithmetic. A channel value c becomes iC = 255.0 x c truncated toward zero, once per
// call (saturating at the 32-bit limits; 0 for a value that is not a number). Stamp weights are on
// the same scale, so a full-weight, full-intensity contribution adds 255 x 255 = 65025. Each cell
// accumulates acc = clamp(acc + w x iC) with the product formed in 64 bits and the sum clamped to
// the 32-bit range, so an over-bright pixel stays white instead of wrapping to dark. Conversion
// divides by 256 (v < 0 gives 0, v >> 8 above 255 gives 255), so one full contribution shows as
// 254 and 255 needs a sum of at least 255 x 256.
//
// Every run length n >= 1 is painted: from its stamp when n < 2 x rasterHeight, otherwise as n
// footprints, one column apart, each with the aperture's current weights scaled by 255 and
// truncated per copy, which adds what a stamp of n would add. std::out_of_range for a negative n.
//
// Construction, errors, Image() and Dispose() as for the floating-point buffer.
class VANTORLIBCPP_EXPORT PixelOutBufferCppInt {
 public:
  PixelOutBufferCppInt(const VantorLib::Aperture& aperture, std::int32_t samplesPerLine,
                       std::int32_t rasterHeight, std::int32_t lines);
  // The buffer keeps a reference to its aperture, so a temporary one would dangle: refused.
  PixelOutBufferCppInt(const VantorLib::Aperture&&, std::int32_t, std::int32_t,
                       std::int32_t) = delete;
  PixelOutBufferCppInt(PixelOutBufferCppInt&&) noexcept;
  PixelOutBufferCppInt& operator=(PixelOutBufferCppInt&&) noexcept;
  PixelOutBufferCppInt(const PixelOutBufferCppInt&) = delete;
  PixelOutBufferCppInt& operator=(const PixelOutBufferCppInt&) = delete;
  ~PixelOutBufferCppInt();

  void ClearBuffers();
  void AddPixels(Imaging::Point p, std::int32_t n, double R, double G, double B);
  void BuffersToImage();
  std::shared_ptr<Imaging::Bitmap> Image() const;
  void Dispose();

 private:
  struct State;
  std::unique_ptr<State> state_;  // null once disposed or moved from
};

}  // namespace VantorLibCppInt
