// Bounds on the fixed-point accumulators, so that most calls can take the plain 32-bit add.
//
// Saturating every cell costs a wide multiply and two clamps. Instead the buffer keeps, for every
// band of cells (the planes' bands), an upper bound on |acc| over the band's cells, and gives each
// call an upper bound `inc` on what it adds to any one cell. When bound + inc fits in 32 bits for
// every band the call touches, no cell can overflow and the plain add is exact; otherwise the call
// saturates. Either way the bands then grow by inc (capped at 2^31, the largest |acc| there is).
// The result is the saturating one in both cases; only the cost differs.
#pragma once

#include "support/CheckedMath.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace VantorLibCppInt::detail {

class AccumulatorBounds {
 public:
  // Cells a band: 2^bandShift, the planes' bands, which the planes walk for it (Grow).
  AccumulatorBounds(std::size_t pixelCount, unsigned bandShift)
      : shift_(bandShift),
        bands_((pixelCount + (std::size_t{1} << bandShift) - 1) >> bandShift, 0) {}

  // Every accumulator is zero.
  void Reset() { std::fill(bands_.begin(), bands_.end(), std::uint64_t{0}); }

  // The cells of `pixelCount` drop their first `cells` and move to the front, as the planes do
  // (ChannelPlanes::Shift); the entering cells are zero. Each band's bound becomes the largest of
  // the bands its cells came from, so it still bounds every cell it now holds.
  void Shift(std::size_t pixelCount, std::size_t cells) {
    if (cells == 0) return;
    const std::size_t count = bands_.size();
    for (std::size_t band = 0; band < count; ++band) {
      const std::size_t oldFirst = (band << shift_) + cells;
      std::uint64_t bound = 0;
      if (oldFirst < pixelCount) {
        const std::size_t oldLast = std::min(pixelCount, oldFirst + (std::size_t{1} << shift_)) - 1;
        for (std::size_t old = oldFirst >> shift_; old <= oldLast >> shift_; ++old) {
          bound = std::max(bound, bands_[old]);
        }
      }
      bands_[band] = bound;  // increasing order: each band reads only itself and later ones
    }
  }

  // Records that the cells of `band` may each gain up to `inc` in magnitude; returns the band's
  // bound before. A call reserves every band it touches this way, and may take the plain add when
  // Plain(the largest of those bounds, inc).
  std::uint64_t Grow(std::size_t band, std::uint64_t inc) {
    const std::uint64_t before = bands_[band];
    bands_[band] = std::min(Vantor::detail::SaturatingAdd(before, inc), kCap);
    return before;
  }

  // Whether adding at most `inc` in magnitude to cells whose magnitude is at most `largest` is
  // proven to stay within 32 bits: largest + inc <= INT32_MAX, without overflow.
  static bool Plain(std::uint64_t largest, std::uint64_t inc) {
    return inc <= kLimit && largest <= kLimit - inc;
  }

 private:
  static constexpr std::uint64_t kLimit = static_cast<std::uint64_t>(Vantor::detail::kInt32Max);
  static constexpr std::uint64_t kCap = kLimit + 1;

  unsigned shift_;  // for Shift
  std::vector<std::uint64_t> bands_;
};

}  // namespace VantorLibCppInt::detail
