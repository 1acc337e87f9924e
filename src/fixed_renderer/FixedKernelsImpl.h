// The portable source of the fixed-point kernels, compiled for the baseline by
// FixedKernels_portable.cpp and with AVX2 by FixedKernels_avx2.cpp, which adds hand-vectorised
// loops held to these bit for bit. Internal linkage only, and no inline library templates (see
// FloatKernelsImpl.h for why).
#pragma once

#include "buffer/PixelWords.h"

#include <cstddef>
#include <cstdint>

namespace {

// v < 0 gives 0, otherwise v >> 8 (division by 256 rounding down) clamped to 255. With the
// arithmetic shift first, negative values stay negative, so one clamp to 0 .. 255 does both.
inline std::uint32_t LimCC(std::int32_t val) {
  std::int32_t t = val >> 8;
  t = t > 0 ? t : 0;
  t = t < 255 ? t : 255;
  return static_cast<std::uint32_t>(t);
}

inline std::int32_t Clamp64To32(std::int64_t v) {
  const std::int64_t hi = 2147483647;
  const std::int64_t lo = -hi - 1;
  v = v < hi ? v : hi;
  v = v > lo ? v : lo;
  return static_cast<std::int32_t>(v);
}

inline void AccumulateRowPlain(std::int32_t* __restrict r, std::int32_t* __restrict g,
                               std::int32_t* __restrict b, const std::int32_t* __restrict w,
                               std::size_t count, std::int32_t iR, std::int32_t iG,
                               std::int32_t iB) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t weight = w[i];
    r[i] += weight * iR;
    g[i] += weight * iG;
    b[i] += weight * iB;
  }
}

inline void AccumulateRowSaturating(std::int32_t* __restrict r, std::int32_t* __restrict g,
                                    std::int32_t* __restrict b, const std::int32_t* __restrict w,
                                    std::size_t count, std::int32_t iR, std::int32_t iG,
                                    std::int32_t iB) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t weight = w[i];
    r[i] = Clamp64To32(r[i] + weight * iR);
    g[i] = Clamp64To32(g[i] + weight * iG);
    b[i] = Clamp64To32(b[i] + weight * iB);
  }
}

[[maybe_unused]] void AccumulateBlockPlain(std::int32_t* r, std::int32_t* g, std::int32_t* b,
                                           std::ptrdiff_t pitch, const std::int32_t* w,
                                           std::size_t width, std::size_t rows, std::int32_t iR,
                                           std::int32_t iG, std::int32_t iB) {
  for (std::size_t y = 0; y < rows; ++y) {
    const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(y) * pitch;
    AccumulateRowPlain(r + o, g + o, b + o, w + y * width, width, iR, iG, iB);
  }
}

[[maybe_unused]] void AccumulateBlockSaturating(std::int32_t* r, std::int32_t* g, std::int32_t* b,
                                                std::ptrdiff_t pitch, const std::int32_t* w,
                                                std::size_t width, std::size_t rows,
                                                std::int32_t iR, std::int32_t iG, std::int32_t iB) {
  for (std::size_t y = 0; y < rows; ++y) {
    const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(y) * pitch;
    AccumulateRowSaturating(r + o, g + o, b + o, w + y * width, width, iR, iG, iB);
  }
}

[[maybe_unused]] void AccumulateBlockPlain1(std::int32_t* p, std::ptrdiff_t pitch,
                                            const std::int32_t* w, std::size_t width,
                                            std::size_t rows, std::int32_t v) {
  for (std::size_t y = 0; y < rows; ++y) {
    std::int32_t* __restrict row = p + static_cast<std::ptrdiff_t>(y) * pitch;
    const std::int32_t* __restrict weights = w + y * width;
    for (std::size_t i = 0; i < width; ++i) row[i] += weights[i] * v;
  }
}

[[maybe_unused]] void AccumulateBlockSaturating1(std::int32_t* p, std::ptrdiff_t pitch,
                                                 const std::int32_t* w, std::size_t width,
                                                 std::size_t rows, std::int32_t v) {
  for (std::size_t y = 0; y < rows; ++y) {
    std::int32_t* __restrict row = p + static_cast<std::ptrdiff_t>(y) * pitch;
    const std::int32_t* __restrict weights = w + y * width;
    for (std::size_t i = 0; i < width; ++i)
      row[i] = Clamp64To32(row[i] + std::int64_t{weights[i]} * v);
  }
}

[[maybe_unused]] void ConvertGrey(std::uint8_t* __restrict dst, const std::int32_t* __restrict p,
                                  std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) dst[i] = static_cast<std::uint8_t>(LimCC(p[i]));
}

[[maybe_unused]] void ConvertPixels(std::uint8_t* __restrict dst, const std::int32_t* __restrict r,
                                    const std::int32_t* __restrict g,
                                    const std::int32_t* __restrict b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    StorePixel(dst + 4 * i, LimCC(b[i]), LimCC(g[i]), LimCC(r[i]));
}

}  // namespace
