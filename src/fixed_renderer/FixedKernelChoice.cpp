#include "fixed_renderer/FixedKernels.h"
#include "support/KernelChoice.h"

#include <array>

namespace VantorLibCppInt::detail {

namespace {

// Best first; the portable set last.
constexpr std::array<Vantor::detail::KernelCandidate<FixedKernels>, 2> kCandidates{{
    {"avx2", &FixedKernelsAvx2, &Vantor::detail::CpuHasAvx2},
    {Vantor::detail::kPortableName, &FixedKernelsPortable, &Vantor::detail::CpuRunsAnything},
}};

}  // namespace

const FixedKernels& ActiveFixedKernels() {
  static const FixedKernels& active = Vantor::detail::ChooseKernels<FixedKernels>(kCandidates);
  return active;
}

std::vector<const FixedKernels*> AvailableFixedKernels() {
  return Vantor::detail::RunnableKernels<FixedKernels>(kCandidates);
}

}  // namespace VantorLibCppInt::detail
