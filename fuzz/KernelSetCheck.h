// The kernel set a fuzz run or replay exercises (VANTOR_ONLY picks one): said on stderr, and where
// this build or processor lacks the set asked for, exit status 77, which run-fuzzers.sh and CTest
// (SKIP_RETURN_CODE) read as "not here".
#pragma once

#include <VantorLibCpp/version.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

namespace fuzz {

inline constexpr int kKernelSetMissing = 77;

inline void CheckKernelSet() {
  try {
    std::fprintf(stderr, "kernel set: %s\n", VantorLibCpp::KernelSet());
  } catch (const std::runtime_error& e) {
    std::printf("skipped: %s\n", e.what());
    std::exit(kKernelSetMissing);
  } catch (const std::exception& e) {  // a name that is no set
    std::fprintf(stderr, "%s\n", e.what());
    std::exit(1);
  }
}

}  // namespace fuzz
