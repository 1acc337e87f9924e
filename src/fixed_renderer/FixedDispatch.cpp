/*
 * Offers the portable kernels, plus the AVX2 table when the build has it and null in its place
 * otherwise; the active choice is made on first use and kept.
 */
#include "fixed_renderer/FixedKernels.h"
#include "imaging/CpuDispatch.h"

namespace VantorLibCppInt::detail {

namespace {
#if defined(VANTOR_HAVE_AVX2)
constexpr const FixedKernels* kAvx2 = &kAvx2FixedKernels;
#else
constexpr const FixedKernels* kAvx2 = nullptr;
#endif
}  // namespace

const FixedKernels& ActiveFixedKernels() {
  static const FixedKernels& active = Imaging::detail::ChooseKernels(kPortableFixedKernels, kAvx2);
  return active;
}

std::vector<const FixedKernels*> AvailableFixedKernels() {
  return Imaging::detail::RunnableKernels(kPortableFixedKernels, kAvx2);
}

}  // namespace VantorLibCppInt::detail
