#include "support/KernelChoice.h"

#include <cstdlib>
#include <string>

namespace Vantor::detail {

bool CpuRunsAnything() {
  return true;
}

bool CpuHasAvx2() {
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
#else
  return false;
#endif
}

bool IsaSwitchedOff(std::string_view list, std::string_view isa) {
  if (isa == kPortableName) return false;
  constexpr std::string_view kSeparators = ", \t\n";
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t begin = list.find_first_not_of(kSeparators, at);
    if (begin == std::string_view::npos) break;
    std::size_t end = list.find_first_of(kSeparators, begin);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view name = list.substr(begin, end - begin);
    if (name == isa || name == "all") return true;
    at = end;
  }
  return false;
}

std::string_view SwitchedOffIsas() {
  static const std::string list = [] {
    std::string names;
    if (const char* disabled = std::getenv(kDisableVariable)) names = disabled;
    const char* forced = std::getenv(kForcePortableVariable);
    if (forced != nullptr && forced[0] != '\0' && std::string_view(forced) != "0") {
      names += ",all";
    }
    return names;
  }();
  return list;
}

}  // namespace Vantor::detail
