// The fixed-point renderer's inner loops, one table per instruction set; every table computes
// exactly what the portable one does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VantorLibCppInt::detail {

struct FixedKernels {
  const char* name;
  // r[i] += w[i] x iR (likewise g, b) in plain 32-bit arithmetic. Only for calls proven free of
  // overflow: every |acc| + |w| x |c| fits in 32 bits.
  void (*accumulateRowPlain)(std::int32_t* r, std::int32_t* g, std::int32_t* b,
                             const std::int32_t* w, std::size_t count, std::int32_t iR,
                             std::int32_t iG, std::int32_t iB);
  // r[i] = clamp(r[i] + w[i] x iR) with the product in 64 bits (likewise g, b): any input.
  void (*accumulateRowSaturating)(std::int32_t* r, std::int32_t* g, std::int32_t* b,
                                  const std::int32_t* w, std::size_t count, std::int32_t iR,
                                  std::int32_t iG, std::int32_t iB);
  // dst[4i] = LimCC(b[i]), dst[4i + 1] = LimCC(g[i]), dst[4i + 2] = LimCC(r[i]); dst[4i + 3] kept.
  void (*convert)(std::uint8_t* dst, const std::int32_t* r, const std::int32_t* g,
                  const std::int32_t* b, std::size_t count);
};

extern const FixedKernels kPortableFixedKernels;
#if defined(VANTOR_HAVE_AVX2)
extern const FixedKernels kAvx2FixedKernels;
#endif

const FixedKernels& ActiveFixedKernels();
std::vector<const FixedKernels*> AvailableFixedKernels();

}  // namespace VantorLibCppInt::detail
