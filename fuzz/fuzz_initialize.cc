// The one LLVMFuzzerInitialize of every target: the plug-in is loaded before
// fuzzing starts, so its coverage counts, and the first input does not pay
// for it. A target with more to set up once defines prepare_target; the
// others take this empty one.
#include "fuzz/fuzz_support.h"

namespace mgdump::fuzz {

__attribute__((weak)) void prepare_target(Host&) {}

}  // namespace mgdump::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mgdump::fuzz::prepare_target(mgdump::fuzz::megaco_host());
    return 0;
}
