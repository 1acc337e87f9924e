// The portable source of the fixed-point kernels, compiled for the baseline by
// FixedKernels_portable.cpp and with AVX2 by FixedKernels_avx2.cpp, which adds hand-vectorised
// loops held to these bit for bit. Internal linkage only, and no inline library templates (see
// FloatKernelsImpl.h for why).
#pragma once

#include "buffer/PixelWords.h"

#include <cstddef>
#include <cstdint>

namespace {

// v < 0 gives 0, otherwise v >> 8 (division by 256 rounding down) clamped to 255. With the
// arithmetic shift first, negative values stay negative, so one clamp to 0 .. 255 does both.
inline std::uint32_t LimCC(std::int32_t val) {
  // For example 511 gives 1, -1 stays -1 after the shift and becomes 0, and 65536 gives 256 and
  // becomes 255.
  std::int32_t t = val >> 8;
  t = t > 0 ? t : 0;
  t = t < 255 ? t : 255;
  return static_cast<std::uint32_t>(t);
}

// Narrows with saturation. Both limits are applied while the value is still 64 bits wide, so the
// final cast can't change it: 2147483648 comes out as 2147483647.
inline std::int32_t Clamp64To32(std::int64_t v) {
  const std::int64_t hi = 2147483647;
  const std::int64_t lo = -hi - 1;
  v = v < hi ? v : hi;
  v = v > lo ? v : lo;
  return static_cast<std::int32_t>(v);
}

// The caller must know that no product or running sum leaves 32 bits, because signed overflow is
// undefined here. The three planes and the weights must not overlap, as __restrict promises.
inline void AccumulateRowPlain(std::int32_t* __restrict r, std::int32_t* __restrict g,
                               std::int32_t* __restrict b, const std::int32_t* __restrict w,
                               std::size_t count, std::int32_t iR, std::int32_t iG,
                               std::int32_t iB) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t weight = w[i];
    r[i] += weight * iR;
    g[i] += weight * iG;
    b[i] += weight * iB;
  }
}

// Each cell is clamped after every addition, so the order of calls matters. A cell at 2147483600
// that takes +100 and then -100 ends at 2147483547; in the other order it returns to 2147483600.
inline void AccumulateRowSaturating(std::int32_t* __restrict r, std::int32_t* __restrict g,
                                    std::int32_t* __restrict b, const std::int32_t* __restrict w,
                                    std::size_t count, std::int32_t iR, std::int32_t iG,
                                    std::int32_t iB) {
  for (std::size_t i = 0; i < count; ++i) {
    // The 64-bit weight makes each product and sum 64-bit. A product of two 32-bit values is at
    // most 2^62 in size, so adding a 32-bit cell can't overflow before the clamp.
    const std::int64_t weight = w[i];
    r[i] = Clamp64To32(r[i] + weight * iR);
    g[i] = Clamp64To32(g[i] + weight * iG);
    b[i] = Clamp64To32(b[i] + weight * iB);
  }
}

// The weights are packed, width to a row, while rows of the planes lie pitch cells (not bytes)
// apart. Zero rows or zero width changes nothing.
[[maybe_unused]] void AccumulateBlockPlain(std::int32_t* r, std::int32_t* g, std::int32_t* b,
                                           std::ptrdiff_t pitch, const std::int32_t* w,
                                           std::size_t width, std::size_t rows, std::int32_t iR,
                                           std::int32_t iG, std::int32_t iB) {
  for (std::size_t y = 0; y < rows; ++y) {
    // The row index is made signed before the multiplication, so a negative pitch gives a negative
    // offset.
    const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(y) * pitch;
    AccumulateRowPlain(r + o, g + o, b + o, w + y * width, width, iR, iG, iB);
  }
}

// Same layout as the plain block, but usable where a sum may leave 32 bits. The AVX2 and AVX-512
// tables both point to this function for three planes.
[[maybe_unused]] void AccumulateBlockSaturating(std::int32_t* r, std::int32_t* g, std::int32_t* b,
                                                std::ptrdiff_t pitch, const std::int32_t* w,
                                                std::size_t width, std::size_t rows,
                                                std::int32_t iR, std::int32_t iG, std::int32_t iB) {
  for (std::size_t y = 0; y < rows; ++y) {
    const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(y) * pitch;
    AccumulateRowSaturating(r + o, g + o, b + o, w + y * width, width, iR, iG, iB);
  }
}

// The plain block for a single plane, with v in the place of one colour component. The same
// freedom from overflow is required.
[[maybe_unused]] void AccumulateBlockPlain1(std::int32_t* p, std::ptrdiff_t pitch,
                                            const std::int32_t* w, std::size_t width,
                                            std::size_t rows, std::int32_t v) {
  for (std::size_t y = 0; y < rows; ++y) {
    std::int32_t* __restrict row = p + static_cast<std::ptrdiff_t>(y) * pitch;
    const std::int32_t* __restrict weights = w + y * width;
    for (std::size_t i = 0; i < width; ++i) row[i] += weights[i] * v;
  }
}

[[maybe_unused]] void AccumulateBlockSaturating1(std::int32_t* p, std::ptrdiff_t pitch,
                                                 const std::int32_t* w, std::size_t width,
                                                 std::size_t rows, std::int32_t v) {
  for (std::size_t y = 0; y < rows; ++y) {
    std::int32_t* __restrict row = p + static_cast<std::ptrdiff_t>(y) * pitch;
    const std::int32_t* __restrict weights = w + y * width;
    // The weight is widened before the multiplication; widening the finished product would be too
    // late.
    for (std::size_t i = 0; i < width; ++i)
      row[i] = Clamp64To32(row[i] + std::int64_t{weights[i]} * v);
  }
}

// Cells x0 .. x1 - 1 of one row of a run (see AccumulateRunFn): each takes the footprints k that
// cover it in increasing order, its weights j = x - k from the highest to the lowest, summed in a
// register (clamped after each addition when Saturating) and stored once.
template <bool Saturating>
inline void AccumulateRunCells(std::int32_t* __restrict r, std::int32_t* __restrict g,
                               std::int32_t* __restrict b, const std::int32_t* __restrict w,
                               std::size_t apW, std::size_t n, std::size_t x0, std::size_t x1,
                               std::int32_t iR, std::int32_t iG, std::int32_t iB) {
  for (std::size_t x = x0; x < x1; ++x) {
    // The bounds keep k = x - j within 0 .. n - 1. With apW = 3 and n = 4, cell 1 takes j = 1 and
    // 0 (footprints 0 and 1), and cell 5, the last, takes only j = 2 (footprint 3).
    const std::size_t jHigh = x < apW ? x : apW - 1;
    const std::size_t jLow = x < n ? 0 : x - (n - 1);
    std::int32_t rr = r[x], gg = g[x], bb = b[x];
    // The test comes before the decrement, so the body sees jHigh down to jLow and the unsigned
    // index also stops correctly when jLow is 0. This order must stay: with clamping, another
    // order could give another sum than adding the footprints one after another.
    for (std::size_t j = jHigh + 1; j-- > jLow;) {
      if constexpr (Saturating) {
        const std::int64_t weight = w[j];
        rr = Clamp64To32(rr + weight * iR);
        gg = Clamp64To32(gg + weight * iG);
        bb = Clamp64To32(bb + weight * iB);
      } else {
        const std::int32_t weight = w[j];
        rr += weight * iR;
        gg += weight * iG;
        bb += weight * iB;
      }
    }
    r[x] = rr;
    g[x] = gg;
    b[x] = bb;
  }
}

// Cells x0 .. x0 + 7 of one row of a plain run, eight at a time: a cell whose footprint k = x - j
// does not exist at weight j (k < 0 or k >= n, one unsigned comparison) adds 0.
inline void AccumulateRunOctet(std::int32_t* __restrict r, std::int32_t* __restrict g,
                               std::int32_t* __restrict b, const std::int32_t* __restrict w,
                               std::size_t apW, std::size_t n, std::size_t x0, std::int32_t iR,
                               std::int32_t iG, std::int32_t iB) {
  // All eight cells are loaded and written back, even those no footprint reaches, so x0 + 7 must
  // lie inside the row.
  std::int32_t rr[8], gg[8], bb[8];
  for (std::size_t i = 0; i < 8; ++i) {
    rr[i] = r[x0 + i];
    gg[i] = g[x0 + i];
    bb[i] = b[x0 + i];
  }
  // The range joins those of all eight cells: the last cell sets the highest weight and the first
  // cell the lowest.
  const std::size_t jHigh = x0 + 7 < apW ? x0 + 7 : apW - 1;
  const std::size_t jLow = x0 >= n ? x0 - (n - 1) : 0;
  // The smallest footprint index met is x0 - jHigh and the largest x0 + 7 - jLow; both must lie in
  // 0 .. n - 1. With apW = 3 and n = 20, x0 = 8 passes (6 and 15), while x0 = 0 fails because
  // jHigh is 2.
  if (x0 >= jHigh && x0 + 7 - jLow < n) {  // every footprint from jHigh to jLow covers all eight
    for (std::size_t j = jHigh + 1; j-- > jLow;) {
      const std::int32_t pr = w[j] * iR, pg = w[j] * iG, pb = w[j] * iB;
      for (std::size_t i = 0; i < 8; ++i) {
        rr[i] += pr;
        gg[i] += pg;
        bb[i] += pb;
      }
    }
  } else {
    for (std::size_t j = jHigh + 1; j-- > jLow;) {
      const std::int32_t pr = w[j] * iR, pg = w[j] * iG, pb = w[j] * iB;
      for (std::size_t i = 0; i < 8; ++i) {
        // For cell 0 and j = 2 the difference wraps to a huge unsigned value, which fails the test
        // just as k >= n does.
        const bool covered = x0 + i - j < n;
        rr[i] += covered ? pr : 0;
        gg[i] += covered ? pg : 0;
        bb[i] += covered ? pb : 0;
      }
    }
  }
  for (std::size_t i = 0; i < 8; ++i) {
    r[x0 + i] = rr[i];
    g[x0 + i] = gg[i];
    b[x0 + i] = bb[i];
  }
}

// Gives the same cells as adding n footprints, each apW wide and starting one cell after the one
// before. Every sum along the way must fit in 32 bits.
[[maybe_unused]] void AccumulateRunPlain(std::int32_t* r, std::int32_t* g, std::int32_t* b,
                                         std::ptrdiff_t pitch, const std::int32_t* w,
                                         std::size_t apW, std::size_t rows, std::size_t n,
                                         std::int32_t iR, std::int32_t iG, std::int32_t iB) {
  // Both apW and n must be at least 1; with both 0 this would wrap to the largest size_t.
  const std::size_t width = apW + n - 1;
  // The weights advance by apW, not by width, because all footprints of a row share one row of
  // weights.
  for (std::size_t y = 0; y < rows; ++y, w += apW) {
    const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(y) * pitch;
    std::size_t x0 = 0;
    for (; x0 + 8 <= width; x0 += 8) {
      AccumulateRunOctet(r + o, g + o, b + o, w, apW, n, x0, iR, iG, iB);
    }
    // Takes the fewer than eight cells left over. A width of 22 gives octets at 0 and 8, then
    // cells 16 .. 21 here.
    AccumulateRunCells<false>(r + o, g + o, b + o, w, apW, n, x0, width, iR, iG, iB);
  }
}

// Works cell by cell throughout. A cell's sum depends on no other cell, so finishing one cell
// before the next gives the same clamped result as adding whole footprints in order.
[[maybe_unused]] void AccumulateRunSaturating(std::int32_t* r, std::int32_t* g, std::int32_t* b,
                                              std::ptrdiff_t pitch, const std::int32_t* w,
                                              std::size_t apW, std::size_t rows, std::size_t n,
                                              std::int32_t iR, std::int32_t iG, std::int32_t iB) {
  for (std::size_t y = 0; y < rows; ++y, w += apW) {
    const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(y) * pitch;
    AccumulateRunCells<true>(r + o, g + o, b + o, w, apW, n, 0, apW + n - 1, iR, iG, iB);
  }
}

// Here the weight is fixed and the values vary along the line, the reverse of the block functions.
[[maybe_unused]] void AccumulateScaledPlain1(std::int32_t* __restrict p,
                                             const std::int32_t* __restrict v, std::size_t count,
                                             std::int32_t w) {
  for (std::size_t i = 0; i < count; ++i) p[i] += w * v[i];
}

// The clamp follows each addition, so several calls on the same line must keep their order.
[[maybe_unused]] void AccumulateScaledSaturating1(std::int32_t* __restrict p,
                                                  const std::int32_t* __restrict v,
                                                  std::size_t count, std::int32_t w) {
  for (std::size_t i = 0; i < count; ++i) p[i] = Clamp64To32(p[i] + std::int64_t{w} * v[i]);
}

// Cells i .. i + 15 at a time, their sums in registers: the weights' loads and the values' are
// the only ones in the loop over the footprint's columns.
template <bool Saturating>
inline void AccumulateLine1(std::int32_t* __restrict p, const std::int32_t* __restrict v,
                            std::size_t count, const std::int32_t* __restrict w, std::size_t apW) {
  // Equals apW calls of AccumulateScaled, for x from apW - 1 down to 0, with weight w[x] and the
  // values starting at v + (apW - 1 - x). So v must hold count + apW - 1 values: with apW = 3,
  // cell 0 takes w[2] * v[0], w[1] * v[1] and w[0] * v[2].
  constexpr std::size_t kLanes = 16;
  std::size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    std::int32_t acc[kLanes];
    for (std::size_t k = 0; k < kLanes; ++k) acc[k] = p[i + k];
    for (std::size_t x = apW; x-- > 0;) {
      const std::int32_t weight = w[x];
      const std::int32_t* const values = v + i + (apW - 1 - x);
      for (std::size_t k = 0; k < kLanes; ++k) {
        if constexpr (Saturating) {
          acc[k] = Clamp64To32(acc[k] + std::int64_t{weight} * values[k]);
        } else {
          acc[k] += weight * values[k];
        }
      }
    }
    for (std::size_t k = 0; k < kLanes; ++k) p[i + k] = acc[k];
  }
  // Cells beyond the last full sixteen go through the weights in the same order, so a cell's
  // result doesn't depend on which loop handles it. A count of 37 leaves five cells here.
  for (; i < count; ++i) {
    std::int32_t acc = p[i];
    for (std::size_t x = apW; x-- > 0;) {
      if constexpr (Saturating) {
        acc = Clamp64To32(acc + std::int64_t{w[x]} * v[i + (apW - 1 - x)]);
      } else {
        acc += w[x] * v[i + (apW - 1 - x)];
      }
    }
    p[i] = acc;
  }
}

// A plain function around the template, whose address the kernel tables take. The no-overflow
// condition applies to every partial sum.
[[maybe_unused]] void AccumulateLinePlain1(std::int32_t* p, const std::int32_t* v,
                                           std::size_t count, const std::int32_t* w,
                                           std::size_t apW) {
  AccumulateLine1<false>(p, v, count, w, apW);
}

[[maybe_unused]] void AccumulateLineSaturating1(std::int32_t* p, const std::int32_t* v,
                                                std::size_t count, const std::int32_t* w,
                                                std::size_t apW) {
  AccumulateLine1<true>(p, v, count, w, apW);
}

// The AVX2 version passes its last cells, fewer than 32, to this loop, so both must round and
// clamp alike. A count of 0 writes nothing.
[[maybe_unused]] void ConvertGrey(std::uint8_t* __restrict dst, const std::int32_t* __restrict p,
                                  std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) dst[i] = static_cast<std::uint8_t>(LimCC(p[i]));
}

// Both vector versions finish their rows here and may pass a count of 0. The planes come in as r,
// g, b but are handed to StorePixel as b, g, r, four bytes of dst to a pixel.
[[maybe_unused]] void ConvertPixels(std::uint8_t* __restrict dst, const std::int32_t* __restrict r,
                                    const std::int32_t* __restrict g,
                                    const std::int32_t* __restrict b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    StorePixel(dst + 4 * i, LimCC(b[i]), LimCC(g[i]), LimCC(r[i]));
}

}  // namespace
