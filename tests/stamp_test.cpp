// Both stamp variants: the worked examples, every cell against the oracle, errors and lifecycle.
#include <VantorLibCpp/VantorLibCpp.h>

#include "fixtures/TestSupport.h"
#include "oracle/ReferenceRenderer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using VantorLib::Aperture;
using VantorLibCpp::ApertureStampCpp;
using VantorLibCppInt::ApertureStampCppInt;

// Copies the stamp's Width x Height cells into a vector, so the copy outlives a temporary stamp
// passed in. The element type comes from Pixels(), so one helper serves both the double and the
// int32 variant. The stamp must not be disposed, since Size() then throws.
template <class Stamp>
auto Cells(const Stamp& s) {
  using Cell = std::remove_const_t<std::remove_pointer_t<decltype(s.Pixels())>>;
  const auto count =
      static_cast<std::size_t>(s.Size().Width) * static_cast<std::size_t>(s.Size().Height);
  return std::vector<Cell>(s.Pixels(), s.Pixels() + count);
}

TEST(FloatStamp, WorkedExamples) {
  const Aperture one({1, 1}, {0.75});
  const ApertureStampCpp three(3, one);
  // The width is the aperture's plus the repetitions, 1 + 3 = 4. Copies start at columns 0, 1 and
  // 2, so the last column stays zero.
  EXPECT_EQ(three.Size(), (Imaging::Size{4, 1}));
  EXPECT_EQ(three.Repetitions(), 3);
  EXPECT_EQ(Cells(three), (std::vector<double>{0.75, 0.75, 0.75, 0.0}));

  const double a = 0.1, b = 0.2, c = 0.3;
  const Aperture row({3, 1}, {a, b, c});
  // The second copy lies one column to the right: {a, b, c, 0, 0} + {0, a, b, c, 0}. The
  // comparison is exact, so the expected sums are computed in double too.
  EXPECT_EQ(Cells(ApertureStampCpp(2, row)), (std::vector<double>{a, a + b, b + c, c, 0.0}));

  const Aperture square({2, 2}, {1, 2, 3, 4});
  const ApertureStampCpp none(0, square);
  EXPECT_EQ(none.Size(), (Imaging::Size{2, 2}));
  EXPECT_EQ(Cells(none), (std::vector<double>{0, 0, 0, 0}));

  // Negative repetitions: no copies, a narrower extent; a negative cell count cannot be allocated.
  const Aperture wide({4, 1}, {1, 1, 1, 1});
  const ApertureStampCpp narrower(-2, wide);
  EXPECT_EQ(narrower.Size(), (Imaging::Size{2, 1}));
  EXPECT_EQ(Cells(narrower), (std::vector<double>{0, 0}));
  EXPECT_THROW_WITH(ApertureStampCpp(-5, wide), std::bad_alloc, "-5 repetitions");
  // 4 - 9 gives width -5, but with height 0 the cell count is 0, so construction succeeds where
  // the one-row aperture above throws.
  const ApertureStampCpp flat(-9, Aperture({4, 0}));
  EXPECT_EQ(flat.Size(), (Imaging::Size{-5, 0}));
}

TEST(FixedStamp, WorkedExamples) {
  EXPECT_EQ(Cells(ApertureStampCppInt(3, Aperture({1, 1}, {1.0}))),
            (std::vector<std::int32_t>{255, 255, 255, 0}));
  // 0.5 x 255 = 127.5 is cut to 127, not rounded to 128.
  EXPECT_EQ(Cells(ApertureStampCppInt(2, Aperture({1, 1}, {0.5}))),
            (std::vector<std::int32_t>{127, 127, 0}));
  // The overlapping middle cell is 127 + 127 = 254; scaling after summing would give 255.
  EXPECT_EQ(Cells(ApertureStampCppInt(2, Aperture({2, 1}, {0.5, 0.5}))),
            (std::vector<std::int32_t>{127, 254, 127, 0}));
  // Truncation goes toward zero: -127.5 becomes -127, where rounding down would give -128.
  EXPECT_EQ(Cells(ApertureStampCppInt(1, Aperture({1, 1}, {-0.5}))),
            (std::vector<std::int32_t>{-127, 0}));
  EXPECT_EQ(Cells(ApertureStampCppInt(0, Aperture({2, 1}, {1, 1}))),
            (std::vector<std::int32_t>{0, 0}));
  // Truncated per copy before summing: 3 x trunc(0.4 x 255) = 3 x 102, not trunc(3 x 102.0...).
  EXPECT_EQ(Cells(ApertureStampCppInt(3, Aperture({1, 1}, {0.4})))[0], 102);
  // Cell 2 is the only column all three copies cover.
  EXPECT_EQ(Cells(ApertureStampCppInt(3, Aperture({3, 1}, {0.4, 0.4, 0.4})))[2], 306);
}

TEST(FixedStamp, ScalingAndSumsSaturateAndNotANumberIsZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The last weight is just past the limit: 8421505 x 255 = 2147483775, which is 128 above
  // INT32_MAX. With one repetition no copies overlap, so each cell shows the scaling alone.
  const Aperture odd({6, 1}, {nan, inf, -inf, 1e300, -1e300, 8421505.0});
  EXPECT_EQ(
      Cells(ApertureStampCppInt(1, odd)),
      (std::vector<std::int32_t>{0, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, 0}));
  // 2 x 255 x 5e6 passes the 32-bit range: the sum stays at the limit instead of wrapping.
  EXPECT_EQ(Cells(ApertureStampCppInt(2, Aperture({2, 1}, {5e6, 5e6}))),
            (std::vector<std::int32_t>{1275000000, INT32_MAX, 1275000000, 0}));
  // The same at the lower limit: the middle sum, -2550000000, stays at INT32_MIN.
  EXPECT_EQ(Cells(ApertureStampCppInt(2, Aperture({2, 1}, {-5e6, -5e6}))),
            (std::vector<std::int32_t>{-1275000000, INT32_MIN, -1275000000, 0}));
}

TEST(Stamps, EveryCellMatchesTheOracleBitForBit) {
  // The fixed seed makes a failing trial repeatable. Sizes and repetitions start at 0, so empty
  // apertures and stamps without copies can be drawn too.
  std::mt19937_64 rng(7);
  for (int trial = 0; trial < 40; ++trial) {
    const auto w = static_cast<std::int32_t>(workloads::Between(rng, 0, 9));
    const auto h = static_cast<std::int32_t>(workloads::Between(rng, 0, 7));
    // Signed weights beyond 0..1, and an exact -0.0 now and then.
    Aperture ap = testsupport::RandomAperture(rng, w, h, -1.5, 1.5);
    // An aperture with a zero side has no cell (0, 0) to set.
    if (w > 0 && h > 0) ap.Pixels(0, 0) = -0.0;
    const auto n = static_cast<std::int32_t>(workloads::Between(rng, 0, 12));

    const ApertureStampCpp stamp(n, ap);
    const auto expected = oracle::BuildFloatStamp(n, ap);
    ASSERT_EQ(stamp.Size(), expected.size);
    const auto cells = Cells(stamp);
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // Compares bit patterns because == holds 0.0 and -0.0 equal and would miss a lost sign.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(cells[i]),
                std::bit_cast<std::uint64_t>(expected.pixels[i]))
          << "trial " << trial << " cell " << i;
    }

    const ApertureStampCppInt fixed(n, ap);
    const auto expectedFixed = oracle::BuildFixedStamp(n, ap);
    ASSERT_EQ(fixed.Size(), expectedFixed.size);
    ASSERT_EQ(Cells(fixed), expectedFixed.pixels) << "trial " << trial;
  }
}

// Run for both variants, which must agree on exception types, message fragments and the state
// after a move or a disposal.
template <class Stamp>
void ExpectStampErrorsAndLifecycle() {
  const Aperture ap({2, 3}, {1, 1, 1, 1, 1, 1});
  // Width 2 - 4 = -2 over 3 rows makes a negative cell count.
  EXPECT_THROW_WITH(Stamp(-4, ap), std::bad_alloc, "-4 repetitions");
  EXPECT_THROW_WITH(Stamp(INT32_MAX, ap), std::bad_alloc, "2147483649");    // width past 32 bits
  EXPECT_THROW_WITH(Stamp(1 << 30, ap), std::bad_alloc, "1073741826 x 3");  // over the size limit

  Stamp stamp(2, ap);
  Stamp moved(std::move(stamp));
  EXPECT_EQ(moved.Size(), (Imaging::Size{4, 3}));
  EXPECT_EQ(stamp.Pixels(), nullptr);  // NOLINT(bugprone-use-after-move): moved-from is disposed
  EXPECT_THROW_WITH(stamp.Size(), std::logic_error, "disposed");
  moved.Dispose();
  // A second Dispose must do nothing; an exception here would fail the test.
  moved.Dispose();
  EXPECT_EQ(moved.Pixels(), nullptr);
  // The message must name the accessor that was called, as the Size() check below also demands.
  EXPECT_THROW_WITH(moved.Repetitions(), std::logic_error, "Repetitions");
  EXPECT_THROW_WITH(moved.Size(), std::logic_error, "Size");
}

TEST(FloatStamp, ErrorsAndLifecycle) {
  ExpectStampErrorsAndLifecycle<ApertureStampCpp>();
}
TEST(FixedStamp, ErrorsAndLifecycle) {
  ExpectStampErrorsAndLifecycle<ApertureStampCppInt>();
}

}  // namespace
