// The portable kernels: the baseline instruction set of the target, nothing assumed beyond it.
#include "float_renderer/FloatKernels.h"
#include "float_renderer/FloatKernelsImpl.h"

namespace VantorLibCpp::detail {

const FloatKernels* FloatKernelsPortable() {
  static constexpr FloatKernels kTable{
      "portable", &AccumulateBlock, &ConvertPixels,
      [](std::size_t) -> AccumulateBlockFn { return &AccumulateBlock; }, &AccumulateBlock1,
      &ConvertGrey, [](std::size_t) -> AccumulateBlock1Fn { return &AccumulateBlock1; },
      &AccumulateScaled1, &AccumulateRun,
      // With two doubles a vector, runs of wider apertures (24 cells: 0.9 times) paint faster one
      // footprint at a time.
      8};
  return &kTable;
}

}  // namespace VantorLibCpp::detail
