#include "host/output/text_sink.h"

#include <optional>
#include <string>

#include "host/output/byte_output.h"
#include "host/output/iso_time.h"
#include "host/output/message_dump.h"
#include "host/output/record_text.h"

namespace mgdump {

using namespace piece;

TextSink::TextSink(OutputWriter& writer, const Registry& registry, ListStyle style, bool detail, TextOptions options)
    : writer_(writer),
      registry_(registry),
      style_(style),
      detail_(detail),
      options_(options),
      time_column_(options.time.value_or(TimeFormat::relative), options.nanoseconds) {}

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
    } else
        write_frame_header(packet.frame, out);
    for (std::size_t i = 0; i < packet.count; ++i) {
        const MessageResult& message = packet.messages[i];
        if (message.tree) write_items(message.tree->first_child, out);
        if (message.malformed)
            append(out, literal("    [Malformed Packet: "), terminal_safe(message.problem), literal("]\n"));
    }
    write_message_bytes(packet, out);
    append(out, character('\n'));
    writer_.maybe_flush(out);
}

void TextSink::write_message_bytes(const PacketRecord& packet, BufferCursor& out) {
    if (!options_.message_text && options_.hex == HexDump::none) [[likely]]
        return;
    for (std::size_t i = 0; i < packet.count; ++i) {
        const MessageResult& message = packet.messages[i];
        if (!message.data || message.length <= 0) continue;
        const auto size = static_cast<std::size_t>(message.length);
        if (options_.message_text) append_message_text(out, message.data, size);
        if (options_.hex != HexDump::none)
            append_hex_dump(out, message.data, size, options_.hex == HexDump::hex_and_ascii);
        writer_.maybe_flush(out);
    }
}

void TextSink::write_frame_header(const FrameSummary& frame, BufferCursor& out) {
    append(out, literal("Frame "), decimal(frame.number), literal(": "));
    if (options_.time) {
        time_column_.write(out, frame);
        append(out, literal(", "));
    } else if (frame.time) {
        append(out, iso_time(*frame.time), literal(", "));
    }
    append(out, decimal(frame.length), literal(" bytes"));
    // The summary is the host's own text (numbers and addresses), arrows included.
    if (!frame.summary.empty()) append(out, literal(", "), text(frame.summary));
    append(out, character('\n'));
}

namespace {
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
        time_column_.write(out, frame);
        append(out, character(' '));
        append_endpoint(out, frame.src, frame.srcport);
        append(out, literal(" \xe2\x86\x92 "));
        append_endpoint(out, frame.dst, frame.dstport);
        append(out, character(' '), terminal_safe(columns.protocol), character(' '), decimal(frame.length));
    } else {
        if (!frame.file.empty()) append(out, terminal_safe(frame.file), character(' '));
        append(out, terminal_safe(columns.protocol));
    }
    if (options_.list_commands) {
        // Each message's info followed by its commands and error code.
        for (std::size_t i = 0; i < packet.count; ++i) {
            append(out, text(i ? " | " : " "), terminal_safe(packet.messages[i].columns.info));
            append_commands(out, packet.messages[i]);
        }
    } else {
        append(out, character(' '), terminal_safe(columns.info));
    }
    if (packet.malformed()) append(out, literal(" [Malformed Packet]"));
    append(out, character('\n'));
    write_message_bytes(packet, out);
    writer_.maybe_flush(out);
}

namespace {
// The first error code of a message, in the order written.
const ModelError* first_error_code(const MessageModel& model) {
    for (const ModelError& error : model.errors)
        if (error.has_code()) return &error;
    for (const ModelTransaction& transaction : model.transactions) {
        for (const ModelError& error : transaction.errors)
            if (error.has_code()) return &error;
        for (const ModelAction& action : transaction.actions) {
            for (const ModelCommand& command : action.commands)
                for (const ModelError& error : command.errors)
                    if (error.has_code()) return &error;
            for (const ModelError& error : action.errors)
                if (error.has_code()) return &error;
        }
    }
    return nullptr;
}
}  // namespace

void TextSink::append_commands(BufferCursor& out, const MessageResult& message) {
    if (!message.model) return;
    const MessageModel& model = *message.model;
    // Each command by its name, with its first termination ID as written.
    for (const ModelTransaction& transaction : model.transactions)
        for (const ModelAction& action : transaction.actions)
            for (const ModelCommand& command : action.commands) {
                const std::string_view name = command_name(command.command);
                append(out, literal("  "), terminal_safe(name.empty() ? model.text(command.name) : name));
                if (const ModelTermination* termination = command.terminations.first)
                    append(out, character('='),
                           terminal_safe(termination->text ? std::string_view(termination->text)
                                                           : model.text(termination->span)));
            }
    if (const ModelError* error = first_error_code(model)) append(out, literal("  Error="), decimal(error->code));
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
// Whether the value runs on past a line end; if so it is cut before it,
// and before the spaces that end its first line. A field's value is its
// bytes, whose line ends are CR and LF; other values are texts the
// dissector made printable, whose line ends are written \r and \n.
bool cut_to_first_line(const mg_item& item, ItemValue& value) {
    const auto* begin = value.bytes;
    const auto* end = value.bytes + value.size;
    const bool raw = item.kind == mg_item_kind::field;
    const auto line_end_at = [&](const uint8_t* at) -> std::size_t {
        if (raw) return at < end && (*at == '\n' || *at == '\r') ? 1 : 0;
        return end - at >= 2 && at[0] == '\\' && (at[1] == 'n' || at[1] == 'r') ? 2 : 0;
    };
    const auto* line_end = begin;
    while (line_end < end && !line_end_at(line_end)) ++line_end;
    const auto* next = line_end;
    while (std::size_t length = line_end_at(next)) next += length;
    if (next == end) return false;
    while (line_end > begin && line_end[-1] == ' ') --line_end;
    value.size = static_cast<std::size_t>(line_end - begin);
    return true;
}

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
        ItemValue value(*item, false);
        // A value of several lines shows its first, unless asked whole.
        const bool cut = !options_.whole_values && cut_to_first_line(*item, value);
        append_item_value<false>(out, *item, value, flush_between);
        if (cut) append(out, literal(" \xe2\x80\xa6"));
        if (item->kind == mg_item_kind::generated) {
            // A number of the host's own fields says what it counts: "0.568827 seconds".
            if (const std::string& unit = registry_.entry(item->field).unit; !unit.empty())
                append(out, character(' '), text(unit));
            append(out, literal("]\n"));
        } else
            append(out, character('\n'));
        // A message of any size goes out as it is written, not held whole.
        writer_.maybe_flush(out);
    }
}

}  // namespace mgdump
