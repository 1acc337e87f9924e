// The fixed-point buffer: worked examples, saturation, long runs and seeded random pictures, every
// image byte against the oracle.
#include <VantorLibCpp/VantorLibCpp.h>

#include "fixtures/TestSupport.h"
#include "oracle/ReferenceRenderer.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using testsupport::ImageBytes;
using testsupport::PixelAt;
using VantorLib::Aperture;
using VantorLibCppInt::PixelOutBufferCppInt;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class FixedPair {
 public:
  FixedPair(const Aperture& ap, std::int32_t spl, std::int32_t rh, std::int32_t lines)
      : buffer(ap, spl, rh, lines), reference(ap, spl, rh, lines) {
    buffer.ClearBuffers();
    reference.ClearBuffers();
  }
  void AddPixels(Imaging::Point p, std::int32_t n, double r, double g, double b) {
    buffer.AddPixels(p, n, r, g, b);
    reference.AddPixels(p, n, r, g, b);
  }
  std::vector<std::uint8_t> Check() {
    buffer.BuffersToImage();
    auto bytes = ImageBytes(buffer.Image());
    EXPECT_EQ(testsupport::FirstDifference(bytes, reference.Image(), reference.Size().Width), "");
    return bytes;
  }
  std::int32_t Width() const { return reference.Size().Width; }

  PixelOutBufferCppInt buffer;
  oracle::FixedBuffer reference;
};

TEST(FixedBuffer, OneSpotOfFullWeight) {
  const Aperture ap({1, 1}, {1.0});
  FixedPair pair(ap, 4, 2, 3);
  pair.AddPixels({3, 2}, 1, 1.0, 0.5, 0.0);
  auto bytes = pair.Check();
  EXPECT_EQ(PixelAt(bytes, pair.Width(), 3, 2), (std::vector<int>{0, 126, 254}));
  EXPECT_EQ(PixelAt(bytes, pair.Width(), 4, 2), (std::vector<int>{0, 0, 0})) << "the zero column";
  pair.AddPixels({3, 2}, 1, 1.0, 0.5, 0.0);
  bytes = pair.Check();
  EXPECT_EQ(PixelAt(bytes, pair.Width(), 3, 2), (std::vector<int>{0, 253, 255}));
}

TEST(FixedBuffer, ConversionAndScaling) {
  const Aperture ap({1, 1}, {1.0});
  struct Case {
    std::vector<double> values;  // red channel of successive one-spot runs
    int red;
  };
  const Case cases[] = {
      {{-0.5}, 0},        {{0.6, -0.7}, 0}, {{0.5, 0.25}, 189}, {{kNaN}, 0},
      {{kInf}, 255},      {{-kInf}, 0},     {{1e9}, 255},       {{1e9, 1e9, 1e9}, 255},
      {{-1e9, 1e9}, 255}, {{1e9, -1e9}, 0}, {{1.0 / 255}, 0},   {{0.02}, 4},
  };
  for (const Case& c : cases) {
    FixedPair pair(ap, 2, 2, 2);
    for (double v : c.values) pair.AddPixels({1, 1}, 1, v, 0, 0);
    const auto bytes = pair.Check();
    EXPECT_EQ(PixelAt(bytes, pair.Width(), 1, 1)[2], c.red) << c.values[0];
  }
}

// Bright light piles up: a cell driven past the 32-bit range stays white instead of wrapping dark,
// and a later negative call starts from the clamped value.
TEST(FixedBuffer, AccumulationSaturatesInsteadOfWrapping) {
  const Aperture ap({3, 3}, std::vector<double>(9, 1.0));
  FixedPair pair(ap, 4, 4, 4);
  // 700 calls of 765 x 25500 each pass 2^31 many times over.
  for (int i = 0; i < 700; ++i) pair.AddPixels({2, 2}, 7, 100.0, 100.0, 100.0);
  auto bytes = pair.Check();
  EXPECT_EQ(PixelAt(bytes, pair.Width(), 4, 3), (std::vector<int>{255, 255, 255}));
  pair.AddPixels({2, 2}, 7, -40000.0, -1e300, 0.0);
  bytes = pair.Check();
  EXPECT_EQ(PixelAt(bytes, pair.Width(), 4, 3)[1], 0);
  EXPECT_EQ(PixelAt(bytes, pair.Width(), 4, 3)[0], 255);
}

TEST(FixedBuffer, LongRunsArePaintedAndAddWhatTheirStampWould) {
  std::mt19937_64 rng(17);
  const Aperture ap = testsupport::RandomAperture(rng, 3, 2);
  // rasterHeight 2: stamps 1 .. 3; rasterHeight 4: stamps 1 .. 7. A run of 5 is long in the first
  // buffer and stamped in the second; both images must show the same pixels where they overlap.
  PixelOutBufferCppInt shortTable(ap, 10, 2, 4), longTable(ap, 5, 4, 2);
  ASSERT_EQ(shortTable.Image()->Width(), longTable.Image()->Width());
  for (auto* buffer : {&shortTable, &longTable}) {
    buffer->ClearBuffers();
    buffer->AddPixels({2, 1}, 5, 0.9, 0.5, 0.25);
    buffer->BuffersToImage();
  }
  const auto a = ImageBytes(shortTable.Image());
  const auto b = ImageBytes(longTable.Image());
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(a, b);
  EXPECT_GT(PixelAt(a, shortTable.Image()->Width(), 4, 1)[2], 0) << "the long run was painted";

  for (std::int32_t n : {4, 5, 9, 40}) {
    FixedPair pair(ap, 10, 2, 4);
    pair.AddPixels({1, 2}, n, 0.7, 0.3, 0.9);
    pair.Check();
  }
  FixedPair noTable(ap, 9, 0, 5);  // rasterHeight 0: every run is long
  noTable.AddPixels({0, 0}, 1, 1, 1, 1);
  noTable.AddPixels({1, 2}, 3, 0.5, 0.25, 1);
  noTable.Check();
}

// Runs longer than the stamp table, painted a row of the run at a time where they lie wholly
// inside, as for the float buffer: apertures 1 to 30 wide, every start modulo a vector, lengths
// past several vectors, overlapping, continuing onto the next row, ending on the last cell or past
// it, wider than a row; then runs of colours large enough to pass 2^31, which saturate.
TEST(FixedBuffer, LongRunsOfEveryWidthAndOffsetMatchTheOracle) {
  std::mt19937_64 rng(32);
  const std::int32_t rh = 2;
  for (const Imaging::Size size :
       {Imaging::Size{1, 1}, Imaging::Size{3, 2}, Imaging::Size{7, 5}, Imaging::Size{8, 8},
        Imaging::Size{9, 3}, Imaging::Size{17, 2}, Imaging::Size{30, 4}}) {
    SCOPED_TRACE(::testing::Message() << size.Width << " x " << size.Height);
    const Aperture ap = testsupport::RandomAperture(rng, size.Width, size.Height, -0.25, 1.0);
    FixedPair pair(ap, 40, rh, 3);
    const std::int32_t width = pair.Width(), height = pair.reference.Size().Height;
    const auto colour = [&] { return -0.5 + 2.0 * workloads::Unit(rng); };
    for (std::int32_t offset = 0; offset < 16; ++offset) {
      for (const std::int32_t n : {4, 5, 9, 17, 33, 47}) {
        pair.AddPixels({offset + 2 * n, 1 + offset % 3}, n, colour(), colour(), colour());
      }
    }
    const std::int32_t lastRow = height - size.Height;
    pair.AddPixels({width - 20, 2}, 31, colour(), colour(), colour());
    pair.AddPixels({width - size.Width - 8, lastRow}, 9, 0.5, 0.25, 1.0);
    pair.AddPixels({width - size.Width - 7, lastRow}, 9, 0.5, 0.25, 1.0);
    pair.AddPixels({0, 0}, width, 0.25, 0.5, 0.75);
    pair.AddPixels({3, 4}, width + 1, 0.25, -0.5, 0.75);
    pair.Check();
    for (int i = 0; i < 40; ++i) pair.AddPixels({i % 5, 1}, 20 + i, 3e4, -3e4, 1e3 * i);
    pair.Check();
  }
}

TEST(FixedBuffer, LongRunsSeeApertureChanges) {
  Aperture ap({1, 1}, {1.0});
  FixedPair pair(ap, 8, 1, 2);  // stamps for 1 only
  ap.Pixels(0, 0) = 0.5;
  pair.AddPixels({0, 0}, 3, 1, 1, 1);  // long: the aperture as it is now
  pair.AddPixels({0, 1}, 1, 1, 1, 1);  // stamped: the aperture as it was
  const auto bytes = pair.Check();
  EXPECT_EQ(PixelAt(bytes, pair.Width(), 0, 0)[2], 126);  // 127 x 255 >> 8
  EXPECT_EQ(PixelAt(bytes, pair.Width(), 0, 1)[2], 254);
}

TEST(FixedBuffer, EdgesWrapAndFarOffPointsPaintNothing) {
  std::mt19937_64 rng(2);
  const Aperture ap = testsupport::RandomAperture(rng, 4, 3);
  FixedPair pair(ap, 2, 2, 2);  // 8 x 7
  const std::int32_t w = pair.Width();
  pair.AddPixels({w - 2, 1}, 3, 1, 1, 1);
  pair.AddPixels({-3, 0}, 2, 1, 0.5, 0.25);
  pair.AddPixels({w - 1, 5}, 8, 0.5, 1, 0);
  const std::int32_t big = std::numeric_limits<std::int32_t>::max();
  const std::int32_t small = std::numeric_limits<std::int32_t>::min();
  for (const Imaging::Point p : {Imaging::Point{big, big}, Imaging::Point{small, small},
                                 Imaging::Point{big, small}, Imaging::Point{small, big}}) {
    pair.AddPixels(p, 1, 1, 1, 1);
    pair.AddPixels(p, 10, 1, 1, 1);
  }
  pair.Check();

  PixelOutBufferCppInt buffer(ap, 2, 2, 2);
  oracle::FixedBuffer reference(ap, 2, 2, 2);
  buffer.ClearBuffers();
  reference.ClearBuffers();
  buffer.AddPixels({-(big - 2), 2}, big, 1.0, 0.5, 0.25);
  reference.AddPixels({-40, 2}, 42, 1.0, 0.5, 0.25);  // x = -40 .. 1 covers all that can show
  buffer.BuffersToImage();
  EXPECT_EQ(testsupport::FirstDifference(ImageBytes(buffer.Image()), reference.Image(), w), "");
}

TEST(FixedBuffer, LongRunsOfLargeAperturesMatchTheOracle) {
  // Apertures too large for a long run's scratch are painted in pieces (whole rows, or segments of
  // a row longer than the scratch), each cell taking its additions in the order whole footprints
  // give them: with saturation, and with rows that wrap over one another in a buffer the aperture
  // has outgrown.
  std::mt19937_64 rng(7);
  const struct {
    Imaging::Size size;
    double scale;
  } cases[] = {{{520, 520}, 1e6}, {{300000, 1}, 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size.Width << " x " << c.size.Height);
    const Aperture large =
        testsupport::RandomAperture(rng, c.size.Width, c.size.Height, -0.25 * c.scale, c.scale);
    FixedPair fits(large, 3, 1, 2);
    fits.AddPixels({1, 1}, 2, 0.5, 0.25, 1.0);
    fits.AddPixels({-3, -2}, 3, 1e4, -1e4, 0.75);
    fits.Check();
    Aperture grown({3, 3});
    FixedPair wraps(grown, 4, 1, 3);
    grown = large;
    wraps.AddPixels({-2, 1}, 2, 1e4, 0.5, -1e4);
    wraps.AddPixels({3, -1}, 3, 0.25, 1e4, 1.0);
    wraps.Check();
  }
}

TEST(FixedBuffer, RandomPicturesMatchTheOracleByteForByte) {
  std::mt19937_64 rng(1222);
  for (int trial = 0; trial < 80; ++trial) {
    const auto apW = static_cast<std::int32_t>(workloads::Between(rng, 0, 9));
    const auto apH = static_cast<std::int32_t>(workloads::Between(rng, 0, 9));
    const auto rh = static_cast<std::int32_t>(workloads::Between(rng, 0, 6));
    const auto spl = static_cast<std::int32_t>(workloads::Between(rng, 1, 12));
    const auto lines = static_cast<std::int32_t>(workloads::Between(rng, 1, 8));
    if (rh == 0 && (apW == 0 || apH == 0))
      continue;  // no picture at all: refused, tested elsewhere
    // Every fourth picture is driven hard: huge weights and channels, so saturation is everywhere.
    const bool extreme = trial % 4 == 3;
    const double scale = extreme ? 1e6 : 1.0;
    const Aperture ap = testsupport::RandomAperture(rng, apW, apH, -0.25 * scale, scale);
    FixedPair pair(ap, spl, rh, lines);
    const Imaging::Size size = pair.reference.Size();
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
      pair.AddPixels(p, static_cast<std::int32_t>(workloads::Between(rng, 0, 3 * rh + 3)), r, g, b);
      if (workloads::Between(rng, 0, 50) == 0) pair.Check();
    }
    SCOPED_TRACE(::testing::Message() << "trial " << trial);
    pair.Check();
  }
}

TEST(FixedBuffer, StandardWorkloadsMatchTheOracle) {
  for (const auto& workload : workloads::StandardWorkloads()) {
    const Aperture ap = workload.MakeAperture();
    FixedPair pair(ap, workload.samplesPerLine, workload.rasterHeight, workload.lines);
    for (const auto& run : workload.Frame()) pair.AddPixels(run.p, run.n, run.r, run.g, run.b);
    SCOPED_TRACE(workload.name);
    pair.Check();
  }
}

}  // namespace
