// Bounds on the fixed-point accumulators, so that most calls can take the plain 32-bit add.
//
// Saturating every cell costs a wide multiply and two clamps. Instead the buffer keeps, for every
// band of cells (the planes' bands), an upper bound on |acc| over the band's cells, and gives each
// call an upper bound `inc` on what it adds to any one cell. When bound + inc fits in 32 bits for
// every band the call touches, no cell can overflow and the plain add is exact; otherwise the call
// saturates. Either way the bands then grow by inc (capped at 2^31, the largest |acc| there is).
// The result is the saturating one in both cases; only the cost differs.
#pragma once

#include "buffer/LinearClip.h"
#include "support/CheckedMath.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace VantorLibCppInt::detail {

class AccumulatorBounds {
 public:
  // Cells a band: 2^bandShift.
  AccumulatorBounds(std::size_t pixelCount, unsigned bandShift)
      : shift_(bandShift),
        bands_((pixelCount + (std::size_t{1} << bandShift) - 1) >> bandShift, 0) {}

  // Every accumulator is zero.
  void Reset() { std::fill(bands_.begin(), bands_.end(), std::uint64_t{0}); }

  // Records that the cells in `span` (non-empty) may each gain up to `inc` in magnitude; true when
  // the plain add is proven exact for them.
  bool Reserve(Vantor::detail::IndexSpan span, std::uint64_t inc) {
    const auto firstBand = static_cast<std::size_t>(span.first) >> shift_;
    const auto lastBand = static_cast<std::size_t>(span.last - 1) >> shift_;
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

  unsigned shift_;
  std::vector<std::uint64_t> bands_;
};

}  // namespace VantorLibCppInt::detail
