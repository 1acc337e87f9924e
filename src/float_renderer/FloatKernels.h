// The floating-point renderer's inner loops, one table per instruction set.
//
// Every table computes exactly what the portable one does, bit for bit: the same IEEE operations in
// the same order per cell (a multiply, then an add), with contraction into fused multiply-add
// disabled for the whole library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VantorLibCpp::detail {

struct FloatKernels {
  const char* name;
  // For each row y < rows and i < width, with o = y x pitch:
  //   r[o + i] += w[y x width + i] x R, likewise g with G and b with B.
  // The rows do not overlap one another (width <= pitch, or rows == 1), nor do the planes and
  // the weights.
  void (*accumulateBlock)(double* r, double* g, double* b, std::ptrdiff_t pitch, const double* w,
                          std::size_t width, std::size_t rows, double R, double G, double B);
  // Pixels i < count: dst[4i] = LimCC(b[i]), dst[4i + 1] = LimCC(g[i]), dst[4i + 2] = LimCC(r[i]);
  // dst[4i + 3] keeps its value.
  void (*convert)(std::uint8_t* dst, const double* r, const double* g, const double* b,
                  std::size_t count);
};

extern const FloatKernels kPortableFloatKernels;
#if defined(VANTOR_HAVE_AVX2)
extern const FloatKernels kAvx2FloatKernels;
#endif

// The fastest table this processor runs, unless the portable path is forced. Chosen once.
const FloatKernels& ActiveFloatKernels();

// Every table this processor can run, the portable one first.
std::vector<const FloatKernels*> AvailableFloatKernels();

}  // namespace VantorLibCpp::detail
