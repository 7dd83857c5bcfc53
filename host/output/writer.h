// One buffered writer for everything a sink prints: large writes, no flush
// per line.
#ifndef MGDUMP_HOST_OUTPUT_WRITER_H
#define MGDUMP_HOST_OUTPUT_WRITER_H

#include <cstddef>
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
    // Once a write fails, nothing more is written: the caller stops.
    void flush();
    bool failed() const { return failed_; }
    // The errno of the failed write.
    int error() const { return error_; }

private:
    void fail();

    // Large enough that a JSON run makes few system calls, small enough to
    // stay in the cache between flushes.
    static constexpr std::size_t flush_threshold = 256 * 1024;
    std::FILE* file_;
    fmt::memory_buffer buffer_;
    bool failed_ = false;
    int error_ = 0;
};

// Room in a buffer handed out by pointer: a piece whose longest form is
// known asks for that much room once and is then written without a size
// check per byte; the buffer's size is set when the cursor goes. Nothing
// else may append to the buffer while a cursor is on it.
class BufferCursor {
public:
    explicit BufferCursor(fmt::memory_buffer& out)
        : out_(out), at_(out.data() + out.size()), end_(out.data() + out.capacity()) {}
    ~BufferCursor() { out_.resize(static_cast<std::size_t>(at_ - out_.data())); }
    BufferCursor(const BufferCursor&) = delete;
    BufferCursor& operator=(const BufferCursor&) = delete;

    // Where the next piece goes, with at least size bytes of room.
    char* room(std::size_t size) {
        if (size > static_cast<std::size_t>(end_ - at_)) [[unlikely]]
            grow(size);
        return at_;
    }
    // The piece written by room()'s pointer ends at `end`.
    void advance_to(char* end) { at_ = end; }

private:
    void grow(std::size_t size) {
        // The buffer copies only its size when it grows, so the size is set first.
        const auto used = static_cast<std::size_t>(at_ - out_.data());
        out_.resize(used);
        out_.reserve(used + size);
        at_ = out_.data() + used;
        end_ = out_.data() + out_.capacity();
    }

    fmt::memory_buffer& out_;
    char* at_;
    char* end_;
};

}  // namespace mgdump

#endif
