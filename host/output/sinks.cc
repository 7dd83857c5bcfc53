#include "host/output/sinks.h"

#include "host/core/printable.h"

namespace mgdump {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence at text[i], or 0 when there is none.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    std::size_t length;
    uint32_t minimum;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, minimum = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, minimum = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    uint32_t code = lead & (0x7f >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3f);
    }
    if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    return length;
}

void append_unicode_escape(fmt::memory_buffer& out, uint8_t byte) {
    const char escape[6] = {'\\', 'u', '0', '0', hex_digits[byte >> 4], hex_digits[byte & 0xf]};
    out.append(escape, escape + 6);
}

const char* kind_name(mg_item_kind kind) {
    switch (kind) {
        case mg_item_kind::protocol: return "protocol";
        case mg_item_kind::field: return "field";
        case mg_item_kind::string: return "string";
        case mg_item_kind::text: return "text";
        case mg_item_kind::root: break;
    }
    return "root";
}

void append_optional_port(fmt::memory_buffer& out, const std::optional<uint16_t>& port) {
    if (port)
        fmt::format_to(std::back_inserter(out), "{}", *port);
    else
        out.append(std::string_view("null"));
}

void append_optional_text(fmt::memory_buffer& out, const std::string& text) {
    if (text.empty()) {
        out.append(std::string_view("null"));
        return;
    }
    out.push_back('"');
    append_json_string(out, text);
    out.push_back('"');
}

// address:port, with an IPv6 address in brackets so the port stands apart.
void append_endpoint(fmt::memory_buffer& out, const std::string& address, const std::optional<uint16_t>& port) {
    const bool bracket = port && address.find(':') != std::string::npos;
    if (bracket) out.push_back('[');
    append_terminal_safe(out, address);
    if (bracket) out.push_back(']');
    if (port) fmt::format_to(std::back_inserter(out), ":{}", *port);
}

}  // namespace

void append_iso_time(fmt::memory_buffer& out, const FrameTime& time) {
    // Floor division that cannot overflow, whatever a capture file claims.
    int64_t days_since_epoch = time.seconds / 86400;
    int64_t second_of_day = time.seconds % 86400;
    if (second_of_day < 0) {
        second_of_day += 86400;
        --days_since_epoch;
    }
    // Civil date from days (Howard Hinnant's algorithm): no time zone, no locale.
    int64_t z = days_since_epoch + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t year = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    if (month <= 2) ++year;
    fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", year, month, day,
                   second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60, time.microseconds);
}

namespace {
// |value|, defined for the most negative value too.
uint64_t magnitude(int64_t value) {
    return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}
}  // namespace

void append_item_value(std::string& out, const mg_item& item) {
    switch (item.kind) {
        case mg_item_kind::field:
            append_printable(out, item.bytes, static_cast<std::size_t>(item.length));
            break;
        case mg_item_kind::string:
        case mg_item_kind::text:
            out.append(item.text ? item.text : "");
            break;
        case mg_item_kind::protocol:
        case mg_item_kind::root:
            break;
    }
}

void append_json_string(fmt::memory_buffer& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (byte == '"' || byte == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(byte));
            ++i;
        } else if (byte < 0x20 || byte == 0x7f) {
            append_unicode_escape(out, byte);
            ++i;
        } else if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
            ++i;
        } else if (std::size_t length = utf8_sequence_length(text, i)) {
            out.append(text.data() + i, text.data() + i + length);
            i += length;
        } else {
            append_unicode_escape(out, byte);
            ++i;
        }
    }
}

void append_terminal_safe(fmt::memory_buffer& out, std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte >= 0x20 && byte <= 0x7e) {
            out.push_back(c);
        } else {
            const char escape[4] = {'\\', 'x', hex_digits[byte >> 4], hex_digits[byte & 0xf]};
            out.append(escape, escape + 4);
        }
    }
}

std::string packet_protocol_column(const PacketRecord& packet) {
    return packet.count ? packet.messages[0].columns.protocol : std::string();
}

std::string packet_info_column(const PacketRecord& packet) {
    std::string info;
    for (std::size_t i = 0; i < packet.count; ++i) {
        if (i) info += " | ";
        info += packet.messages[i].columns.info;
    }
    return info;
}

void TextSink::write(const PacketRecord& packet) {
    if (!detail_) {
        write_list_line(packet);
    } else {
        auto& out = writer_.buffer();
        if (style_ == ListStyle::message)
            fmt::format_to(std::back_inserter(out), "Message {}: {} bytes\n", packet.frame.number, packet.frame.length);
        else
            write_frame_header(packet.frame);
        for (std::size_t i = 0; i < packet.count; ++i) {
            const MessageResult& message = packet.messages[i];
            if (message.tree) write_items(message.tree->first_child, 1);
            if (message.malformed) {
                out.append(std::string_view("    [Malformed Packet: "));
                append_terminal_safe(out, message.problem);
                out.append(std::string_view("]\n"));
            }
        }
        out.push_back('\n');
    }
    writer_.maybe_flush();
}

void TextSink::write_frame_header(const FrameSummary& frame) {
    auto& out = writer_.buffer();
    fmt::format_to(std::back_inserter(out), "Frame {}: ", frame.number);
    if (frame.time) {
        append_iso_time(out, *frame.time);
        out.append(std::string_view(", "));
    }
    fmt::format_to(std::back_inserter(out), "{} bytes", frame.length);
    // The summary is the host's own text (numbers and addresses), arrows included.
    if (!frame.summary.empty()) {
        out.append(std::string_view(", "));
        out.append(frame.summary);
    }
    out.push_back('\n');
}

void TextSink::write_list_line(const PacketRecord& packet) {
    auto& out = writer_.buffer();
    const std::string protocol = packet_protocol_column(packet);
    const std::string info = packet_info_column(packet);
    if (style_ == ListStyle::message) {
        fmt::format_to(std::back_inserter(out), "{:>5} ", packet.frame.number);
    } else {
        // Seconds and microseconds of a time before the first frame are both negative.
        const FrameTime relative = packet.frame.relative_time.value_or(FrameTime{0, 0});
        const bool negative = relative.seconds < 0 || relative.microseconds < 0;
        const std::string seconds = fmt::format("{}{}", negative ? "-" : "", magnitude(relative.seconds));
        fmt::format_to(std::back_inserter(out), "{:>5} {:>4}.{:06} ", packet.frame.number, seconds,
                       magnitude(relative.microseconds));
        append_endpoint(out, packet.frame.src, packet.frame.srcport);
        out.append(std::string_view(" \xe2\x86\x92 "));
        append_endpoint(out, packet.frame.dst, packet.frame.dstport);
        out.push_back(' ');
    }
    append_terminal_safe(out, protocol);
    if (style_ == ListStyle::capture) fmt::format_to(std::back_inserter(out), " {}", packet.frame.length);
    out.push_back(' ');
    append_terminal_safe(out, info);
    if (packet.malformed()) out.append(std::string_view(" [Malformed Packet]"));
    out.push_back('\n');
}

void TextSink::write_items(const mg_item* item, int depth) {
    auto& out = writer_.buffer();
    for (; item; item = item->next) {
        if (item->hidden) continue;
        for (int i = 0; i < depth - 1; ++i) out.append(std::string_view("    "));
        scratch_.clear();
        if (item->kind == mg_item_kind::protocol) {
            append_terminal_safe(out, registry_.entry(item->field).name);
        } else if (item->kind == mg_item_kind::text) {
            append_item_value(scratch_, *item);
            append_terminal_safe(out, scratch_);
        } else {
            append_terminal_safe(out, registry_.entry(item->field).name);
            out.append(std::string_view(": "));
            append_item_value(scratch_, *item);
            append_terminal_safe(out, scratch_);
        }
        out.push_back('\n');
        write_items(item->first_child, depth + 1);
    }
}

void JsonSink::write(const PacketRecord& packet) {
    auto& out = writer_.buffer();
    out.append(std::string_view(opened_ ? ",\n" : "[\n"));
    opened_ = true;
    const FrameSummary& frame = packet.frame;
    fmt::format_to(std::back_inserter(out), "{{\"frame\": {{\"number\": {}, \"length\": {}, \"transport\": ",
                   frame.number, frame.length);
    append_optional_text(out, frame.transport);
    out.append(std::string_view(", \"time\": "));
    if (frame.time) {
        out.push_back('"');
        append_iso_time(out, *frame.time);
        out.push_back('"');
    } else {
        out.append(std::string_view("null"));
    }
    out.append(std::string_view(", \"src\": "));
    append_optional_text(out, frame.src);
    out.append(std::string_view(", \"dst\": "));
    append_optional_text(out, frame.dst);
    out.append(std::string_view(", \"srcport\": "));
    append_optional_port(out, frame.srcport);
    out.append(std::string_view(", \"dstport\": "));
    append_optional_port(out, frame.dstport);
    out.append(std::string_view("}, \"columns\": {\"protocol\": \""));
    append_json_string(out, packet_protocol_column(packet));
    out.append(std::string_view("\", \"info\": \""));
    append_json_string(out, packet_info_column(packet));
    out.append(std::string_view("\"}, \"malformed\": "));
    out.append(std::string_view(packet.malformed() ? "true" : "false"));
    out.append(std::string_view(", \"tree\": ["));
    bool first = true;
    for (std::size_t i = 0; i < packet.count; ++i) {
        const MessageResult& message = packet.messages[i];
        if (!message.tree) continue;
        for (const mg_item* item = message.tree->first_child; item; item = item->next) {
            if (!first) out.append(std::string_view(", "));
            first = false;
            write_item(*item);
        }
    }
    out.append(std::string_view("]}"));
    writer_.maybe_flush();
}

void JsonSink::write_item(const mg_item& item) {
    auto& out = writer_.buffer();
    out.append(std::string_view("{\"kind\": \""));
    out.append(std::string_view(kind_name(item.kind)));
    out.append(std::string_view("\", \"field\": "));
    if (item.kind == mg_item_kind::text) {
        out.append(std::string_view("null, \"name\": null"));
    } else {
        const FieldInfo& field = registry_.entry(item.field);
        out.push_back('"');
        append_json_string(out, field.filter);
        out.append(std::string_view("\", \"name\": \""));
        append_json_string(out, field.name);
        out.push_back('"');
    }
    fmt::format_to(std::back_inserter(out), ", \"start\": {}, \"length\": {}, \"value\": ", item.start, item.length);
    if (item.kind == mg_item_kind::protocol) {
        out.append(std::string_view("null"));
    } else {
        scratch_.clear();
        append_item_value(scratch_, item);
        out.push_back('"');
        append_json_string(out, scratch_);
        out.push_back('"');
    }
    out.append(std::string_view(item.hidden ? ", \"hidden\": true" : ", \"hidden\": false"));
    out.append(std::string_view(", \"children\": ["));
    for (const mg_item* child = item.first_child; child; child = child->next) {
        if (child != item.first_child) out.append(std::string_view(", "));
        write_item(*child);
    }
    out.append(std::string_view("]}"));
}

void JsonSink::finish() {
    if (finished_) return;
    finished_ = true;
    writer_.write(opened_ ? "\n]\n" : "[]\n");
    writer_.flush();
}

}  // namespace mgdump
