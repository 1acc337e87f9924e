// The literal algorithms, written the plainest way: every loop as described, a bounds check on
// every cell, nothing hoisted. The library's fast paths must match these bit for bit. Shared by the
// tests and the benchmarks (as the "literal algorithm" baseline), so it depends only on the public
// headers.
#pragma once

#include <VantorLibCpp/VantorLibCpp.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

// The fuzz targets learn nothing from the oracle's branches, and tracing every comparison in its
// per-cell loops would cost most of their time: keep coverage instrumentation out of it.
#if defined(__clang__)
#define ORACLE_HOT __attribute__((no_sanitize("coverage")))
#else
#define ORACLE_HOT
#endif

namespace oracle {

// A run of n footprints at p, p + 1, ...: footprint k covers linear indices from
// p.X + k + p.Y x width to less than that + height x width + apW, so the copies outside the
// returned range lie wholly before index 0 or at or after `count` and paint nothing. Skipping them
// keeps a run of 2^31 footprints fast without changing any cell; what remains is painted literally.
inline std::pair<std::int64_t, std::int64_t> CopiesThatCanShow(Imaging::Point p, std::int64_t n,
                                                               Imaging::Size aperture,
                                                               std::int64_t width,
                                                               std::int64_t count) {
  const std::int64_t base = p.X + std::int64_t{p.Y} * width;
  const std::int64_t reach = std::int64_t{aperture.Height} * width + aperture.Width;
  const std::int64_t first = base + reach > 0 ? 0 : -(base + reach);
  const std::int64_t last = count - base < n ? count - base : n;
  return {first < 0 ? 0 : first, last};
}

// ---- floating point -------------------------------------------------------------------------

struct FloatStamp {
  Imaging::Size size;
  std::vector<double> pixels;
};

ORACLE_HOT inline FloatStamp BuildFloatStamp(std::int32_t repetitions,
                                             const VantorLib::Aperture& aperture) {
  FloatStamp s;
  s.size = aperture.Size();
  s.size.Width += repetitions;
  s.pixels.assign(static_cast<std::size_t>(s.size.Width) * static_cast<std::size_t>(s.size.Height),
                  0.0);
  // An aperture without cells adds nothing, however many copies (and there may be 2^31 of them).
  const bool empty = aperture.Size().Width == 0 || aperture.Size().Height == 0;
  for (std::int32_t r = 0; r < (empty ? 0 : repetitions); ++r)
    for (std::int32_t x = 0; x < aperture.Size().Width; ++x)
      for (std::int32_t y = 0; y < aperture.Size().Height; ++y)
        s.pixels[static_cast<std::size_t>((x + r) + y * s.size.Width)] +=
            aperture.Data()[x + y * aperture.Size().Width];
  return s;
}

inline std::uint8_t FloatLimCC(double val) {
  if (val < 0.0) return 0;
  const double t = val * 255.0;
  if (t > 255.0) return 255;
  if (t != t) return 0;  // not a number
  return static_cast<std::uint8_t>(static_cast<int>(t));
}

class FloatBuffer {
 public:
  FloatBuffer(const VantorLib::Aperture& aperture, std::int32_t samplesPerLine,
              std::int32_t rasterHeight, std::int32_t lines)
      : aperture_(aperture),
        rasterHeight_(rasterHeight),
        width_(2 * std::int64_t{aperture.Size().Width} +
               std::int64_t{samplesPerLine} * rasterHeight),
        height_(2 * std::int64_t{aperture.Size().Height} + std::int64_t{lines} * rasterHeight),
        pixelCount_(width_ * height_),
        r_(static_cast<std::size_t>(pixelCount_)),
        g_(static_cast<std::size_t>(pixelCount_)),
        b_(static_cast<std::size_t>(pixelCount_)) {
    for (std::int32_t i = 1; i < 2 * rasterHeight; ++i)
      stamps_.push_back(BuildFloatStamp(i, aperture));
  }

  Imaging::Size Size() const {
    return {static_cast<std::int32_t>(width_), static_cast<std::int32_t>(height_)};
  }

  ORACLE_HOT void ClearBuffers() {
    for (std::int64_t i = 0; i < pixelCount_; ++i) r_[At(i)] = g_[At(i)] = b_[At(i)] = 0.0;
  }

  void AddPixel(Imaging::Point p, double R, double G, double B) { AddPixelAt(p.X, p.Y, R, G, B); }

  ORACLE_HOT void AddPixels(Imaging::Point p, std::int32_t n, double R, double G, double B) {
    if (n < 0) throw std::out_of_range("negative run");
    if (n == 0) return;
    if (std::int64_t{n} >= 2 * std::int64_t{rasterHeight_}) {
      const auto [kBegin, kEnd] = CopiesThatCanShow(p, n, aperture_.Size(), width_, pixelCount_);
      for (std::int64_t k = kBegin; k < kEnd; ++k) AddPixelAt(p.X + k, p.Y, R, G, B);
      return;
    }
    // The stamp's columns the n footprints cover: all but its last, which no copy reaches (none
    // for a stamp of an aperture without columns). A cell outside every footprint is left alone,
    // also for a colour that is not finite.
    const FloatStamp& s = stamps_[static_cast<std::size_t>(n - 1)];
    const std::int32_t covered = s.size.Width == n ? 0 : s.size.Width - 1;
    std::int64_t rowStart = p.X + std::int64_t{p.Y} * width_;
    for (std::int32_t y = 0; y < s.size.Height; ++y) {
      for (std::int32_t x = 0; x < covered; ++x) {
        const std::int64_t idx = rowStart + x;
        const double w = s.pixels[static_cast<std::size_t>(x + y * s.size.Width)];
        if (idx >= 0 && idx < pixelCount_) {
          b_[At(idx)] += w * B;
          g_[At(idx)] += w * G;
          r_[At(idx)] += w * R;
        }
      }
      rowStart += width_;
    }
  }

  // The accumulator behind byte `channel` (0 blue, 1 green, 2 red) of pixel (x, y).
  double Accumulator(std::size_t channel, std::int64_t x, std::int64_t y) const {
    const std::vector<double>& plane = channel == 0 ? b_ : channel == 1 ? g_ : r_;
    return plane[At(x + y * width_)];
  }

  // The image bytes, blue, green, red, 0 a pixel.
  std::vector<std::uint8_t> Image() const {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(pixelCount_) * 4, 0);
    ConvertInto(out.data());
    return out;
  }

  // Writes bytes 4i .. 4i + 2 of every pixel i; byte 4i + 3 is left alone.
  ORACLE_HOT void ConvertInto(std::uint8_t* out) const {
    for (std::int64_t i = 0; i < pixelCount_; ++i) {
      out[At(4 * i)] = FloatLimCC(b_[At(i)]);
      out[At(4 * i + 1)] = FloatLimCC(g_[At(i)]);
      out[At(4 * i + 2)] = FloatLimCC(r_[At(i)]);
    }
  }

 private:
  static std::size_t At(std::int64_t i) { return static_cast<std::size_t>(i); }

  ORACLE_HOT void AddPixelAt(std::int64_t px, std::int64_t py, double R, double G, double B) {
    std::int64_t rowStart = px + py * width_;
    for (std::int32_t y = 0; y < aperture_.Size().Height; ++y) {
      for (std::int32_t x = 0; x < aperture_.Size().Width; ++x) {
        const std::int64_t idx = rowStart + x;
        if (idx >= 0 && idx < pixelCount_) {
          const double w = aperture_.Data()[x + y * aperture_.Size().Width];
          r_[At(idx)] += w * R;
          g_[At(idx)] += w * G;
          b_[At(idx)] += w * B;
        }
      }
      rowStart += width_;
    }
  }

  const VantorLib::Aperture& aperture_;
  std::int32_t rasterHeight_;
  std::int64_t width_, height_, pixelCount_;
  std::vector<double> r_, g_, b_;
  std::vector<FloatStamp> stamps_;
};

// ---- fixed point ----------------------------------------------------------------------------

// 255 x v truncated toward zero, saturating at the 32-bit limits, 0 for not a number.
inline std::int32_t Scale255(double v) {
  const double t = 255.0 * v;
  if (t != t) return 0;
  if (t >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
  if (t <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(t);
}

// acc + w x c, exact in 64 bits, clamped to the 32-bit range.
inline std::int32_t SaturatingAdd(std::int32_t acc, std::int64_t addend) {
  const std::int64_t sum = std::int64_t{acc} + addend;
  if (sum > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  if (sum < std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(sum);
}

struct FixedStamp {
  Imaging::Size size;
  std::vector<std::int32_t> pixels;
};

ORACLE_HOT inline FixedStamp BuildFixedStamp(std::int32_t repetitions,
                                             const VantorLib::Aperture& aperture) {
  FixedStamp s;
  s.size = aperture.Size();
  s.size.Width += repetitions;
  s.pixels.assign(static_cast<std::size_t>(s.size.Width) * static_cast<std::size_t>(s.size.Height),
                  0);
  // An aperture without cells adds nothing, however many copies (and there may be 2^31 of them).
  const bool empty = aperture.Size().Width == 0 || aperture.Size().Height == 0;
  for (std::int32_t r = 0; r < (empty ? 0 : repetitions); ++r)
    for (std::int32_t x = 0; x < aperture.Size().Width; ++x)
      for (std::int32_t y = 0; y < aperture.Size().Height; ++y) {
        std::int32_t& cell = s.pixels[static_cast<std::size_t>((x + r) + y * s.size.Width)];
        cell = SaturatingAdd(cell, Scale255(aperture.Data()[x + y * aperture.Size().Width]));
      }
  return s;
}

inline std::uint8_t FixedLimCC(std::int32_t val) {
  if (val < 0) return 0;
  const std::int32_t t = val >> 8;
  return t > 255 ? 255 : static_cast<std::uint8_t>(t);
}

class FixedBuffer {
 public:
  FixedBuffer(const VantorLib::Aperture& aperture, std::int32_t samplesPerLine,
              std::int32_t rasterHeight, std::int32_t lines)
      : aperture_(aperture),
        rasterHeight_(rasterHeight),
        width_(std::int64_t{aperture.Size().Width} + std::int64_t{samplesPerLine} * rasterHeight),
        height_(std::int64_t{aperture.Size().Height} + std::int64_t{lines} * rasterHeight),
        pixelCount_(width_ * height_),
        r_(static_cast<std::size_t>(pixelCount_)),
        g_(static_cast<std::size_t>(pixelCount_)),
        b_(static_cast<std::size_t>(pixelCount_)) {
    for (std::int32_t i = 1; i < 2 * rasterHeight; ++i)
      stamps_.push_back(BuildFixedStamp(i, aperture));
  }

  Imaging::Size Size() const {
    return {static_cast<std::int32_t>(width_), static_cast<std::int32_t>(height_)};
  }

  ORACLE_HOT void ClearBuffers() {
    for (std::int64_t i = 0; i < pixelCount_; ++i) r_[At(i)] = g_[At(i)] = b_[At(i)] = 0;
  }

  ORACLE_HOT void AddPixels(Imaging::Point p, std::int32_t n, double R, double G, double B) {
    if (n < 0) throw std::out_of_range("negative run");
    const std::int32_t iR = Scale255(R), iG = Scale255(G), iB = Scale255(B);
    if (n == 0) return;
    if (std::int64_t{n} >= 2 * std::int64_t{rasterHeight_}) {
      // Footprint by footprint, each copy with the aperture's weights scaled and truncated.
      const auto [kBegin, kEnd] = CopiesThatCanShow(p, n, aperture_.Size(), width_, pixelCount_);
      for (std::int64_t k = kBegin; k < kEnd; ++k) {
        std::int64_t rowStart = p.X + k + std::int64_t{p.Y} * width_;
        for (std::int32_t y = 0; y < aperture_.Size().Height; ++y) {
          for (std::int32_t x = 0; x < aperture_.Size().Width; ++x) {
            const std::int64_t idx = rowStart + x;
            if (idx >= 0 && idx < pixelCount_)
              Add(idx, Scale255(aperture_.Data()[x + y * aperture_.Size().Width]), iR, iG, iB);
          }
          rowStart += width_;
        }
      }
      return;
    }
    const FixedStamp& s = stamps_[static_cast<std::size_t>(n - 1)];
    std::int64_t rowStart = p.X + std::int64_t{p.Y} * width_;
    for (std::int32_t y = 0; y < s.size.Height; ++y) {
      for (std::int32_t x = 0; x < s.size.Width; ++x) {
        const std::int64_t idx = rowStart + x;
        if (idx >= 0 && idx < pixelCount_)
          Add(idx, s.pixels[static_cast<std::size_t>(x + y * s.size.Width)], iR, iG, iB);
      }
      rowStart += width_;
    }
  }

  std::vector<std::uint8_t> Image() const {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(pixelCount_) * 4, 0);
    ConvertInto(out.data());
    return out;
  }

  ORACLE_HOT void ConvertInto(std::uint8_t* out) const {
    for (std::int64_t i = 0; i < pixelCount_; ++i) {
      out[At(4 * i)] = FixedLimCC(b_[At(i)]);
      out[At(4 * i + 1)] = FixedLimCC(g_[At(i)]);
      out[At(4 * i + 2)] = FixedLimCC(r_[At(i)]);
    }
  }

 private:
  static std::size_t At(std::int64_t i) { return static_cast<std::size_t>(i); }

  ORACLE_HOT void Add(std::int64_t idx, std::int32_t w, std::int32_t iR, std::int32_t iG,
                      std::int32_t iB) {
    b_[At(idx)] = SaturatingAdd(b_[At(idx)], std::int64_t{w} * iB);
    g_[At(idx)] = SaturatingAdd(g_[At(idx)], std::int64_t{w} * iG);
    r_[At(idx)] = SaturatingAdd(r_[At(idx)], std::int64_t{w} * iR);
  }

  const VantorLib::Aperture& aperture_;
  std::int32_t rasterHeight_;
  std::int64_t width_, height_, pixelCount_;
  std::vector<std::int32_t> r_, g_, b_;
  std::vector<FixedStamp> stamps_;
};

}  // namespace oracle
