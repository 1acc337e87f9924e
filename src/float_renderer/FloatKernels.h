// The floating-point renderer's inner loops, one table per instruction set.
//
// Every table computes exactly what the portable one does, bit for bit: the same IEEE operations in
// the same order per cell (a multiply, then an add), with contraction into fused multiply-add
// disabled for the whole library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VantorLibCpp::detail {

using AccumulateBlockFn = void (*)(double* r, double* g, double* b, std::ptrdiff_t pitch,
                                   const double* w, std::size_t width, std::size_t rows, double R,
                                   double G, double B);

using AccumulateBlock1Fn = void (*)(double* p, std::ptrdiff_t pitch, const double* w,
                                    std::size_t width, std::size_t rows, double V);

// A run of n >= 1 footprints one cell apart, each `rows` rows of `apW` >= 1 weights (w, row pitch
// apW), footprint k's top-left cell at k: for each row y and cell x < apW + n - 1 (o = y x pitch),
//   r[o + x] += w[y x apW + x - k] x R for k = 0, 1, ..., n - 1 in that order, 0 <= x - k < apW,
// likewise g with G and b with B: what the footprints painted one after another give, each cell
// loaded and stored once a row. The rows do not overlap (apW + n - 1 <= pitch, or rows == 1). The
// colour is finite and no cell holds -0 (a kernel may add 0 x the colour to a cell).
using AccumulateRunFn = void (*)(double* r, double* g, double* b, std::ptrdiff_t pitch,
                                 const double* w, std::size_t apW, std::size_t rows, std::size_t n,
                                 double R, double G, double B);

struct FloatKernels {
  const char* name;
  // For each row y < rows and i < width, with o = y x pitch:
  //   r[o + i] += w[y x width + i] x R, likewise g with G and b with B.
  // The rows do not overlap one another (width <= pitch, or rows == 1), nor do the planes and
  // the weights.
  AccumulateBlockFn accumulateBlock;
  // Pixels i < count: dst[4i] = LimCC(b[i]), dst[4i + 1] = LimCC(g[i]), dst[4i + 2] = LimCC(r[i]);
  // dst[4i + 3] keeps its value.
  void (*convert)(std::uint8_t* dst, const double* r, const double* g, const double* b,
                  std::size_t count);
  // accumulateBlock, or a loop that does the same for blocks `width` cells wide only (unrolled
  // for that width): what a stamp's padded rows are painted with.
  AccumulateBlockFn (*accumulateBlockFor)(std::size_t width);
  // One plane, as accumulateBlock does for each of three: p[o + i] += w[y x width + i] x V.
  AccumulateBlock1Fn accumulateBlock1;
  // One byte a pixel: dst[i] = LimCC(p[i]) for i < count.
  void (*convertGrey)(std::uint8_t* dst, const double* p, std::size_t count);
  // accumulateBlock1, or a loop that does the same for blocks `width` cells wide only: what a
  // grey stamp's padded rows are painted with.
  AccumulateBlock1Fn (*accumulateBlock1For)(std::size_t width);
  // One weight, many values: p[k] += w x v[k] for k < count, with p and v apart. A grey line
  // painted a footprint column at a time.
  void (*accumulateScaled1)(double* p, const double* v, std::size_t count, double w);
  // A long run's footprints, a row at a time (AccumulateRunFn), for apertures at most
  // `runWidest` cells wide, where it was measured faster than painting them one by one.
  AccumulateRunFn accumulateRun;
  std::size_t runWidest;
};

// One table per kernel set of the list (support/KernelSets.inc): FloatKernels_<name>.cpp, compiled
// with its set's flags (src/CMakeLists.txt) only where this build has the set, defines
// FloatKernels<Name>(). The tests hold every set to the portable one bit for bit.
//
// The portable source, FloatKernelsImpl.h, is compiled into every set, and everything in it has
// internal linkage: were its functions inline with external linkage, the linker would keep one
// copy of each for the whole program, possibly one compiled with AVX2, and the portable path
// would then run AVX2 instructions on a processor without them.
#define VANTOR_KERNEL_SET(name, Name, architecture, check) const FloatKernels* FloatKernels##Name();
#include "support/KernelSets.inc"
#undef VANTOR_KERNEL_SET

// The table of the set chosen for the process (support/KernelChoice.h).
const FloatKernels& ActiveFloatKernels();

// Every table this build has and the processor runs, the chosen order kept (portable last).
std::vector<const FloatKernels*> AvailableFloatKernels();

}  // namespace VantorLibCpp::detail
