// What the fixed-point arithmetic brings to painting, for its buffer and for pictures alike: its
// cell type, its stamps, how it scales a value, the one width its stamp rows are padded to, and
// its kernels.
#pragma once

#include <VantorLibCpp/fixed_renderer/ApertureStampCppInt.h>

#include "fixed_renderer/FixedKernels.h"
#include "fixed_renderer/FixedPoint.h"

#include <cstddef>
#include <cstdint>

namespace VantorLibCppInt::detail {

struct FixedArithmetic {
  using Cell = std::int32_t;
  using Value = std::int32_t;
  using Stamp = ApertureStampCppInt;
  using Kernels = FixedKernels;
  using BlockFn = AccumulateBlockFn;    // three planes
  using Block1Fn = AccumulateBlock1Fn;  // one plane
  static constexpr bool kFixed = true;
  // Cells a padded stamp row is a multiple of: one AVX2 vector of 32-bit integers.
  static constexpr std::int64_t kPadCells = 8;
  static bool PaddingExact(double) { return true; }  // adding 0, saturating or not, is exact
  static Value Scale(double v) { return Scale255(v); }
  // A footprint painted alone takes each weight scaled by 255 and truncated.
  static Cell Weight(double w) { return Scale255(w); }
  // What bounds one addition of a weight or value: below 2^31, so two of them multiply in 64 bits.
  static std::uint64_t Magnitude(Cell v) {
    return static_cast<std::uint64_t>(detail::Magnitude(v));
  }
  static const Kernels& ActiveKernels() { return ActiveFixedKernels(); }
  // The plain loops for whole padded rows `width` cells wide.
  static BlockFn UnrolledFor(std::size_t width) {
    return ActiveKernels().accumulateBlockPlainFor(width);
  }
  static Block1Fn Unrolled1For(std::size_t width) {
    return ActiveKernels().accumulateBlockPlain1For(width);
  }
  // The loops for any block and for a long run's footprints: plain where proven free of
  // overflow, else saturating.
  static BlockFn BlockKernel(const Kernels& k, bool plain) {
    return plain ? k.accumulateBlockPlain : k.accumulateBlockSaturating;
  }
  static Block1Fn Block1Kernel(const Kernels& k, bool plain) {
    return plain ? k.accumulateBlockPlain1 : k.accumulateBlockSaturating1;
  }
  static AccumulateRunFn RunKernel(const Kernels& k, bool plain) {
    return plain ? k.accumulateRunPlain : k.accumulateRunSaturating;
  }
  static std::size_t RunWidest(const Kernels&) { return SIZE_MAX; }  // every width
};

}  // namespace VantorLibCppInt::detail
