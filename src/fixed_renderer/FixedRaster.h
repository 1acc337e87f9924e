// The fixed-point buffer's working state and painting, behind PixelOutBufferCppInt. The
// benchmarks drive it directly to time the saturation policies on the library's own code.
#pragma once

#include <VantorLibCpp/aperture/Aperture.h>
#include <VantorLibCpp/fixed_renderer/ApertureStampCppInt.h>

#include "buffer/BufferCore.h"
#include "buffer/LinearClip.h"
#include "buffer/RunContract.h"
#include "buffer/RunPainter.h"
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
using FixedRunPainter = Vantor::detail::RunPainter<FixedArithmetic, 3, FixedRaster>;
// The plain loop for its padded rows with each stamp; the largest magnitude of its weights bounds
// what one call can add.
using TableStamp = FixedRunPainter::Rows;

// The internal tests' and benchmarks' way to the raster's knobs: the saturation policy of a call
// and the long runs' scratch.
struct FixedRasterTestAccess {
  static void AddRun(FixedRaster& raster, SaturationPolicy policy, Imaging::Point p, std::int32_t n,
                     double R, double G, double B);
  // The long runs' scratch in cells (>= 1), lowered to reach the pieces with small apertures.
  static void SetScratchCells(FixedRaster& raster, std::uint64_t cells);
};

// Painting by linear index (a footprint row may wrap into the next row), with the aperture's
// weights scaled as they are now for single footprints, the bounds of the accumulators kept to
// prove calls free of overflow.
class FixedRaster : public FixedRunPainter {
 public:
  using Core = Vantor::detail::BufferCore<std::int32_t>;

  FixedRaster(const VantorLib::Aperture& ap, std::int32_t samplesPerLine, std::int32_t rasterHeight,
              std::int32_t lines)
      : aperture(ap),
        core(Geometry("PixelOutBufferCppInt", ap.Size(), samplesPerLine, rasterHeight, lines)),
        bounds(static_cast<std::size_t>(core.raster.count), Core::Planes::kBandShift) {
    BuildStamps(ap, rasterHeight);
  }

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
  // whose padded rows lie wholly inside, is painted inline: one pass over its bands readies them
  // and reserves their bounds, then one kernel call.
  void AddRun(const char* operation, Imaging::Point p, std::int32_t n, double R, double G,
              double B) {
    const double values[3] = {R, G, B};
    PaintRunAt(operation, core.LinearIndex(p), n, values);
  }

  void Convert(const char* operation) { core.WriteImage(operation, kernels_.convert); }

  // Calls that took the saturating add since construction.
  std::uint64_t SaturatingCalls() const { return saturatingCalls_; }

  const VantorLib::Aperture& aperture;
  Core core;

 private:
  friend FixedRunPainter;
  friend struct FixedRasterTestAccess;

  // The painter's geometry: the buffer's linear index.
  bool Inside(std::int64_t base, std::int64_t sw, std::int64_t sh) const {
    return core.Fits(base, sw, sh);
  }
  static std::int64_t Index(std::int64_t base) { return base; }
  std::int64_t Pitch() const { return core.raster.pitch; }
  std::int32_t* Plane(std::size_t c) { return core.planes.Plane(c); }

  // Readies the cells of `span` and reserves their bands' bounds in the same pass; whether the
  // plain add may be taken under the policy, counting the calls that may not.
  bool PlainAddProven(const Vantor::detail::IndexSpan& span, std::uint64_t inc) {
    std::uint64_t largest = 0;
    core.planes.PrepareForPaint(
        span, [&](std::size_t band) { largest = std::max(largest, bounds.Grow(band, inc)); });
    return Plain(largest, inc);
  }

  // Whether a call may take the plain add under the policy, given the largest bound of its bands
  // before it and what it adds at most; counts the calls that may not.
  bool Plain(std::uint64_t largest, std::uint64_t inc) {
    const bool plain =
        policy_ == SaturationPolicy::Plain ||
        (policy_ == SaturationPolicy::Bounded && AccumulatorBounds::Plain(largest, inc));
    if (!plain) ++saturatingCalls_;
    return plain;
  }

  // A stamp clipped. Adding 0 changes no cell, saturating or not: padded rows are always exact.
  void PaintClipped(std::int64_t base, const TableStamp& s, const Values& v) {
    const auto rows = core.Choose(base, s.height, {s.weights.data(), s.width},
                                  {s.padded.data(), s.paddedWidth}, true);
    Paint(base, rows.weights, rows.width, s.height, s.maxAbs, v);
  }

  // A run longer than the table takes the aperture's current weights scaled by 255 and
  // truncated, which adds what a stamp of n copies would add: scaled here into the scratch
  // (where the copy and its padded rows fit it), for this and for PaintFootprints, which follows
  // whenever this paints nothing. A run wholly inside, rows disjoint: a row of the run at a
  // time, each cell taking the footprints' additions in their order in a register and stored
  // once. One call: its bands readied once, each grown by the most one cell can gain, from
  // min(n, apW) footprints.
  bool PaintLongRunInside(std::int64_t base, std::int32_t n, const Values& v) {
    const Imaging::Size ap = aperture.Size();
    const std::int64_t cells = std::int64_t{ap.Width} * ap.Height;
    const std::int64_t paddedWidth = Vantor::detail::RoundUp(ap.Width, FixedArithmetic::kPadCells);
    scaledFits_ = static_cast<std::uint64_t>(cells + paddedWidth * ap.Height) <= scratchCells_;
    const auto copies = Vantor::detail::ClippedCopies(core.raster, base, n, ap.Width, ap.Height);
    // Nothing to scale when no copy reaches the buffer (an aperture without cells included).
    if (!scaledFits_ || copies.kBegin >= copies.kEnd) return false;
    scaledAperture_.resize(static_cast<std::size_t>(cells));
    scaledMaxAbs_ = 0;
    for (std::size_t i = 0; i < scaledAperture_.size(); ++i) {
      scaledAperture_[i] = Scale255(aperture.Data()[i]);
      scaledMaxAbs_ = std::max(scaledMaxAbs_, FixedArithmetic::Magnitude(scaledAperture_[i]));
    }
    const std::int64_t runWidth = std::int64_t{ap.Width} + n - 1;
    if (!core.Fits(base, runWidth, ap.Height)) return false;
    const std::uint64_t inc = Vantor::detail::SaturatingMul(
        scaledMaxAbs_ * v.maxAbs, static_cast<std::uint64_t>(std::min<std::int64_t>(n, ap.Width)));
    const std::int64_t pitch = core.raster.pitch;
    const bool plain = PlainAddProven({base, base + (ap.Height - 1) * pitch + runWidth}, inc);
    RunRows(static_cast<std::size_t>(base), scaledAperture_.data(),
            static_cast<std::size_t>(ap.Width), static_cast<std::size_t>(ap.Height),
            static_cast<std::size_t>(n), v, plain);
    return true;
  }

  // n single footprints at base, base + 1, ..., from the scaled copy PaintLongRunInside left, with
  // padded rows for the footprints wholly inside, as for the stamps; in pieces where it did not
  // fit the scratch.
  void PaintFootprints(std::int64_t base, std::int64_t n, const Values& v) {
    const Imaging::Size ap = aperture.Size();
    const auto copies = Vantor::detail::ClippedCopies(core.raster, base, n, ap.Width, ap.Height);
    if (copies.kBegin >= copies.kEnd) return;
    if (!scaledFits_) {
      PaintFootprintsInPieces(base, copies, v);
      return;
    }
    const std::int64_t paddedWidth = Vantor::detail::RoundUp(ap.Width, FixedArithmetic::kPadCells);
    Vantor::detail::PadRows(scaledAperture_.data(), ap.Width, ap.Height, paddedWidth,
                            paddedAperture_);
    for (std::int64_t k = copies.kBegin; k < copies.kEnd; ++k) {
      const auto rows = core.Choose(base + k, ap.Height, {scaledAperture_.data(), ap.Width},
                                    {paddedAperture_.data(), paddedWidth}, true);
      Paint(base + k, rows.weights, rows.width, ap.Height, scaledMaxAbs_, v);
    }
  }

  // Paints one footprint of sw * sh integer weights (row pitch sw, largest magnitude maxAbs)
  // with its top-left cell at `base`.
  void Paint(std::int64_t base, const std::int32_t* weights, std::int64_t sw, std::int64_t sh,
             std::uint64_t maxAbs, const Values& v) {
    // What the call can add to any one cell. Both factors are below 2^31, so their product fits.
    // One call can put several footprint cells on one index only when a footprint row is wider
    // than the buffer: at most ceil(sw / pitch) of them.
    std::uint64_t inc = maxAbs * v.maxAbs;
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
    const BlockFn kernel = BlockKernel(Plain(largest, inc));
    core.Blocks(f, base, sw, sh,
                [&](std::int64_t dst, std::int64_t y, std::int64_t x0, std::int64_t length,
                    std::int64_t rows) {
                  AddRows(kernel, static_cast<std::size_t>(dst),
                          weights + static_cast<std::size_t>(y * sw + x0),
                          static_cast<std::size_t>(length), static_cast<std::size_t>(rows), v);
                });
  }

  // The same for an aperture whose scaled copy would not fit the scratch: each footprint in
  // pieces of whole rows (or, for rows longer than the scratch, one row in segments), scaled into
  // the scratch as they are painted, in row order, so every cell takes its additions in the order
  // whole footprints give them, saturating or not. When no cell can be reached from two rows
  // (apW + copies - 2 < pitch), a cell's additions all come from one row, copy by copy, so each
  // band of rows is scaled once and painted for every copy.
  void PaintFootprintsInPieces(std::int64_t base, Vantor::detail::CopyRange copies,
                               const Values& v) {
    const Imaging::Size ap = aperture.Size();
    const double* const weights = aperture.Data();
    const std::int64_t cells = std::int64_t{ap.Width} * ap.Height;
    std::uint64_t maxAbs = 0;
    for (std::int64_t i = 0; i < cells; ++i) {
      maxAbs = std::max(maxAbs,
                        FixedArithmetic::Magnitude(Scale255(weights[static_cast<std::size_t>(i)])));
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
        Paint(at + k, scaledAperture_.data(), width, rows, maxAbs, v);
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
  std::vector<std::int32_t> scaledAperture_;  // scratch for runs longer than the table,
  std::vector<std::int32_t> paddedAperture_;  // and the same with padded rows; bounded together
  bool scaledFits_ = false;                   // whether the scaled copy fits the scratch
  std::uint64_t scaledMaxAbs_ = 0;            // the largest magnitude in the scaled copy
  std::uint64_t saturatingCalls_ = 0;
  SaturationPolicy policy_ = SaturationPolicy::Bounded;
  // The long runs' scratch in cells, for the scaled copy and its padded rows together.
  std::uint64_t scratchCells_ = Vantor::detail::kRunScratchBytes / sizeof(std::int32_t);
};

inline void FixedRasterTestAccess::AddRun(FixedRaster& raster, SaturationPolicy policy,
                                          Imaging::Point p, std::int32_t n, double R, double G,
                                          double B) {
  raster.policy_ = policy;
  raster.AddRun("test", p, n, R, G, B);
  raster.policy_ = SaturationPolicy::Bounded;
}

inline void FixedRasterTestAccess::SetScratchCells(FixedRaster& raster, std::uint64_t cells) {
  raster.scratchCells_ = cells;
}

}  // namespace VantorLibCppInt::detail
