// One buffered writer for everything a sink prints: large writes, no flush
// per line.
#ifndef MGDUMP_HOST_OUTPUT_WRITER_H
#define MGDUMP_HOST_OUTPUT_WRITER_H

#include <cstddef>
#include <cstdio>
#include <string_view>

#include <fmt/format.h>

namespace mgdump {

class BufferCursor;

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
    // The same between the pieces of one record, so that a record of any
    // size is written out as it is made, not held whole.
    inline void maybe_flush(BufferCursor& cursor);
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

// Room in a buffer handed out by pointer: each piece asks for the most it
// can take, is written without a size check per byte, and the cursor moves
// to its end; the buffer's size is set when the cursor goes (or at sync()).
// The pointers stay in registers across a record's pieces, where the
// buffer's own size would be reloaded after every byte stored. Nothing else
// may append to the buffer while a cursor is on it.
class BufferCursor {
public:
    explicit BufferCursor(fmt::memory_buffer& out) : out_(out) { reseat(); }
    ~BufferCursor() { sync(); }
    BufferCursor(const BufferCursor&) = delete;
    BufferCursor& operator=(const BufferCursor&) = delete;

    // Where the next piece goes, with at least size bytes of room.
    [[gnu::always_inline]] char* room(std::size_t size) {
        if (size > static_cast<std::size_t>(end_ - at_)) [[unlikely]]
            grow(size);
        return at_;
    }
    // The piece written by room()'s pointer ends at `end`.
    void advance_to(char* end) { at_ = end; }
    // What the buffer holds, the cursor's pieces included.
    std::size_t size() const { return static_cast<std::size_t>(at_ - begin_); }

    // Sets the buffer's size to what was written, so it may be written out;
    // reseat() takes the buffer up again after that.
    void sync() { out_.resize(size()); }
    void reseat() {
        begin_ = out_.data();
        at_ = begin_ + out_.size();
        end_ = begin_ + out_.capacity();
    }

private:
    void grow(std::size_t size) {
        // The buffer copies only its size when it grows, so the size is set first.
        sync();
        out_.reserve(out_.size() + size);
        reseat();
    }

    fmt::memory_buffer& out_;
    char* begin_;
    char* at_;
    char* end_;
};

inline void OutputWriter::maybe_flush(BufferCursor& cursor) {
    if (cursor.size() < flush_threshold) [[likely]]
        return;
    cursor.sync();
    flush();
    cursor.reseat();
}

}  // namespace mgdump

#endif
