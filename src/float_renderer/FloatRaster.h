// The floating-point buffer's working state and painting, behind PixelOutBufferCpp; the
// benchmarks drive it directly too.
#pragma once

#include <VantorLibCpp/aperture/Aperture.h>
#include <VantorLibCpp/float_renderer/ApertureStampCpp.h>

#include "buffer/BufferCore.h"
#include "buffer/LinearClip.h"
#include "buffer/RunContract.h"
#include "buffer/StampTable.h"
#include "float_renderer/FloatArithmetic.h"
#include "float_renderer/FloatKernels.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VantorLibCpp::detail {

using TableStamp = Vantor::detail::StampRows<FloatArithmetic, AccumulateBlockFn>;

class FloatRaster {
 public:
  using Core = Vantor::detail::BufferCore<double>;

  FloatRaster(const VantorLib::Aperture& ap, std::int32_t samplesPerLine, std::int32_t rasterHeight,
              std::int32_t lines)
      : aperture(ap),
        core(Geometry("PixelOutBufferCpp", ap.Size(), samplesPerLine, rasterHeight, lines)),
        stamps(Vantor::detail::BuildStampTable<TableStamp>(ap, rasterHeight,
                                                           FloatArithmetic::UnrolledFor)) {}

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
    Paint(core.LinearIndex(p), aperture.Data(), ap.Width, ap.Height, R, G, B);
  }

  // AddPixels after the disposal check; `operation` names it in errors. The common call, a stamp
  // of a finite colour whose padded rows lie wholly inside, is painted here, inline: one band
  // pass, one kernel call.
  void AddRun(const char* operation, Imaging::Point p, std::int32_t n, double R, double G,
              double B) {
    const std::int64_t base = core.LinearIndex(p);
    if (n > 0 && static_cast<std::size_t>(n) <= stamps.size() && Finite(R, G, B)) {
      const auto index = static_cast<std::size_t>(n) - 1;
      const TableStamp& s = stamps[index];
      if (s.paddedWidth > 0 && s.height > 0 && core.Fits(base, s.paddedWidth, s.height)) {
        const auto pitch = static_cast<std::ptrdiff_t>(core.raster.pitch);
        core.planes.PrepareForPaint({base, base + (s.height - 1) * pitch + s.paddedWidth},
                                    [](std::size_t) {});
        const auto at = static_cast<std::size_t>(base);
        s.unrolled(core.planes.Plane(Core::kRed) + at, core.planes.Plane(Core::kGreen) + at,
                   core.planes.Plane(Core::kBlue) + at, pitch, s.padded.data(),
                   static_cast<std::size_t>(s.paddedWidth), static_cast<std::size_t>(s.height), R,
                   G, B);
        return;
      }
    }
    AddRunAnyhow(operation, base, n, R, G, B);
  }

  void Convert(const char* operation) { core.WriteImage(operation, kernels.convert); }

  // The stamp table, stamps[i - 1] with i repetitions; the benchmarks replay a frame's kernel
  // calls from it.
  const std::vector<TableStamp>& Stamps() const { return stamps; }

  const VantorLib::Aperture& aperture;
  Core core;

 private:
  // Every other run: clipped, of a colour that is not finite, longer than the table, or invalid.
  [[gnu::noinline]] void AddRunAnyhow(const char* operation, std::int64_t base, std::int32_t n,
                                      double R, double G, double B) {
    using Vantor::detail::RunPath;
    const RunPath path = Vantor::detail::ChooseRunPath(operation, n, stamps.size());
    if (path == RunPath::Nothing) return;
    if (path == RunPath::Footprints) {
      PaintFootprints(base, n, R, G, B);
      return;
    }
    const TableStamp& s = stamps[static_cast<std::size_t>(n) - 1];
    if (!Finite(R, G, B)) {
      // 0 x the colour is not 0: only the columns the footprints cover, row by row in order.
      for (std::int64_t y = 0; y < s.height; ++y) {
        Paint(base + y * core.raster.pitch,
              s.weights.data() + static_cast<std::size_t>(y * s.width), s.width, 1, R, G, B);
      }
      return;
    }
    const auto rows = core.Choose(base, s.height, {s.weights.data(), s.width},
                                  {s.padded.data(), s.paddedWidth}, true);
    Paint(base, rows.weights, rows.width, s.height, R, G, B);
  }

  // Paints one footprint of sw * sh weights (row pitch sw) with its top-left cell at `base`.
  void Paint(std::int64_t base, const double* weights, std::int64_t sw, std::int64_t sh, double R,
             double G, double B) {
    double* const r = core.planes.Plane(Core::kRed);
    double* const g = core.planes.Plane(Core::kGreen);
    double* const b = core.planes.Plane(Core::kBlue);
    const auto pitch = static_cast<std::ptrdiff_t>(core.raster.pitch);
    const auto accumulate = kernels.accumulateBlock;
    const Core::Footprint f = core.Prepare(base, sw, sh, [](std::size_t) {});
    if (f.Empty()) return;
    core.Blocks(
        f, base, sw, sh,
        [&](std::int64_t dst, std::int64_t y, std::int64_t x0, std::int64_t length,
            std::int64_t rows) {
          const auto at = static_cast<std::size_t>(dst);
          accumulate(r + at, g + at, b + at, pitch, weights + static_cast<std::size_t>(y * sw + x0),
                     static_cast<std::size_t>(length), static_cast<std::size_t>(rows), R, G, B);
        });
  }

  // n single footprints of the aperture as it is now, at base, base + 1, ..., in that order.
  void PaintFootprints(std::int64_t base, std::int64_t n, double R, double G, double B) {
    const Imaging::Size ap = aperture.Size();
    // A run wholly inside, rows disjoint, of a finite colour: a row of the run at a time, each
    // cell taking the footprints' additions in their order in registers and stored once.
    const std::int64_t runWidth = std::int64_t{ap.Width} + n - 1;
    if (ap.Width > 0 && ap.Height > 0 && static_cast<std::size_t>(ap.Width) <= kernels.runWidest &&
        Finite(R, G, B) && core.Fits(base, runWidth, ap.Height)) {
      const auto pitch = static_cast<std::ptrdiff_t>(core.raster.pitch);
      core.planes.PrepareForPaint({base, base + (ap.Height - 1) * pitch + runWidth},
                                  [](std::size_t) {});
      const auto at = static_cast<std::size_t>(base);
      kernels.accumulateRun(core.planes.Plane(Core::kRed) + at,
                            core.planes.Plane(Core::kGreen) + at,
                            core.planes.Plane(Core::kBlue) + at, pitch, aperture.Data(),
                            static_cast<std::size_t>(ap.Width), static_cast<std::size_t>(ap.Height),
                            static_cast<std::size_t>(n), R, G, B);
      return;
    }
    const auto copies = Vantor::detail::ClippedCopies(core.raster, base, n, ap.Width, ap.Height);
    if (copies.kBegin >= copies.kEnd) return;
    // Padded rows for the footprints wholly inside, as for the stamps, when exact and the copy
    // fits the scratch; otherwise the aperture's own rows (the same bytes, with tails).
    const std::int64_t paddedWidth = Vantor::detail::RoundUp(ap.Width, FloatArithmetic::kPadCells);
    const bool padded = Finite(R, G, B) && static_cast<std::uint64_t>(paddedWidth * ap.Height) <=
                                               Vantor::detail::kRunScratchBytes / sizeof(double);
    if (padded) {
      Vantor::detail::PadRows(aperture.Data(), ap.Width, ap.Height, paddedWidth, paddedAperture_);
    }
    for (std::int64_t k = copies.kBegin; k < copies.kEnd; ++k) {
      const auto rows = core.Choose(base + k, ap.Height, {aperture.Data(), ap.Width},
                                    {paddedAperture_.data(), paddedWidth}, padded);
      Paint(base + k, rows.weights, rows.width, ap.Height, R, G, B);
    }
  }

  // Whether adding 0 * c leaves every accumulator as it is.
  static bool Finite(double R, double G, double B) {
    return FloatArithmetic::PaddingExact(R) && FloatArithmetic::PaddingExact(G) &&
           FloatArithmetic::PaddingExact(B);
  }

  std::vector<TableStamp> stamps;       // stamps[i - 1] has i repetitions
  std::vector<double> paddedAperture_;  // scratch for runs longer than the table, bounded
  const FloatKernels& kernels = ActiveFloatKernels();
};

}  // namespace VantorLibCpp::detail
