// libFuzzer's entry points of one target: its own functions (renamed by the build) under the heap
// check.
#include "fuzz/support/HeapCheck.h"

extern "C" int zp_fuzz_target_TestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int zp_fuzz_target_Initialize(int *argc, char ***argv);

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    heapcheck::install();
    return zp_fuzz_target_Initialize ? zp_fuzz_target_Initialize(argc, argv) : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return heapcheck::runChecked(zp_fuzz_target_TestOneInput, data, size);
}
