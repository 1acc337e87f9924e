// The AVX2 kernels: the shared source compiled with -mavx2. Only called after the processor has
// been checked for AVX2.
#include "fixed_renderer/FixedKernels.h"
#include "fixed_renderer/FixedKernelsImpl.h"

namespace VantorLibCppInt::detail {

const FixedKernels kAvx2FixedKernels{"avx2", &AccumulateRowPlain, &AccumulateRowSaturating,
                                     &ConvertPixels};

}  // namespace VantorLibCppInt::detail
