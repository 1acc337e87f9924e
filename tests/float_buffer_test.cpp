// The floating-point buffer: worked examples, edge cases and seeded random pictures, every image
// byte against the oracle.
#include <VantorLibCpp/VantorLibCpp.h>

#include "fixtures/TestSupport.h"
#include "oracle/ReferenceRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using testsupport::ImageBytes;
using testsupport::PixelAt;
using VantorLib::Aperture;
using VantorLibCpp::PixelOutBufferCpp;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The library and the oracle side by side, fed the same calls.
class FloatPair {
 public:
  FloatPair(const Aperture& ap, std::int32_t spl, std::int32_t rh, std::int32_t lines)
      : buffer(ap, spl, rh, lines), reference(ap, spl, rh, lines) {
    buffer.ClearBuffers();
    reference.ClearBuffers();
  }
  void AddPixel(Imaging::Point p, double r, double g, double b) {
    buffer.AddPixel(p, r, g, b);
    reference.AddPixel(p, r, g, b);
  }
  void AddPixels(Imaging::Point p, std::int32_t n, double r, double g, double b) {
    buffer.AddPixels(p, n, r, g, b);
    reference.AddPixels(p, n, r, g, b);
  }
  // Converts and compares every byte; returns the image.
  std::vector<std::uint8_t> Check() {
    buffer.BuffersToImage();
    auto bytes = ImageBytes(buffer.Image());
    EXPECT_EQ(testsupport::FirstDifference(bytes, reference.Image(), reference.Size().Width), "");
    return bytes;
  }

  PixelOutBufferCpp buffer;
  oracle::FloatBuffer reference;
};

TEST(FloatBuffer, OneSpotOfFullWeight) {
  const Aperture ap({1, 1}, {1.0});
  FloatPair pair(ap, 4, 2, 3);
  pair.AddPixel({3, 2}, 1.0, 0.5, 0.0);
  const auto bytes = pair.Check();
  const std::int32_t width = pair.reference.Size().Width;
  EXPECT_EQ(PixelAt(bytes, width, 3, 2), (std::vector<int>{0, 127, 255}));
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    if (i != static_cast<std::size_t>(3 + 2 * width) * 4) {
      EXPECT_EQ(bytes[i] + bytes[i + 1] + bytes[i + 2], 0);
    }
  }
}

TEST(FloatBuffer, ConversionClampsAndTruncates) {
  const Aperture ap({1, 1}, {1.0});
  struct Case {
    std::vector<double> values;  // added one after another to the red channel
    int red;
  };
  const Case cases[] = {
      {{0.6, 0.6}, 255},  {{-0.25}, 0}, {{0.5}, 127},          {{1.0}, 255},
      {{0.999}, 254},     {{kNaN}, 0},  {{kInf}, 255},         {{-kInf}, 0},
      {{kInf, -kInf}, 0}, {{-0.0}, 0},  {{1e308, 1e308}, 255}, {{0.3, -0.1}, 50},
  };
  for (const Case& c : cases) {
    FloatPair pair(ap, 2, 2, 2);
    for (double v : c.values) pair.AddPixel({1, 1}, v, 0, 0);
    const auto bytes = pair.Check();
    EXPECT_EQ(PixelAt(bytes, pair.reference.Size().Width, 1, 1)[2], c.red) << c.values[0];
  }
}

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
      pair.AddPixel(right, 1.0, 0.0, 0.0);
      singles.AddPixel(right, 1.0, 0.0, 0.0);
      pair.AddPixels(p, n, c, c, c);
      for (std::int32_t k = 0; k < n; ++k) singles.AddPixel({p.X + k, p.Y}, c, c, c);
      const auto bytes = pair.Check();
      EXPECT_EQ(PixelAt(bytes, pair.reference.Size().Width, right.X, right.Y)[2], 127);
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
  pair.AddPixel({2, 1}, 1.0, 0.0, 0.0);
  EXPECT_EQ(PixelAt(pair.Check(), pair.reference.Size().Width, 2, 1)[2], 255);
}

TEST(FloatBuffer, FootprintsWrapAtTheRightEdgeAndLoseOnlyCellsOutsideTheBuffer) {
  std::mt19937_64 rng(3);
  const Aperture ap = testsupport::RandomAperture(rng, 4, 3);
  FloatPair pair(ap, 2, 2, 2);  // 12 x 10
  const std::int32_t w = pair.reference.Size().Width, h = pair.reference.Size().Height;
  pair.AddPixel({w - 2, 1}, 1, 1, 1);          // continues at the start of the next row
  pair.AddPixels({w - 1, 5}, 3, 0.5, 0.2, 1);  // stamp wraps
  pair.AddPixel({-2, 0}, 1, 0.5, 0.25);        // partly before index 0
  pair.AddPixel({1, -2}, 1, 0.5, 0.25);        // rows above the buffer
  pair.AddPixels({w - 3, h - 2}, 9, 1, 0, 1);  // past the last cell, footprint by footprint
  pair.AddPixel({0, h}, 1, 1, 1);              // wholly after the buffer
  pair.AddPixel({-4, 1}, 0.5, 0.5, 0.5);       // column -4 of row 1 is index w - 4 of row 0
  const auto bytes = pair.Check();
  EXPECT_GT(PixelAt(bytes, w, 0, 2)[0], 0) << "cells past the right edge land on the next row";
}

TEST(FloatBuffer, FarOffPointsNeverWrapIntoThePicture) {
  const Aperture ap({2, 2}, {1, 1, 1, 1});
  FloatPair pair(ap, 3, 2, 3);
  const std::int32_t big = std::numeric_limits<std::int32_t>::max();
  const std::int32_t small = std::numeric_limits<std::int32_t>::min();
  for (const Imaging::Point p :
       {Imaging::Point{big, big}, Imaging::Point{small, small}, Imaging::Point{big, small},
        Imaging::Point{small, big}, Imaging::Point{big, 0}, Imaging::Point{0, small}}) {
    pair.AddPixel(p, 1, 1, 1);
    pair.AddPixels(p, 3, 1, 1, 1);
    pair.AddPixels(p, 50, 1, 1, 1);
  }
  const auto bytes = pair.Check();
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));

  // The longest run there is, ending just inside the picture: only its last footprints show.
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

TEST(FloatBuffer, LongRunsOfLargeAperturesMatchTheOracle) {
  // An aperture too large for a padded copy in the scratch is painted from its own rows.
  std::mt19937_64 rng(8);
  const Aperture large = testsupport::RandomAperture(rng, 400, 400, -0.25, 1.0);
  FloatPair fits(large, 3, 1, 2);
  fits.AddPixels({1, 1}, 2, 0.5, 0.25, 1.0);
  fits.AddPixels({-3, -2}, 3, 0.75, -0.5, kNaN);
  fits.Check();
  Aperture grown({3, 3});
  FloatPair wraps(grown, 4, 1, 3);
  grown = large;
  wraps.AddPixels({-2, 1}, 2, 0.5, 0.25, -1.0);
  wraps.AddPixels({3, -1}, 3, kInf, 1.0, 0.25);
  wraps.Check();
}

// Runs longer than the stamp table, painted a row of the run at a time where they lie wholly
// inside: apertures 1 to 30 wide, every start modulo a vector of eight cells, lengths past several
// vectors, runs overlapping one another, continuing past the right edge onto the next row, ending
// on the last cell, reaching past it or wider than a row (those footprint by footprint).
TEST(FloatBuffer, LongRunsOfEveryWidthAndOffsetMatchTheOracle) {
  std::mt19937_64 rng(31);
  const std::int32_t rh = 2;  // stamps for 1 .. 3, footprint by footprint from 4
  for (const Imaging::Size size :
       {Imaging::Size{1, 1}, Imaging::Size{3, 2}, Imaging::Size{7, 5}, Imaging::Size{8, 8},
        Imaging::Size{9, 3}, Imaging::Size{16, 2}, Imaging::Size{30, 4}}) {
    SCOPED_TRACE(::testing::Message() << size.Width << " x " << size.Height);
    const Aperture ap = testsupport::RandomAperture(rng, size.Width, size.Height, -0.25, 1.0);
    FloatPair pair(ap, 40, rh, 3);
    const Imaging::Size image = pair.reference.Size();
    const auto colour = [&] { return -0.5 + 2.0 * workloads::Unit(rng); };
    for (std::int32_t offset = 0; offset < 8; ++offset) {
      for (const std::int32_t n : {4, 5, 9, 17, 25, 33, 47}) {
        pair.AddPixels({offset + 2 * n, 1 + offset % 3}, n, colour(), colour(), colour());
      }
    }
    const std::int32_t lastRow = image.Height - size.Height;
    pair.AddPixels({image.Width - 20, 2}, 31, colour(), colour(), colour());  // onto the next row
    pair.AddPixels({image.Width - size.Width - 8, lastRow}, 9, 0.5, 0.25, 1.0);  // the last cell
    pair.AddPixels({image.Width - size.Width - 7, lastRow}, 9, 0.5, 0.25, 1.0);  // one past it
    pair.AddPixels({0, 0}, image.Width, 0.25, 0.5, 0.75);  // as wide as a row: its rows overlap
    pair.AddPixels({3, 4}, image.Width + 1, 0.25, -0.5, 0.75);
    pair.Check();
  }
}

TEST(FloatBuffer, ZeroRasterHeightPaintsEveryRunFootprintByFootprint) {
  std::mt19937_64 rng(5);
  const Aperture ap = testsupport::RandomAperture(rng, 3, 2);
  FloatPair pair(ap, 7, 0, 5);  // 6 x 4, no stamps at all
  pair.AddPixels({0, 0}, 1, 1, 0.5, 0.25);
  pair.AddPixels({1, 1}, 4, 0.1, 0.2, 0.3);
  pair.Check();
}

TEST(FloatBuffer, EmptyAperturesPaintNothing) {
  for (const Imaging::Size size : {Imaging::Size{0, 3}, Imaging::Size{3, 0}}) {
    const Aperture ap(size);
    FloatPair pair(ap, 4, 2, 4);
    pair.AddPixel({1, 1}, 1, 1, 1);
    pair.AddPixels({1, 1}, 2, 1, 1, 1);
    pair.AddPixels({1, 1}, 9, 1, 1, 1);
    const auto bytes = pair.Check();
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
  }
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

TEST(FloatBuffer, AccumulatorsPersistAcrossConversionsUntilCleared) {
  const Aperture ap({1, 1}, {1.0});
  FloatPair pair(ap, 2, 2, 2);
  pair.AddPixel({1, 1}, 0.25, 0, 0);
  EXPECT_EQ(PixelAt(pair.Check(), pair.reference.Size().Width, 1, 1)[2], 63);
  pair.AddPixel({1, 1}, 0.25, 0, 0);
  EXPECT_EQ(PixelAt(pair.Check(), pair.reference.Size().Width, 1, 1)[2], 127);
  pair.buffer.ClearBuffers();
  pair.reference.ClearBuffers();
  pair.Check();
}

// Seeded random pictures: geometry, aperture (signed weights), positions reaching past every edge,
// run lengths of every class, channel values outside 0..1 and the odd non-finite one.
TEST(FloatBuffer, RandomPicturesMatchTheOracleByteForByte) {
  std::mt19937_64 rng(20261222);
  for (int trial = 0; trial < 60; ++trial) {
    const auto apW = static_cast<std::int32_t>(workloads::Between(rng, 0, 9));
    const auto apH = static_cast<std::int32_t>(workloads::Between(rng, 0, 9));
    const auto rh = static_cast<std::int32_t>(workloads::Between(rng, 0, 6));
    const auto spl = static_cast<std::int32_t>(workloads::Between(rng, 1, 12));
    const auto lines = static_cast<std::int32_t>(workloads::Between(rng, 1, 8));
    if (rh == 0 && (apW == 0 || apH == 0))
      continue;  // no picture at all: refused, tested elsewhere
    const Aperture ap = testsupport::RandomAperture(rng, apW, apH, -0.25, 1.0);
    FloatPair pair(ap, spl, rh, lines);
    const Imaging::Size size = pair.reference.Size();
    const auto channel = [&] {
      const auto pick = workloads::Between(rng, 0, 40);
      if (pick == 0) return kNaN;
      if (pick == 1) return kInf;
      if (pick == 2) return -kInf;
      return -0.5 + 2.0 * workloads::Unit(rng);
    };
    const int calls = static_cast<int>(workloads::Between(rng, 1, 120));
    for (int c = 0; c < calls; ++c) {
      const Imaging::Point p{
          static_cast<std::int32_t>(workloads::Between(rng, -12, size.Width + 12)),
          static_cast<std::int32_t>(workloads::Between(rng, -12, size.Height + 3))};
      const double r = channel(), g = channel(), b = channel();
      if (workloads::Between(rng, 0, 3) == 0) {
        pair.AddPixel(p, r, g, b);
      } else {
        pair.AddPixels(p, static_cast<std::int32_t>(workloads::Between(rng, 0, 3 * rh + 3)), r, g,
                       b);
      }
      if (workloads::Between(rng, 0, 50) == 0) pair.Check();
    }
    SCOPED_TRACE(::testing::Message() << "trial " << trial);
    pair.Check();
  }
}

TEST(FloatBuffer, StandardWorkloadsMatchTheOracle) {
  for (const auto& workload : workloads::StandardWorkloads()) {
    const Aperture ap = workload.MakeAperture();
    FloatPair pair(ap, workload.samplesPerLine, workload.rasterHeight, workload.lines);
    for (const auto& run : workload.Frame()) pair.AddPixels(run.p, run.n, run.r, run.g, run.b);
    SCOPED_TRACE(workload.name);
    pair.Check();
  }
}

}  // namespace
