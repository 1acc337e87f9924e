// Apertures and paint streams shared by the tests, the benchmarks and the demo host: the standard
// workloads W1 to W3 and seeded random pictures. Deterministic on every platform (no standard
// distributions, whose output is implementation-defined).
#pragma once

#include <VantorLibCpp/VantorLibCpp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace workloads {

// Uniform in [0, 1) from 53 random bits.
inline double Unit(std::mt19937_64& rng) {
  return static_cast<double>(rng() >> 11) * (1.0 / 9007199254740992.0);
}

// Uniform integer in [lo, hi].
inline std::int64_t Between(std::mt19937_64& rng, std::int64_t lo, std::int64_t hi) {
  const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) + 1;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) +
                                   rng() % span);  // modular, exact
}

// A Gaussian spot centred on the grid, scaled so its largest weight is exactly 1.0.
inline VantorLib::Aperture GaussianAperture(std::int32_t width, std::int32_t height, double sigma) {
  std::vector<double> weights(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
  double peak = 0.0;
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      const double w = std::exp(-d2 / (2.0 * sigma * sigma));
      weights[static_cast<std::size_t>(x + y * width)] = w;
      peak = std::max(peak, w);
    }
  }
  for (double& w : weights) w /= peak;
  return VantorLib::Aperture({width, height}, std::move(weights));
}

struct Run {
  Imaging::Point p;
  std::int32_t n;
  double r, g, b;
};

struct Workload {
  std::string name;
  std::int32_t samplesPerLine, rasterHeight, lines;
  std::int32_t apertureSize;
  double sigma;

  VantorLib::Aperture MakeAperture() const {
    return GaussianAperture(apertureSize, apertureSize, sigma);
  }

  // One frame's runs: each line at y = apH / 2 + l x rasterHeight, walked from x = apW / 2 across
  // samplesPerLine x rasterHeight columns in runs of 1 .. 2 x rasterHeight - 1, each its own
  // colour.
  std::vector<Run> Frame(std::uint64_t seed = 1) const {
    std::mt19937_64 rng(seed);
    std::vector<Run> runs;
    const std::int32_t columns = samplesPerLine * rasterHeight;
    for (std::int32_t l = 0; l < lines; ++l) {
      const std::int32_t y = apertureSize / 2 + l * rasterHeight;
      for (std::int32_t c = 0; c < columns;) {
        const auto n = static_cast<std::int32_t>(
            std::min<std::int64_t>(Between(rng, 1, 2 * rasterHeight - 1), columns - c));
        runs.push_back({{apertureSize / 2 + c, y}, n, Unit(rng), Unit(rng), Unit(rng)});
        c += n;
      }
    }
    return runs;
  }
};

inline const std::vector<Workload>& StandardWorkloads() {
  static const std::vector<Workload> all{
      {"W1", 64, 8, 48, 8, 2.5},
      {"W2", 320, 4, 240, 6, 1.5},
      {"W3", 32, 16, 32, 24, 6.0},
  };
  return all;
}

// Reads a bitmap's bytes, row by row, 4 a pixel.
inline std::vector<std::uint8_t> ReadBitmap(Imaging::Bitmap& bitmap) {
  const Imaging::Size size{bitmap.Width(), bitmap.Height()};
  Imaging::BitmapData data =
      bitmap.LockBits(Imaging::Rectangle(Imaging::Point{}, size), Imaging::ImageLockMode::ReadOnly,
                      Imaging::PixelFormat::Format32bppRgb);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.Width) * 4 *
                                  static_cast<std::size_t>(size.Height));
  const auto* scan0 = static_cast<const std::uint8_t*>(data.Scan0);
  for (std::int32_t y = 0; y < size.Height; ++y) {
    std::copy_n(scan0 + static_cast<std::ptrdiff_t>(y) * data.Stride,
                static_cast<std::size_t>(size.Width) * 4,
                bytes.begin() + static_cast<std::ptrdiff_t>(y) * size.Width * 4);
  }
  bitmap.UnlockBits(data);
  return bytes;
}

}  // namespace workloads
