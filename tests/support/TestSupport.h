// Small helpers for the tests: random apertures and comparing an image with the oracle's bytes.
#pragma once

#include <VantorLibCpp/VantorLibCpp.h>

#include "support/Workloads.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace testsupport {

// The rows come back packed, without stride padding, so pixel (x, y) starts at byte 4 * (x + y *
// width). FirstDifference and PixelAt rely on that layout. The pointer is dereferenced unchecked
// and must not be null.
inline std::vector<std::uint8_t> ImageBytes(const std::shared_ptr<Imaging::Bitmap>& image) {
  return workloads::ReadBitmap(*image);
}

// Random weights in [lo, hi).
inline VantorLib::Aperture RandomAperture(std::mt19937_64& rng, std::int32_t width,
                                          std::int32_t height, double lo = 0.0, double hi = 1.0) {
  // Zero width or height gives an empty vector; neither may be negative, as the cast would turn it
  // into a huge count.
  std::vector<double> weights(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  // Takes one draw per cell, row by row, so a seed fixes the weights and whatever the caller draws
  // next. With -1.5 to 1.5, a draw of 0.25 gives -1.5 + 3 x 0.25 = -0.75.
  for (double& w : weights) w = lo + (hi - lo) * workloads::Unit(rng);
  return VantorLib::Aperture({width, height}, std::move(weights));
}

// The first differing pixel, for a readable failure; empty when equal.
inline std::string FirstDifference(const std::vector<std::uint8_t>& actual,
                                   const std::vector<std::uint8_t>& expected, std::int32_t width) {
  // Must come before the loop, which indexes both vectors by the length of actual.
  if (actual.size() != expected.size()) {
    return "sizes differ: " + std::to_string(actual.size()) + " vs " +
           std::to_string(expected.size());
  }
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] != expected[i]) {
      // Four bytes make a pixel: at width 10, byte 93 is pixel 23, reported as (3, 2) byte 1, its
      // green. A differing byte therefore needs a width above zero.
      const std::size_t pixel = i / 4;
      return "pixel (" + std::to_string(pixel % static_cast<std::size_t>(width)) + ", " +
             std::to_string(pixel / static_cast<std::size_t>(width)) + ") byte " +
             std::to_string(i % 4) + ": " + std::to_string(actual[i]) + " vs expected " +
             std::to_string(expected[i]);
    }
  }
  return {};
}

// Pixel (x, y) of a bytes image as {blue, green, red}.
inline std::vector<int> PixelAt(const std::vector<std::uint8_t>& bytes, std::int32_t width,
                                std::int32_t x, std::int32_t y) {
  // At width 10, pixel (3, 2) starts at byte (3 + 20) * 4 = 92. Nothing checks the range, so x and
  // y must lie inside the image.
  const auto i = static_cast<std::size_t>(x + y * width) * 4;
  return {bytes[i], bytes[i + 1], bytes[i + 2]};
}

// EXPECT_THROW that also checks the message names the offending value.
#define EXPECT_THROW_WITH(statement, exception, fragment)                     \
  do {                                                                        \
    try {                                                                     \
      statement;                                                              \
      ADD_FAILURE() << "no exception from " #statement;                       \
    } catch (const exception& e) {                                            \
      EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos)      \
          << "message \"" << e.what() << "\" lacks \"" << (fragment) << "\""; \
    } catch (...) {                                                           \
      ADD_FAILURE() << "wrong exception type from " #statement;               \
    }                                                                         \
  } while (false)

}  // namespace testsupport
