// The text a sink writes before every item of one field (a detail label,
// a JSON object's head), made once per field and item shape and then copied.
#ifndef MGDUMP_HOST_OUTPUT_FIELD_TEXT_CACHE_H
#define MGDUMP_HOST_OUTPUT_FIELD_TEXT_CACHE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "host/output/byte_output.h"

namespace mgdump {

// The texts are kept side by side in one block of storage, each followed by
// at least BlockSize bytes, so a text no longer than BlockSize is copied out
// as one fixed-size block whatever its length.
template <std::size_t BlockSize>
class FieldTextCache {
public:
    static constexpr std::size_t block_size = BlockSize;

    // The text for key; make(fmt::memory_buffer&) writes it the first time.
    template <typename Make>
    [[gnu::always_inline]] std::string_view get(std::size_t key, Make&& make) {
        if (key < spans_.size() && spans_[key].length_after_made != 0) [[likely]]
            return std::string_view(storage_.data() + spans_[key].offset, spans_[key].length_after_made - 1);
        return add(key, make);
    }

    // A text get() returned, as a piece to append.
    struct Piece {
        std::string_view text;
        std::size_t room() const { return text.size() > BlockSize ? text.size() : BlockSize; }
        char* write(char* at) const {
            if (text.size() > BlockSize) [[unlikely]] {
                std::memcpy(at, text.data(), text.size());
                return at + text.size();
            }
            // Fixed-size copies the compiler makes moves, whatever of the block is text.
            for (std::size_t offset = 0; offset < BlockSize; offset += 16)
                std::memcpy(at + offset, text.data() + offset, 16);
            return at + text.size();
        }
    };
    static Piece piece(std::string_view text) { return {text}; }

private:
    static_assert(BlockSize % 16 == 0, "copied sixteen bytes a move");

    struct Span {
        uint32_t offset = 0;
        uint32_t length_after_made = 0;  // the length plus one once made; 0 before
    };

    template <typename Make>
    [[gnu::noinline]] std::string_view add(std::size_t key, Make& make) {
        fmt::memory_buffer text;
        make(text);
        if (key >= spans_.size()) spans_.resize(key + 1);
        // The padding after the last text moves behind the new one.
        if (!storage_.empty()) storage_.resize(storage_.size() - block_size);
        spans_[key] = Span{static_cast<uint32_t>(storage_.size()), static_cast<uint32_t>(text.size() + 1)};
        storage_.append(text.data(), text.size());
        storage_.append(block_size, ' ');
        return std::string_view(storage_.data() + spans_[key].offset, text.size());
    }

    std::vector<Span> spans_;
    std::string storage_;
};

}  // namespace mgdump

#endif
