#include <VantorLibCpp/fixed_renderer/ApertureStampCppInt.h>
#include <VantorLibCpp/fixed_renderer/PixelOutBufferCppInt.h>

#include "aperture/ShiftedCopies.h"
#include "fixed_renderer/AccumulatorBounds.h"
#include "fixed_renderer/FixedKernels.h"
#include "fixed_renderer/FixedPoint.h"
#include "imaging/BufferCore.h"
#include "imaging/Errors.h"
#include "imaging/LinearClip.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace VantorLibCppInt {

namespace {

using Core = Imaging::detail::BufferCore<std::int32_t>;
using Imaging::detail::SaturatingMul;
constexpr const char* kName = "PixelOutBufferCppInt";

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

struct Channels {
  std::int32_t r, g, b;
  std::uint64_t MaxMagnitude() const {
    return static_cast<std::uint64_t>(
        std::max({detail::Magnitude(r), detail::Magnitude(g), detail::Magnitude(b)}));
  }
};

}  // namespace

struct PixelOutBufferCppInt::State {
  State(const VantorLib::Aperture& ap, std::int32_t samplesPerLine, std::int32_t rasterHeight,
        std::int32_t lines)
      : aperture(ap),
        core(Core::CheckedGeometry(kName, ap.Size(), 1, samplesPerLine, rasterHeight, lines,
                                   sizeof(std::int32_t))),
        bounds(core.size.Width, core.size.Height),
        stamps(VantorLib::detail::BuildStampTable<TableStamp>(ap, rasterHeight)) {}

  // Paints one footprint of sw x sh integer weights (row pitch sw, largest magnitude maxAbsWeight)
  // with its top-left cell at `base`.
  void Paint(std::int64_t base, const std::int32_t* weights, std::int64_t sw, std::int64_t sh,
             std::int64_t maxAbsWeight, Channels c) {
    const auto span = Imaging::detail::ClippedSpan(core.raster, base, sw, sh);
    if (span.first >= span.last) return;
    // One call can put several footprint cells on one index only when a footprint row is wider
    // than the buffer: at most ceil(sw / pitch) of them.
    const auto overlap =
        static_cast<std::uint64_t>((sw + core.raster.pitch - 1) / core.raster.pitch);
    const std::uint64_t inc = SaturatingMul(
        SaturatingMul(static_cast<std::uint64_t>(maxAbsWeight), c.MaxMagnitude()), overlap);
    const detail::AccumulateBlockFn accumulate = bounds.Reserve(span, inc)
                                                     ? kernels.accumulateBlockPlain
                                                     : kernels.accumulateBlockSaturating;
    std::int32_t* const r = core.planes.Plane(Core::kRed);
    std::int32_t* const g = core.planes.Plane(Core::kGreen);
    std::int32_t* const b = core.planes.Plane(Core::kBlue);
    Imaging::detail::ForEachClippedBlock(core.raster, base, sw, sh,
                                         [&](std::int64_t dst, std::int64_t y, std::int64_t x0,
                                             std::int64_t length, std::int64_t rows) {
                                           const auto at = static_cast<std::size_t>(dst);
                                           accumulate(
                                               r + at, g + at, b + at, core.raster.pitch,
                                               weights + static_cast<std::size_t>(y * sw + x0),
                                               static_cast<std::size_t>(length),
                                               static_cast<std::size_t>(rows), c.r, c.g, c.b);
                                         });
  }

  // n single footprints at base, base + 1, ..., each with the aperture's current weights scaled
  // by 255 and truncated, which adds what a stamp of n copies would add.
  void PaintFootprints(std::int64_t base, std::int64_t n, Channels c) {
    const Imaging::Size ap = aperture.Size();
    const auto copies = Imaging::detail::ClippedCopies(core.raster, base, n, ap.Width, ap.Height);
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

  const VantorLib::Aperture& aperture;
  Core core;
  detail::AccumulatorBounds bounds;
  std::vector<TableStamp> stamps;            // stamps[i - 1] has i repetitions
  std::vector<std::int32_t> scaledAperture;  // scratch for runs longer than the table
  const detail::FixedKernels& kernels = detail::ActiveFixedKernels();
};

PixelOutBufferCppInt::PixelOutBufferCppInt(const VantorLib::Aperture& aperture,
                                           std::int32_t samplesPerLine, std::int32_t rasterHeight,
                                           std::int32_t lines)
    : state_(std::make_unique<State>(aperture, samplesPerLine, rasterHeight, lines)) {}

PixelOutBufferCppInt::PixelOutBufferCppInt(PixelOutBufferCppInt&&) noexcept = default;
PixelOutBufferCppInt& PixelOutBufferCppInt::operator=(PixelOutBufferCppInt&&) noexcept = default;
PixelOutBufferCppInt::~PixelOutBufferCppInt() = default;

void PixelOutBufferCppInt::ClearBuffers() {
  if (!state_) Imaging::detail::ThrowDisposed("PixelOutBufferCppInt::ClearBuffers");
  state_->core.planes.Clear();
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
    s.PaintFootprints(s.core.LinearIndex(p), n, c);
    return;
  }
  const TableStamp& entry = s.stamps[static_cast<std::size_t>(n) - 1];
  const Imaging::Size extent = entry.stamp.Size();
  s.Paint(s.core.LinearIndex(p), entry.stamp.Pixels(), extent.Width, extent.Height,
          entry.maxAbsWeight, c);
}

void PixelOutBufferCppInt::BuffersToImage() {
  if (!state_) Imaging::detail::ThrowDisposed("PixelOutBufferCppInt::BuffersToImage");
  state_->core.WriteImage(state_->kernels.convert);
}

std::shared_ptr<Imaging::Bitmap> PixelOutBufferCppInt::Image() const {
  if (!state_) Imaging::detail::ThrowDisposed("PixelOutBufferCppInt::Image");
  return state_->core.image;
}

void PixelOutBufferCppInt::Dispose() {
  if (!state_) return;
  state_->core.image->Dispose();
  state_.reset();
}

}  // namespace VantorLibCppInt
