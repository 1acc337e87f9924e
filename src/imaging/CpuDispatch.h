// The one-time choice of fast path.
#pragma once

#include <vector>

namespace Imaging::detail {

// Name of the environment variable that, set to anything but "0" or empty, forces the portable
// kernels, so the whole test suite and the benchmarks can run on that path.
inline constexpr const char* kForcePortableVariable = "VANTOR_FORCE_PORTABLE";

// True when the processor has AVX2 and the operating system saves its registers.
bool CpuHasAvx2();

// True when kForcePortableVariable asks for the portable path. Read once.
bool PortableForced();

}  // namespace Imaging::detail

namespace Imaging::detail {

// The kernel table to use for good: the AVX2 one where it exists (non-null), the processor runs
// it and the portable path is not forced; otherwise the portable one.
template <class Table>
const Table& ChooseKernels(const Table& portable, const Table* avx2) {
  return (avx2 != nullptr && !PortableForced() && CpuHasAvx2()) ? *avx2 : portable;
}

// Every table the processor can run, the portable one first.
template <class Table>
std::vector<const Table*> RunnableKernels(const Table& portable, const Table* avx2) {
  std::vector<const Table*> tables{&portable};
  if (avx2 != nullptr && CpuHasAvx2()) tables.push_back(avx2);
  return tables;
}

}  // namespace Imaging::detail
