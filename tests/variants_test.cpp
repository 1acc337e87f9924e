// Both variants side by side: their image sizes, and one picture painted on both, the fixed image
// within the quantisation derived in docs/quantisation.md.
#include <VantorLibCpp/VantorLibCpp.h>

#include "fixtures/TestSupport.h"
#include "oracle/ReferenceRenderer.h"

#include <gtest/gtest.h>

namespace {

using VantorLib::Aperture;

TEST(Variants, FixedImageIsOneApertureSmallerEachWay) {
  for (const auto& [w, h, spl, rh, lines] :
       {std::tuple{3, 5, 10, 4, 6}, std::tuple{0, 0, 1, 1, 1}, std::tuple{24, 24, 32, 16, 32}}) {
    const Aperture ap({w, h});
    const VantorLibCpp::PixelOutBufferCpp floating(ap, spl, rh, lines);
    const VantorLibCppInt::PixelOutBufferCppInt fixed(ap, spl, rh, lines);
    EXPECT_EQ(floating.Image()->Width(), 2 * w + spl * rh);
    EXPECT_EQ(floating.Image()->Height(), 2 * h + lines * rh);
    EXPECT_EQ(fixed.Image()->Width(), floating.Image()->Width() - w);
    EXPECT_EQ(fixed.Image()->Height(), floating.Image()->Height() - h);
  }
}

TEST(Variants, FixedImageStaysWithinTheDerivedQuantisation) {
  for (const auto& workload : workloads::StandardWorkloads()) {
    SCOPED_TRACE(workload.name);
    const Aperture ap = workload.MakeAperture();
    const auto cells =
        static_cast<std::size_t>(ap.Size().Width) * static_cast<std::size_t>(ap.Size().Height);
    const Aperture unit(ap.Size(), std::vector<double>(cells, 1.0));
    const std::int32_t spl = workload.samplesPerLine, rh = workload.rasterHeight,
                       lines = workload.lines;
    VantorLibCpp::PixelOutBufferCpp floating(ap, spl, rh, lines);
    VantorLibCppInt::PixelOutBufferCppInt fixed(ap, spl, rh, lines);
    // Per pixel: the sum of the weights (unit channels) and of the channels (unit aperture) over
    // the footprints covering it.
    oracle::FloatBuffer weightSums(ap, spl, rh, lines), channelSums(unit, spl, rh, lines),
        exact(ap, spl, rh, lines);
    floating.ClearBuffers();
    fixed.ClearBuffers();
    for (auto* o : {&weightSums, &channelSums, &exact}) o->ClearBuffers();
    const auto runs = workload.Frame(42);
    for (const auto& run : runs) {
      floating.AddPixels(run.p, run.n, run.r, run.g, run.b);
      fixed.AddPixels(run.p, run.n, run.r, run.g, run.b);
      exact.AddPixels(run.p, run.n, run.r, run.g, run.b);
      weightSums.AddPixels(run.p, run.n, 1.0, 1.0, 1.0);
      channelSums.AddPixels(run.p, run.n, run.r, run.g, run.b);
    }
    floating.BuffersToImage();
    fixed.BuffersToImage();
    const auto f = testsupport::ImageBytes(floating.Image());
    const auto x = testsupport::ImageBytes(fixed.Image());
    const std::int32_t fw = floating.Image()->Width(), xw = fixed.Image()->Width();
    const std::int32_t xh = fixed.Image()->Height();
    const std::int32_t apW = ap.Size().Width;

    int largest = 0;
    // Columns from apW on: the fixed buffer's right margin is one aperture narrower, so the last
    // footprints of a line wrap into the first columns of the next row there, and not in the float
    // one.
    for (std::int32_t py = 0; py < xh; ++py) {
      for (std::int32_t px = apW; px < xw; ++px) {
        const auto fi = static_cast<std::size_t>(px + py * fw) * 4;
        const auto xi = static_cast<std::size_t>(px + py * xw) * 4;
        for (std::size_t c = 0; c < 3; ++c) {
          const int difference = int{f[fi + c]} - int{x[xi + c]};
          const double bound =
              1.0 + 255.0 / 256.0 *
                        (exact.Accumulator(c, px, py) + weightSums.Accumulator(c, px, py) +
                         channelSums.Accumulator(c, px, py));
          ASSERT_GE(difference, 0) << "pixel (" << px << ", " << py << ") channel " << c;
          ASSERT_LT(difference, bound) << "pixel (" << px << ", " << py << ") channel " << c;
          largest = std::max(largest, difference);
        }
      }
    }
    std::printf("%s: largest float - fixed difference %d\n", workload.name.c_str(), largest);
  }
}

}  // namespace
