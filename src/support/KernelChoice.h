// The one-time choice of fast path, from one ordered list of kernel sets (support/KernelSets.inc),
// best first, the portable set last. Each renderer gives a table for every set of the list, in its
// order; the choice is the list's, so both renderers always run the same set.
//
// A set is runnable when this build has it (src/CMakeLists.txt compiles its sources with its flags
// and defines VANTOR_KERNELS_BUILT_<name>) and the processor runs it. The first runnable set the
// environment leaves on is chosen:
//
//   VANTOR_ONLY=avx2             exactly that set; a name no set has is std::invalid_argument, a
//                                set this build or processor lacks std::runtime_error (from the
//                                first buffer built, and from KernelSet()); wins over the others
//   VANTOR_DISABLE=avx2          switch off the named sets (a list separated by commas or spaces);
//                                "all" is every set but the portable one; a name no set has is
//                                reported once on stderr and otherwise ignored
//   VANTOR_FORCE_PORTABLE=1      the same as VANTOR_DISABLE=all (anything but empty or "0")
//
// Names are taken in any case. The portable set is always runnable and never switched off.
#pragma once

#include <cstddef>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Vantor::detail {

inline constexpr const char* kOnlyVariable = "VANTOR_ONLY";
inline constexpr const char* kDisableVariable = "VANTOR_DISABLE";
inline constexpr const char* kForcePortableVariable = "VANTOR_FORCE_PORTABLE";

// The sets, in the list's order.
inline constexpr std::string_view kKernelSetNames[] = {
#define VANTOR_KERNEL_SET(name, Name, architecture, check) #name,
#include "support/KernelSets.inc"
#undef VANTOR_KERNEL_SET
};
inline constexpr std::size_t kKernelSetCount = std::size(kKernelSetNames);
inline constexpr std::size_t kPortableSet = kKernelSetCount - 1;
static_assert(kKernelSetNames[kPortableSet] == "portable", "the portable set comes last");

// The processor family this library is built for, as the list names them (x86, aarch64, arm), and
// the family each set builds on ("any" for the portable set).
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
inline constexpr std::string_view kBuildArchitecture = "x86";
#elif defined(__aarch64__) || defined(_M_ARM64)
inline constexpr std::string_view kBuildArchitecture = "aarch64";
#elif defined(__arm__) || defined(_M_ARM)
inline constexpr std::string_view kBuildArchitecture = "arm";
#else
inline constexpr std::string_view kBuildArchitecture = "other";
#endif
inline constexpr std::string_view kKernelSetArchitectures[] = {
#define VANTOR_KERNEL_SET(name, Name, architecture, check) #architecture,
#include "support/KernelSets.inc"
#undef VANTOR_KERNEL_SET
};

// Whether set `set` builds on this library's processor family.
constexpr bool KernelSetOnThisArchitecture(std::size_t set) {
  return kKernelSetArchitectures[set] == "any" ||
         kKernelSetArchitectures[set] == kBuildArchitecture;
}

// Whether this build has each set.
inline constexpr bool kKernelSetBuilt[] = {
#define VANTOR_KERNEL_SET(name, Name, architecture, check) VANTOR_KERNELS_BUILT_##name != 0,
#include "support/KernelSets.inc"
#undef VANTOR_KERNEL_SET
};
static_assert(kKernelSetBuilt[kPortableSet], "every build has the portable set");
static_assert(kKernelSetArchitectures[kPortableSet] == "any", "the portable set builds anywhere");

// Whether the processor (and the operating system, which must save the registers) runs set `set`.
bool ProcessorRunsKernelSet(std::size_t set);

// Whether set `set` is built and the processor runs it.
inline bool KernelSetRunnable(std::size_t set) {
  return kKernelSetBuilt[set] && ProcessorRunsKernelSet(set);
}

// The index of the set called `name` in `names`, in any case; names.size() when none is.
std::size_t FindKernelSet(std::span<const std::string_view> names, std::string_view name);

// The environment's switches, as read.
struct KernelSwitches {
  const char* only = nullptr;           // VANTOR_ONLY, or null when not set
  const char* disable = nullptr;        // VANTOR_DISABLE
  const char* forcePortable = nullptr;  // VANTOR_FORCE_PORTABLE
  static KernelSwitches FromEnvironment();
};

struct KernelSetChoice {
  std::size_t set;       // index into the names
  std::string warnings;  // lines for stderr (unknown names in VANTOR_DISABLE), or empty
};

// The choice among `names` (the last one portable) where runnable[i] tells whether set i runs
// here, under `switches`. Throws as VANTOR_ONLY's description above says.
KernelSetChoice ChooseKernelSet(std::span<const std::string_view> names,
                                std::span<const bool> runnable, const KernelSwitches& switches);

// The set this process uses, chosen once from the environment (its warnings written to stderr
// once). Throws, every time it is asked, when VANTOR_ONLY cannot be honoured.
std::size_t ActiveKernelSet();

// A renderer's table functions, one per set in the list's order. A renderer writes them by
// expanding the list, each as a function that returns its set's table where this build has the
// set and nullptr where not:
//   if constexpr (VANTOR_KERNELS_BUILT_<name> != 0) return Table<Name>(); else return nullptr;
// so the table function of a set the build lacks is never referred to (an odr-use in a discarded
// statement needs no definition), and its source is not compiled at all.
template <class Table>
using KernelTables = std::span<const Table* (*const)(), kKernelSetCount>;

template <class Table>
const Table& ActiveTable(KernelTables<Table> tables) {
  return *tables[ActiveKernelSet()]();
}

// Every table this build has and the processor runs, whatever the environment says, in the
// list's order (portable last): what the tests hold to the portable one.
template <class Table>
std::vector<const Table*> RunnableTables(KernelTables<Table> tables) {
  std::vector<const Table*> runnable;
  for (std::size_t set = 0; set < kKernelSetCount; ++set) {
    if (KernelSetRunnable(set)) runnable.push_back(tables[set]());
  }
  return runnable;
}

}  // namespace Vantor::detail
