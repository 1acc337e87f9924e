// The fixed-point buffer's working state and painting, behind PixelOutBufferCppInt. The
// benchmarks drive it directly to time the saturation policies on the library's own code.
#pragma once

#include <VantorLibCpp/aperture/Aperture.h>
#include <VantorLibCpp/fixed_renderer/ApertureStampCppInt.h>

#include "buffer/BufferCore.h"
#include "buffer/LinearClip.h"
#include "buffer/RunContract.h"
#include "buffer/StampTable.h"
#include "fixed_renderer/AccumulatorBounds.h"
#include "fixed_renderer/FixedArithmetic.h"
#include "fixed_renderer/FixedKernels.h"
#include "fixed_renderer/FixedPoint.h"
#include "support/CheckedMath.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace VantorLibCppInt::detail {

// How a call chooses between the plain and the saturating add. The buffer always uses Bounded,
// which is exact; Plain (wrong once a sum passes 32 bits) and Always exist to measure it against,
// through FixedRasterTestAccess alone.
enum class SaturationPolicy { Bounded, Plain, Always };

class FixedRaster;

// The internal tests' and benchmarks' way to the raster's knobs: the saturation policy of a call
// and the long runs' scratch.
struct FixedRasterTestAccess {
  static void AddRun(FixedRaster& raster, SaturationPolicy policy, Imaging::Point p, std::int32_t n,
                     double R, double G, double B);
  // The long runs' scratch in cells (>= 1), lowered to reach the pieces with small apertures.
  static void SetScratchCells(FixedRaster& raster, std::uint64_t cells);
};

// The plain loop for its padded rows with each stamp; the largest magnitude of its weights bounds
// what one call can add.
using TableStamp = Vantor::detail::StampRows<FixedArithmetic, AccumulateBlockFn>;

struct Channels {
  std::int32_t r, g, b;
  std::uint64_t MaxMagnitude() const {
    return static_cast<std::uint64_t>(std::max({Magnitude(r), Magnitude(g), Magnitude(b)}));
  }
};

class FixedRaster {
 public:
  using Core = Vantor::detail::BufferCore<std::int32_t>;

  FixedRaster(const VantorLib::Aperture& ap, std::int32_t samplesPerLine, std::int32_t rasterHeight,
              std::int32_t lines)
      : aperture(ap),
        core(Geometry("PixelOutBufferCppInt", ap.Size(), samplesPerLine, rasterHeight, lines)),
        bounds(static_cast<std::size_t>(core.raster.count), Core::Planes::kBandShift),
        stamps(Vantor::detail::BuildStampTable<TableStamp>(ap, rasterHeight,
                                                           FixedArithmetic::UnrolledFor)) {}

  // The checked geometry of a buffer with an aperture of extent `aperture`; throws as the
  // constructor does, naming `operation`.
  static Vantor::detail::RasterGeometry Geometry(const char* operation, Imaging::Size aperture,
                                                 std::int32_t samplesPerLine,
                                                 std::int32_t rasterHeight, std::int32_t lines) {
    return Core::CheckedGeometry<TableStamp>(operation, aperture, 1, samplesPerLine, rasterHeight,
                                             lines, FixedArithmetic::kPadCells);
  }

  void Clear() {
    core.planes.Clear();
    bounds.Reset();
  }

  // AddPixels after the disposal check; `operation` names it in errors. The common call, a stamp
  // whose padded rows lie wholly inside, is painted here, inline: one pass over its bands readies
  // them and reserves their bounds, then one kernel call.
  void AddRun(const char* operation, Imaging::Point p, std::int32_t n, double R, double G,
              double B) {
    AddRunUnder<SaturationPolicy::Bounded>(operation, p, n, R, G, B);
  }

  void Convert(const char* operation) { core.WriteImage(operation, kernels.convert); }

  // Calls that took the saturating add since construction.
  std::uint64_t SaturatingCalls() const { return saturatingCalls_; }

  // The stamp table, stamps[i - 1] with i repetitions; the benchmarks replay a frame's kernel
  // calls from it.
  const std::vector<TableStamp>& Stamps() const { return stamps; }

  const VantorLib::Aperture& aperture;
  Core core;

 private:
  friend struct FixedRasterTestAccess;

  template <SaturationPolicy policy>
  void AddRunUnder(const char* operation, Imaging::Point p, std::int32_t n, double R, double G,
                   double B) {
    const std::int64_t base = core.LinearIndex(p);
    if (n > 0 && static_cast<std::size_t>(n) <= stamps.size()) {
      const auto index = static_cast<std::size_t>(n) - 1;
      const TableStamp& s = stamps[index];
      if (s.paddedWidth > 0 && s.height > 0 && core.Fits(base, s.paddedWidth, s.height)) {
        const Channels c{Scale255(R), Scale255(G), Scale255(B)};
        // Rows no wider than the buffer: no cell gets more than one weight of the call.
        const std::uint64_t inc = s.maxAbs * c.MaxMagnitude();
        const auto pitch = static_cast<std::ptrdiff_t>(core.raster.pitch);
        std::uint64_t largest = 0;
        core.planes.PrepareForPaint(
            {base, base + (s.height - 1) * pitch + s.paddedWidth},
            [&](std::size_t band) { largest = std::max(largest, bounds.Grow(band, inc)); });
        const bool plain = Plain(policy, largest, inc);
        const auto at = static_cast<std::size_t>(base);
        (plain ? s.unrolled : kernels.accumulateBlockSaturating)(
            core.planes.Plane(Core::kRed) + at, core.planes.Plane(Core::kGreen) + at,
            core.planes.Plane(Core::kBlue) + at, pitch, s.padded.data(),
            static_cast<std::size_t>(s.paddedWidth), static_cast<std::size_t>(s.height), c.r, c.g,
            c.b);
        return;
      }
    }
    AddRunAnyhow(operation, base, n, R, G, B, policy);
  }

  // Every other run: clipped, longer than the table, or invalid.
  [[gnu::noinline]] void AddRunAnyhow(const char* operation, std::int64_t base, std::int32_t n,
                                      double R, double G, double B, SaturationPolicy policy) {
    using Vantor::detail::RunPath;
    const RunPath path = Vantor::detail::ChooseRunPath(operation, n, stamps.size());
    if (path == RunPath::Nothing) return;
    const Channels c{Scale255(R), Scale255(G), Scale255(B)};
    if (path == RunPath::Footprints) {
      PaintFootprints(base, n, c, policy);
      return;
    }
    const TableStamp& s = stamps[static_cast<std::size_t>(n) - 1];
    // Adding 0 changes no cell, saturating or not: padded rows are always exact.
    const auto rows = core.Choose(base, s.height, {s.weights.data(), s.width},
                                  {s.padded.data(), s.paddedWidth}, true);
    Paint(base, rows.weights, rows.width, s.height, static_cast<std::int64_t>(s.maxAbs), c, policy);
  }

  // Whether a call may take the plain add under `policy`, given the largest bound of its bands
  // before it and what it adds at most; counts the calls that may not.
  bool Plain(SaturationPolicy policy, std::uint64_t largest, std::uint64_t inc) {
    const bool plain =
        policy == SaturationPolicy::Plain ||
        (policy == SaturationPolicy::Bounded && AccumulatorBounds::Plain(largest, inc));
    if (!plain) ++saturatingCalls_;
    return plain;
  }

  // Paints one footprint of sw * sh integer weights (row pitch sw, largest magnitude
  // maxAbsWeight) with its top-left cell at `base`.
  void Paint(std::int64_t base, const std::int32_t* weights, std::int64_t sw, std::int64_t sh,
             std::int64_t maxAbsWeight, Channels c, SaturationPolicy policy) {
    // What the call can add to any one cell. Both factors are below 2^31, so their product fits.
    // One call can put several footprint cells on one index only when a footprint row is wider
    // than the buffer: at most ceil(sw / pitch) of them.
    std::uint64_t inc = static_cast<std::uint64_t>(maxAbsWeight) * c.MaxMagnitude();
    if (sw > core.raster.pitch) {
      inc = Vantor::detail::SaturatingMul(
          inc, static_cast<std::uint64_t>((sw + core.raster.pitch - 1) / core.raster.pitch));
    }
    // The bands' bounds reserved in the same pass that readies them; the largest before.
    std::uint64_t largest = 0;
    const Core::Footprint f = core.Prepare(base, sw, sh, [&](std::size_t band) {
      largest = std::max(largest, bounds.Grow(band, inc));
    });
    if (f.Empty()) return;
    const AccumulateBlockFn accumulate = Plain(policy, largest, inc)
                                             ? kernels.accumulateBlockPlain
                                             : kernels.accumulateBlockSaturating;
    std::int32_t* const r = core.planes.Plane(Core::kRed);
    std::int32_t* const g = core.planes.Plane(Core::kGreen);
    std::int32_t* const b = core.planes.Plane(Core::kBlue);
    const auto pitch = static_cast<std::ptrdiff_t>(core.raster.pitch);
    core.Blocks(f, base, sw, sh,
                [&](std::int64_t dst, std::int64_t y, std::int64_t x0, std::int64_t length,
                    std::int64_t rows) {
                  const auto at = static_cast<std::size_t>(dst);
                  accumulate(r + at, g + at, b + at, pitch,
                             weights + static_cast<std::size_t>(y * sw + x0),
                             static_cast<std::size_t>(length), static_cast<std::size_t>(rows), c.r,
                             c.g, c.b);
                });
  }

  // n single footprints at base, base + 1, ..., each with the aperture's current weights scaled
  // by 255 and truncated, which adds what a stamp of n copies would add.
  void PaintFootprints(std::int64_t base, std::int64_t n, Channels c, SaturationPolicy policy) {
    const Imaging::Size ap = aperture.Size();
    const auto copies = Vantor::detail::ClippedCopies(core.raster, base, n, ap.Width, ap.Height);
    if (copies.kBegin >= copies.kEnd) return;
    const std::int64_t cells = std::int64_t{ap.Width} * ap.Height;
    const std::int64_t paddedWidth = Vantor::detail::RoundUp(ap.Width, FixedArithmetic::kPadCells);
    if (static_cast<std::uint64_t>(cells + paddedWidth * ap.Height) > scratchCells_) {
      PaintFootprintsInPieces(base, copies, c, policy);
      return;
    }
    scaledAperture_.resize(static_cast<std::size_t>(cells));
    std::int64_t maxAbsWeight = 0;
    for (std::size_t i = 0; i < scaledAperture_.size(); ++i) {
      scaledAperture_[i] = Scale255(aperture.Data()[i]);
      maxAbsWeight = std::max(maxAbsWeight, Magnitude(scaledAperture_[i]));
    }
    // A run wholly inside, rows disjoint: a row of the run at a time, each cell taking the
    // footprints' additions in their order in a register and stored once. One call: its bands
    // readied once, each grown by the most one cell can gain, from min(n, apW) footprints.
    const std::int64_t runWidth = std::int64_t{ap.Width} + n - 1;
    if (core.Fits(base, runWidth, ap.Height)) {
      const std::uint64_t inc = Vantor::detail::SaturatingMul(
          static_cast<std::uint64_t>(maxAbsWeight) * c.MaxMagnitude(),
          static_cast<std::uint64_t>(std::min<std::int64_t>(n, ap.Width)));
      const auto pitch = static_cast<std::ptrdiff_t>(core.raster.pitch);
      std::uint64_t largest = 0;
      core.planes.PrepareForPaint(
          {base, base + (ap.Height - 1) * pitch + runWidth},
          [&](std::size_t band) { largest = std::max(largest, bounds.Grow(band, inc)); });
      const auto at = static_cast<std::size_t>(base);
      (Plain(policy, largest, inc) ? kernels.accumulateRunPlain : kernels.accumulateRunSaturating)(
          core.planes.Plane(Core::kRed) + at, core.planes.Plane(Core::kGreen) + at,
          core.planes.Plane(Core::kBlue) + at, pitch, scaledAperture_.data(),
          static_cast<std::size_t>(ap.Width), static_cast<std::size_t>(ap.Height),
          static_cast<std::size_t>(n), c.r, c.g, c.b);
      return;
    }
    // Padded rows for the footprints wholly inside, as for the stamps.
    Vantor::detail::PadRows(scaledAperture_.data(), ap.Width, ap.Height, paddedWidth,
                            paddedAperture_);
    for (std::int64_t k = copies.kBegin; k < copies.kEnd; ++k) {
      const auto rows = core.Choose(base + k, ap.Height, {scaledAperture_.data(), ap.Width},
                                    {paddedAperture_.data(), paddedWidth}, true);
      Paint(base + k, rows.weights, rows.width, ap.Height, maxAbsWeight, c, policy);
    }
  }

  // The same for an aperture whose scaled copy would not fit the scratch: each footprint in
  // pieces of whole rows (or, for rows longer than the scratch, one row in segments), scaled into
  // the scratch as they are painted, in row order, so every cell takes its additions in the order
  // whole footprints give them, saturating or not. When no cell can be reached from two rows
  // (apW + copies - 2 < pitch), a cell's additions all come from one row, copy by copy, so each
  // band of rows is scaled once and painted for every copy.
  void PaintFootprintsInPieces(std::int64_t base, Vantor::detail::CopyRange copies, Channels c,
                               SaturationPolicy policy) {
    const Imaging::Size ap = aperture.Size();
    const double* const weights = aperture.Data();
    const std::int64_t cells = std::int64_t{ap.Width} * ap.Height;
    std::int64_t maxAbsWeight = 0;
    for (std::int64_t i = 0; i < cells; ++i) {
      maxAbsWeight =
          std::max(maxAbsWeight, Magnitude(Scale255(weights[static_cast<std::size_t>(i)])));
    }
    const auto scratch = static_cast<std::int64_t>(scratchCells_);
    const std::int64_t segment = std::min<std::int64_t>(ap.Width, scratch);
    const std::int64_t rowsAPiece =
        std::min<std::int64_t>(ap.Height, segment < ap.Width ? 1 : scratch / ap.Width);
    scaledAperture_.resize(static_cast<std::size_t>(segment * rowsAPiece));
    const std::int64_t pitch = core.raster.pitch;
    // Scales the piece of `rows` rows from y0, `width` columns from x0, and paints it for copies
    // kFirst .. kLast - 1; nothing when none of them reaches the buffer.
    const auto piece = [&](std::int64_t y0, std::int64_t rows, std::int64_t x0, std::int64_t width,
                           std::int64_t kFirst, std::int64_t kLast) {
      const std::int64_t at = base + y0 * pitch + x0;
      const auto span =
          Vantor::detail::ClippedSpan(core.raster, at + kFirst, width + (kLast - 1 - kFirst), rows);
      if (span.first >= span.last) return;
      for (std::int64_t y = 0; y < rows; ++y) {
        const double* source = weights + static_cast<std::size_t>((y0 + y) * ap.Width + x0);
        std::int32_t* cell = scaledAperture_.data() + static_cast<std::size_t>(y * width);
        for (std::int64_t x = 0; x < width; ++x) cell[x] = Scale255(source[x]);
      }
      for (std::int64_t k = kFirst; k < kLast; ++k) {
        Paint(at + k, scaledAperture_.data(), width, rows, maxAbsWeight, c, policy);
      }
    };
    if (segment == ap.Width && ap.Width + (copies.kEnd - copies.kBegin) - 2 < pitch) {
      for (std::int64_t y0 = 0; y0 < ap.Height; y0 += rowsAPiece) {
        piece(y0, std::min(rowsAPiece, ap.Height - y0), 0, ap.Width, copies.kBegin, copies.kEnd);
      }
      return;
    }
    for (std::int64_t k = copies.kBegin; k < copies.kEnd; ++k) {
      for (std::int64_t y0 = 0; y0 < ap.Height; y0 += rowsAPiece) {
        for (std::int64_t x0 = 0; x0 < ap.Width; x0 += segment) {
          piece(y0, std::min(rowsAPiece, ap.Height - y0), x0, std::min(segment, ap.Width - x0), k,
                k + 1);
        }
      }
    }
  }

  AccumulatorBounds bounds;
  std::vector<TableStamp> stamps;             // stamps[i - 1] has i repetitions
  std::vector<std::int32_t> scaledAperture_;  // scratch for runs longer than the table,
  std::vector<std::int32_t> paddedAperture_;  // and the same with padded rows; bounded together
  const FixedKernels& kernels = ActiveFixedKernels();
  std::uint64_t saturatingCalls_ = 0;
  // The long runs' scratch in cells, for the scaled copy and its padded rows together.
  std::uint64_t scratchCells_ = Vantor::detail::kRunScratchBytes / sizeof(std::int32_t);
};

inline void FixedRasterTestAccess::AddRun(FixedRaster& raster, SaturationPolicy policy,
                                          Imaging::Point p, std::int32_t n, double R, double G,
                                          double B) {
  switch (policy) {
    case SaturationPolicy::Bounded:
      return raster.AddRunUnder<SaturationPolicy::Bounded>("test", p, n, R, G, B);
    case SaturationPolicy::Plain:
      return raster.AddRunUnder<SaturationPolicy::Plain>("test", p, n, R, G, B);
    case SaturationPolicy::Always:
      return raster.AddRunUnder<SaturationPolicy::Always>("test", p, n, R, G, B);
  }
}

inline void FixedRasterTestAccess::SetScratchCells(FixedRaster& raster, std::uint64_t cells) {
  raster.scratchCells_ = cells;
}

}  // namespace VantorLibCppInt::detail
