// One buffered writer for everything a sink prints: large writes, no flush
// per line.
#ifndef MGDUMP_HOST_OUTPUT_WRITER_H
#define MGDUMP_HOST_OUTPUT_WRITER_H

#include <cstdio>
#include <string_view>

#include <fmt/format.h>

namespace mgdump {

class OutputWriter {
public:
    explicit OutputWriter(std::FILE* file) : file_(file) {}
    ~OutputWriter() { flush(); }
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

    fmt::memory_buffer& buffer() { return buffer_; }
    void write(std::string_view text) { buffer_.append(text.data(), text.data() + text.size()); }
    void put(char c) { buffer_.push_back(c); }
    // Called between records; writes out once enough has gathered.
    void maybe_flush() {
        if (buffer_.size() >= flush_threshold) flush();
    }
    void flush();
    bool failed() const { return failed_; }

private:
    static constexpr std::size_t flush_threshold = 64 * 1024;
    std::FILE* file_;
    fmt::memory_buffer buffer_;
    bool failed_ = false;
};

}  // namespace mgdump

#endif
