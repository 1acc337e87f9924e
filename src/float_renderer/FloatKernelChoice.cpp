/*
 * Expands the kernel set list into an array of functions, each returning its set's table, or null
 * where the build lacks that set, whose function then needs no definition to link. Shared
 * templates pick the active table or list the runnable ones from this array.
 */
#include "float_renderer/FloatKernels.h"
#include "support/KernelChoice.h"

namespace VantorLibCpp::detail {

namespace {

// One table function per set of the list, in its order.
constexpr const FloatKernels* (*kTables[])() = {
#define VANTOR_KERNEL_SET(name, Name, architecture, check) \
  []() -> const FloatKernels* {                            \
    if constexpr (VANTOR_KERNELS_BUILT_##name != 0) {      \
      return FloatKernels##Name();                         \
    } else {                                               \
      return nullptr;                                      \
    }                                                      \
  },
#include "support/KernelSets.inc"
#undef VANTOR_KERNEL_SET
};

}  // namespace

const FloatKernels& ActiveFloatKernels() {
  // The choice is made on the first call, once even if threads race here, and later calls reuse
  // it.
  static const FloatKernels& active = Vantor::detail::ActiveTable<FloatKernels>(kTables);
  return active;
}

std::vector<const FloatKernels*> AvailableFloatKernels() {
  return Vantor::detail::RunnableTables<FloatKernels>(kTables);
}

}  // namespace VantorLibCpp::detail
