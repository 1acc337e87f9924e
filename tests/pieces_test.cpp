// Long runs of apertures too large for the fixed buffer's scratch are painted in pieces; with the
// scratch lowered, small apertures reach every way of cutting them (whole rows, one row in
// segments, a last piece shorter than the others), saturation and rows that wrap over one
// another included, against the oracle byte for byte.
#include "fixed_renderer/FixedRaster.h"

#include "fixtures/TestSupport.h"
#include "oracle/ReferenceRenderer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using workloads::Between;

TEST(FixedPieces, EveryCutPaintsWhatWholeFootprintsPaint) {
  std::mt19937_64 rng(20261224);
  for (int trial = 0; trial < 200; ++trial) {
    const auto apW = static_cast<std::int32_t>(Between(rng, 1, 24));
    const auto apH = static_cast<std::int32_t>(Between(rng, 1, 12));
    const auto rh = static_cast<std::int32_t>(Between(rng, 0, 3));
    const auto spl = static_cast<std::int32_t>(Between(rng, 1, 6));
    const auto lines = static_cast<std::int32_t>(Between(rng, 1, 5));
    const bool extreme = trial % 3 == 0;  // saturation everywhere
    const double scale = extreme ? 1e6 : 1.0;
    // Built on a small aperture, so the large one may be wider than the buffer's rows.
    VantorLib::Aperture aperture = testsupport::RandomAperture(rng, 2, 2);
    VantorLibCppInt::detail::FixedRaster raster(aperture, spl, rh, lines);
    oracle::FixedBuffer reference(aperture, spl, rh, lines);
    aperture = testsupport::RandomAperture(rng, apW, apH, -0.25 * scale, scale);
    const auto scratchCells = static_cast<std::uint64_t>(Between(rng, 1, apW * apH));
    VantorLibCppInt::detail::FixedRasterTestAccess::SetScratchCells(raster, scratchCells);
    raster.Clear();
    reference.ClearBuffers();
    const Imaging::Size size = reference.Size();
    for (int call = 0; call < 6; ++call) {
      const Imaging::Point p{static_cast<std::int32_t>(Between(rng, -apW - 4, size.Width + 2)),
                             static_cast<std::int32_t>(Between(rng, -apH - 2, size.Height + 1))};
      const auto n = static_cast<std::int32_t>(Between(rng, 2 * rh, 2 * rh + 4));
      const double r = (workloads::Unit(rng) - 0.25) * (extreme ? 1e5 : 1.0);
      const double g = workloads::Unit(rng), b = -workloads::Unit(rng);
      raster.AddRun("test", p, n, r, g, b);
      reference.AddPixels(p, n, r, g, b);
    }
    raster.Convert("test");
    SCOPED_TRACE(::testing::Message() << "trial " << trial << ": " << apW << " x " << apH
                                      << ", scratch " << scratchCells);
    EXPECT_EQ(testsupport::FirstDifference(workloads::ReadBitmap(*raster.core.image),
                                           reference.Image(), size.Width),
              "");
  }
}

}  // namespace
