/*
 * Answers whether the processor runs AVX2 and whether the environment forces the portable kernels,
 * computing each answer on first use.
 */
#include "imaging/CpuDispatch.h"

#include <cstdlib>
#include <cstring>

namespace Imaging::detail {

bool CpuHasAvx2() {
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
  static const bool has = [] {
    // Needed in case this runs before static constructors do.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
#else
  return false;
#endif
}

bool PortableForced() {
  static const bool forced = [] {
    const char* value = std::getenv(kForcePortableVariable);
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
  }();
  return forced;
}

}  // namespace Imaging::detail
