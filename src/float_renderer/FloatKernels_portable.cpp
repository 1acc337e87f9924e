// The portable kernels: the baseline instruction set of the target, nothing assumed beyond it.
#include "float_renderer/FloatKernels.h"
#include "float_renderer/FloatKernelsImpl.h"

namespace VantorLibCpp::detail {

const FloatKernels* FloatKernelsPortable() {
  static constexpr FloatKernels kTable{
      "portable",
      &AccumulateBlock,
      &ConvertPixels,
      [](std::size_t) -> AccumulateBlockFn { return &AccumulateBlock; },
      &AccumulateBlock1,
      &ConvertGrey,
      [](std::size_t) -> AccumulateBlock1Fn { return &AccumulateBlock1; },
      &AccumulateScaled1};
  return &kTable;
}

}  // namespace VantorLibCpp::detail
