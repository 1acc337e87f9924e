// The fixed-point renderer's inner loops, one table per instruction set; every table computes
// exactly what the portable one does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VantorLibCppInt::detail {

// Blocks of rows as for the floating-point kernels: row y of the block at y x pitch in the planes
// and y x width in the weights; rows do not overlap.
using AccumulateBlockFn = void (*)(std::int32_t* r, std::int32_t* g, std::int32_t* b,
                                   std::ptrdiff_t pitch, const std::int32_t* w, std::size_t width,
                                   std::size_t rows, std::int32_t iR, std::int32_t iG,
                                   std::int32_t iB);

using AccumulateBlock1Fn = void (*)(std::int32_t* p, std::ptrdiff_t pitch, const std::int32_t* w,
                                    std::size_t width, std::size_t rows, std::int32_t v);

// A run of n >= 1 footprints one cell apart, each `rows` rows of `apW` >= 1 weights (w, row pitch
// apW), footprint k's top-left cell at k, as the floating-point renderer's AccumulateRunFn: each
// cell x < apW + n - 1 of each row takes w[y x apW + x - k] x c for k = 0, 1, ..., n - 1 in that
// order (0 <= x - k < apW), loaded and stored once a row. The rows do not overlap.
using AccumulateRunFn = void (*)(std::int32_t* r, std::int32_t* g, std::int32_t* b,
                                 std::ptrdiff_t pitch, const std::int32_t* w, std::size_t apW,
                                 std::size_t rows, std::size_t n, std::int32_t iR, std::int32_t iG,
                                 std::int32_t iB);

struct FixedKernels {
  const char* name;
  // acc += w x c in plain 32-bit arithmetic. Only for calls proven free of overflow: every
  // |acc| + |w| x |c| fits in 32 bits.
  AccumulateBlockFn accumulateBlockPlain;
  // acc = clamp(acc + w x c) with the product in 64 bits: any input.
  AccumulateBlockFn accumulateBlockSaturating;
  // dst[4i] = LimCC(b[i]), dst[4i + 1] = LimCC(g[i]), dst[4i + 2] = LimCC(r[i]); dst[4i + 3] kept.
  void (*convert)(std::uint8_t* dst, const std::int32_t* r, const std::int32_t* g,
                  const std::int32_t* b, std::size_t count);
  // accumulateBlockPlain, or a loop that does the same for blocks `width` cells wide only
  // (unrolled for that width): what a stamp's padded rows are painted with.
  AccumulateBlockFn (*accumulateBlockPlainFor)(std::size_t width);
  // One plane, as the two above do for each of three: p[o + i] += w[y x width + i] x v.
  AccumulateBlock1Fn accumulateBlockPlain1;
  AccumulateBlock1Fn accumulateBlockSaturating1;
  // One byte a pixel: dst[i] = LimCC(p[i]) for i < count.
  void (*convertGrey)(std::uint8_t* dst, const std::int32_t* p, std::size_t count);
  // accumulateBlockPlain1, or a loop that does the same for blocks `width` cells wide only: what
  // a grey stamp's padded rows are painted with.
  AccumulateBlock1Fn (*accumulateBlockPlain1For)(std::size_t width);
  // A long run's footprints, a row at a time: plain, for runs proven free of overflow (every
  // |acc| + the most the run adds to a cell fits in 32 bits), and saturating after each addition.
  AccumulateRunFn accumulateRunPlain;
  AccumulateRunFn accumulateRunSaturating;
  // One weight times many values, for a grey line's footprint row: p[i] += w x v[i] for
  // i < count, plain (only where proven free of overflow) or clamped to 32 bits with the product
  // in 64 bits; p and v do not overlap.
  void (*accumulateScaledPlain1)(std::int32_t* p, const std::int32_t* v, std::size_t count,
                                 std::int32_t w);
  void (*accumulateScaledSaturating1)(std::int32_t* p, const std::int32_t* v, std::size_t count,
                                      std::int32_t w);
  // A grey line's footprint row where every spot of the row reaches each cell: cell i takes
  // w[x] x v[i + apW - 1 - x] for x = apW - 1 down to 0 (the spots in order), summed in a register
  // and stored once; plain, or clamped to 32 bits after each addition. apW >= 1.
  void (*accumulateLinePlain1)(std::int32_t* p, const std::int32_t* v, std::size_t count,
                               const std::int32_t* w, std::size_t apW);
  void (*accumulateLineSaturating1)(std::int32_t* p, const std::int32_t* v, std::size_t count,
                                    const std::int32_t* w, std::size_t apW);
};

// One table function per kernel set of the list, as for the floating-point renderer (see
// FloatKernels.h on how a set's source is built and on why the portable source has internal
// linkage).
#define VANTOR_KERNEL_SET(name, Name, check) const FixedKernels* FixedKernels##Name();
#include "support/KernelSets.inc"
#undef VANTOR_KERNEL_SET

// The table of the set chosen for the process; every table this build has and the processor runs.
const FixedKernels& ActiveFixedKernels();
std::vector<const FixedKernels*> AvailableFixedKernels();

}  // namespace VantorLibCppInt::detail
