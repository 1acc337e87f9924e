// The floating-point output stage: aperture spots into 64-bit accumulators, then a 32-bit image.
#pragma once

#include <VantorLibCpp/aperture/Aperture.h>
#include <VantorLibCpp/export.h>
#include <VantorLibCpp/imaging/Bitmap.h>
#include <VantorLibCpp/imaging/Geometry.h>

#include <cstdint>
#include <memory>

namespace VantorLibCpp {

// One picture's worth of red, green and blue accumulators and the image they are shown in.
//
// Geometry, for an aperture of apW x apH:
//   Width  = 2 x apW + samplesPerLine x rasterHeight
//   Height = 2 x apH + lines x rasterHeight
// and the image is Width x Height. Positions are plain buffer coordinates, checked only as a linear
// index x + y x Width (computed in 64 bits): a cell is painted when that index lies in
// 0 .. Width x Height - 1, so a footprint running past the right edge continues on the next row and
// cells before the first row or after the last are dropped.
//
// The host's loop, per picture: ClearBuffers(); AddPixel/AddPixels per decoded element or run;
// BuffersToImage(); then read Image(), which is the same bitmap every time.
//
// Construction builds one stamp for every run length 1 .. 2 x rasterHeight - 1 (memory:
// the sum over i of (apW + i) x apH doubles) and clears the accumulators. It throws std::bad_alloc
// when an extent or the pixel count does not fit 32 bits, when the memory needed passes
// Imaging::kMaxObjectBytes, or when allocation fails; std::invalid_argument when Width or Height is
// not positive; std::bad_alloc for a negative rasterHeight (a stamp table of negative length).
// Nothing is left allocated by a failed construction.
//
// The aperture is held by reference and must outlive the buffer; AddPixel reads its extent and
// weights anew at every call.
//
// Move-only. Dispose() disposes the image (also for a caller still holding it) and frees the
// accumulators; it is safe to repeat, and afterwards every other member throws std::logic_error.
// Destruction without Dispose() leaves the image to whoever still holds it.
class VANTORLIBCPP_EXPORT PixelOutBufferCpp {
 public:
  PixelOutBufferCpp(const VantorLib::Aperture& aperture, std::int32_t samplesPerLine,
                    std::int32_t rasterHeight, std::int32_t lines);
  // The buffer keeps a reference to its aperture, so a temporary one would dangle: refused.
  PixelOutBufferCpp(const VantorLib::Aperture&&, std::int32_t, std::int32_t, std::int32_t) = delete;
  PixelOutBufferCpp(PixelOutBufferCpp&&) noexcept;
  PixelOutBufferCpp& operator=(PixelOutBufferCpp&&) noexcept;
  PixelOutBufferCpp(const PixelOutBufferCpp&) = delete;
  PixelOutBufferCpp& operator=(const PixelOutBufferCpp&) = delete;
  ~PixelOutBufferCpp();

  // Sets every accumulator to 0.0. The image is untouched.
  void ClearBuffers();

  // Adds weight x R, G, B for every cell of one aperture footprint whose top-left cell is at p.
  void AddPixel(Imaging::Point p, double R, double G, double B);

  // A run of n footprints one column apart starting at p, one colour. n = 0 paints nothing;
  // 1 <= n < 2 x rasterHeight paints the stamp of n in one pass; longer runs paint n single
  // footprints, left to right. std::out_of_range for a negative n.
  void AddPixels(Imaging::Point p, std::int32_t n, double R, double G, double B);

  // Writes every pixel: bytes blue, green, red from the accumulators, each a value v mapped to 0
  // for v < 0 or not a number, 255 for v x 255 > 255, else v x 255 truncated. The fourth byte is
  // left as it was. std::logic_error when the image is locked by its holder.
  void BuffersToImage();

  // The buffer's own image, the same object every time.
  std::shared_ptr<Imaging::Bitmap> Image() const;

  void Dispose();

 private:
  struct State;
  std::unique_ptr<State> state_;  // null once disposed or moved from
};

}  // namespace VantorLibCpp
