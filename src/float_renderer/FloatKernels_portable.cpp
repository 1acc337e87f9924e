// The portable kernels: the baseline instruction set of the target, nothing assumed beyond it.
#include "float_renderer/FloatKernels.h"
#include "float_renderer/FloatKernelsImpl.h"

namespace VantorLibCpp::detail {

const FloatKernels kPortableFloatKernels{"portable", &AccumulateBlock, &ConvertPixels};

}  // namespace VantorLibCpp::detail
