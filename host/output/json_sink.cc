#include "host/output/json_sink.h"

#include <optional>
#include <string>

#include "host/output/byte_output.h"
#include "host/output/iso_time.h"
#include "host/output/record_text.h"

namespace mgdump {

using namespace piece;

namespace {
// A port, or null.
struct OptionalPort {
    const std::optional<uint16_t>& port;
    static constexpr std::size_t room() { return decimal_room; }
    char* write(char* at) const { return port ? write_decimal(at, uint64_t{*port}) : Literal<5>{"null"}.write(at); }
};

// A text as a JSON string, or null when it is empty.
struct OptionalText {
    const std::string& text;
    std::size_t room() const { return 2 + json_string_room(text.size()); }
    char* write(char* at) const {
        if (text.empty()) return Literal<5>{"null"}.write(at);
        *at++ = '"';
        at = write_json_string(at, bytes_of(text), text.size());
        *at++ = '"';
        return at;
    }
};

// The frame's time as a JSON string, or null.
struct OptionalTime {
    const std::optional<FrameTime>& time;
    static constexpr std::size_t room() { return 2 + iso_time_room; }
    char* write(char* at) const {
        if (!time) return Literal<5>{"null"}.write(at);
        *at++ = '"';
        at = write_iso_time(at, *time);
        *at++ = '"';
        return at;
    }
};

std::string_view kind_name(mg_item_kind kind) {
    using namespace std::string_view_literals;
    switch (kind) {
        case mg_item_kind::protocol: return "protocol"sv;
        case mg_item_kind::field: return "field"sv;
        case mg_item_kind::string: return "string"sv;
        case mg_item_kind::text: return "text"sv;
        case mg_item_kind::generated: return "generated"sv;
        case mg_item_kind::root: break;
    }
    return "root"sv;
}
}  // namespace

void JsonSink::write(const PacketRecord& packet) {
    const PacketColumns columns(packet);
    const FrameSummary& frame = packet.frame;
    BufferCursor out(writer_.buffer());
    // An array's objects each start a line after the comma or bracket before
    // them; lines end with their object instead.
    if (layout_ == JsonLayout::array) append(out, character(opened_ ? ',' : '['), character('\n'));
    append(out, literal("{\"frame\": {\"number\": "), decimal(frame.number));
    if (!frame.file.empty()) append(out, literal(", \"file\": \""), json_string(frame.file), character('"'));
    append(out, literal(", \"length\": "), decimal(frame.length), literal(", \"transport\": "),
           OptionalText{frame.transport}, literal(", \"time\": "), OptionalTime{frame.time}, literal(", \"src\": "),
           OptionalText{frame.src}, literal(", \"dst\": "), OptionalText{frame.dst}, literal(", \"srcport\": "),
           OptionalPort{frame.srcport}, literal(", \"dstport\": "), OptionalPort{frame.dstport},
           literal("}, \"columns\": {\"protocol\": \""), json_string(columns.protocol), literal("\", \"info\": \""),
           json_string(columns.info));
    opened_ = true;
    if (packet.malformed())
        append(out, literal("\"}, \"malformed\": true, \"tree\": ["));
    else
        append(out, literal("\"}, \"malformed\": false, \"tree\": ["));
    bool first = true;
    for (std::size_t i = 0; i < packet.count; ++i) {
        const MessageResult& message = packet.messages[i];
        if (!message.tree || !message.tree->first_child) continue;
        write_items(message.tree->first_child, first, out);
        first = false;
    }
    if (layout_ == JsonLayout::array)
        append(out, literal("]}"));
    else
        append(out, literal("]}\n"));
    writer_.maybe_flush(out);
}

[[gnu::always_inline]] inline std::string_view JsonSink::item_head(const mg_item& item) {
    // {"kind": ..., "field": ..., "name": ..., "start": : the same for every
    // item of a field and kind, so made and escaped once. Text lines name
    // no field, whatever their field id.
    constexpr std::size_t kinds = 6;
    const std::size_t key = static_cast<std::size_t>(item.field + 1) * kinds + static_cast<std::size_t>(item.kind);
    return heads_.get(key, [&](fmt::memory_buffer& out) {
        if (item.kind == mg_item_kind::text) {
            append(out, literal("{\"kind\": \"text\", \"field\": null, \"name\": null, \"start\": "));
            return;
        }
        const FieldInfo& info = registry_.entry(item.field);
        append(out, literal("{\"kind\": \""), text(kind_name(item.kind)), literal("\", \"field\": \""),
               json_string(info.filter), literal("\", \"name\": \""), json_string(info.name),
               literal("\", \"start\": "));
    });
}

void JsonSink::write_items(const mg_item* item, bool first, BufferCursor& out) {
    const auto flush_between = [&] { writer_.maybe_flush(out); };
    // The objects of items with children stay open while the walk is below them.
    parents_.clear();
    const auto close_object = [&out] { append(out, literal("]}")); };
    for (; item; item = next_in_walk(item, true, parents_, close_object)) {
        if (!first) append(out, literal(", "));
        const auto head = heads_.piece(item_head(*item));
        if (item->kind == mg_item_kind::protocol) {
            append(out, head, signed_decimal(item->start), literal(", \"length\": "), signed_decimal(item->length),
                   literal(", \"value\": null"));
        } else {
            append(out, head, signed_decimal(item->start), literal(", \"length\": "), signed_decimal(item->length),
                   literal(", \"value\": \""));
            append_item_value<true>(out, *item, ItemValue(*item, true), flush_between);
            append(out, character('"'));
        }
        if (item->first_child)
            item->hidden ? append(out, literal(", \"hidden\": true, \"children\": ["))
                         : append(out, literal(", \"hidden\": false, \"children\": ["));
        else
            item->hidden ? append(out, literal(", \"hidden\": true, \"children\": []}"))
                         : append(out, literal(", \"hidden\": false, \"children\": []}"));
        // The next item is the first of its siblings only when it is a first child.
        first = item->first_child != nullptr;
        // A message of any size goes out as it is written, not held whole.
        writer_.maybe_flush(out);
    }
}

void JsonSink::finish() {
    if (finished_) return;
    finished_ = true;
    if (layout_ == JsonLayout::array) writer_.write(opened_ ? "\n]\n" : "[]\n");
    writer_.flush();
}

}  // namespace mgdump
