/*
 * Picks the float kernel table for the process from the portable one and, when compiled in, the
 * AVX2 one.
 */
#include "float_renderer/FloatKernels.h"
#include "imaging/CpuDispatch.h"

namespace VantorLibCpp::detail {

namespace {
#if defined(VANTOR_HAVE_AVX2)
constexpr const FloatKernels* kAvx2 = &kAvx2FloatKernels;
#else
constexpr const FloatKernels* kAvx2 = nullptr;
#endif
}  // namespace

const FloatKernels& ActiveFloatKernels() {
  // The static makes the choice once, on first use, even with concurrent callers.
  static const FloatKernels& active = Imaging::detail::ChooseKernels(kPortableFloatKernels, kAvx2);
  return active;
}

std::vector<const FloatKernels*> AvailableFloatKernels() {
  return Imaging::detail::RunnableKernels(kPortableFloatKernels, kAvx2);
}

}  // namespace VantorLibCpp::detail
