#include "host/output/text_sink.h"

#include <optional>
#include <string>

#include "host/output/byte_output.h"
#include "host/output/iso_time.h"
#include "host/output/record_text.h"

namespace mgdump {

using namespace piece;

void TextSink::write(const PacketRecord& packet) {
    if (!detail_) {
        write_list_line(packet);
        return;
    }
    BufferCursor out(writer_.buffer());
    if (style_ == ListStyle::message) {
        append(out, literal("Message "), decimal(packet.frame.number), literal(": "));
        if (!packet.frame.file.empty()) append(out, terminal_safe(packet.frame.file), literal(", "));
        append(out, decimal(packet.frame.length), literal(" bytes\n"));
    }
    else
        write_frame_header(packet.frame, out);
    for (std::size_t i = 0; i < packet.count; ++i) {
        const MessageResult& message = packet.messages[i];
        if (message.tree) write_items(message.tree->first_child, out);
        if (message.malformed)
            append(out, literal("    [Malformed Packet: "), terminal_safe(message.problem), literal("]\n"));
    }
    append(out, character('\n'));
    writer_.maybe_flush(out);
}

void TextSink::write_frame_header(const FrameSummary& frame, BufferCursor& out) {
    append(out, literal("Frame "), decimal(frame.number), literal(": "));
    if (frame.time) append(out, iso_time(*frame.time), literal(", "));
    append(out, decimal(frame.length), literal(" bytes"));
    // The summary is the host's own text (numbers and addresses), arrows included.
    if (!frame.summary.empty()) append(out, literal(", "), text(frame.summary));
    append(out, character('\n'));
}

namespace {
// A number right-aligned in `width` columns (at most eight), with a minus
// sign when negative.
struct PaddedDecimal {
    uint64_t magnitude;
    bool negative;
    std::size_t width;
    static constexpr std::size_t room() { return 8 + 1 + decimal_room; }
    char* write(char* at) const {
        char digits[decimal_room];
        const auto length = static_cast<std::size_t>(write_decimal(digits, magnitude) - digits);
        for (std::size_t i = length + (negative ? 1 : 0); i < width; ++i) *at++ = ' ';
        if (negative) *at++ = '-';
        std::memcpy(at, digits, length);
        return at + length;
    }
};

struct SixDigits {
    uint32_t value;  // 0..999999
    static constexpr std::size_t room() { return 6; }
    char* write(char* at) const { return write_six_digits(at, value); }
};

// address:port, an IPv6 address in brackets so the port stands apart.
void append_endpoint(BufferCursor& out, const std::string& address, const std::optional<uint16_t>& port) {
    const bool bracket = port && address.find(':') != std::string::npos;
    if (bracket)
        append(out, character('['), terminal_safe(address), character(']'));
    else
        append(out, terminal_safe(address));
    if (port) append(out, character(':'), decimal(*port));
}
}  // namespace

void TextSink::write_list_line(const PacketRecord& packet) {
    const PacketColumns columns(packet);
    const FrameSummary& frame = packet.frame;
    BufferCursor out(writer_.buffer());
    append(out, PaddedDecimal{frame.number, false, 5}, character(' '));
    if (style_ == ListStyle::capture) {
        // Seconds and microseconds of a time before the first frame are both negative.
        const FrameTime relative = frame.relative_time.value_or(FrameTime{0, 0});
        const bool negative = relative.seconds < 0 || relative.microseconds < 0;
        append(out, PaddedDecimal{magnitude(relative.seconds), negative, 4}, character('.'));
        const uint64_t microseconds = magnitude(relative.microseconds);
        if (microseconds > 999999)
            append(out, decimal(microseconds), character(' '));
        else
            append(out, SixDigits{static_cast<uint32_t>(microseconds)}, character(' '));
        append_endpoint(out, frame.src, frame.srcport);
        append(out, literal(" \xe2\x86\x92 "));
        append_endpoint(out, frame.dst, frame.dstport);
        append(out, character(' '), terminal_safe(columns.protocol), character(' '), decimal(frame.length));
    } else {
        if (!frame.file.empty()) append(out, terminal_safe(frame.file), character(' '));
        append(out, terminal_safe(columns.protocol));
    }
    append(out, character(' '), terminal_safe(columns.info));
    if (packet.malformed()) append(out, literal(" [Malformed Packet]"));
    append(out, character('\n'));
    writer_.maybe_flush(out);
}

[[gnu::always_inline]] inline std::string_view TextSink::label(const mg_item& item) {
    // "name: " for a field, the name alone for a protocol, nothing for a text
    // line, "[name: " for a generated item: the same for every item of the
    // field, so made terminal-safe once.
    const std::size_t shape = item.kind == mg_item_kind::protocol    ? 0
                              : item.kind == mg_item_kind::text      ? 1
                              : item.kind == mg_item_kind::generated ? 3
                                                                     : 2;
    const std::size_t key = static_cast<std::size_t>(item.field + 1) * 4 + shape;
    return labels_.get(key, [&](fmt::memory_buffer& out) {
        if (shape == 1) return;
        if (shape == 3) append(out, character('['));
        append(out, terminal_safe(registry_.entry(item.field).name));
        if (shape >= 2) append(out, literal(": "));
    });
}

namespace {
// Spaces, sixteen a move: the label after them covers what goes past.
struct Indent {
    std::size_t width;
    std::size_t room() const { return width + 16; }
    char* write(char* at) const {
        for (std::size_t i = 0; i < width; i += 16) std::memcpy(at + i, "                ", 16);
        return at + width;
    }
};
}  // namespace

void TextSink::write_items(const mg_item* item, BufferCursor& out) {
    const auto flush_between = [&] { writer_.maybe_flush(out); };
    parents_.clear();
    for (; item; item = next_in_walk(item, !item->hidden, parents_, [] {})) {
        // A hidden item's children are hidden with it.
        if (item->hidden) continue;
        append(out, Indent{parents_.size() * 4}, labels_.piece(label(*item)));
        append_item_value<false>(out, *item, ItemValue(*item, false), flush_between);
        if (item->kind == mg_item_kind::generated)
            append(out, literal("]\n"));
        else
            append(out, character('\n'));
        // A message of any size goes out as it is written, not held whole.
        writer_.maybe_flush(out);
    }
}

}  // namespace mgdump
