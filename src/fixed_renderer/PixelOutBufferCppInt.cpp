#include <VantorLibCpp/fixed_renderer/ApertureStampCppInt.h>
#include <VantorLibCpp/fixed_renderer/PixelOutBufferCppInt.h>

#include "fixed_renderer/AccumulatorBounds.h"
#include "fixed_renderer/FixedKernels.h"
#include "fixed_renderer/FixedPoint.h"
#include "imaging/ChannelPlanes.h"
#include "imaging/Errors.h"
#include "imaging/ImageWriter.h"
#include "imaging/LinearClip.h"
#include "imaging/RasterGeometry.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace VantorLibCppInt {

namespace {

using Imaging::detail::ChannelPlanes;
using Imaging::detail::LinearRaster;
using Imaging::detail::SaturatingMul;

constexpr std::size_t kRed = 0, kGreen = 1, kBlue = 2;

Imaging::detail::RasterGeometry CheckedGeometry(const VantorLib::Aperture& aperture,
                                                std::int32_t samplesPerLine,
                                                std::int32_t rasterHeight, std::int32_t lines) {
  constexpr const char* kOperation = "PixelOutBufferCppInt";
  const auto geometry = Imaging::detail::MakeRasterGeometry(kOperation, aperture.Size(), 1,
                                                            samplesPerLine, rasterHeight, lines);
  const auto pixels = static_cast<std::uint64_t>(geometry.pixelCount);
  std::uint64_t bytes = ChannelPlanes<std::int32_t>::BytesFor(pixels) + 2 * 4 * pixels;
  bytes = Imaging::detail::SaturatingAdd(
      bytes, Imaging::detail::StampTableBytes(aperture.Size(), rasterHeight, sizeof(std::int32_t)));
  Imaging::detail::CheckObjectBytes(kOperation, geometry.size, bytes);
  return geometry;
}

// A stamp with the largest magnitude of its weights, which bounds what one call can add.
struct TableStamp {
  TableStamp(std::int32_t n, const VantorLib::Aperture& aperture) : stamp(n, aperture) {
    const Imaging::Size extent = stamp.Size();
    const auto cells = static_cast<std::size_t>(std::int64_t{extent.Width} * extent.Height);
    for (std::size_t i = 0; i < cells; ++i) {
      maxAbsWeight = std::max(maxAbsWeight, detail::Magnitude(stamp.Pixels()[i]));
    }
  }
  ApertureStampCppInt stamp;
  std::int64_t maxAbsWeight = 0;
};

std::vector<TableStamp> BuildStamps(const VantorLib::Aperture& aperture,
                                    std::int32_t rasterHeight) {
  std::vector<TableStamp> stamps;
  if (rasterHeight <= 0) return stamps;
  const std::int32_t longest = 2 * rasterHeight - 1;
  stamps.reserve(static_cast<std::size_t>(longest));
  for (std::int32_t n = 1; n <= longest; ++n) stamps.emplace_back(n, aperture);
  return stamps;
}

struct Channels {
  std::int32_t r, g, b;
  std::uint64_t MaxMagnitude() const {
    return static_cast<std::uint64_t>(
        std::max({detail::Magnitude(r), detail::Magnitude(g), detail::Magnitude(b)}));
  }
};

}  // namespace

struct PixelOutBufferCppInt::State {
  State(const VantorLib::Aperture& ap, Imaging::detail::RasterGeometry geometry,
        std::int32_t rasterHeight)
      : aperture(ap),
        size(geometry.size),
        raster{geometry.size.Width, geometry.pixelCount},
        staging(
            std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(geometry.pixelCount) * 4)),
        planes(static_cast<std::size_t>(geometry.pixelCount)),
        bounds(geometry.size.Width, geometry.size.Height),
        image(std::make_shared<Imaging::Bitmap>(size.Width, size.Height,
                                                Imaging::PixelFormat::Format32bppRgb)),
        stamps(BuildStamps(ap, rasterHeight)) {}

  // Paints one footprint of sw x sh integer weights (row pitch sw, largest magnitude maxAbsWeight)
  // with its top-left cell at `base`.
  void Paint(std::int64_t base, const std::int32_t* weights, std::int64_t sw, std::int64_t sh,
             std::int64_t maxAbsWeight, Channels c) {
    const auto span = Imaging::detail::ClippedSpan(raster, base, sw, sh);
    if (span.first >= span.last) return;
    // One call can put several footprint cells on one index only when a footprint row is wider
    // than the buffer: at most ceil(sw / pitch) of them.
    const auto overlap = static_cast<std::uint64_t>((sw + raster.pitch - 1) / raster.pitch);
    const std::uint64_t inc = SaturatingMul(
        SaturatingMul(static_cast<std::uint64_t>(maxAbsWeight), c.MaxMagnitude()), overlap);
    const detail::AccumulateBlockFn accumulate = bounds.Reserve(span, inc)
                                                     ? kernels.accumulateBlockPlain
                                                     : kernels.accumulateBlockSaturating;
    std::int32_t* const r = planes.Plane(kRed);
    std::int32_t* const g = planes.Plane(kGreen);
    std::int32_t* const b = planes.Plane(kBlue);
    Imaging::detail::ForEachClippedBlock(
        raster, base, sw, sh,
        [&](std::int64_t dst, std::int64_t y, std::int64_t x0, std::int64_t length,
            std::int64_t rows) {
          const auto at = static_cast<std::size_t>(dst);
          accumulate(
              r + at, g + at, b + at, raster.pitch, weights + static_cast<std::size_t>(y * sw + x0),
              static_cast<std::size_t>(length), static_cast<std::size_t>(rows), c.r, c.g, c.b);
        });
  }

  // n single footprints at base, base + 1, ..., each with the aperture's current weights scaled
  // by 255 and truncated, which adds what a stamp of n copies would add.
  void PaintFootprints(std::int64_t base, std::int64_t n, Channels c) {
    const Imaging::Size ap = aperture.Size();
    const auto copies = Imaging::detail::ClippedCopies(raster, base, n, ap.Width, ap.Height);
    if (copies.kBegin >= copies.kEnd) return;
    const auto cells = static_cast<std::size_t>(std::int64_t{ap.Width} * ap.Height);
    scaledAperture.resize(cells);
    std::int64_t maxAbsWeight = 0;
    for (std::size_t i = 0; i < cells; ++i) {
      scaledAperture[i] = detail::Scale255(aperture.Data()[i]);
      maxAbsWeight = std::max(maxAbsWeight, detail::Magnitude(scaledAperture[i]));
    }
    for (std::int64_t k = copies.kBegin; k < copies.kEnd; ++k) {
      Paint(base + k, scaledAperture.data(), ap.Width, ap.Height, maxAbsWeight, c);
    }
  }

  std::int64_t LinearIndex(Imaging::Point p) const {
    return std::int64_t{p.X} + std::int64_t{p.Y} * raster.pitch;
  }

  const VantorLib::Aperture& aperture;
  Imaging::Size size;
  LinearRaster raster;
  std::unique_ptr<std::uint8_t[]> staging;
  ChannelPlanes<std::int32_t> planes;
  detail::AccumulatorBounds bounds;
  std::shared_ptr<Imaging::Bitmap> image;
  std::vector<TableStamp> stamps;            // stamps[i - 1] has i repetitions
  std::vector<std::int32_t> scaledAperture;  // scratch for runs longer than the table
  const detail::FixedKernels& kernels = detail::ActiveFixedKernels();
};

PixelOutBufferCppInt::PixelOutBufferCppInt(const VantorLib::Aperture& aperture,
                                           std::int32_t samplesPerLine, std::int32_t rasterHeight,
                                           std::int32_t lines)
    : state_(std::make_unique<State>(
          aperture, CheckedGeometry(aperture, samplesPerLine, rasterHeight, lines), rasterHeight)) {
}

PixelOutBufferCppInt::PixelOutBufferCppInt(PixelOutBufferCppInt&&) noexcept = default;
PixelOutBufferCppInt& PixelOutBufferCppInt::operator=(PixelOutBufferCppInt&&) noexcept = default;
PixelOutBufferCppInt::~PixelOutBufferCppInt() = default;

void PixelOutBufferCppInt::ClearBuffers() {
  if (!state_) Imaging::detail::ThrowDisposed("PixelOutBufferCppInt::ClearBuffers");
  state_->planes.Clear();
  state_->bounds.Reset();
}

void PixelOutBufferCppInt::AddPixels(Imaging::Point p, std::int32_t n, double R, double G,
                                     double B) {
  if (!state_) Imaging::detail::ThrowDisposed("PixelOutBufferCppInt::AddPixels");
  if (n < 0) {
    Imaging::detail::ThrowOutOfRange("PixelOutBufferCppInt::AddPixels: run length ", n,
                                     " is negative");
  }
  State& s = *state_;
  const Channels c{detail::Scale255(R), detail::Scale255(G), detail::Scale255(B)};
  if (n == 0) return;
  if (static_cast<std::size_t>(n) > s.stamps.size()) {
    s.PaintFootprints(s.LinearIndex(p), n, c);
    return;
  }
  const TableStamp& entry = s.stamps[static_cast<std::size_t>(n) - 1];
  const Imaging::Size extent = entry.stamp.Size();
  s.Paint(s.LinearIndex(p), entry.stamp.Pixels(), extent.Width, extent.Height, entry.maxAbsWeight,
          c);
}

void PixelOutBufferCppInt::BuffersToImage() {
  if (!state_) Imaging::detail::ThrowDisposed("PixelOutBufferCppInt::BuffersToImage");
  State& s = *state_;
  const Imaging::detail::ScopedWriteLock lock(*s.image);
  const std::int32_t* const r = s.planes.Plane(kRed);
  const std::int32_t* const g = s.planes.Plane(kGreen);
  const std::int32_t* const b = s.planes.Plane(kBlue);
  Imaging::detail::WritePixels(lock.Data(), s.size.Width, s.size.Height, s.staging.get(),
                               [&](std::uint8_t* dst, std::size_t first, std::size_t count) {
                                 s.kernels.convert(dst, r + first, g + first, b + first, count);
                               });
}

std::shared_ptr<Imaging::Bitmap> PixelOutBufferCppInt::Image() const {
  if (!state_) Imaging::detail::ThrowDisposed("PixelOutBufferCppInt::Image");
  return state_->image;
}

void PixelOutBufferCppInt::Dispose() {
  if (!state_) return;
  state_->image->Dispose();
  state_.reset();
}

}  // namespace VantorLibCppInt
