// The AVX2 kernels: the shared source compiled with -mavx2 (and without FMA, which would change
// the rounding). Only called after the processor has been checked for AVX2.
#include "float_renderer/FloatKernels.h"
#include "float_renderer/FloatKernelsImpl.h"

namespace VantorLibCpp::detail {

const FloatKernels kAvx2FloatKernels{"avx2", &AccumulateRow, &ConvertPixels};

}  // namespace VantorLibCpp::detail
