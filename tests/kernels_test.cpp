// The internals every path relies on: each instruction-set path against the portable one, bit for
// bit; the linear-index clipping against a per-cell check; the staging branch of conversion.
#include "fixed_renderer/FixedKernels.h"
#include "float_renderer/FloatKernels.h"
#include "imaging/CpuDispatch.h"
#include "imaging/ImageWriter.h"
#include "imaging/LinearClip.h"

#include "oracle/ReferenceRenderer.h"
#include "support/Workloads.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using workloads::Between;
using workloads::Unit;

double SpecialOrUniform(std::mt19937_64& rng, double scale) {
  switch (Between(rng, 0, 30)) {
    case 0:
      return std::numeric_limits<double>::quiet_NaN();
    case 1:
      return std::numeric_limits<double>::infinity();
    case 2:
      return -std::numeric_limits<double>::infinity();
    case 3:
      return -0.0;
    case 4:
      return 1.0;
    case 5:
      return std::numeric_limits<double>::denorm_min();
    default:
      return (-0.5 + 2.0 * Unit(rng)) * scale;
  }
}

template <class T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

TEST(Kernels, TheForcedPortablePathIsHonoured) {
  const char* forced = std::getenv(Imaging::detail::kForcePortableVariable);
  const bool portable = forced != nullptr && forced[0] != '\0' && std::strcmp(forced, "0") != 0;
  if (portable || !Imaging::detail::CpuHasAvx2()) {
    EXPECT_STREQ(VantorLibCpp::detail::ActiveFloatKernels().name, "portable");
    EXPECT_STREQ(VantorLibCppInt::detail::ActiveFixedKernels().name, "portable");
  }
  std::printf("float kernels: %s, fixed kernels: %s\n",
              VantorLibCpp::detail::ActiveFloatKernels().name,
              VantorLibCppInt::detail::ActiveFixedKernels().name);
}

TEST(Kernels, EveryFloatPathMatchesThePortableOne) {
  const auto& portable = VantorLibCpp::detail::kPortableFloatKernels;
  std::mt19937_64 rng(99);
  for (const auto* table : VantorLibCpp::detail::AvailableFloatKernels()) {
    SCOPED_TRACE(table->name);
    for (int trial = 0; trial < 400; ++trial) {
      const auto count = static_cast<std::size_t>(Between(rng, 0, 80));
      const auto offset = static_cast<std::size_t>(Between(rng, 0, 7));  // unaligned starts
      std::vector<double> planes[3], w(count + offset);
      for (auto& p : planes) {
        p.resize(count + offset);
        for (double& v : p) v = SpecialOrUniform(rng, 3.0);
      }
      for (double& v : w) v = SpecialOrUniform(rng, 1.5);
      const double R = SpecialOrUniform(rng, 2), G = SpecialOrUniform(rng, 2),
                   B = SpecialOrUniform(rng, 2);
      auto expected = planes;
      portable.accumulateRow(expected[0].data() + offset, expected[1].data() + offset,
                             expected[2].data() + offset, w.data() + offset, count, R, G, B);
      auto actual = planes;
      table->accumulateRow(actual[0].data() + offset, actual[1].data() + offset,
                           actual[2].data() + offset, w.data() + offset, count, R, G, B);
      for (int c = 0; c < 3; ++c)
        ASSERT_TRUE(SameBits(actual[c], expected[c])) << "trial " << trial;

      // Conversion: the literal clamp-and-convert, and the fourth byte of each pixel untouched.
      std::vector<std::uint8_t> literal(4 * count, 0xAB), converted(4 * count, 0xAB);
      for (std::size_t i = 0; i < count; ++i) {
        literal[4 * i] = oracle::FloatLimCC(planes[2][offset + i]);
        literal[4 * i + 1] = oracle::FloatLimCC(planes[1][offset + i]);
        literal[4 * i + 2] = oracle::FloatLimCC(planes[0][offset + i]);
      }
      table->convert(converted.data(), planes[0].data() + offset, planes[1].data() + offset,
                     planes[2].data() + offset, count);
      ASSERT_EQ(converted, literal) << "trial " << trial;
    }
  }
}

TEST(Kernels, EveryFixedPathMatchesThePortableOne) {
  const auto& portable = VantorLibCppInt::detail::kPortableFixedKernels;
  std::mt19937_64 rng(98);
  const auto random32 = [&](std::int64_t magnitude) {
    return static_cast<std::int32_t>(Between(rng, -magnitude, magnitude));
  };
  for (const auto* table : VantorLibCppInt::detail::AvailableFixedKernels()) {
    SCOPED_TRACE(table->name);
    for (int trial = 0; trial < 400; ++trial) {
      const auto count = static_cast<std::size_t>(Between(rng, 0, 80));
      const auto offset = static_cast<std::size_t>(Between(rng, 0, 7));
      const bool plain = trial % 2 == 0;
      // Plain calls stay inside the proven range; saturating ones use the whole 32-bit range.
      const std::int64_t accRange = plain ? 1 << 30 : INT32_MAX;
      const std::int64_t factorRange = plain ? 1 << 7 : INT32_MAX;
      std::vector<std::int32_t> planes[3], w(count + offset);
      for (auto& p : planes) {
        p.resize(count + offset);
        for (auto& v : p) v = random32(accRange);
      }
      for (auto& v : w) v = random32(factorRange);
      const std::int32_t iR = random32(factorRange), iG = random32(factorRange),
                         iB = random32(factorRange);
      auto expected = planes;
      auto actual = planes;
      const auto run = plain ? &VantorLibCppInt::detail::FixedKernels::accumulateRowPlain
                             : &VantorLibCppInt::detail::FixedKernels::accumulateRowSaturating;
      (portable.*run)(expected[0].data() + offset, expected[1].data() + offset,
                      expected[2].data() + offset, w.data() + offset, count, iR, iG, iB);
      (table->*run)(actual[0].data() + offset, actual[1].data() + offset, actual[2].data() + offset,
                    w.data() + offset, count, iR, iG, iB);
      for (int c = 0; c < 3; ++c) ASSERT_EQ(actual[c], expected[c]) << "trial " << trial;
      if (!plain) {  // the saturating kernel is the literal clamp(acc + w x c)
        for (std::size_t i = 0; i < count; ++i) {
          ASSERT_EQ(expected[0][offset + i],
                    oracle::SaturatingAdd(planes[0][offset + i], std::int64_t{w[offset + i]} * iR));
        }
      }

      std::vector<std::uint8_t> literal(4 * count, 0xCD), converted(4 * count, 0xCD);
      for (std::size_t i = 0; i < count; ++i) {
        literal[4 * i] = oracle::FixedLimCC(planes[2][offset + i]);
        literal[4 * i + 1] = oracle::FixedLimCC(planes[1][offset + i]);
        literal[4 * i + 2] = oracle::FixedLimCC(planes[0][offset + i]);
      }
      table->convert(converted.data(), planes[0].data() + offset, planes[1].data() + offset,
                     planes[2].data() + offset, count);
      ASSERT_EQ(converted, literal) << "trial " << trial;
    }
  }
}

TEST(LinearClip, KeepsExactlyTheCellsAPerCellCheckKeeps) {
  std::mt19937_64 rng(5);
  for (int trial = 0; trial < 3000; ++trial) {
    const Imaging::detail::LinearRaster raster{Between(rng, 1, 9), Between(rng, 0, 60)};
    const std::int64_t sw = Between(rng, 0, 14), sh = Between(rng, 0, 6);
    const std::int64_t base = trial % 10 == 0
                                  ? Between(rng, -(std::int64_t{1} << 62), std::int64_t{1} << 62)
                                  : Between(rng, -80, 80);
    std::vector<std::int64_t> expected, actual;
    for (std::int64_t y = 0; y < sh; ++y)
      for (std::int64_t x = 0; x < sw; ++x) {
        const std::int64_t idx = base + x + y * raster.pitch;
        if (idx >= 0 && idx < raster.count) expected.push_back(idx * 1000 + y * 100 + x);
      }
    Imaging::detail::ForEachClippedRow(
        raster, base, sw, sh,
        [&](std::int64_t dst, std::int64_t y, std::int64_t x0, std::int64_t n) {
          ASSERT_GT(n, 0);
          for (std::int64_t i = 0; i < n; ++i)
            actual.push_back((dst + i) * 1000 + y * 100 + x0 + i);
        });
    ASSERT_EQ(actual, expected) << "trial " << trial;

    const auto span = Imaging::detail::ClippedSpan(raster, base, sw, sh);
    for (const std::int64_t code : expected) {
      ASSERT_GE(code / 1000, span.first);
      ASSERT_LT(code / 1000, span.last);
    }
    // A run of n copies: the copies outside the clipped range touch nothing.
    const std::int64_t n = Between(rng, 0, 30);
    const auto copies = Imaging::detail::ClippedCopies(raster, base, n, sw, sh);
    for (std::int64_t k = 0; k < n; ++k) {
      if (k >= copies.kBegin && k < copies.kEnd) continue;
      Imaging::detail::ForEachClippedRow(raster, base + k, sw, sh, [&](auto...) {
        FAIL() << "copy " << k << " of trial " << trial << " was skipped but touches the buffer";
      });
    }
  }
}

TEST(ImageWriter, StagingBranchWritesTheSameRowsAsTheDirectOne) {
  constexpr std::int32_t kWidth = 5, kHeight = 3;
  const auto convert = [](std::uint8_t* dst, std::size_t first, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t c = 0; c < 3; ++c)
        dst[4 * i + c] = static_cast<std::uint8_t>(3 * (first + i) + c);
    }
  };
  std::vector<std::uint8_t> tight(kWidth * kHeight * 4, 0);
  Imaging::BitmapData direct;
  direct.Width = kWidth;
  direct.Height = kHeight;
  direct.Stride = kWidth * 4;
  direct.Scan0 = tight.data();
  Imaging::detail::WritePixels(direct, kWidth, kHeight, nullptr, convert);

  constexpr std::int32_t kStride = kWidth * 4 + 12;
  std::vector<std::uint8_t> padded(kStride * kHeight, 0xEE), staging(kWidth * kHeight * 4, 0);
  Imaging::BitmapData strided = direct;
  strided.Stride = kStride;
  strided.Scan0 = padded.data();
  Imaging::detail::WritePixels(strided, kWidth, kHeight, staging.data(), convert);
  for (std::int32_t y = 0; y < kHeight; ++y) {
    for (std::int32_t x = 0; x < kWidth; ++x)
      for (std::int32_t c = 0; c < 3; ++c)
        EXPECT_EQ(padded[y * kStride + x * 4 + c], tight[y * kWidth * 4 + x * 4 + c]);
    for (std::int32_t pad = kWidth * 4; pad < kStride; ++pad)
      EXPECT_EQ(padded[y * kStride + pad], 0xEE);
  }
}

}  // namespace
