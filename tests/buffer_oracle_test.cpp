// Both pixel output buffers against the oracle of their arithmetic, every image byte: worked
// examples, conversion, edges, long runs, large apertures, seeded random pictures and the standard
// workloads. What only one arithmetic does is in float_buffer_test.cpp and fixed_buffer_test.cpp.
#include <VantorLibCpp/VantorLibCpp.h>

#include "fixtures/BufferPair.h"
#include "fixtures/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

using bufferpair::FixedVariant;
using bufferpair::FloatVariant;
using testsupport::PixelAt;
using VantorLib::Aperture;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A red value added spot after spot to one cell, and the byte it converts to.
struct ConversionCase {
  std::vector<double> values;
  int red;
};

// A large aperture's shape and the scale of its weights.
struct LargeCase {
  Imaging::Size size;
  double scale;
};

// What each arithmetic's bytes must be where the oracle alone does not say.
template <class Variant>
struct Expected;

template <>
struct Expected<FloatVariant> {
  // A spot of (1, 0.5, 0) at full weight, as {blue, green, red}, once and twice.
  static std::vector<int> OneSpot() { return {0, 127, 255}; }
  static std::vector<int> TwoSpots() { return {0, 255, 255}; }
  // Sums clamped to 0 .. 1 and truncated to 255 levels; not a number is 0.
  static std::vector<ConversionCase> Conversions() {
    return {
        {{0.6, 0.6}, 255},  {{-0.25}, 0}, {{0.5}, 127},          {{1.0}, 255},
        {{0.999}, 254},     {{kNaN}, 0},  {{kInf}, 255},         {{-kInf}, 0},
        {{kInf, -kInf}, 0}, {{-0.0}, 0},  {{1e308, 1e308}, 255}, {{0.3, -0.1}, 50},
    };
  }
  // A quarter, then half, of full red.
  static constexpr int kQuarter = 63, kHalf = 127;
  // An aperture too large for a padded copy in the scratch is painted from its own rows.
  static std::vector<LargeCase> LargeApertures() { return {{{400, 400}, 1.0}}; }
};

template <>
struct Expected<FixedVariant> {
  static std::vector<int> OneSpot() { return {0, 126, 254}; }
  static std::vector<int> TwoSpots() { return {0, 253, 255}; }
  // Values scaled by 255 into 32 bits, sums saturating, converted by >> 8.
  static std::vector<ConversionCase> Conversions() {
    return {
        {{-0.5}, 0},        {{0.6, -0.7}, 0}, {{0.5, 0.25}, 189}, {{kNaN}, 0},
        {{kInf}, 255},      {{-kInf}, 0},     {{1e9}, 255},       {{1e9, 1e9, 1e9}, 255},
        {{-1e9, 1e9}, 255}, {{1e9, -1e9}, 0}, {{1.0 / 255}, 0},   {{0.02}, 4},
    };
  }
  static constexpr int kQuarter = 62, kHalf = 125;  // 63 x 255 >> 8, twice that >> 8
  // Apertures too large for a long run's scratch are painted in pieces (whole rows, or segments
  // of a row longer than the scratch), each cell taking its additions in the order whole
  // footprints give them: with saturation.
  static std::vector<LargeCase> LargeApertures() { return {{{520, 520}, 1e6}, {{300000, 1}, 1.0}}; }
};

template <class Variant>
class OracleBuffers : public ::testing::Test {
 protected:
  using Pair = bufferpair::Pair<Variant>;
  using Expect = Expected<Variant>;
};
using Variants = ::testing::Types<FloatVariant, FixedVariant>;
class VariantNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, FloatVariant> ? "Float" : "Fixed";
  }
};
TYPED_TEST_SUITE(OracleBuffers, Variants, VariantNames);

TYPED_TEST(OracleBuffers, OneSpotOfFullWeight) {
  const Aperture ap({1, 1}, {1.0});
  typename TestFixture::Pair pair(ap, 4, 2, 3);
  pair.Spot({3, 2}, 1.0, 0.5, 0.0);
  auto bytes = pair.Check();
  const std::int32_t width = pair.Width();
  EXPECT_EQ(PixelAt(bytes, width, 3, 2), TestFixture::Expect::OneSpot());
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    if (i != static_cast<std::size_t>(3 + 2 * width) * 4) {
      EXPECT_EQ(bytes[i] + bytes[i + 1] + bytes[i + 2], 0) << "pixel " << i / 4;
    }
  }
  pair.Spot({3, 2}, 1.0, 0.5, 0.0);
  bytes = pair.Check();
  EXPECT_EQ(PixelAt(bytes, width, 3, 2), TestFixture::Expect::TwoSpots());
}

TYPED_TEST(OracleBuffers, ConversionClampsScalesAndTruncates) {
  const Aperture ap({1, 1}, {1.0});
  for (const ConversionCase& c : TestFixture::Expect::Conversions()) {
    typename TestFixture::Pair pair(ap, 2, 2, 2);
    for (double v : c.values) pair.Spot({1, 1}, v, 0, 0);
    const auto bytes = pair.Check();
    EXPECT_EQ(PixelAt(bytes, pair.Width(), 1, 1)[2], c.red) << c.values[0];
  }
}

TYPED_TEST(OracleBuffers, AccumulatorsPersistAcrossConversionsUntilCleared) {
  const Aperture ap({1, 1}, {1.0});
  typename TestFixture::Pair pair(ap, 2, 2, 2);
  pair.Spot({1, 1}, 0.25, 0, 0);
  EXPECT_EQ(PixelAt(pair.Check(), pair.Width(), 1, 1)[2], TestFixture::Expect::kQuarter);
  pair.Spot({1, 1}, 0.25, 0, 0);
  EXPECT_EQ(PixelAt(pair.Check(), pair.Width(), 1, 1)[2], TestFixture::Expect::kHalf);
  pair.ClearBuffers();
  pair.Check();
}

TYPED_TEST(OracleBuffers, FootprintsWrapAtTheRightEdgeAndLoseOnlyCellsOutsideTheBuffer) {
  for (const std::uint64_t seed : {2, 3}) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937_64 rng(seed);
    const Aperture ap = testsupport::RandomAperture(rng, 4, 3);
    typename TestFixture::Pair pair(ap, 2, 2, 2);
    const std::int32_t w = pair.Width(), h = pair.Size().Height;
    pair.Spot({w - 2, 1}, 1, 1, 1);              // continues at the start of the next row
    pair.AddPixels({w - 2, 1}, 3, 1, 1, 1);      // a stamp that does
    pair.AddPixels({w - 1, 5}, 3, 0.5, 0.2, 1);  // stamp wraps
    pair.AddPixels({w - 1, 5}, 8, 0.5, 1, 0);    // footprint by footprint
    pair.Spot({-2, 0}, 1, 0.5, 0.25);            // partly before index 0
    pair.AddPixels({-3, 0}, 2, 1, 0.5, 0.25);
    pair.Spot({1, -2}, 1, 0.5, 0.25);            // rows above the buffer
    pair.AddPixels({w - 3, h - 2}, 9, 1, 0, 1);  // past the last cell, footprint by footprint
    pair.Spot({0, h}, 1, 1, 1);                  // wholly after the buffer
    pair.Spot({-4, 1}, 0.5, 0.5, 0.5);           // column -4 of row 1 is index w - 4 of row 0
    const auto bytes = pair.Check();
    EXPECT_GT(PixelAt(bytes, w, 0, 2)[0], 0) << "cells past the right edge land on the next row";
  }
}

TYPED_TEST(OracleBuffers, FarOffPointsNeverWrapIntoThePicture) {
  const std::int32_t big = std::numeric_limits<std::int32_t>::max();
  const std::int32_t small = std::numeric_limits<std::int32_t>::min();
  const Imaging::Point farOff[] = {{big, big},   {small, small}, {big, small},
                                   {small, big}, {big, 0},       {0, small}};
  const auto paintFarOff = [&](typename TestFixture::Pair& pair) {
    for (const Imaging::Point p : farOff) {
      pair.Spot(p, 1, 1, 1);
      for (const std::int32_t n : {1, 3, 10, 50}) pair.AddPixels(p, n, 1, 1, 1);
    }
  };
  const Aperture ones({2, 2}, {1, 1, 1, 1});
  typename TestFixture::Pair pair(ones, 3, 2, 3);
  paintFarOff(pair);
  const auto bytes = pair.Check();
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
  // Painted over a picture, they leave it as it was.
  std::mt19937_64 rng(2);
  const Aperture ap = testsupport::RandomAperture(rng, 4, 3);
  typename TestFixture::Pair painted(ap, 2, 2, 2);
  painted.AddPixels({1, 1}, 3, 1, 0.5, 0.25);
  paintFarOff(painted);
  painted.Check();
}

TYPED_TEST(OracleBuffers, ZeroRasterHeightPaintsEveryRunFootprintByFootprint) {
  for (const std::uint64_t seed : {5, 17}) {
    std::mt19937_64 rng(seed);
    const Aperture ap = testsupport::RandomAperture(rng, 3, 2);
    typename TestFixture::Pair pair(ap, 7, 0, 5);  // no stamps at all
    pair.AddPixels({0, 0}, 1, 1, 0.5, 0.25);
    pair.AddPixels({1, 1}, 4, 0.1, 0.2, 0.3);
    pair.AddPixels({1, 2}, 3, 0.5, 0.25, 1);
    pair.Check();
  }
}

TYPED_TEST(OracleBuffers, EmptyAperturesPaintNothing) {
  for (const Imaging::Size size : {Imaging::Size{0, 3}, Imaging::Size{3, 0}}) {
    const Aperture ap(size);
    typename TestFixture::Pair pair(ap, 4, 2, 4);
    pair.Spot({1, 1}, 1, 1, 1);
    pair.AddPixels({1, 1}, 2, 1, 1, 1);
    pair.AddPixels({1, 1}, 9, 1, 1, 1);
    const auto bytes = pair.Check();
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }));
  }
}

// Runs longer than the stamp table, painted a row of the run at a time where they lie wholly
// inside: apertures 1 to 30 wide, every start modulo a vector (eight doubles, sixteen 32-bit
// integers), lengths past several vectors, runs overlapping one another, continuing past the right
// edge onto the next row, ending on the last cell, reaching past it or wider than a row (those
// footprint by footprint); then runs of colours large enough to pass 2^31 in fixed point.
TYPED_TEST(OracleBuffers, LongRunsOfEveryWidthAndOffsetMatchTheOracle) {
  std::mt19937_64 rng(31);
  const std::int32_t rh = 2;  // stamps for 1 .. 3, footprint by footprint from 4
  for (const Imaging::Size size :
       {Imaging::Size{1, 1}, Imaging::Size{3, 2}, Imaging::Size{7, 5}, Imaging::Size{8, 8},
        Imaging::Size{9, 3}, Imaging::Size{16, 2}, Imaging::Size{17, 2}, Imaging::Size{30, 4}}) {
    SCOPED_TRACE(::testing::Message() << size.Width << " x " << size.Height);
    const Aperture ap = testsupport::RandomAperture(rng, size.Width, size.Height, -0.25, 1.0);
    typename TestFixture::Pair pair(ap, 40, rh, 3);
    const std::int32_t width = pair.Width(), height = pair.Size().Height;
    const auto colour = [&] { return -0.5 + 2.0 * workloads::Unit(rng); };
    for (std::int32_t offset = 0; offset < 16; ++offset) {
      for (const std::int32_t n : {4, 5, 9, 17, 25, 33, 47}) {
        pair.AddPixels({offset + 2 * n, 1 + offset % 3}, n, colour(), colour(), colour());
      }
    }
    const std::int32_t lastRow = height - size.Height;
    pair.AddPixels({width - 20, 2}, 31, colour(), colour(), colour());     // onto the next row
    pair.AddPixels({width - size.Width - 8, lastRow}, 9, 0.5, 0.25, 1.0);  // the last cell
    pair.AddPixels({width - size.Width - 7, lastRow}, 9, 0.5, 0.25, 1.0);  // one past it
    pair.AddPixels({0, 0}, width, 0.25, 0.5, 0.75);  // as wide as a row: its rows overlap
    pair.AddPixels({3, 4}, width + 1, 0.25, -0.5, 0.75);
    pair.Check();
    for (int i = 0; i < 40; ++i) pair.AddPixels({i % 5, 1}, 20 + i, 3e4, -3e4, 1e3 * i);
    pair.Check();
  }
}

// Long runs of apertures too large for a long run's scratch, in a buffer that fits them and in
// one the aperture has outgrown, whose rows wrap over one another.
TYPED_TEST(OracleBuffers, LongRunsOfLargeAperturesMatchTheOracle) {
  std::mt19937_64 rng(7);
  for (const LargeCase& c : TestFixture::Expect::LargeApertures()) {
    SCOPED_TRACE(::testing::Message() << c.size.Width << " x " << c.size.Height);
    const Aperture large =
        testsupport::RandomAperture(rng, c.size.Width, c.size.Height, -0.25 * c.scale, c.scale);
    typename TestFixture::Pair fits(large, 3, 1, 2);
    fits.AddPixels({1, 1}, 2, 0.5, 0.25, 1.0);
    fits.AddPixels({-3, -2}, 3, 0.75, -0.5, kNaN);
    fits.AddPixels({-3, -2}, 3, 1e4, -1e4, 0.75);
    fits.Check();
    Aperture grown({3, 3});
    typename TestFixture::Pair wraps(grown, 4, 1, 3);
    grown = large;
    wraps.AddPixels({-2, 1}, 2, 0.5, 0.25, -1.0);
    wraps.AddPixels({-2, 1}, 2, 1e4, 0.5, -1e4);
    wraps.AddPixels({3, -1}, 3, kInf, 1.0, 0.25);
    wraps.AddPixels({3, -1}, 3, 0.25, 1e4, 1.0);
    wraps.Check();
  }
}

// Seeded random pictures: geometry, aperture (signed weights), positions reaching past every edge,
// single spots and runs of every length class, channel values outside 0..1 and the odd non-finite
// one; every fourth picture driven hard (huge weights and channels: saturation everywhere in
// fixed point).
TYPED_TEST(OracleBuffers, RandomPicturesMatchTheOracleByteForByte) {
  std::mt19937_64 rng(20261222);
  for (int trial = 0; trial < 80; ++trial) {
    const auto apW = static_cast<std::int32_t>(workloads::Between(rng, 0, 9));
    const auto apH = static_cast<std::int32_t>(workloads::Between(rng, 0, 9));
    const auto rh = static_cast<std::int32_t>(workloads::Between(rng, 0, 6));
    const auto spl = static_cast<std::int32_t>(workloads::Between(rng, 1, 12));
    const auto lines = static_cast<std::int32_t>(workloads::Between(rng, 1, 8));
    if (rh == 0 && (apW == 0 || apH == 0))
      continue;  // no picture at all: refused, tested elsewhere
    const bool extreme = trial % 4 == 3;
    const double scale = extreme ? 1e6 : 1.0;
    const Aperture ap = testsupport::RandomAperture(rng, apW, apH, -0.25 * scale, scale);
    typename TestFixture::Pair pair(ap, spl, rh, lines);
    const Imaging::Size size = pair.Size();
    const auto channel = [&] {
      const auto pick = workloads::Between(rng, 0, 40);
      if (pick == 0) return kNaN;
      if (pick == 1) return kInf;
      if (pick == 2) return -kInf;
      return (-0.5 + 2.0 * workloads::Unit(rng)) * (extreme ? 1e5 : 1.0);
    };
    const int calls = static_cast<int>(workloads::Between(rng, 1, 150));
    for (int c = 0; c < calls; ++c) {
      const Imaging::Point p{
          static_cast<std::int32_t>(workloads::Between(rng, -12, size.Width + 12)),
          static_cast<std::int32_t>(workloads::Between(rng, -12, size.Height + 3))};
      const double r = channel(), g = channel(), b = channel();
      if (workloads::Between(rng, 0, 3) == 0) {
        pair.Spot(p, r, g, b);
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

TYPED_TEST(OracleBuffers, StandardWorkloadsMatchTheOracle) {
  for (const auto& workload : workloads::StandardWorkloads()) {
    const Aperture ap = workload.MakeAperture();
    typename TestFixture::Pair pair(ap, workload.samplesPerLine, workload.rasterHeight,
                                    workload.lines);
    for (const auto& run : workload.Frame()) pair.AddPixels(run.p, run.n, run.r, run.g, run.b);
    SCOPED_TRACE(workload.name);
    pair.Check();
  }
}

}  // namespace
