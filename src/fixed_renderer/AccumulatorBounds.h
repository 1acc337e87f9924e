// Bounds on the fixed-point accumulators, so that most calls can take the plain 32-bit add.
//
// Saturating every cell costs a wide multiply and two clamps. Instead the buffer keeps, for every
// band of rows, an upper bound on |acc| over the band's cells, and gives each call an upper bound
// `inc` on what it adds to any one cell. When bound + inc fits in 32 bits for every band the call
// touches, no cell can overflow and the plain add is exact; otherwise the call saturates. Either
// way the bands then grow by inc (capped at 2^31, the largest |acc| there is). The result is
// the saturating one in both cases; only the cost differs.
#pragma once

#include "buffer/LinearClip.h"
#include "support/CheckedMath.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace VantorLibCppInt::detail {

// Exact n / d for 0 <= n < 2^31 and 1 <= d < 2^31 by one multiply and shift, since a 64-bit
// division in every call would cost as much as a small footprint's cells (Granlund and Montgomery:
// with l = ceil(log2 d) and m = ceil(2^(31 + l) / d), floor(n x m / 2^(31 + l)) = floor(n / d), and
// n x m < 2^31 x (2^32 + 1) fits 64 bits).
class Divider {
 public:
  explicit Divider(std::uint64_t d) {
    while ((std::uint64_t{1} << log2Ceil_) < d) ++log2Ceil_;
    shift_ = 31 + log2Ceil_;
    multiplier_ = ((std::uint64_t{1} << shift_) + d - 1) / d;
  }
  std::uint64_t operator()(std::uint64_t n) const { return (n * multiplier_) >> shift_; }

 private:
  unsigned log2Ceil_ = 0;
  unsigned shift_ = 0;
  std::uint64_t multiplier_ = 0;
};

class AccumulatorBounds {
 public:
  // Rows per band: a call touches one or two bands, so the check costs little beside the cells.
  static constexpr std::int64_t kBandRows = 16;

  // pitch x rows (the pixel count) is below 2^31.
  AccumulatorBounds(std::int64_t pitch, std::int64_t rows)
      : toBand_(static_cast<std::uint64_t>(pitch * kBandRows)),
        bands_(static_cast<std::size_t>((rows + kBandRows - 1) / kBandRows), 0) {}

  // Every accumulator is zero.
  void Reset() { std::fill(bands_.begin(), bands_.end(), std::uint64_t{0}); }

  // Records that the cells in `span` (non-empty) may each gain up to `inc` in magnitude; true when
  // the plain add is proven exact for them.
  bool Reserve(Vantor::detail::IndexSpan span, std::uint64_t inc) {
    const auto firstBand =
        static_cast<std::size_t>(toBand_(static_cast<std::uint64_t>(span.first)));
    const auto lastBand =
        static_cast<std::size_t>(toBand_(static_cast<std::uint64_t>(span.last - 1)));
    std::uint64_t largest = 0;
    for (std::size_t i = firstBand; i <= lastBand; ++i) largest = std::max(largest, bands_[i]);
    const bool plain =
        inc <= kLimit && largest <= kLimit - inc;  // largest + inc <= INT32_MAX, no overflow
    for (std::size_t i = firstBand; i <= lastBand; ++i) {
      bands_[i] = std::min(Vantor::detail::SaturatingAdd(bands_[i], inc), kCap);
    }
    return plain;
  }

 private:
  static constexpr std::uint64_t kLimit = static_cast<std::uint64_t>(Vantor::detail::kInt32Max);
  static constexpr std::uint64_t kCap = kLimit + 1;

  Divider toBand_;  // linear index to band
  std::vector<std::uint64_t> bands_;
};

}  // namespace VantorLibCppInt::detail
