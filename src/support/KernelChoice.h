// The one-time choice of fast path: an ordered list of kernel sets, best first, portable last.
//
// Each renderer lists its sets as candidates. A candidate is chosen when this build has it (its
// table function returns non-null: an instruction-set source compiled without its flags has
// nothing to offer), the processor runs it, and the environment has not switched it off:
//
//   VANTOR_DISABLE=avx2          switch off the named sets (a list separated by commas or spaces)
//   VANTOR_DISABLE=all           every set but the portable one
//   VANTOR_FORCE_PORTABLE=1      the same as "all" (anything but empty or "0")
//
// so the whole test suite and the benchmarks can run on each path. The portable set is always
// available and is never switched off.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace Vantor::detail {

inline constexpr const char* kDisableVariable = "VANTOR_DISABLE";
inline constexpr const char* kForcePortableVariable = "VANTOR_FORCE_PORTABLE";
inline constexpr std::string_view kPortableName = "portable";

// Processor checks, one per instruction set a kernel source may need.
bool CpuRunsAnything();
bool CpuHasAvx2();  // the processor has AVX2 and the operating system saves its registers

template <class Table>
struct KernelCandidate {
  std::string_view isa;     // the name VANTOR_DISABLE uses, also the table's name
  const Table* (*table)();  // the set, or nullptr where this build lacks it
  bool (*processorRuns)();
};

// True when `list` (names separated by commas or white space) names `isa` or "all". Never true for
// the portable set.
bool IsaSwitchedOff(std::string_view list, std::string_view isa);

// The sets the environment switches off, as a list for IsaSwitchedOff. Read once.
std::string_view SwitchedOffIsas();

// The first candidate this build has, the processor runs and `switchedOff` does not name. The
// last candidate must be the portable set.
template <class Table>
const Table& ChooseKernels(std::span<const KernelCandidate<Table>> candidates,
                           std::string_view switchedOff = SwitchedOffIsas()) {
  for (const KernelCandidate<Table>& c : candidates) {
    const Table* const table = c.table();
    if (table != nullptr && c.processorRuns() && !IsaSwitchedOff(switchedOff, c.isa)) return *table;
  }
  return *candidates.back().table();
}

// Every set this build has and the processor runs, whatever the environment says: what the tests
// hold to the portable set.
template <class Table>
std::vector<const Table*> RunnableKernels(std::span<const KernelCandidate<Table>> candidates) {
  std::vector<const Table*> tables;
  for (const KernelCandidate<Table>& c : candidates) {
    const Table* const table = c.table();
    if (table != nullptr && c.processorRuns()) tables.push_back(table);
  }
  return tables;
}

}  // namespace Vantor::detail
