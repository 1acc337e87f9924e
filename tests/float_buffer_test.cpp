// The floating-point buffer: what only it does (AddPixel, runs of one against single spots,
// colours that are not finite, the longest run), every image byte against the oracle. What both
// buffers do alike is in buffer_oracle_test.cpp.
#include <VantorLibCpp/VantorLibCpp.h>

#include "fixtures/BufferPair.h"
#include "fixtures/TestSupport.h"
#include "oracle/ReferenceRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using bufferpair::FloatPair;
using testsupport::ImageBytes;
using testsupport::PixelAt;
using VantorLib::Aperture;
using VantorLibCpp::PixelOutBufferCpp;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(FloatBuffer, RunsOfEveryLengthClass) {
  std::mt19937_64 rng(11);
  const Aperture ap = testsupport::RandomAperture(rng, 3, 3);
  const std::int32_t rh = 3;  // stamps for 1 .. 5
  for (std::int32_t n : {0, 1, 2, 5, 6, 7, 20}) {
    FloatPair pair(ap, 8, rh, 4);
    pair.AddPixels({2, 3}, n, 0.9, 0.4, 0.1);
    pair.Check();
  }
  // n = 1 adds exactly what AddPixel adds; n = 2 x rasterHeight what n AddPixel calls add.
  PixelOutBufferCpp single(ap, 8, rh, 4), run(ap, 8, rh, 4);
  single.ClearBuffers();
  run.ClearBuffers();
  single.AddPixel({4, 4}, 0.3, 0.6, 0.9);
  run.AddPixels({4, 4}, 1, 0.3, 0.6, 0.9);
  for (std::int32_t k = 0; k < 2 * rh; ++k) single.AddPixel({10 + k, 2}, 0.7, 0.2, 0.5);
  run.AddPixels({10, 2}, 2 * rh, 0.7, 0.2, 0.5);
  single.BuffersToImage();
  run.BuffersToImage();
  EXPECT_EQ(ImageBytes(single.Image()), ImageBytes(run.Image()));
}

TEST(FloatBuffer, ANonFiniteRunTouchesOnlyTheCellsItsFootprintsCover) {
  // A zero weight inside the footprint takes 0 x the colour, as AddPixel gives it; the cell just
  // right of the last footprint, painted before, must keep its colour.
  const Aperture ap({3, 2}, {0.5, 0.0, 0.5, 1.0, 0.5, 0.25});
  const std::int32_t rh = 3;  // stamps for 1 .. 5, footprint by footprint from 6
  for (const double c : {kNaN, kInf, -kInf}) {
    for (const std::int32_t n : {1, 2, 5, 6}) {
      SCOPED_TRACE(::testing::Message() << "colour " << c << ", n " << n);
      const Imaging::Point p{4, 3}, right{4 + 3 + n - 1, 3};
      FloatPair pair(ap, 6, rh, 4);
      PixelOutBufferCpp singles(ap, 6, rh, 4);
      singles.ClearBuffers();
      pair.Spot(right, 1.0, 0.0, 0.0);
      singles.AddPixel(right, 1.0, 0.0, 0.0);
      pair.AddPixels(p, n, c, c, c);
      for (std::int32_t k = 0; k < n; ++k) singles.AddPixel({p.X + k, p.Y}, c, c, c);
      const auto bytes = pair.Check();
      EXPECT_EQ(PixelAt(bytes, pair.Width(), right.X, right.Y)[2], 127);
      // Not a number blanks every footprint cell however it is summed (an infinite colour on a
      // stamp's summed weights need not give what it gives footprint by footprint).
      singles.BuffersToImage();
      if (std::isnan(c)) {
        EXPECT_EQ(bytes, ImageBytes(singles.Image())) << "what the footprints add";
      }
    }
  }
  // A stamp of an aperture without columns covers nothing, however wide it is: the cells stay
  // 0 for what AddPixel paints once the aperture has grown.
  Aperture grows({0, 2});
  FloatPair pair(grows, 6, rh, 4);
  pair.AddPixels({1, 1}, 4, kNaN, kNaN, kNaN);
  grows = Aperture({1, 1}, {1.0});
  pair.Spot({2, 1}, 1.0, 0.0, 0.0);
  EXPECT_EQ(PixelAt(pair.Check(), pair.Width(), 2, 1)[2], 255);
}

// The longest run there is, ending just inside the picture: only its last footprints show, each
// as AddPixel paints it.
TEST(FloatBuffer, TheLongestRunShowsOnlyItsLastFootprints) {
  const Aperture ap({2, 2}, {1, 1, 1, 1});
  const std::int32_t big = std::numeric_limits<std::int32_t>::max();
  PixelOutBufferCpp buffer(ap, 3, 2, 3);
  oracle::FloatBuffer reference(ap, 3, 2, 3);
  buffer.ClearBuffers();
  reference.ClearBuffers();
  const Imaging::Point start{-(big - 4), 1};
  buffer.AddPixels(start, big, 0.25, 0.5, 0.75);
  for (std::int64_t x = -30; x <= 3; ++x) {  // every footprint that can reach the buffer
    reference.AddPixel({static_cast<std::int32_t>(x), 1}, 0.25, 0.5, 0.75);
  }
  buffer.BuffersToImage();
  EXPECT_EQ(testsupport::FirstDifference(ImageBytes(buffer.Image()), reference.Image(),
                                         reference.Size().Width),
            "");
}

TEST(FloatBuffer, AddPixelSeesApertureChangesStampsDoNot) {
  Aperture ap({2, 1}, {1.0, 0.0});
  PixelOutBufferCpp buffer(ap, 4, 2, 2);
  buffer.ClearBuffers();
  ap.Pixels(1, 0) = 1.0;
  buffer.AddPixel({0, 0}, 0.5, 0, 0);      // reads the new weights: cells 0 and 1
  buffer.AddPixels({0, 2}, 1, 0.5, 0, 0);  // the stamp of 1 was built before: cell 0 only
  buffer.BuffersToImage();
  const auto bytes = ImageBytes(buffer.Image());
  const std::int32_t w = buffer.Image()->Width();
  EXPECT_EQ(PixelAt(bytes, w, 1, 0)[2], 127);
  EXPECT_EQ(PixelAt(bytes, w, 1, 2)[2], 0);
}

}  // namespace
