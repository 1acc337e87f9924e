// The floating-point buffer's working state and painting, behind PixelOutBufferCpp; the
// benchmarks drive it directly too.
#pragma once

#include <VantorLibCpp/aperture/Aperture.h>
#include <VantorLibCpp/float_renderer/ApertureStampCpp.h>

#include "buffer/BufferCore.h"
#include "buffer/LinearClip.h"
#include "buffer/RunContract.h"
#include "buffer/RunPainter.h"
#include "buffer/StampTable.h"
#include "float_renderer/FloatArithmetic.h"
#include "float_renderer/FloatKernels.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VantorLibCpp::detail {

class FloatRaster;
using FloatRunPainter = Vantor::detail::RunPainter<FloatArithmetic, 3, FloatRaster>;
using TableStamp = FloatRunPainter::Rows;

// Painting by linear index (a footprint row may wrap into the next row), with the aperture's own
// weights for single footprints.
class FloatRaster : public FloatRunPainter {
 public:
  using Core = Vantor::detail::BufferCore<double>;

  FloatRaster(const VantorLib::Aperture& ap, std::int32_t samplesPerLine, std::int32_t rasterHeight,
              std::int32_t lines)
      : aperture(ap),
        core(Geometry("PixelOutBufferCpp", ap.Size(), samplesPerLine, rasterHeight, lines)) {
    BuildStamps(ap, rasterHeight);
  }

  // The checked geometry of a buffer with an aperture of extent `aperture`; throws as the
  // constructor does, naming `operation`.
  static Vantor::detail::RasterGeometry Geometry(const char* operation, Imaging::Size aperture,
                                                 std::int32_t samplesPerLine,
                                                 std::int32_t rasterHeight, std::int32_t lines) {
    return Core::CheckedGeometry<TableStamp>(operation, aperture, 2, samplesPerLine, rasterHeight,
                                             lines, FloatArithmetic::kPadCells);
  }

  void Clear() { core.planes.Clear(); }

  // AddPixel: one footprint of the aperture as it is now.
  void AddSpot(Imaging::Point p, double R, double G, double B) {
    const Imaging::Size ap = aperture.Size();
    const double values[3] = {R, G, B};
    Paint(core.LinearIndex(p), aperture.Data(), ap.Width, ap.Height, Values::From(values));
  }

  // AddPixels after the disposal check; `operation` names it in errors. The common call, a stamp
  // of a finite colour whose padded rows lie wholly inside, is painted inline: one band pass, one
  // kernel call.
  void AddRun(const char* operation, Imaging::Point p, std::int32_t n, double R, double G,
              double B) {
    const double values[3] = {R, G, B};
    PaintRunAt(operation, core.LinearIndex(p), n, values);
  }

  void Convert(const char* operation) { core.WriteImage(operation, kernels_.convert); }

  const VantorLib::Aperture& aperture;
  Core core;

 private:
  friend FloatRunPainter;

  // The painter's geometry: the buffer's linear index.
  bool Inside(std::int64_t base, std::int64_t sw, std::int64_t sh) const {
    return core.Fits(base, sw, sh);
  }
  static std::int64_t Index(std::int64_t base) { return base; }
  std::int64_t Pitch() const { return core.raster.pitch; }
  double* Plane(std::size_t c) { return core.planes.Plane(c); }
  bool PlainAddProven(const Vantor::detail::IndexSpan& span, std::uint64_t) {
    core.planes.PrepareForPaint(span, [](std::size_t) {});
    return true;
  }

  // A stamp clipped, or one of a colour that is not finite (0 x it is not 0: only the columns the
  // footprints cover, which are the stamp's rows).
  void PaintClipped(std::int64_t base, const TableStamp& s, const Values& v) {
    const auto rows = core.Choose(base, s.height, {s.weights.data(), s.width},
                                  {s.padded.data(), s.paddedWidth}, v.paddingExact);
    Paint(base, rows.weights, rows.width, s.height, v);
  }

  // A run wholly inside, rows disjoint, of a finite colour: a row of the run at a time, each cell
  // taking the footprints' additions in their order in registers and stored once.
  bool PaintLongRunInside(std::int64_t base, std::int32_t n, const Values& v) {
    const Imaging::Size ap = aperture.Size();
    const std::int64_t runWidth = std::int64_t{ap.Width} + n - 1;
    if (ap.Width <= 0 || ap.Height <= 0 ||
        static_cast<std::size_t>(ap.Width) > FloatArithmetic::RunWidest(kernels_) ||
        !v.paddingExact || !core.Fits(base, runWidth, ap.Height)) {
      return false;
    }
    const std::int64_t pitch = core.raster.pitch;
    core.planes.PrepareForPaint({base, base + (ap.Height - 1) * pitch + runWidth},
                                [](std::size_t) {});
    RunRows(static_cast<std::size_t>(base), aperture.Data(), static_cast<std::size_t>(ap.Width),
            static_cast<std::size_t>(ap.Height), static_cast<std::size_t>(n), v, true);
    return true;
  }

  // n single footprints of the aperture as it is now, at base, base + 1, ..., in that order.
  void PaintFootprints(std::int64_t base, std::int64_t n, const Values& v) {
    const Imaging::Size ap = aperture.Size();
    const auto copies = Vantor::detail::ClippedCopies(core.raster, base, n, ap.Width, ap.Height);
    if (copies.kBegin >= copies.kEnd) return;
    // Padded rows for the footprints wholly inside, as for the stamps, when exact and the copy
    // fits the scratch; otherwise the aperture's own rows (the same bytes, with tails).
    const std::int64_t paddedWidth = Vantor::detail::RoundUp(ap.Width, FloatArithmetic::kPadCells);
    const bool padded = v.paddingExact && static_cast<std::uint64_t>(paddedWidth * ap.Height) <=
                                              Vantor::detail::kRunScratchBytes / sizeof(double);
    if (padded) {
      Vantor::detail::PadRows(aperture.Data(), ap.Width, ap.Height, paddedWidth, paddedAperture_);
    }
    for (std::int64_t k = copies.kBegin; k < copies.kEnd; ++k) {
      const auto rows = core.Choose(base + k, ap.Height, {aperture.Data(), ap.Width},
                                    {paddedAperture_.data(), paddedWidth}, padded);
      Paint(base + k, rows.weights, rows.width, ap.Height, v);
    }
  }

  // Paints one footprint of sw * sh weights (row pitch sw) with its top-left cell at `base`.
  void Paint(std::int64_t base, const double* weights, std::int64_t sw, std::int64_t sh,
             const Values& v) {
    const Core::Footprint f = core.Prepare(base, sw, sh, [](std::size_t) {});
    if (f.Empty()) return;
    const BlockFn kernel = BlockKernel(true);
    core.Blocks(f, base, sw, sh,
                [&](std::int64_t dst, std::int64_t y, std::int64_t x0, std::int64_t length,
                    std::int64_t rows) {
                  AddRows(kernel, static_cast<std::size_t>(dst),
                          weights + static_cast<std::size_t>(y * sw + x0),
                          static_cast<std::size_t>(length), static_cast<std::size_t>(rows), v);
                });
  }

  std::vector<double> paddedAperture_;  // scratch for runs longer than the table, bounded
};

}  // namespace VantorLibCpp::detail
