// The host additions: the usual spot profiles and the flat-field gain against their definitions,
// ImageSize against the buffers' own images, and the runtime version against the build's.
#include <VantorLibCpp/VantorLibCpp.h>

#include "fixtures/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

using VantorLib::Aperture;

// The centre comes from the width alone, so this suits square apertures only. With an odd side the
// integer division lands on the middle cell: for 3 x 3, c is 1 and cell (0, 0) gives 1 + 1 = 2.
// The cast to double comes first, so the squares are not computed in 32-bit integers.
double Distance2(const Aperture& ap, std::int32_t x, std::int32_t y) {
  const std::int32_t c = ap.Size().Width / 2;
  return double(x - c) * (x - c) + double(y - c) * (y - c);
}

// The sides in the table equal 2 * ceil(3 * sigma) + 1: sigma 1.5 reaches 4.5 cells, rounded up to
// 5, hence 11. Sigma 0.34 sits just past a step, as 1.02 rounds up to 2 and gives 5 rather than 3.
TEST(Profiles, GaussianIsSizedToThreeSigmaAndFollowsItsFormula) {
  const struct {
    double sigma;
    std::int32_t side;
  } cases[] = {{0.1, 3}, {1.0, 7}, {1.5, 11}, {2.5, 17}, {6.0, 37}, {0.34, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sigma);
    const Aperture ap = VantorLib::GaussianAperture(c.sigma);
    // This has to be an ASSERT, because the loops below index the pixels by the expected side. The
    // extra parentheses keep the macro from splitting its argument at the comma inside the braces.
    ASSERT_EQ(ap.Size(), (Imaging::Size{c.side, c.side}));
    EXPECT_EQ(ap.Pixels(c.side / 2, c.side / 2), 1.0);
    // The comparison is exact, so the weights have to come out of the same arithmetic to the bit.
    // Regrouping the formula in the library can fail here through rounding alone.
    for (std::int32_t y = 0; y < c.side; ++y)
      for (std::int32_t x = 0; x < c.side; ++x)
        EXPECT_EQ(ap.Pixels(x, y), std::exp(-Distance2(ap, x, y) / (2 * c.sigma * c.sigma)));
  }
  // So small a sigma that 2 sigma^2 is 0: still finite, a single full-weight cell.
  const Aperture tiny = VantorLib::GaussianAperture(1e-300);
  ASSERT_EQ(tiny.Size(), (Imaging::Size{3, 3}));
  // Index 4 is row 1, column 1 of the 3 x 3 cells. Put straight into the formula, the centre would
  // be 0 / 0, which is NaN, while its neighbours would divide by zero and reach exp(-inf) = 0.
  for (std::int32_t i = 0; i < 9; ++i) EXPECT_EQ(tiny.Data()[i], i == 4 ? 1.0 : 0.0);
}

// The expected weights are 1 where dx^2 + dy^2 <= radius^2, boundary included, and the side is 2 *
// floor(radius) + 1. Radius 1.5 keeps the corners of its 3 x 3 cells, since 2 <= 2.25; radius 1
// drops them; radius 2 keeps the cell at (2, 0) but not the one at (2, 1), where 5 > 4.
TEST(Profiles, DiskAndBox) {
  const struct {
    double radius;
    std::int32_t side;
    std::vector<double> weights;
  } disks[] = {
      {0.5, 1, {1}},
      {1.0, 3, {0, 1, 0, 1, 1, 1, 0, 1, 0}},
      {1.5, 3, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {2.0, 5, {0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 1, 0, 0}}};
  for (const auto& d : disks) {
    const Aperture ap = VantorLib::DiskAperture(d.radius);
    // The size must hold before the next line copies as many cells as the table lists.
    ASSERT_EQ(ap.Size(), (Imaging::Size{d.side, d.side})) << d.radius;
    EXPECT_EQ(std::vector<double>(ap.Data(), ap.Data() + d.weights.size()), d.weights) << d.radius;
  }
  const Aperture box = VantorLib::BoxAperture({3, 2});
  EXPECT_EQ(box.Size(), (Imaging::Size{3, 2}));
  for (std::int32_t i = 0; i < 6; ++i) EXPECT_EQ(box.Data()[i], 1.0);
  // An extent of 0 is accepted and the other extent is kept, whereas a negative extent is an
  // error, as the next test checks.
  EXPECT_EQ(VantorLib::BoxAperture({0, 4}).Size(), (Imaging::Size{0, 4}));
}

TEST(Profiles, ErrorsNameTheFunctionAndTheValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // NaN needs its own entry: it compares false with everything, so a plain "sigma <= 0" check
  // would let it through.
  for (const double bad : {0.0, -1.0, nan, inf, -inf}) {
    EXPECT_THROW_WITH(VantorLib::GaussianAperture(bad), std::invalid_argument,
                      "GaussianAperture: sigma ");
    EXPECT_THROW_WITH(VantorLib::DiskAperture(bad), std::invalid_argument, "DiskAperture: radius ");
  }
  EXPECT_THROW_WITH(VantorLib::GaussianAperture(-2.5), std::invalid_argument, "-2.5");
  // Three sigma is 3e9 cells, so the side itself passes the 32-bit range. The 1e4 below gives a
  // side of 60001, which fits, but about 3.6e9 cells, so a different message is due.
  EXPECT_THROW_WITH(VantorLib::GaussianAperture(1e9), std::bad_alloc, "does not fit 32 bits");
  EXPECT_THROW_WITH(VantorLib::GaussianAperture(1e4), std::bad_alloc, "over the size limit");
  // The radius must be printed in full, as 100000 and not as 1e+05.
  EXPECT_THROW_WITH(VantorLib::DiskAperture(1e5), std::bad_alloc, "DiskAperture: radius 100000");
  EXPECT_THROW_WITH(VantorLib::BoxAperture({-1, 2}), std::invalid_argument, "-1 x 2");
  EXPECT_THROW_WITH(VantorLib::BoxAperture({70000, 70000}), std::bad_alloc, "BoxAperture");
  const Aperture box = VantorLib::BoxAperture({2, 2});
  EXPECT_THROW_WITH(VantorLib::FlatFieldGain(box, 0), std::invalid_argument, "rasterHeight 0");
  EXPECT_THROW_WITH(VantorLib::FlatFieldGain(box, -3), std::invalid_argument, "-3");
}

TEST(Profiles, FlatFieldGainIsAlwaysSomethingToDivideBy) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each row breaks the gain at a different stage: no cells, a zero sum, a non-finite weight
  // (named by column, then row), a sum that overflows, or a quotient below the smallest normal
  // double. For the last, 1e-300 / 2147483647 is about 4.7e-310, which is subnormal.
  const struct {
    Aperture aperture;
    std::int32_t rasterHeight;
    const char* named;
  } bad[] = {
      {Aperture({0, 0}), 4, "the 0 x 0 aperture has no weights"},
      {Aperture({0, 3}), 1, "the 0 x 3 aperture has no weights"},
      {Aperture({2, 2}), 1, "sum to 0"},
      {Aperture({2, 1}, {0.5, -0.5}), 1, "sum to 0"},
      {Aperture({2, 2}, {1, 1, 1, nan}), 1, "weight at (1, 1) is nan"},
      {Aperture({3, 1}, {1, inf, 1}), 1, "weight at (1, 0) is inf"},
      {Aperture({1, 2}, {1, -inf}), 1, "weight at (0, 1) is -inf"},
      {Aperture({2, 1}, {1e308, 1e308}), 1, "sum past the largest double"},
      {Aperture({1, 1}, {4.9e-324}), 1, "too small to divide by"},
      {Aperture({1, 1}, {1e-300}), 2147483647, "too small to divide by"},
      {Aperture({1, 1}, {std::numeric_limits<double>::min()}), 2, "rasterHeight 2"},
  };
  for (const auto& c : bad) {
    EXPECT_THROW_WITH(VantorLib::FlatFieldGain(c.aperture, c.rasterHeight), std::invalid_argument,
                      c.named);
    // The peak row's gain refuses the same apertures, with the same words, under its own name.
    EXPECT_THROW_WITH(VantorLib::PeakRowGain(c.aperture, c.rasterHeight), std::invalid_argument,
                      c.named);
    EXPECT_THROW_WITH(VantorLib::PeakRowGain(c.aperture, c.rasterHeight), std::invalid_argument,
                      "PeakRowGain: ");
  }
  const Aperture box = VantorLib::BoxAperture({2, 2});
  EXPECT_THROW_WITH(VantorLib::PeakRowGain(box, 0), std::invalid_argument, "rasterHeight 0");
  EXPECT_THROW_WITH(VantorLib::PeakRowGain(box, -3), std::invalid_argument, "-3");
  // Negative weights: a mean to divide by, but a brightest row of 0 (or one that overflows).
  EXPECT_THROW_WITH(VantorLib::PeakRowGain(Aperture({1, 2}, {-1.0, 0.0}), 2), std::invalid_argument,
                    "gets 0");
  // The mean is -3 / 2 = -1.5, which FlatFieldGain could use. The single footprint row lights one
  // pixel row with -3 and leaves the other at 0, so the largest row is 0.
  EXPECT_THROW_WITH(VantorLib::PeakRowGain(Aperture({2, 1}, {-1.0, -2.0}), 2),
                    std::invalid_argument, "gets 0");
  // The whole sum is a finite 1e308, but at raster height 2 the footprint rows 0 and 2 meet in one
  // pixel row and add up to 2e308, past the largest double.
  EXPECT_THROW_WITH(VantorLib::PeakRowGain(Aperture({1, 3}, {1e308, -1e308, 1e308}), 2),
                    std::invalid_argument, "one row");
}

// The brightest row of a line: the largest sum of the footprint rows one pixel row takes (rows
// y, y + rh, ...). The flat-field gain where every row takes the same, to the bit.
TEST(Profiles, PeakRowGainIsTheBrightestRowOfALine) {
  const struct {
    Aperture aperture;
    std::int32_t rasterHeight;
    double peak;
  } table[] = {
      {VantorLib::BoxAperture({3, 3}), 3, 3.0},            // every row takes one footprint row
      {VantorLib::BoxAperture({3, 4}), 2, 6.0},            // two each
      {Aperture({2, 1}, {0.25, 0.5}), 2, 0.75},            // one row lit, the other dark
      {Aperture({1, 3}, {1.0, 2.0, 4.0}), 2, 5.0},         // rows 0 and 2 reach the same row
      {Aperture({1, 3}, {1.0, 2.0, 4.0}), 5, 4.0},         // shorter than the raster
      {Aperture({1, 4}, {1.0, 8.0, 4.0, 0.5}), 3, 8.0},    // phases 1.5, 8, 4
      {Aperture({2, 2}, {-1.0, 3.0, 0.5, 0.25}), 2, 2.0},  // negative weights, a positive row
      {Aperture({1, 2}, {-1.0, -3.0}), 1, -4.0},           // rh 1: the (negative) sum
  };
  for (const auto& c : table) {
    EXPECT_EQ(VantorLib::PeakRowGain(c.aperture, c.rasterHeight), c.peak)
        << c.aperture.Size().Width << " x " << c.aperture.Size().Height << ", rh "
        << c.rasterHeight;
  }
  for (const double sigma : {0.3, 1.0, 1.5, 2.5, 6.0}) {
    const Aperture spot = VantorLib::GaussianAperture(sigma);
    // At raster height 1 all footprint rows fall on the same pixel row, so peak and mean are the
    // same sum. Exact equality also requires both functions to round alike, hence to add in a
    // compatible order.
    EXPECT_EQ(VantorLib::PeakRowGain(spot, 1), VantorLib::FlatFieldGain(spot, 1));
    for (const std::int32_t rh : {2, 3, 4, 8}) {
      // The flat-field gain is the average of the rh row sums, and the largest of them cannot lie
      // below their average.
      EXPECT_GE(VantorLib::PeakRowGain(spot, rh), VantorLib::FlatFieldGain(spot, rh));
    }
  }
  const Aperture box = VantorLib::BoxAperture({5, 6});
  // These heights divide the 6 rows evenly, so no row is brighter than another: at 2, each pixel
  // row takes 3 footprint rows of 5, giving 15, and the mean is 30 / 2 = 15.
  for (const std::int32_t rh : {1, 2, 3, 6}) {
    EXPECT_EQ(VantorLib::PeakRowGain(box, rh), VantorLib::FlatFieldGain(box, rh)) << rh;
  }
}

// A uniform area of 0.8 with a narrow spot (sigma 0.3) on lines two rows apart: divided by the
// flat-field gain, its bright rows clip at 255; divided by the peak row's gain, no row passes
// 0.8 (204 of 255), in either arithmetic.
TEST(Profiles, PeakRowGainKeepsANarrowSpotFromClipping) {
  // The spot is 3 x 3 and its middle row sums to about 1.008, the outer two to about 0.004 each.
  // The flat-field gain is then about 0.508, which lifts the bright rows to 0.8 * 1.008 / 0.508,
  // about 1.59, while the peak gain is 1.008 and leaves them at 0.8.
  const Aperture spot = VantorLib::GaussianAperture(0.3);
  constexpr std::int32_t kRasterHeight = 2, kColumns = 12, kLines = 6;
  // Painting starts at column -2, so the four extra samples carry the field two columns past
  // either edge and the edge columns are lit like the inner ones.
  const std::vector<double> field(kColumns + 4, 0.8);
  for (const VantorLib::Arithmetic a :
       {VantorLib::Arithmetic::Float, VantorLib::Arithmetic::Fixed}) {
    // Builds a fresh picture for each gain, so nothing painted under one gain can affect the
    // other, and returns the largest byte handed to the sink. The sink captures that maximum by
    // reference and sees the rows from both FinishLines and Finish.
    const auto brightest = [&](double gain) {
      VantorLib::Picture p(spot, kColumns, kRasterHeight, 1, a, VantorLib::Channels::Grey);
      p.SetGain(gain);
      int most = 0;
      const VantorLib::Picture::RowSink sink = [&](std::int64_t, const std::uint8_t* px,
                                                   std::size_t n) {
        most = std::max(most, static_cast<int>(*std::max_element(px, px + n)));
      };
      for (std::int64_t line = 0; line < kLines; ++line) {
        p.PaintLine(line, -2, field.data(), field.size());
        // The window is one line tall, so each line's finished rows are handed out before the next
        // is painted. The bound is exclusive, hence line + 1.
        p.FinishLines(line + 1, VantorLib::RowLayout::Grey8, sink);
      }
      p.Finish(kLines, VantorLib::RowLayout::Grey8, sink);
      return most;
    };
    EXPECT_EQ(brightest(VantorLib::FlatFieldGain(spot, kRasterHeight)), 255);
    const int peak = brightest(VantorLib::PeakRowGain(spot, kRasterHeight));
    EXPECT_LE(peak, 204);
    // The lower bound catches a peak gain that is too large, which would pass the upper check by
    // merely darkening the picture. The few steps below 204 leave room for rounding in both
    // arithmetics.
    EXPECT_GE(peak, 200);
  }
}

TEST(Profiles, FlatFieldGainMakesAUniformFieldShowItsOwnColour) {
  EXPECT_EQ(VantorLib::FlatFieldGain(VantorLib::BoxAperture({3, 3}), 3), 3.0);
  EXPECT_EQ(VantorLib::FlatFieldGain(Aperture({2, 1}, {0.25, 0.5}), 2), 0.375);
  // Negative weights make a negative gain, which is still one to divide by; so is the smallest
  // normal one.
  EXPECT_EQ(VantorLib::FlatFieldGain(Aperture({2, 1}, {0.25, -0.5}), 1), -0.25);
  // With raster height 1 the quotient stays at the smallest normal double and is accepted; the
  // same weight at height 2 is refused in the test above.
  const double tiny = std::numeric_limits<double>::min();
  EXPECT_EQ(VantorLib::FlatFieldGain(Aperture({1, 1}, {tiny}), 1), tiny);

  // A uniform field of 0.6, one footprint a column on lines rasterHeight apart, divided by the
  // gain: the cells away from the edges show 0.6.
  const Aperture spot = VantorLib::GaussianAperture(1.0);
  const std::int32_t rh = 4, spl = 12, lines = 10;
  const double gain = VantorLib::FlatFieldGain(spot, rh);
  const std::int32_t side = spot.Size().Width;
  VantorLibCpp::PixelOutBufferCpp buffer(spot, spl, rh, lines);
  // The order matters: clear, add the pixels, convert with BuffersToImage, and only then read the
  // image.
  buffer.ClearBuffers();
  for (std::int32_t l = 0; l < lines; ++l)
    for (std::int32_t x = 0; x < spl * rh; ++x)
      buffer.AddPixel({side / 2 + x, side / 2 + l * rh}, 0.6 / gain, 0.6 / gain, 0.6 / gain);
  buffer.BuffersToImage();
  const auto bytes = testsupport::ImageBytes(buffer.Image());
  const auto centre = testsupport::PixelAt(bytes, buffer.Image()->Width(), side + 24, side + 20);
  // The gain evens out the mean over rh rows, not each single row. For sigma 1 at raster height 4
  // the column weights add up to about 1, 0.62, 0.27 and 0.62 in the four phases, against a mean
  // of 0.63. Moving the probe to another row can therefore leave the tolerance of 6 around 153.
  for (const int channel : centre) EXPECT_NEAR(channel, 0.6 * 255, 6);
}

template <class T>
class ImageSizes : public ::testing::Test {};
using Buffers =
    ::testing::Types<VantorLibCpp::PixelOutBufferCpp, VantorLibCppInt::PixelOutBufferCppInt>;
// Each TYPED_TEST below runs once for the floating-point buffer and once for the integer one, so
// both must keep the same contract.
TYPED_TEST_SUITE(ImageSizes, Buffers);

TYPED_TEST(ImageSizes, EqualTheConstructedImageAndFailAsTheConstructorDoes) {
  // Zero extents count as valid: an empty aperture, zero samples and a zero raster height all have
  // to construct, and ImageSize has to agree with the image they give.
  const struct {
    std::int32_t apW, apH, spl, rh, lines;
  } good[] = {{3, 3, 16, 4, 8},     {0, 0, 1, 1, 1}, {6, 6, 320, 4, 240},
              {24, 24, 32, 16, 32}, {1, 7, 5, 0, 3}, {5, 0, 0, 3, 2}};
  for (const auto& g : good) {
    const Aperture ap({g.apW, g.apH});
    const TypeParam buffer(ap, g.spl, g.rh, g.lines);
    const auto image = buffer.Image();
    EXPECT_EQ(TypeParam::ImageSize(ap.Size(), g.spl, g.rh, g.lines),
              (Imaging::Size{image->Width(), image->Height()}));
  }
  // The refusals cover a width that overflows 32 bits (INT32_MAX * 2), an image whose sides fit
  // but whose area is 10^10 pixels, negative counts, a height of 40000000, and a negative aperture
  // extent.
  const struct {
    std::int32_t apW, apH, spl, rh, lines;
  } bad[] = {{0, 0, 0, 4, 4},    {2, 2, INT32_MAX, 2, 1}, {2, 2, 100000, 1, 100000},
             {2, 2, -1, -1, -1}, {1, 0, 0, 40000000, 1},  {-1, 2, 4, 4, 4}};
  for (const auto& g : bad) {
    SCOPED_TRACE(testing::Message()
                 << g.apW << " x " << g.apH << ", " << g.spl << ", " << g.rh << ", " << g.lines);
    std::string constructorError;
    // Reduces an exception to its kind, as the two messages name different functions and cannot be
    // compared. The dynamic_casts also accept types derived from the standard ones, and each
    // branch returns a const char*, as a lambda with a deduced return type requires.
    const auto kind = [](const std::exception& e) {
      if (dynamic_cast<const std::bad_alloc*>(&e)) return "bad_alloc";
      if (dynamic_cast<const std::invalid_argument*>(&e)) return "invalid_argument";
      return "other";
    };
    if (g.apW >= 0) {
      try {
        const Aperture ap({g.apW, g.apH});
        const TypeParam buffer(ap, g.spl, g.rh, g.lines);
        // If the constructor accepts the geometry, constructorError stays empty, so the comparison
        // of kinds below fails as well.
        ADD_FAILURE() << "the constructor accepted it";
      } catch (const std::exception& e) {
        constructorError = kind(e);
      }
    } else {
      constructorError = "invalid_argument";  // no aperture has a negative extent
    }
    try {
      TypeParam::ImageSize({g.apW, g.apH}, g.spl, g.rh, g.lines);
      ADD_FAILURE() << "ImageSize accepted it";
    } catch (const std::exception& e) {
      EXPECT_EQ(kind(e), constructorError);
      EXPECT_NE(std::string(e.what()).find("::ImageSize"), std::string::npos) << e.what();
    }
  }
}

TEST(Version, IsTheBuildsVersion) {
  // Version() is compared with the value the build passes in, then with the header's string, then
  // with the three numeric macros joined by dots. A header and a library from different builds, or
  // a component changed without the string, show up here.
  EXPECT_STREQ(VantorLibCpp::Version(), VANTOR_EXPECTED_VERSION);
  EXPECT_STREQ(VantorLibCpp::Version(), VANTORLIBCPP_VERSION_STRING);
  EXPECT_EQ(std::to_string(VANTORLIBCPP_VERSION_MAJOR) + "." +
                std::to_string(VANTORLIBCPP_VERSION_MINOR) + "." +
                std::to_string(VANTORLIBCPP_VERSION_PATCH),
            VantorLibCpp::Version());
}

}  // namespace
