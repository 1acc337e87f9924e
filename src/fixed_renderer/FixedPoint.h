// The fixed-point arithmetic, in one place.
//
// Scale: 255 is full weight and full intensity. A weight w and a channel value c become
// trunc(255 w) and trunc(255 c); one full contribution is 255 x 255 = 65025, and conversion maps an
// accumulated v to v >> 8 clamped to 0 .. 255, so that contribution shows as 254 (65025 / 256 =
// 254.0...) and 255 needs v >= 255 x 256 = 65280. Against the floating-point renderer, each factor
// loses less than one step of 1/255 to truncation and the conversion divides by 256 where the float
// one multiplies by 255; docs/quantisation.md derives the bound the tests hold the two variants to.
#pragma once

#include "support/CheckedMath.h"

#include <cstdint>

namespace VantorLibCppInt::detail {

// 255 * v truncated toward zero; saturates at the 32-bit limits, and not a number gives 0.
// Written as selects, which compile without branches: clamping to [-2^31, 2^31 - 1] before the
// truncation gives the same integer as truncating and then saturating, for every t.
inline std::int32_t Scale255(double v) {
  double t = 255.0 * v;
  t = t == t ? t : 0.0;
  t = t < 2147483647.0 ? t : 2147483647.0;
  t = t > -2147483648.0 ? t : -2147483648.0;
  return static_cast<std::int32_t>(t);
}

inline std::int32_t ClampToInt32(std::int64_t v) {
  if (v > Vantor::detail::kInt32Max) return INT32_MAX;
  if (v < Vantor::detail::kInt32Min) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

inline std::int64_t Magnitude(std::int32_t v) {
  return v < 0 ? -std::int64_t{v} : std::int64_t{v};
}

}  // namespace VantorLibCppInt::detail
