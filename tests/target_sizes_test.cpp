// Sizes on every target: each object's bytes are formed in 64 bits and refused, with
// std::bad_alloc naming them, where they pass the size limit or what one object of this target can
// be (PTRDIFF_MAX bytes: 2 GiB on 32-bit ARM), never wrapped into a small allocation. On a 32-bit
// target, a plane of 2^29 float cells once wrapped to 0 bytes and was allocated tiny.
#include <VantorLibCpp/VantorLibCpp.h>

#include "fixtures/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>

namespace {

using VantorLib::Aperture;
using VantorLib::Arithmetic;
using VantorLib::Channels;

// What one object may take here.
constexpr std::uint64_t kLimitHere =
    std::min<std::uint64_t>(Imaging::kMaxObjectBytes, std::numeric_limits<std::ptrdiff_t>::max());
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

TEST(TargetSizes, WhatThisTargetCannotHoldIsRefusedNamingItsSize) {
  const Aperture dot({1, 1}, {1.0});
  const Aperture box({3, 3}, std::vector<double>(9, 1.0));
  struct Case {
    const char* what;
    std::uint64_t bytes;  // at least what it would allocate
    std::function<void()> make;
    const char* fragment;
  };
  const Case cases[] = {
      // Past 4 GiB: refused everywhere. On a 32-bit target the plane's bytes once wrapped.
      {"grey fixed picture, 2^30 cells", 4 * kGiB + 1,
       [&] { VantorLib::Picture(box, 1 << 16, 1, 8189, Arithmetic::Fixed, Channels::Grey); },
       "over the limit"},
      {"float buffer, 2^29 pixels", 12 * kGiB,
       [&] { VantorLibCpp::PixelOutBufferCpp(dot, (1 << 15) - 2, 1, (1 << 14) - 2); },
       "over the limit"},
      // 2 to 4 GiB: more than a 32-bit target holds in one object (64-bit targets allocate them).
      {"grey fixed picture, 2^29 cells", 2 * kGiB,
       [&] { VantorLib::Picture(box, 1 << 16, 1, 4093, Arithmetic::Fixed, Channels::Grey); },
       "over the limit"},
      {"fixed buffer, 2^27 pixels", 2 * kGiB,
       [&] { VantorLibCppInt::PixelOutBufferCppInt(dot, (1 << 14) - 2, 1, (1 << 13) - 2); },
       "over the limit"},
      {"bitmap of 4 GiB", 4 * kGiB,
       [] { Imaging::Bitmap(1 << 15, 1 << 15, Imaging::PixelFormat::Format32bppRgb); },
       "4294967296 bytes"},
      {"bitmap of 2 GiB", 2 * kGiB,
       [] { Imaging::Bitmap(1 << 15, 1 << 14, Imaging::PixelFormat::Format32bppRgb); },
       "2147483648 bytes"},
      {"aperture", 2 * kGiB,
       [] {
         Aperture({1 << 14, 1 << 14});
       },
       "16384 x 16384"},
      {"box profile", 2 * kGiB,
       [] {
         VantorLib::BoxAperture({1 << 14, 1 << 14});
       },
       "BoxAperture: 16384 x 16384"},
      {"float stamp", 2 * kGiB, [&] { VantorLibCpp::ApertureStampCpp((1 << 28) - 1, dot); },
       "268435455 repetitions"},
      {"fixed stamp", 2 * kGiB, [&] { VantorLibCppInt::ApertureStampCppInt((1 << 29) - 1, dot); },
       "536870911 repetitions"},
  };
  for (const Case& c : cases) {
    if (c.bytes <= kLimitHere) continue;  // this target holds it: it would really be allocated
    SCOPED_TRACE(c.what);
    EXPECT_THROW_WITH(c.make(), std::bad_alloc, c.fragment);
  }
}

}  // namespace
