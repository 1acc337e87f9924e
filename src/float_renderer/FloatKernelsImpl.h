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

// Cells x0 .. x1 - 1 of one row of a run (see AccumulateRunFn): each takes the footprints k that
// cover it in increasing order, that is its weights j = x - k from the highest to the lowest,
// summed in registers and stored once.
inline void AccumulateRunCells(double* __restrict r, double* __restrict g, double* __restrict b,
                               const double* __restrict w, std::size_t apW, std::size_t n,
                               std::size_t x0, std::size_t x1, double R, double G, double B) {
  for (std::size_t x = x0; x < x1; ++x) {
    const std::size_t jHigh = x < apW ? x : apW - 1;   // k = x - jHigh, the first footprint
    const std::size_t jLow = x < n ? 0 : x - (n - 1);  // k = n - 1, the last one
    double rr = r[x], gg = g[x], bb = b[x];
    for (std::size_t j = jHigh + 1; j-- > jLow;) {
      const double weight = w[j];
      rr += weight * R;
      gg += weight * G;
      bb += weight * B;
    }
    r[x] = rr;
    g[x] = gg;
    b[x] = bb;
  }
}

// Cells x0 .. x0 + 3 of one row of a run, the same sums four cells at a time: a cell whose
// footprint k = x - j does not exist at weight j (k < 0 or k >= n, one unsigned comparison) adds
// 0, which leaves it as it is (the colour is finite and no cell is -0).
inline void AccumulateRunQuad(double* __restrict r, double* __restrict g, double* __restrict b,
                              const double* __restrict w, std::size_t apW, std::size_t n,
                              std::size_t x0, double R, double G, double B) {
  double rr[4], gg[4], bb[4];
  for (std::size_t i = 0; i < 4; ++i) {
    rr[i] = r[x0 + i];
    gg[i] = g[x0 + i];
    bb[i] = b[x0 + i];
  }
  const std::size_t jHigh = x0 + 3 < apW ? x0 + 3 : apW - 1;
  const std::size_t jLow = x0 >= n ? x0 - (n - 1) : 0;
  if (x0 >= jHigh && x0 + 3 - jLow < n) {  // every footprint from jHigh to jLow covers all four
    for (std::size_t j = jHigh + 1; j-- > jLow;) {
      const double pr = w[j] * R, pg = w[j] * G, pb = w[j] * B;
      for (std::size_t i = 0; i < 4; ++i) {
        rr[i] += pr;
        gg[i] += pg;
        bb[i] += pb;
      }
    }
  } else {
    for (std::size_t j = jHigh + 1; j-- > jLow;) {
      const double pr = w[j] * R, pg = w[j] * G, pb = w[j] * B;
      for (std::size_t i = 0; i < 4; ++i) {
        const bool covered = x0 + i - j < n;  // 0 <= k < n, k = x0 + i - j wrapping below 0
        rr[i] += covered ? pr : 0.0;
        gg[i] += covered ? pg : 0.0;
        bb[i] += covered ? pb : 0.0;
      }
    }
  }
  for (std::size_t i = 0; i < 4; ++i) {
    r[x0 + i] = rr[i];
    g[x0 + i] = gg[i];
    b[x0 + i] = bb[i];
  }
}

[[maybe_unused]] void AccumulateRun(double* r, double* g, double* b, std::ptrdiff_t pitch,
                                    const double* w, std::size_t apW, std::size_t rows,
                                    std::size_t n, double R, double G, double B) {
  const std::size_t width = apW + n - 1;
  for (std::size_t y = 0; y < rows; ++y, w += apW) {
    const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(y) * pitch;
    std::size_t x0 = 0;
    for (; x0 + 4 <= width; x0 += 4) AccumulateRunQuad(r + o, g + o, b + o, w, apW, n, x0, R, G, B);
    AccumulateRunCells(r + o, g + o, b + o, w, apW, n, x0, width, R, G, B);
  }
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
