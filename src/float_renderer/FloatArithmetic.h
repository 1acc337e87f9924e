// What the floating-point arithmetic brings to painting, for its buffer and for pictures alike:
// its cell type, its stamps, how it scales a value, the one width its stamp rows are padded to,
// and its kernels.
#pragma once

#include <VantorLibCpp/float_renderer/ApertureStampCpp.h>

#include "float_renderer/FloatKernels.h"

#include <cstddef>
#include <cstdint>

namespace VantorLibCpp::detail {

struct FloatArithmetic {
  using Cell = double;
  using Value = double;
  using Stamp = ApertureStampCpp;
  using Kernels = FloatKernels;
  using BlockFn = AccumulateBlockFn;    // three planes
  using Block1Fn = AccumulateBlock1Fn;  // one plane
  static constexpr bool kFixed = false;
  // Cells a padded stamp row is a multiple of: one AVX2 vector of doubles.
  static constexpr std::int64_t kPadCells = 4;
  // Adding 0 x v leaves a sum as it is for a finite v (no sum is ever -0: sums start at +0, and
  // a sum is -0 only when both terms are).
  static bool PaddingExact(double v) { return v - v == 0; }
  static Value Scale(double v) { return v; }
  static Cell Weight(double w) { return w; }
  static std::uint64_t Magnitude(Cell) { return 0; }  // float sums need no bound
  static const Kernels& ActiveKernels() { return ActiveFloatKernels(); }
  // The loops for whole padded rows `width` cells wide.
  static BlockFn UnrolledFor(std::size_t width) {
    return ActiveKernels().accumulateBlockFor(width);
  }
  static Block1Fn Unrolled1For(std::size_t width) {
    return ActiveKernels().accumulateBlock1For(width);
  }
  // The loops for any block and for a long run's footprints: every float add is plain.
  static BlockFn BlockKernel(const Kernels& k, bool) { return k.accumulateBlock; }
  static Block1Fn Block1Kernel(const Kernels& k, bool) { return k.accumulateBlock1; }
  static AccumulateRunFn RunKernel(const Kernels& k, bool) { return k.accumulateRun; }
  // Apertures wider than this paint a long run footprint by footprint.
  static std::size_t RunWidest(const Kernels& k) { return k.runWidest; }
};

}  // namespace VantorLibCpp::detail
