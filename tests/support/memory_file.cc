/*
 * Collects stream output in a buffer that open_memstream allocates and grows.
 */
#include "tests/support/memory_file.h"

#include <cstdlib>
#include <stdexcept>

namespace mgdump::testing {

MemoryFile::MemoryFile() : file_(open_memstream(&data_, &size_)) {
    if (!file_) throw std::runtime_error("open_memstream failed");
}

MemoryFile::~MemoryFile() {
    // Closing may still update data_, so it comes before the free.
    std::fclose(file_);
    std::free(data_);
}

std::string MemoryFile::contents() {
    std::fflush(file_);
    return std::string(data_, size_);
}

}  // namespace mgdump::testing
