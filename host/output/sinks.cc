#include "host/output/sinks.h"

#include <cstring>

#include "host/core/printable.h"

namespace mgdump {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// Appends without the buffer's general append loop: one size check and a
// copy, which for literals the compiler makes a few moves.
[[gnu::always_inline]] inline void put(fmt::memory_buffer& out, const char* data, std::size_t size) {
    const std::size_t at = out.size();
    if (at + size > out.capacity()) [[unlikely]]
        out.reserve(at + size);
    out.resize(at + size);
    std::memcpy(out.data() + at, data, size);
}
[[gnu::always_inline]] inline void put(fmt::memory_buffer& out, std::string_view text) {
    put(out, text.data(), text.size());
}
template <std::size_t N>
[[gnu::always_inline]] inline void put(fmt::memory_buffer& out, const char (&text)[N]) {
    put(out, text, N - 1);
}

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

std::string_view kind_name(mg_item_kind kind) {
    using namespace std::string_view_literals;
    switch (kind) {
        case mg_item_kind::protocol: return "protocol"sv;
        case mg_item_kind::field: return "field"sv;
        case mg_item_kind::string: return "string"sv;
        case mg_item_kind::text: return "text"sv;
        case mg_item_kind::root: break;
    }
    return "root"sv;
}

void append_decimal(fmt::memory_buffer& out, uint64_t value) {
    const fmt::format_int digits(value);
    put(out, digits.data(), digits.size());
}

// value in exactly six digits, as "{:06}" would for 0..999999.
void append_six_digits(fmt::memory_buffer& out, uint64_t value) {
    if (value > 999999) return append_decimal(out, value);
    char digits[6];
    for (int i = 5; i >= 0; --i, value /= 10) digits[i] = static_cast<char>('0' + value % 10);
    put(out, digits, 6);
}

void append_optional_port(fmt::memory_buffer& out, const std::optional<uint16_t>& port) {
    if (port)
        append_decimal(out, uint64_t{*port});
    else
        put(out, "null");
}

void append_optional_text(fmt::memory_buffer& out, const std::string& text) {
    if (text.empty()) {
        put(out, "null");
        return;
    }
    out.push_back('"');
    append_json_string(out, text);
    out.push_back('"');
}

}  // namespace

namespace {
// The date and time of one second, "YYYY-MM-DDTHH:MM:SS".
void append_iso_second(fmt::memory_buffer& out, int64_t seconds) {
    // Floor division that cannot overflow, whatever a capture file claims.
    int64_t days_since_epoch = seconds / 86400;
    int64_t second_of_day = seconds % 86400;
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
    fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", year, month, day,
                   second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60);
}
}  // namespace

void append_iso_time(fmt::memory_buffer& out, const FrameTime& time) {
    // Frames come many to a second: the date and time are worked out once a
    // second, only the microseconds every time.
    thread_local int64_t cached_second = 0;
    thread_local fmt::memory_buffer cached;
    if (cached.size() == 0 || cached_second != time.seconds) {
        cached.clear();
        append_iso_second(cached, time.seconds);
        cached_second = time.seconds;
    }
    put(out, cached.data(), cached.size());
    out.push_back('.');
    if (time.microseconds >= 0 && time.microseconds <= 999999)
        append_six_digits(out, static_cast<uint64_t>(time.microseconds));
    else
        fmt::format_to(std::back_inserter(out), "{:06}", time.microseconds);
    out.push_back('Z');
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

namespace {
// Writers into room reserved beforehand: no size check per piece.
char* write_raw(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

char* write_unicode_escape(char* at, uint8_t byte) {
    const char escape[6] = {'\\', 'u', '0', '0', hex_digits[byte >> 4], hex_digits[byte & 0xf]};
    std::memcpy(at, escape, 6);
    return at + 6;
}

// The body of a JSON string: at most six bytes out per byte in.
char* write_json_string(char* at, std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
#if defined(__SSE2__)
    const __m128i below_space = _mm_set1_epi8(0x1f);
    const __m128i delete_byte = _mm_set1_epi8(0x7f);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
#endif
    for (std::size_t i = 0; i < text.size();) {
#if defined(__SSE2__)
        if (i + 16 <= text.size()) {
            // Sixteen bytes stored at once, the output moving past those that
            // need no escape; six bytes of room a byte leave space for them.
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            const __m128i plain =
                _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                 _mm_and_si128(_mm_cmpgt_epi8(x, below_space), _mm_cmplt_epi8(x, delete_byte)));
            const auto mask = static_cast<unsigned>(_mm_movemask_epi8(plain));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), x);
            if (mask == 0xffff) {
                at += 16;
                i += 16;
                continue;
            }
            const auto run = static_cast<std::size_t>(__builtin_ctz(~mask));
            at += run;
            i += run;
        } else
#endif
        {
            // Runs of printable ASCII without quotes or backslashes go out whole.
            const std::size_t run = i + plain_prefix<true>(bytes + i, text.size() - i);
            if (run != i) {
                at = write_raw(at, text.substr(i, run - i));
                i = run;
                if (i == text.size()) break;
            }
        }
        const auto byte = bytes[i];
        if (byte == '"' || byte == '\\') {
            *at++ = '\\';
            *at++ = static_cast<char>(byte);
            ++i;
        } else if (byte < 0x20 || byte == 0x7f) {
            at = write_unicode_escape(at, byte);
            ++i;
        } else if (byte < 0x80) {
            *at++ = static_cast<char>(byte);
            ++i;
        } else if (std::size_t length = utf8_sequence_length(text, i)) {
            at = write_raw(at, text.substr(i, length));
            i += length;
        } else {
            at = write_unicode_escape(at, byte);
            ++i;
        }
    }
    return at;
}

char* write_decimal(char* at, uint64_t value) {
    const fmt::format_int digits(value);
    return write_raw(at, std::string_view(digits.data(), digits.size()));
}

// Offsets and lengths: nearly always below 10,000.
char* write_decimal(char* at, int64_t value) {
    if (value >= 0 && value < 10000) {
        const auto v = static_cast<unsigned>(value);
        if (v < 10) {
            *at = static_cast<char>('0' + v);
            return at + 1;
        }
        if (v < 100) {
            at[0] = static_cast<char>('0' + v / 10);
            at[1] = static_cast<char>('0' + v % 10);
            return at + 2;
        }
        if (v < 1000) {
            at[0] = static_cast<char>('0' + v / 100);
            at[1] = static_cast<char>('0' + v / 10 % 10);
            at[2] = static_cast<char>('0' + v % 10);
            return at + 3;
        }
        at[0] = static_cast<char>('0' + v / 1000);
        at[1] = static_cast<char>('0' + v / 100 % 10);
        at[2] = static_cast<char>('0' + v / 10 % 10);
        at[3] = static_cast<char>('0' + v % 10);
        return at + 4;
    }
    const fmt::format_int digits(value);
    return write_raw(at, std::string_view(digits.data(), digits.size()));
}
}  // namespace

void append_json_string(fmt::memory_buffer& out, std::string_view text) {
    const std::size_t used = out.size();
    out.reserve(used + 6 * text.size());
    char* const start = out.data() + used;
    out.resize(used + static_cast<std::size_t>(write_json_string(start, text) - start));
}

void append_terminal_safe(fmt::memory_buffer& out, std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t run = i + shown_as_is_prefix(bytes + i, text.size() - i);
        put(out, text.data() + i, run - i);
        if (run == text.size()) break;
        const uint8_t byte = bytes[run];
        const char escape[4] = {'\\', 'x', hex_digits[byte >> 4], hex_digits[byte & 0xf]};
        put(out, escape, 4);
        i = run + 1;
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
        if (style_ == ListStyle::message) {
            put(out, "Message ");
            append_decimal(out, packet.frame.number);
            put(out, ": ");
            append_decimal(out, uint64_t{packet.frame.length});
            put(out, " bytes\n");
        } else {
            write_frame_header(packet.frame);
        }
        for (std::size_t i = 0; i < packet.count; ++i) {
            const MessageResult& message = packet.messages[i];
            if (message.tree) write_items(message.tree->first_child, 1);
            if (message.malformed) {
                put(out, "    [Malformed Packet: ");
                append_terminal_safe(out, message.problem);
                put(out, "]\n");
            }
        }
        out.push_back('\n');
    }
    writer_.maybe_flush();
}

void TextSink::write_frame_header(const FrameSummary& frame) {
    auto& out = writer_.buffer();
    put(out, "Frame ");
    append_decimal(out, frame.number);
    put(out, ": ");
    if (frame.time) {
        append_iso_time(out, *frame.time);
        put(out, ", ");
    }
    append_decimal(out, uint64_t{frame.length});
    put(out, " bytes");
    // The summary is the host's own text (numbers and addresses), arrows included.
    if (!frame.summary.empty()) {
        put(out, ", ");
        put(out, frame.summary);
    }
    out.push_back('\n');
}

namespace {
// The list line is written straight into room reserved for its longest
// form: no size check per piece.

// text right-aligned in width columns.
char* write_padded(char* at, std::string_view text, std::size_t width) {
    for (std::size_t i = text.size(); i < width; ++i) *at++ = ' ';
    return write_raw(at, text);
}

// At most four bytes out per byte in.
char* write_terminal_safe(char* at, std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t run = i + shown_as_is_prefix(bytes + i, text.size() - i);
        at = write_raw(at, text.substr(i, run - i));
        if (run == text.size()) break;
        const uint8_t byte = bytes[run];
        *at++ = '\\';
        *at++ = 'x';
        *at++ = hex_digits[byte >> 4];
        *at++ = hex_digits[byte & 0xf];
        i = run + 1;
    }
    return at;
}

// address:port, an IPv6 address in brackets so the port stands apart; at
// most 4 * address + 9 bytes.
char* write_endpoint(char* at, const std::string& address, const std::optional<uint16_t>& port) {
    const bool bracket = port && address.find(':') != std::string::npos;
    if (bracket) *at++ = '[';
    at = write_terminal_safe(at, address);
    if (bracket) *at++ = ']';
    if (port) {
        *at++ = ':';
        at = write_decimal(at, uint64_t{*port});
    }
    return at;
}
}  // namespace

void TextSink::write_list_line(const PacketRecord& packet) {
    auto& out = writer_.buffer();
    // One message (the common case) needs no joined copy of its columns.
    std::string joined;
    std::string_view protocol, info;
    if (packet.count == 1) {
        protocol = packet.messages[0].columns.protocol;
        info = packet.messages[0].columns.info;
    } else {
        joined = packet_info_column(packet);
        info = joined;
        if (packet.count) protocol = packet.messages[0].columns.protocol;
    }
    const FrameSummary& frame = packet.frame;
    // Numbers take at most 20 digits (and a sign) each; texts four bytes a byte.
    const std::size_t longest = 160 + 4 * (frame.src.size() + frame.dst.size() + protocol.size() + info.size());
    const std::size_t used = out.size();
    out.reserve(used + longest);
    char* const line = out.data() + used;
    char* at = line;
    const fmt::format_int number(frame.number);
    at = write_padded(at, std::string_view(number.data(), number.size()), 5);
    *at++ = ' ';
    if (style_ == ListStyle::capture) {
        // Seconds and microseconds of a time before the first frame are both negative.
        const FrameTime relative = frame.relative_time.value_or(FrameTime{0, 0});
        const bool negative = relative.seconds < 0 || relative.microseconds < 0;
        char seconds[24];
        std::size_t length = 0;
        if (negative) seconds[length++] = '-';
        const fmt::format_int whole(magnitude(relative.seconds));
        std::memcpy(seconds + length, whole.data(), whole.size());
        length += whole.size();
        at = write_padded(at, std::string_view(seconds, length), 4);
        *at++ = '.';
        uint64_t microseconds = magnitude(relative.microseconds);
        if (microseconds > 999999) {
            at = write_decimal(at, microseconds);
        } else {
            for (int i = 5; i >= 0; --i, microseconds /= 10) at[i] = static_cast<char>('0' + microseconds % 10);
            at += 6;
        }
        *at++ = ' ';
        at = write_endpoint(at, frame.src, frame.srcport);
        at = write_raw(at, " \xe2\x86\x92 ");
        at = write_endpoint(at, frame.dst, frame.dstport);
        *at++ = ' ';
    }
    at = write_terminal_safe(at, protocol);
    if (style_ == ListStyle::capture) {
        *at++ = ' ';
        at = write_decimal(at, uint64_t{frame.length});
    }
    *at++ = ' ';
    at = write_terminal_safe(at, info);
    if (packet.malformed()) at = write_raw(at, " [Malformed Packet]");
    *at++ = '\n';
    out.resize(used + static_cast<std::size_t>(at - line));
}

void TextSink::write_items(const mg_item* item, int depth) {
    auto& out = writer_.buffer();
    for (; item; item = item->next) {
        if (item->hidden) continue;
        for (int i = 0; i < depth - 1; ++i) put(out, "    ");
        scratch_.clear();
        if (item->kind == mg_item_kind::protocol) {
            append_terminal_safe(out, registry_.entry(item->field).name);
        } else if (item->kind == mg_item_kind::text) {
            append_item_value(scratch_, *item);
            append_terminal_safe(out, scratch_);
        } else {
            append_terminal_safe(out, registry_.entry(item->field).name);
            put(out, ": ");
            append_item_value(scratch_, *item);
            append_terminal_safe(out, scratch_);
        }
        out.push_back('\n');
        write_items(item->first_child, depth + 1);
    }
}

void JsonSink::write(const PacketRecord& packet) {
    auto& out = writer_.buffer();
    put(out, std::string_view(opened_ ? ",\n" : "[\n"));
    opened_ = true;
    const FrameSummary& frame = packet.frame;
    put(out, "{\"frame\": {\"number\": ");
    append_decimal(out, frame.number);
    put(out, ", \"length\": ");
    append_decimal(out, uint64_t{frame.length});
    put(out, ", \"transport\": ");
    append_optional_text(out, frame.transport);
    put(out, ", \"time\": ");
    if (frame.time) {
        out.push_back('"');
        append_iso_time(out, *frame.time);
        out.push_back('"');
    } else {
        put(out, "null");
    }
    put(out, ", \"src\": ");
    append_optional_text(out, frame.src);
    put(out, ", \"dst\": ");
    append_optional_text(out, frame.dst);
    put(out, ", \"srcport\": ");
    append_optional_port(out, frame.srcport);
    put(out, ", \"dstport\": ");
    append_optional_port(out, frame.dstport);
    put(out, "}, \"columns\": {\"protocol\": \"");
    if (packet.count) append_json_string(out, packet.messages[0].columns.protocol);
    put(out, "\", \"info\": \"");
    if (packet.count == 1)
        append_json_string(out, packet.messages[0].columns.info);
    else
        append_json_string(out, packet_info_column(packet));
    put(out, "\"}, \"malformed\": ");
    put(out, std::string_view(packet.malformed() ? "true" : "false"));
    put(out, ", \"tree\": [");
    bool first = true;
    for (std::size_t i = 0; i < packet.count; ++i) {
        const MessageResult& message = packet.messages[i];
        if (!message.tree) continue;
        for (const mg_item* item = message.tree->first_child; item; item = item->next) {
            if (!first) put(out, ", ");
            first = false;
            write_item(*item);
        }
    }
    put(out, "]}");
    writer_.maybe_flush();
}

void JsonSink::write_item(const mg_item& item) {
    auto& out = writer_.buffer();
    std::string_view value;
    if (item.kind == mg_item_kind::field) {
        // The bytes' printable form, in storage kept from item to item.
        const auto length = static_cast<std::size_t>(item.length);
        if (scratch_.size() < printable_capacity(length)) scratch_.resize(printable_capacity(length));
        value = std::string_view(scratch_.data(), write_printable(item.bytes, length, scratch_.data()));
    } else if (item.kind != mg_item_kind::protocol) {
        value = item.text ? item.text : "";
    }
    const std::string* names = item.kind == mg_item_kind::text ? nullptr : &field_names(item.field);
    // The item up to its children, written into room for its longest form.
    const std::size_t used = out.size();
    out.reserve(used + 200 + (names ? names->size() : 0) + 6 * value.size());
    char* const start = out.data() + used;
    char* at = write_raw(start, "{\"kind\": \"");
    at = write_raw(at, kind_name(item.kind));
    at = write_raw(at, "\", \"field\": ");
    at = write_raw(at, names ? std::string_view(*names) : std::string_view("null, \"name\": null"));
    at = write_raw(at, ", \"start\": ");
    at = write_decimal(at, int64_t{item.start});
    at = write_raw(at, ", \"length\": ");
    at = write_decimal(at, int64_t{item.length});
    at = write_raw(at, ", \"value\": ");
    if (item.kind == mg_item_kind::protocol) {
        at = write_raw(at, "null");
    } else {
        *at++ = '"';
        at = write_json_string(at, value);
        *at++ = '"';
    }
    at = write_raw(at, item.hidden ? ", \"hidden\": true" : ", \"hidden\": false");
    at = write_raw(at, ", \"children\": [");
    out.resize(used + static_cast<std::size_t>(at - start));
    for (const mg_item* child = item.first_child; child; child = child->next) {
        if (child != item.first_child) put(out, ", ");
        write_item(*child);
    }
    put(out, "]}");
}

const std::string& JsonSink::field_names(int field) {
    const auto index = static_cast<std::size_t>(field);
    if (index >= field_names_.size()) field_names_.resize(index + 1);
    std::string& names = field_names_[index];
    if (names.empty()) {
        // "filter", "name": ...: the same for every item of the field, so escaped once.
        const FieldInfo& info = registry_.entry(field);
        fmt::memory_buffer out;
        out.push_back('"');
        append_json_string(out, info.filter);
        put(out, "\", \"name\": \"");
        append_json_string(out, info.name);
        out.push_back('"');
        names.assign(out.data(), out.size());
    }
    return names;
}

void JsonSink::finish() {
    if (finished_) return;
    finished_ = true;
    writer_.write(opened_ ? "\n]\n" : "[]\n");
    writer_.flush();
}

}  // namespace mgdump
