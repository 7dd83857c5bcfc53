// Sinks: they read packet records and print them; they never call back into
// dissection.
#ifndef MGDUMP_HOST_OUTPUT_SINKS_H
#define MGDUMP_HOST_OUTPUT_SINKS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/packet.h"
#include "host/core/registry.h"
#include "host/output/writer.h"

namespace mgdump {

// The value an item shows: a field item's span as printable text, a string
// item's text, a text line's text; nothing for protocol items.
void append_item_value(std::string& out, const mg_item& item);

// Escapes for JSON: quotes, backslashes, every control byte and every byte
// that is not part of valid UTF-8 (as \u00NN), so the output always parses.
void append_json_string(fmt::memory_buffer& out, std::string_view text);

// Bytes no terminal should be handed raw are written as \xNN.
void append_terminal_safe(fmt::memory_buffer& out, std::string_view text);

// ISO 8601 in UTC with microseconds: 2012-10-25T15:23:01.123456Z.
void append_iso_time(fmt::memory_buffer& out, const FrameTime& time);

// The protocol and info columns of a packet: the first message's protocol,
// every message's info joined with " | ".
std::string packet_protocol_column(const PacketRecord& packet);
std::string packet_info_column(const PacketRecord& packet);

// Texts made once per key (a field and what its items show of it) and
// kept side by side in one block. Every text can be read as a whole block
// of BlockSize bytes from its start, whatever its length, so those no
// longer are copied by a few fixed moves.
template <std::size_t BlockSize>
class FragmentCache {
public:
    static constexpr std::size_t block_size = BlockSize;

    // The text for key; make(fmt::memory_buffer&) writes it the first time.
    template <typename Make>
    [[gnu::always_inline]] std::string_view get(std::size_t key, Make&& make) {
        if (key < spans_.size() && spans_[key].length_after_made != 0) [[likely]]
            return std::string_view(storage_.data() + spans_[key].offset, spans_[key].length_after_made - 1);
        return add(key, make);
    }

private:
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

enum class ListStyle { message, capture };

class TextSink {
public:
    TextSink(OutputWriter& writer, const Registry& registry, ListStyle style, bool detail)
        : writer_(writer), registry_(registry), style_(style), detail_(detail) {}
    void write(const PacketRecord& packet);

private:
    void write_list_line(const PacketRecord& packet);
    // -V in capture style: number, time, length and the link/IP/transport summary.
    void write_frame_header(const FrameSummary& frame, BufferCursor& cursor);
    // Every line of the tree from first and its siblings down.
    void write_items(const mg_item* first, BufferCursor& cursor);
    // What goes before an item's value: its field's name, terminal-safe.
    std::string_view label(const mg_item& item);

    OutputWriter& writer_;
    const Registry& registry_;
    ListStyle style_;
    bool detail_;
    // Detail labels ("name: ") are short.
    FragmentCache<48> labels_;
    std::vector<const mg_item*> parents_;
};

class JsonSink {
public:
    JsonSink(OutputWriter& writer, const Registry& registry) : writer_(writer), registry_(registry) {}
    ~JsonSink() { finish(); }
    void write(const PacketRecord& packet);
    // Closes the array; safe to call more than once. An empty run prints [].
    void finish();

private:
    // The objects of first, its siblings and their children; first: no ", "
    // before the first of them.
    void write_items(const mg_item* item, bool first, BufferCursor& cursor);
    // The item's object up to its start offset.
    std::string_view item_head(const mg_item& item);

    OutputWriter& writer_;
    const Registry& registry_;
    bool opened_ = false;
    bool finished_ = false;
    // JSON heads run to a hundred bytes and more.
    FragmentCache<128> heads_;
    std::vector<const mg_item*> parents_;
};

}  // namespace mgdump

#endif
