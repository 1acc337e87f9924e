// Size arithmetic that cannot overflow: every extent and count is formed in 64 bits and checked.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace Vantor::detail {

inline constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
inline constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();

constexpr bool FitsInt32(std::int64_t v) {
  return v >= kInt32Min && v <= kInt32Max;
}

// The largest object this target holds: PTRDIFF_MAX bytes, 2 GiB on a 32-bit target, where malloc
// and std::vector refuse more and a larger size would not fit size_t.
inline constexpr std::uint64_t kLargestObjectHere = std::numeric_limits<std::ptrdiff_t>::max();

// The most bytes one object may take here: `limit` (the library's, Imaging::kMaxObjectBytes), or
// less where the target holds no larger object. Every size is formed in 64 bits and checked
// against this before it is narrowed to size_t.
constexpr std::uint64_t ObjectLimitHere(std::uint64_t limit) {
  return std::min(limit, kLargestObjectHere);
}

// a x b for a, b >= 0, saturating at UINT64_MAX.
constexpr std::uint64_t SaturatingMul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return a * b;
}

constexpr std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// Floor division for a positive divisor (C++ division truncates toward zero).
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

}  // namespace Vantor::detail
