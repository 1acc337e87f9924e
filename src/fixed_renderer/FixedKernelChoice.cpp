/*
 * Turns the kernel set list into an array of functions; a set not built keeps its place with one
 * returning null, so positions still match the list. Both lookups hand this array to the shared
 * selection templates.
 */
#include "fixed_renderer/FixedKernels.h"
#include "support/KernelChoice.h"

namespace VantorLibCppInt::detail {

namespace {

// One table function per set of the list, in its order.
constexpr const FixedKernels* (*kTables[])() = {
#define VANTOR_KERNEL_SET(name, Name, architecture, check) \
  []() -> const FixedKernels* {                            \
    if constexpr (VANTOR_KERNELS_BUILT_##name != 0) {      \
      return FixedKernels##Name();                         \
    } else {                                               \
      return nullptr;                                      \
    }                                                      \
  },
#include "support/KernelSets.inc"
#undef VANTOR_KERNEL_SET
};

}  // namespace

const FixedKernels& ActiveFixedKernels() {
  // The choice runs once, on the first call, with thread-safe initialization; later calls reuse
  // that table.
  static const FixedKernels& active = Vantor::detail::ActiveTable<FixedKernels>(kTables);
  return active;
}

std::vector<const FixedKernels*> AvailableFixedKernels() {
  return Vantor::detail::RunnableTables<FixedKernels>(kTables);
}

}  // namespace VantorLibCppInt::detail
