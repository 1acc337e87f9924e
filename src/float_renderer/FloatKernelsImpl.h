// The one source of the floating-point kernels. Each FloatKernels_<isa>.cpp includes it and is
// compiled with its own instruction-set flags, so the portable and vector paths cannot drift apart.
//
// Everything here has internal linkage and calls no inline library templates: a function compiled
// with AVX2 must never be shared, through the linker, with code that runs on the portable path.
#pragma once

#include <cstddef>
#include <cstdint>

namespace {

// The clamp-and-convert of one accumulated channel: negative or not a number gives 0,
// val x 255 > 255 gives 255, otherwise val x 255 truncated toward zero. Written without branches
// so the loop vectorises: max(t, 0) with the comparison false for NaN maps NaN to 0, and
// min(t, 255) then truncation gives 255 for every t >= 255.
inline std::uint8_t LimCC(double val) {
  double t = val * 255.0;
  t = t > 0.0 ? t : 0.0;
  t = t < 255.0 ? t : 255.0;
  return static_cast<std::uint8_t>(static_cast<std::int32_t>(t));
}

void AccumulateRow(double* __restrict r, double* __restrict g, double* __restrict b,
                   const double* __restrict w, std::size_t count, double R, double G, double B) {
  for (std::size_t i = 0; i < count; ++i) {
    const double weight = w[i];
    r[i] += weight * R;
    g[i] += weight * G;
    b[i] += weight * B;
  }
}

void ConvertPixels(std::uint8_t* __restrict dst, const double* __restrict r,
                   const double* __restrict g, const double* __restrict b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    dst[4 * i] = LimCC(b[i]);
    dst[4 * i + 1] = LimCC(g[i]);
    dst[4 * i + 2] = LimCC(r[i]);
  }
}

}  // namespace
