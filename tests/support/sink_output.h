// What a sink wrote through an OutputWriter, as a string.
#ifndef MGDUMP_TESTS_SUPPORT_SINK_OUTPUT_H
#define MGDUMP_TESTS_SUPPORT_SINK_OUTPUT_H

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/output/writer.h"

namespace mgdump::testing {

// write(OutputWriter&) runs with a writer on a memory stream; the writer is
// gone (so flushed) before the stream is read.
template <typename Write>
std::string output_of(Write write) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&data, &size);
    {
        OutputWriter writer(file);
        write(writer);
    }
    std::fclose(file);
    std::string out(data, size);
    std::free(data);
    return out;
}

}  // namespace mgdump::testing

#endif
