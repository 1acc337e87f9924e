// The portable kernels: the baseline instruction set of the target, nothing assumed beyond it.
#include "fixed_renderer/FixedKernels.h"
#include "fixed_renderer/FixedKernelsImpl.h"

namespace VantorLibCppInt::detail {

const FixedKernels* FixedKernelsPortable() {
  static constexpr FixedKernels kTable{
      "portable",
      &AccumulateBlockPlain,
      &AccumulateBlockSaturating,
      &ConvertPixels,
      [](std::size_t) -> AccumulateBlockFn { return &AccumulateBlockPlain; },
      &AccumulateBlockPlain1,
      &AccumulateBlockSaturating1,
      &ConvertGrey,
      [](std::size_t) -> AccumulateBlock1Fn { return &AccumulateBlockPlain1; },
      &AccumulateRunPlain,
      &AccumulateRunSaturating,
      &AccumulateScaledPlain1,
      &AccumulateScaledSaturating1,
      &AccumulateLinePlain1,
      &AccumulateLineSaturating1};
  return &kTable;
}

}  // namespace VantorLibCppInt::detail
