// The portable source of the floating-point kernels. FloatKernels_portable.cpp compiles it for the
// target's baseline; FloatKernels_avx2.cpp compiles it with AVX2 and adds hand-vectorised loops
// that the tests hold to it bit for bit.
//
// Everything here has internal linkage and calls no inline library templates: a function compiled
// with AVX2 must never be shared, through the linker, with code that runs on the portable path.
#pragma once

#include "buffer/PixelWords.h"

#include <cstddef>
#include <cstdint>

namespace {

// The clamp-and-convert of one accumulated channel: negative or not a number gives 0,
// val x 255 > 255 gives 255, otherwise val x 255 truncated toward zero. Without branches:
// t > 0 ? t : 0 is false for NaN and so maps it to 0 (and is exactly what MAXPD computes), and
// min(t, 255) then truncation gives 255 for every t >= 255.
inline std::uint32_t LimCC(double val) {
  double t = val * 255.0;
  t = t > 0.0 ? t : 0.0;
  t = t < 255.0 ? t : 255.0;
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(t));
}

inline void AccumulateRow(double* __restrict r, double* __restrict g, double* __restrict b,
                          const double* __restrict w, std::size_t count, double R, double G,
                          double B) {
  for (std::size_t i = 0; i < count; ++i) {
    const double weight = w[i];
    r[i] += weight * R;
    g[i] += weight * G;
    b[i] += weight * B;
  }
}

[[maybe_unused]] void AccumulateBlock(double* r, double* g, double* b, std::ptrdiff_t pitch,
                                      const double* w, std::size_t width, std::size_t rows,
                                      double R, double G, double B) {
  for (std::size_t y = 0; y < rows; ++y) {
    const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(y) * pitch;
    AccumulateRow(r + o, g + o, b + o, w + y * width, width, R, G, B);
  }
}

inline void AccumulateRow1(double* __restrict p, const double* __restrict w, std::size_t count,
                           double V) {
  for (std::size_t i = 0; i < count; ++i) p[i] += w[i] * V;
}

[[maybe_unused]] void AccumulateBlock1(double* p, std::ptrdiff_t pitch, const double* w,
                                       std::size_t width, std::size_t rows, double V) {
  for (std::size_t y = 0; y < rows; ++y) {
    AccumulateRow1(p + static_cast<std::ptrdiff_t>(y) * pitch, w + y * width, width, V);
  }
}

[[maybe_unused]] void AccumulateScaled1(double* __restrict p, const double* __restrict v,
                                        std::size_t count, double w) {
  for (std::size_t k = 0; k < count; ++k) p[k] += w * v[k];
}

[[maybe_unused]] void ConvertGrey(std::uint8_t* __restrict dst, const double* __restrict p,
                                  std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) dst[i] = static_cast<std::uint8_t>(LimCC(p[i]));
}

[[maybe_unused]] void ConvertPixels(std::uint8_t* __restrict dst, const double* __restrict r,
                                    const double* __restrict g, const double* __restrict b,
                                    std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    StorePixel(dst + 4 * i, LimCC(b[i]), LimCC(g[i]), LimCC(r[i]));
}

}  // namespace
