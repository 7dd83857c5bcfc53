// A FILE* that writes into memory, for what a sink or writer prints.
#ifndef MGDUMP_TESTS_SUPPORT_MEMORY_FILE_H
#define MGDUMP_TESTS_SUPPORT_MEMORY_FILE_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace mgdump::testing {

class MemoryFile {
public:
    // Throws std::runtime_error when the stream cannot be opened.
    MemoryFile();
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::FILE* file() { return file_; }
    // Everything written so far (the stream is flushed first).
    std::string contents();

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

}  // namespace mgdump::testing

#endif
