#include <VantorLibCpp/version.h>

#include "float_renderer/FloatKernels.h"
#include "support/KernelChoice.h"

#include <array>

namespace VantorLibCpp::detail {

namespace {

// Best first; the portable set last.
constexpr std::array<Vantor::detail::KernelCandidate<FloatKernels>, 2> kCandidates{{
    {"avx2", &FloatKernelsAvx2, &Vantor::detail::CpuHasAvx2},
    {Vantor::detail::kPortableName, &FloatKernelsPortable, &Vantor::detail::CpuRunsAnything},
}};

}  // namespace

const FloatKernels& ActiveFloatKernels() {
  static const FloatKernels& active = Vantor::detail::ChooseKernels<FloatKernels>(kCandidates);
  return active;
}

std::vector<const FloatKernels*> AvailableFloatKernels() {
  return Vantor::detail::RunnableKernels<FloatKernels>(kCandidates);
}

}  // namespace VantorLibCpp::detail

namespace VantorLibCpp {

// Both renderers choose from the same list with the same switches, so the floating-point
// renderer's choice names the set of both.
const char* KernelSet() {
  return detail::ActiveFloatKernels().name;
}

}  // namespace VantorLibCpp
