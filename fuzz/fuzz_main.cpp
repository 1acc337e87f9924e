// Linked into every libFuzzer target: the kernel set checked before the first input.
#include "KernelSetCheck.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::CheckKernelSet();
  return 0;
}
