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
/// Geometry, for an aperture of apW * apH (one aperture less each way than the floating-point
/// buffer); the image has the same extent:
/// - Width = apW + samplesPerLine * rasterHeight
/// - Height = apH + lines * rasterHeight
///
/// Positions are checked as a linear index, exactly as in the floating-point buffer.
///
/// Fixed-point arithmetic: a channel value c becomes iC = 255.0 * c truncated toward zero, once per
/// call (saturating at the 32-bit limits; 0 for a value that is not a number). Stamp weights are on
/// the same scale, so a full-weight, full-intensity contribution adds 255 * 255 = 65025. Each cell
/// accumulates acc = clamp(acc + w * iC) with the product formed in 64 bits and the sum clamped to
/// the 32-bit range, so an over-bright pixel stays white instead of wrapping to dark. Conversion
/// divides by 256 (v < 0 gives 0, v >> 8 above 255 gives 255), so one full contribution shows as
/// 254 and 255 needs a sum of at least 255 * 256.
///
/// Construction, errors, costs, Image() and Dispose() as for the floating-point buffer (16 bytes
/// a pixel: three 4-byte accumulators and the image's 4 bytes).
class VANTORLIBCPP_EXPORT PixelOutBufferCppInt {
 public:
  /// Builds a buffer of all-zero accumulators for a raster of `lines` lines.
  ///
  /// \param aperture the spot every sample is painted with; held by reference (runs of
  ///        2 * rasterHeight or more read its weights anew), so it must outlive the buffer
  /// \param samplesPerLine picture elements a line; each is rasterHeight columns wide
  /// \param rasterHeight pixel rows a line, and so the columns of one element; runs shorter than
  ///        2 * rasterHeight are painted from stamps built here
  /// \param lines lines of the raster, each rasterHeight rows tall
  ///
  /// Costs and errors as for VantorLibCpp::PixelOutBufferCpp's constructor, for this geometry.
  PixelOutBufferCppInt(const VantorLib::Aperture& aperture, std::int32_t samplesPerLine,
                       std::int32_t rasterHeight, std::int32_t lines);
  /// The buffer keeps a reference to its aperture, so a temporary one would dangle: refused.
  PixelOutBufferCppInt(const VantorLib::Aperture&&, std::int32_t, std::int32_t,
                       std::int32_t) = delete;

  /// The image extent a buffer of this geometry would have, without building it.
  ///
  /// `aperture` is the extent of the aperture the buffer would be built with; the counts mean what
  /// they mean for the constructor. Throws what the constructor would (std::invalid_argument also
  /// for a negative aperture extent).
  static Imaging::Size ImageSize(Imaging::Size aperture, std::int32_t samplesPerLine,
                                 std::int32_t rasterHeight, std::int32_t lines);

  /// Takes the state; the source is as disposed.
  PixelOutBufferCppInt(PixelOutBufferCppInt&&) noexcept;
  PixelOutBufferCppInt& operator=(PixelOutBufferCppInt&&) noexcept;       ///< Takes the state.
  PixelOutBufferCppInt(const PixelOutBufferCppInt&) = delete;             ///< Move-only.
  PixelOutBufferCppInt& operator=(const PixelOutBufferCppInt&) = delete;  ///< Move-only.
  /// Frees the accumulators and stamps; the image stays with whoever holds it.
  ~PixelOutBufferCppInt();

  /// Sets every accumulator to 0, at a cost in bands of pixels, as the floating-point buffer.
  void ClearBuffers();

  /// A run of n footprints one column apart starting at p, one colour. Every run length n >= 1 is
  /// painted: from its stamp when n < 2 * rasterHeight, otherwise as n footprints, one column
  /// apart, each with the aperture's current weights scaled by 255 and truncated per copy, which
  /// adds what a stamp of n would add; an aperture whose scaled copy passes the scratch of 1 MiB
  /// the buffer keeps is scaled and painted in pieces, in the same order. A long run lying wholly
  /// inside costs one pass over its apH rows of apW + n - 1 cells, each summing (and saturating)
  /// what the footprints add to it in their order: the same result. std::out_of_range for a
  /// negative n; std::bad_alloc when the scratch cannot be allocated, before anything is painted.
  void AddPixels(Imaging::Point p, std::int32_t n, double R, double G, double B);

  /// Shows the accumulators in the image: each channel v >> 8, clamped to 0 to 255, as the class
  /// describes; only what changed, with the errors of the floating-point buffer's BuffersToImage().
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
