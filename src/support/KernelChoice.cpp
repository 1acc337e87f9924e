/*
 * Decides which kernel set the process runs, by combining what the build has, what the processor
 * supports and what three environment variables ask for. ActiveKernelSet gathers the runnable
 * flags and the switches, hands them to ChooseKernelSet, and keeps the result in a function-local
 * static, so a successful choice holds for the rest of the process. ChooseKernelSet takes its
 * names, flags and switches as arguments and reads no global state, so it can be run on made-up
 * lists. Set indices follow the order of the kernel set list, best first, and the portable set is
 * the last index.
 */
#include "support/KernelChoice.h"

#include <VantorLibCpp/version.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace Vantor::detail {

namespace {

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
// The compiler's check reads the processor's feature bits and, for AVX and AVX-512, whether the
// operating system saves those registers.
#define VANTOR_CPU_SUPPORTS(feature) (__builtin_cpu_supports(feature) != 0)
#else
#define VANTOR_CPU_SUPPORTS(feature) false
#endif

bool ProcessorRuns(std::size_t set) {
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
  // Fills in the feature data that the checks read; needed when this runs before static
  // constructors have, as for a buffer built during static initialisation.
  __builtin_cpu_init();
#endif
  std::size_t index = 0;
// Each list entry becomes one if, and index++ counts the entries passed: for set 2 the first two
// tests fail and the third returns its answer. A set past the end falls through to false.
#define VANTOR_KERNEL_SET(name, Name, architecture, check) \
  if (index++ == set) return KernelSetOnThisArchitecture(set) && (check);
#include "support/KernelSets.inc"
#undef VANTOR_KERNEL_SET
  return false;
}

#undef VANTOR_CPU_SUPPORTS

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// The names in a list separated by commas or white space, in order.
std::vector<std::string_view> Names(std::string_view list) {
  constexpr std::string_view kSeparators = ", \t\n\r";
  std::vector<std::string_view> names;
  // Runs of separators count as one, so "a,, b" gives "a" and "b", and a list of separators alone
  // gives nothing. The views point into the caller's text, which must outlive them.
  for (std::size_t at = list.find_first_not_of(kSeparators); at != std::string_view::npos;) {
    std::size_t end = list.find_first_of(kSeparators, at);
    if (end == std::string_view::npos) end = list.size();
    names.push_back(list.substr(at, end - at));
    at = list.find_first_not_of(kSeparators, end);
  }
  return names;
}

std::string Listed(std::span<const std::string_view> names) {
  std::string text;
  for (const std::string_view name : names) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

}  // namespace

bool ProcessorRunsKernelSet(std::size_t set) {
  static const auto runs = [] {
    std::array<bool, kKernelSetCount> r{};
    for (std::size_t s = 0; s < kKernelSetCount; ++s) r[s] = ProcessorRuns(s);
    return r;
  }();
  return set < kKernelSetCount && runs[set];
}

std::size_t FindKernelSet(std::span<const std::string_view> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (SameName(names[i], name)) return i;
  return names.size();
}

KernelSwitches KernelSwitches::FromEnvironment() {
  return {std::getenv(kOnlyVariable), std::getenv(kDisableVariable),
          std::getenv(kForcePortableVariable)};
}

KernelSetChoice ChooseKernelSet(std::span<const std::string_view> names,
                                std::span<const bool> runnable, const KernelSwitches& switches) {
  // Needs at least one name, since an empty list would wrap to a huge index; runnable must be as
  // long as names.
  const std::size_t portable = names.size() - 1;
  const std::vector<std::string_view> only =
      switches.only != nullptr ? Names(switches.only) : std::vector<std::string_view>{};
  if (!only.empty()) {
    const std::string given = std::string(kOnlyVariable) + "=\"" + switches.only + "\"";
    if (only.size() != 1) {
      throw std::invalid_argument(
          given + " names more than one kernel set; it takes one of: " + Listed(names));
    }
    const std::size_t set = FindKernelSet(names, only[0]);
    if (set == names.size()) {
      throw std::invalid_argument(given + " names no kernel set; the sets are: " + Listed(names));
    }
    if (!runnable[set]) {
      std::vector<std::string_view> here;
      for (std::size_t s = 0; s < names.size(); ++s)
        if (runnable[s]) here.push_back(names[s]);
      throw std::runtime_error(given + ": this build or this processor lacks the " +
                               std::string(names[set]) + " kernels; here run: " + Listed(here));
    }
    // Returns before the other two switches are read, so no warning about them can arise.
    return {set, {}};
  }

  std::vector<bool> off(names.size(), false);
  std::string warnings;
  const char* const forced = switches.forcePortable;
  // Only the exact text "0" or an empty value leaves this off; "false" or "00" switches it on.
  const bool all = forced != nullptr && forced[0] != '\0' && std::string_view(forced) != "0";
  for (std::size_t s = 0; s < portable; ++s) off[s] = all;
  for (const std::string_view name : Names(switches.disable != nullptr ? switches.disable : "")) {
    if (SameName(name, "all")) {
      for (std::size_t s = 0; s < portable; ++s) off[s] = true;
      continue;
    }
    const std::size_t set = FindKernelSet(names, name);
    if (set == names.size()) {
      warnings += "VantorLibCpp: " + std::string(kDisableVariable) + " names no kernel set: \"" +
                  std::string(name) + "\" (ignored; the sets are: " + Listed(names) + ")\n";
    } else if (set != portable) {
      // Naming the portable set is passed over without a warning.
      off[set] = true;
    }
  }
  for (std::size_t s = 0; s < portable; ++s)
    if (runnable[s] && !off[s]) return {s, warnings};
  return {portable, warnings};
}

std::size_t ActiveKernelSet() {
  // If the choice throws, the static stays uninitialised, so the next call runs it again and
  // throws again while the environment is unchanged.
  static const std::size_t active = [] {
    std::array<bool, kKernelSetCount> runnable{};
    for (std::size_t s = 0; s < kKernelSetCount; ++s) runnable[s] = KernelSetRunnable(s);
    const KernelSetChoice choice =
        ChooseKernelSet(kKernelSetNames, runnable, KernelSwitches::FromEnvironment());
    if (!choice.warnings.empty()) std::fputs(choice.warnings.c_str(), stderr);
    return choice.set;
  }();
  return active;
}

}  // namespace Vantor::detail

namespace VantorLibCpp {

const char* KernelSet() {
  // The names are views of whole string literals, so data() is null-terminated.
  return Vantor::detail::kKernelSetNames[Vantor::detail::ActiveKernelSet()].data();
}

}  // namespace VantorLibCpp
