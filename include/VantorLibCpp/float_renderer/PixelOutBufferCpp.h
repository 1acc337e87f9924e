/// \file
/// The floating-point output stage: aperture spots into 64-bit accumulators, then a 32-bit image.
#pragma once

#include <VantorLibCpp/aperture/Aperture.h>
#include <VantorLibCpp/export.h>
#include <VantorLibCpp/imaging/Bitmap.h>
#include <VantorLibCpp/imaging/Geometry.h>

#include <cstdint>
#include <memory>

namespace VantorLibCpp {

/// One picture's worth of red, green and blue accumulators and the image they are shown in.
///
/// Geometry, for an aperture of apW * apH; the image has the same extent:
/// - Width = 2 * apW + samplesPerLine * rasterHeight
/// - Height = 2 * apH + lines * rasterHeight
///
/// Positions are plain buffer coordinates, checked only as a linear index x + y * Width (computed
/// in 64 bits): a cell is painted when that index lies in 0 to Width * Height - 1, so a footprint
/// running past the right edge continues on the next row and cells before the first row or after
/// the last are dropped.
///
/// The host's loop, per picture: ClearBuffers(); AddPixel/AddPixels per decoded element or run;
/// BuffersToImage(); then read Image(), which is the same bitmap every time. A live view may call
/// BuffersToImage() as often as it likes: it converts only what changed since the last time.
///
/// The aperture is held by reference and must outlive the buffer; AddPixel reads its extent and
/// weights anew at every call. Not thread-safe: one thread at a time.
///
/// Move-only. Dispose() disposes the image (also for a caller still holding it: a holder's lock
/// keeps its pixels until it ends, as long as the holder keeps the std::shared_ptr from Image())
/// and frees the accumulators; it is safe to repeat, and afterwards every other member throws
/// std::logic_error. Destruction without Dispose() leaves the image to whoever still holds it.
class VANTORLIBCPP_EXPORT PixelOutBufferCpp {
 public:
  /// Builds a buffer of all-zero accumulators for a raster of `lines` lines.
  ///
  /// \param aperture the spot every sample is painted with; held by reference, so it must outlive
  ///        the buffer
  /// \param samplesPerLine picture elements a line; each is rasterHeight columns wide
  /// \param rasterHeight pixel rows a line, and so the columns of one element; runs shorter than
  ///        2 * rasterHeight are painted from stamps built here
  /// \param lines lines of the raster, each rasterHeight rows tall
  ///
  /// Builds the accumulators and the image (28 bytes a pixel: three 8-byte accumulators and the
  /// image's 4 bytes), and one stamp for every run length from 1 to 2 * rasterHeight - 1 (memory:
  /// about twice the sum over i of (apW + i) * apH doubles, with the padded copies painting uses).
  ///
  /// Throws std::invalid_argument for a negative samplesPerLine, rasterHeight or lines (naming it;
  /// 0 is valid while Width and Height stay positive) and when Width or Height is not positive;
  /// std::bad_alloc when an extent or the pixel count does not fit 32 bits, when the memory needed
  /// passes Imaging::kMaxObjectBytes, or when allocation fails. Nothing is left allocated by a
  /// failed construction.
  PixelOutBufferCpp(const VantorLib::Aperture& aperture, std::int32_t samplesPerLine,
                    std::int32_t rasterHeight, std::int32_t lines);
  /// The buffer keeps a reference to its aperture, so a temporary one would dangle: refused.
  PixelOutBufferCpp(const VantorLib::Aperture&&, std::int32_t, std::int32_t, std::int32_t) = delete;

  /// The image extent a buffer of this geometry would have, without building it.
  ///
  /// For a host that sizes its window or surface first. `aperture` is the extent of the aperture
  /// the buffer would be built with; the counts mean what they mean for the constructor. Throws
  /// what the constructor would throw for the geometry (std::invalid_argument also for a negative
  /// aperture extent, which no aperture has). Costs nothing but the checks.
  static Imaging::Size ImageSize(Imaging::Size aperture, std::int32_t samplesPerLine,
                                 std::int32_t rasterHeight, std::int32_t lines);

  PixelOutBufferCpp(PixelOutBufferCpp&&) noexcept;  ///< Takes the state; the source is as disposed.
  PixelOutBufferCpp& operator=(PixelOutBufferCpp&&) noexcept;       ///< Takes the state.
  PixelOutBufferCpp(const PixelOutBufferCpp&) = delete;             ///< Move-only.
  PixelOutBufferCpp& operator=(const PixelOutBufferCpp&) = delete;  ///< Move-only.
  /// Frees the accumulators and stamps; the image stays with whoever holds it.
  ~PixelOutBufferCpp();

  /// Sets every accumulator to 0.0; the image is untouched until the next BuffersToImage(). Costs
  /// one byte a band of 4096 pixels: the zeroing itself happens as painting reaches each band.
  void ClearBuffers();

  /// Adds weight * R, G, B for every cell of one aperture footprint whose top-left cell is at p.
  /// Costs one pass over the aperture's cells.
  void AddPixel(Imaging::Point p, double R, double G, double B);

  /// A run of n footprints one column apart starting at p, one colour.
  ///
  /// n = 0 paints nothing; 1 <= n < 2 * rasterHeight paints the stamp of n in one pass over
  /// (apW + n) * apH cells (for a colour that is not finite, only the apW + n - 1 columns the
  /// footprints cover: no cell outside them changes); longer runs paint n single footprints of the
  /// aperture as it is now, left to right (those wholly outside the buffer are skipped), with a
  /// scratch of at most 1 MiB kept by the buffer, whatever the aperture's extent. Such a run of a
  /// finite colour lying wholly inside costs (with vector kernels) one pass over its apH rows of
  /// apW + n - 1 cells, each summing what the footprints add to it in their order: the same result.
  /// std::out_of_range for a negative n; std::bad_alloc when the scratch cannot be allocated,
  /// before anything is painted.
  void AddPixels(Imaging::Point p, std::int32_t n, double R, double G, double B);

  /// Shows the accumulators in the image.
  ///
  /// Bytes blue, green, red, each from a value v mapped to 0 for v < 0 or not a number, 255 for
  /// v * 255 > 255, else v * 255 truncated. The fourth byte is left as it was. Converts only the
  /// pixels changed since the image last showed them (all of them when a holder has taken a lock
  /// that may write since), so the image is always what a full conversion gives. std::logic_error
  /// when the image is locked by a holder or a holder has disposed it; the rest of the buffer keeps
  /// working.
  void BuffersToImage();

  /// The buffer's own image, the same object every time.
  ///
  /// A host reads it with LockBits(..., ImageLockMode::ReadOnly, ...), and keeps this
  /// std::shared_ptr for as long as it holds a lock or the pixels: a raw pointer to the bitmap
  /// does not keep it alive.
  std::shared_ptr<Imaging::Bitmap> Image() const;

  /// Disposes the image, frees the accumulators and stamps. Safe to repeat.
  void Dispose();

 private:
  struct State;
  std::unique_ptr<State> state_;  // null once disposed or moved from
};

}  // namespace VantorLibCpp
