/// \file
/// The fixed-point output stage: aperture spots into 32-bit integer accumulators, then an image.
#pragma once

#include <VantorLibCpp/aperture/Aperture.h>
#include <VantorLibCpp/export.h>
#include <VantorLibCpp/imaging/Bitmap.h>
#include <VantorLibCpp/imaging/Geometry.h>

#include <cstdint>
#include <memory>

namespace VantorLibCppInt {

/// The integer twin of VantorLibCpp::PixelOutBufferCpp.
///
/// Geometry, for an aperture of apW * apH (one aperture less than the floating-point buffer):
///   Width  = apW + samplesPerLine * rasterHeight
///   Height = apH + lines * rasterHeight
/// Positions are checked as a linear index, exactly as in the floating-point buffer.
///
/// Fixed-point arithmetic. A channel value c becomes iC = 255.0 * c truncated toward zero, once per
/// call (saturating at the 32-bit limits; 0 for a value that is not a number). Stamp weights are on
/// the same scale, so a full-weight, full-intensity contribution adds 255 * 255 = 65025. Each cell
/// accumulates acc = clamp(acc + w * iC) with the product formed in 64 bits and the sum clamped to
/// the 32-bit range, so an over-bright pixel stays white instead of wrapping to dark. Conversion
/// divides by 256 (v < 0 gives 0, v >> 8 above 255 gives 255), so one full contribution shows as
/// 254 and 255 needs a sum of at least 255 * 256.
///
/// Construction, errors, costs, Image() and Dispose() as for the floating-point buffer (16 bytes
/// a pixel for the accumulators, staging area and image).
class VANTORLIBCPP_EXPORT PixelOutBufferCppInt {
 public:
  /// As PixelOutBufferCpp's constructor, for this geometry; the aperture is read only here.
  PixelOutBufferCppInt(const VantorLib::Aperture& aperture, std::int32_t samplesPerLine,
                       std::int32_t rasterHeight, std::int32_t lines);
  /// The buffer keeps a reference to its aperture, so a temporary one would dangle: refused.
  PixelOutBufferCppInt(const VantorLib::Aperture&&, std::int32_t, std::int32_t,
                       std::int32_t) = delete;

  /// The image extent a buffer of this geometry would have, without building it; throws what the
  /// constructor would (std::invalid_argument also for a negative aperture extent).
  static Imaging::Size ImageSize(Imaging::Size aperture, std::int32_t samplesPerLine,
                                 std::int32_t rasterHeight, std::int32_t lines);

  PixelOutBufferCppInt(
      PixelOutBufferCppInt&&) noexcept;  ///< takes the state; the source is as disposed
  PixelOutBufferCppInt& operator=(PixelOutBufferCppInt&&) noexcept;       ///< takes the state
  PixelOutBufferCppInt(const PixelOutBufferCppInt&) = delete;             ///< move-only
  PixelOutBufferCppInt& operator=(const PixelOutBufferCppInt&) = delete;  ///< move-only
  /// Frees the accumulators and stamps; the image stays with whoever holds it.
  ~PixelOutBufferCppInt();

  /// Sets every accumulator to 0, at a cost in bands of pixels, as the floating-point buffer.
  void ClearBuffers();

  /// A run of n footprints one column apart starting at p, one colour. Every run length n >= 1 is
  /// painted: from its stamp when n < 2 * rasterHeight, otherwise as n footprints, one column
  /// apart, each with the aperture's current weights scaled by 255 and truncated per copy, which
  /// adds what a stamp of n would add. std::out_of_range for a negative n.
  void AddPixels(Imaging::Point p, std::int32_t n, double R, double G, double B);

  /// Shows the accumulators in the image as described above, converting only what changed, as
  /// the floating-point buffer does; the same errors.
  void BuffersToImage();

  /// The buffer's own image, the same object every time.
  std::shared_ptr<Imaging::Bitmap> Image() const;

  /// Disposes the image, frees the accumulators and stamps. Safe to repeat.
  void Dispose();

 private:
  struct State;
  std::unique_ptr<State> state_;  // null once disposed or moved from
};

}  // namespace VantorLibCppInt
