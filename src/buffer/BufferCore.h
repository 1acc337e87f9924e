// What both pixel output buffers hold alike: the checked geometry, the three accumulator planes
// and the image; painting a footprint into the planes, and converting the
// planes into the image.
#pragma once

#include <VantorLibCpp/imaging/Bitmap.h>
#include <VantorLibCpp/imaging/Geometry.h>

#include "buffer/ChannelPlanes.h"
#include "buffer/ImageWriter.h"
#include "buffer/LinearClip.h"
#include "buffer/RasterGeometry.h"
#include "buffer/RunContract.h"
#include "buffer/StampTable.h"
#include "support/Errors.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Vantor::detail {

template <class T>
class BufferCore {
 public:
  using Planes = ChannelPlanes<T>;
  static constexpr std::size_t kRed = 0, kGreen = 1, kBlue = 2;

  // The buffer's geometry (margin apertures added to each extent), after checking that it and
  // everything the buffer will allocate (accumulators, image, a stamp table of `Entry` objects
  // whose cells are T, padded to `padCells`, and the long runs' scratch) fit the limits. Throws
  // before anything is allocated.
  template <class Entry>
  static RasterGeometry CheckedGeometry(const char* operation, Imaging::Size aperture, int margin,
                                        std::int32_t samplesPerLine, std::int32_t rasterHeight,
                                        std::int32_t lines, std::int64_t padCells) {
    const RasterGeometry geometry =
        MakeRasterGeometry(operation, aperture, margin, samplesPerLine, rasterHeight, lines);
    const auto pixels = static_cast<std::uint64_t>(geometry.pixelCount);
    // An entry owns two heap blocks (its weights, its padded rows); 32 bytes of allocator
    // bookkeeping each is generous.
    constexpr std::uint64_t kEntryBytes = sizeof(Entry) + 2 * 32;
    // The longest stamp while its entry is built from it: its state and cells.
    const std::uint64_t building =
        SaturatingAdd(sizeof(StampState<T>) + 2 * 32,
                      SaturatingMul(static_cast<std::uint64_t>(aperture.Width) +
                                        2 * static_cast<std::uint64_t>(std::max(rasterHeight, 0)),
                                    static_cast<std::uint64_t>(aperture.Height) * sizeof(T)));
    const std::uint64_t bytes =
        SaturatingAdd(SaturatingAdd(ChannelPlanes<T>::BytesFor(pixels) + 4 * pixels +  // + image
                                        kRunScratchBytes,  // + the long runs' scratch
                                    building),
                      StampTableBytes(aperture, rasterHeight, sizeof(T),
                                      static_cast<std::uint64_t>(padCells), kEntryBytes));
    CheckObjectBytes(operation, geometry.size, bytes);
    return geometry;
  }

  explicit BufferCore(RasterGeometry geometry)
      : size(geometry.size),
        raster{geometry.size.Width, geometry.pixelCount},
        planes(static_cast<std::size_t>(geometry.pixelCount)),
        image(std::make_shared<Imaging::Bitmap>(size.Width, size.Height,
                                                Imaging::PixelFormat::Format32bppRgb)) {}

  std::int64_t LinearIndex(Imaging::Point p) const {
    return std::int64_t{p.X} + std::int64_t{p.Y} * raster.pitch;
  }

  // The cells a footprint of sw * sh cells with its top-left cell at `base` can touch, readied to
  // be painted (see Prepare); `inside` when it lies wholly inside, rows disjoint, the common case.
  struct Footprint {
    IndexSpan span;
    bool inside;
    bool Empty() const { return span.first >= span.last; }
  };

  // Readies the cells the footprint can touch (ChannelPlanes::PrepareForPaint, perBand(band) for
  // each band in the same pass) and says which they are. A footprint wholly inside takes the
  // inline path: no clipping, no division.
  template <class PerBand>
  Footprint Prepare(std::int64_t base, std::int64_t sw, std::int64_t sh, PerBand&& perBand) {
    Footprint f{{0, 0}, false};
    if (sw <= 0 || sh <= 0) return f;
    f.inside = Fits(base, sw, sh);
    f.span = f.inside ? IndexSpan{base, base + (sh - 1) * raster.pitch + sw}
                      : ClippedSpan(raster, base, sw, sh);
    if (!f.Empty()) planes.PrepareForPaint(f.span, perBand);
    return f;
  }

  // Hands block(dst, y, x0, length, rows) the rows of a prepared, non-empty footprint: one block
  // when it lies wholly inside, else as ForEachClippedBlock does.
  template <class Block>
  void Blocks(const Footprint& f, std::int64_t base, std::int64_t sw, std::int64_t sh,
              Block&& block) {
    if (f.inside) {
      block(base, std::int64_t{0}, std::int64_t{0}, sw, sh);
    } else {
      BlocksClipped(base, sw, sh, block);
    }
  }

  // A footprint's weights, `width` a row.
  struct Rows {
    const T* weights;
    std::int64_t width;
  };

  // The rows padded with zeros to whole vectors where they lie wholly inside and adding 0 is
  // `exact`, so a kernel runs without tails; otherwise the plain ones.
  Rows Choose(std::int64_t base, std::int64_t height, Rows plain, Rows padded, bool exact) const {
    return exact && Fits(base, padded.width, height) ? padded : plain;
  }

  // Whether a footprint of sw * sh cells (sh >= 1) at `base` lies wholly inside, rows disjoint.
  bool Fits(std::int64_t base, std::int64_t sw, std::int64_t sh) const {
    return base >= 0 && sw <= raster.pitch && (sh - 1) * raster.pitch + sw <= raster.count - base;
  }

  // Writes the pixels the image does not show yet with convert(dst, r, g, b, count), a kernel's
  // conversion; every pixel when the image may have been written by anyone since the last
  // conversion (a lock that may write, other than conversion's own, was taken).
  // `operation` names the caller in errors: std::logic_error when a holder has disposed the image
  // (or holds it locked).
  template <class Convert>
  void WriteImage(const char* operation, Convert convert) {
    if (image->IsDisposed()) ThrowLogicError(operation, ": its image has been disposed");
    const ScopedWriteLock lock(*image);
    const std::uint64_t writeLocks = BitmapAccess::WriteLocks(*image);
    const bool everything = writeLocks != shownAtWriteLocks_ + 1;
    const T* const r = planes.Plane(kRed);
    const T* const g = planes.Plane(kGreen);
    const T* const b = planes.Plane(kBlue);
    // A bitmap's rows are tightly packed (its Stride is Width * 4): pixel i is at 4 i.
    auto* const dst = static_cast<std::uint8_t*>(lock.Data().Scan0);
    planes.TakeChanges(everything, [&](std::size_t first, std::size_t count, bool zero) {
      if (zero) {
        WriteZeroPixels(dst + 4 * first, count);
      } else {
        convert(dst + 4 * first, r + first, g + first, b + first, count);
      }
    });
    shownAtWriteLocks_ = writeLocks;
  }

  Imaging::Size size;
  LinearRaster raster;
  ChannelPlanes<T> planes;
  std::shared_ptr<Imaging::Bitmap> image;

 private:
  template <class Block>
  [[gnu::noinline]] void BlocksClipped(std::int64_t base, std::int64_t sw, std::int64_t sh,
                                       Block& block) {
    ForEachClippedBlock(raster, base, sw, sh, block);
  }

  std::uint64_t shownAtWriteLocks_ = 0;  // the image's write locks when conversion last showed it
};

}  // namespace Vantor::detail
