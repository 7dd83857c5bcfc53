// What a sink wrote through an OutputWriter, as a string.
#ifndef MGDUMP_TESTS_SUPPORT_SINK_OUTPUT_H
#define MGDUMP_TESTS_SUPPORT_SINK_OUTPUT_H

#include <string>

#include "host/output/writer.h"
#include "tests/support/memory_file.h"

namespace mgdump::testing {

// write(OutputWriter&) runs with a writer on a memory stream; the writer is
// gone (so flushed) before the stream is read.
template <typename Write>
std::string output_of(Write write) {
    MemoryFile memory;
    {
        OutputWriter writer(memory.file());
        write(writer);
    }
    return memory.contents();
}

}  // namespace mgdump::testing

#endif
