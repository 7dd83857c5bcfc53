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

// Writers into room reserved beforehand: no size check per piece.
char* write_raw(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// A literal's length is known here, so the copy becomes a few moves.
template <std::size_t N>
[[gnu::always_inline]] inline char* write_literal(char* at, const char (&text)[N]) {
    std::memcpy(at, text, N - 1);
    return at + N - 1;
}

// A text from a FragmentCache<block>, in room for the text and a whole block.
template <std::size_t block>
[[gnu::always_inline]] inline char* write_fragment(char* at, std::string_view text) {
    if (text.size() > block) [[unlikely]]
        return write_raw(at, text);
    // Fixed-size copies the compiler makes moves, whatever of the block is text.
    for (std::size_t offset = 0; offset < block; offset += 16) std::memcpy(at + offset, text.data() + offset, 16);
    return at + text.size();
}

// Length of the valid UTF-8 sequence at bytes[i], or 0 when there is none.
std::size_t utf8_sequence_length(const uint8_t* bytes, std::size_t size, std::size_t i) {
    const uint8_t lead = bytes[i];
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
    if (i + length > size) return 0;
    uint32_t code = lead & (0x7f >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((bytes[i + k] & 0xc0) != 0x80) return 0;
        code = (code << 6) | (bytes[i + k] & 0x3f);
    }
    if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    return length;
}

// The escaping writers below share one loop. A byte is plain when it lies in
// 0x20..0x7e and, where the output is a JSON string, is neither '"' nor '\\':
// plain bytes go out as they are, nearly all of a message's text is plain,
// so whole blocks of it are copied and only the odd byte takes a branch.
template <bool json_specials>
inline bool plain_byte(uint8_t byte) {
    return byte >= 0x20 && byte <= 0x7e && (!json_specials || (byte != '"' && byte != '\\'));
}


// A text shorter than a block is copied whole when all of it is plain, as
// most names and values are: its bytes are read by loads that overlap
// rather than pass its end, looked at in one register (the lanes not used
// hold spaces) and stored by the same overlapping moves. False, with nothing
// written, when a byte is not plain.
template <bool json_specials>
[[gnu::always_inline]] inline bool copy_short_plain(char* at, const uint8_t* bytes, std::size_t size) {
#if defined(__SSE2__)
    constexpr int spaces = 0x20202020;
    if (size >= 8) {
        uint64_t first, last;
        std::memcpy(&first, bytes, 8);
        std::memcpy(&last, bytes + size - 8, 8);
        const __m128i x = _mm_set_epi64x(static_cast<long long>(last), static_cast<long long>(first));
        if (plain_lanes<json_specials>(x) != 0xffff) return false;
        std::memcpy(at, &first, 8);
        std::memcpy(at + size - 8, &last, 8);
        return true;
    }
    if (size >= 4) {
        uint32_t first, last;
        std::memcpy(&first, bytes, 4);
        std::memcpy(&last, bytes + size - 4, 4);
        const __m128i x = _mm_set_epi32(spaces, spaces, static_cast<int>(last), static_cast<int>(first));
        if (plain_lanes<json_specials>(x) != 0xffff) return false;
        std::memcpy(at, &first, 4);
        std::memcpy(at + size - 4, &last, 4);
        return true;
    }
    if (size == 0) return true;
    // One to three bytes: the first, the middle and the last cover them all.
    const uint8_t first = bytes[0], middle = bytes[size / 2], last = bytes[size - 1];
    const auto word = static_cast<int>(first | uint32_t{middle} << 8 | uint32_t{last} << 16 | uint32_t{0x20} << 24);
    if (plain_lanes<json_specials>(_mm_set_epi32(spaces, spaces, spaces, word)) != 0xffff) return false;
    at[0] = static_cast<char>(first);
    at[size / 2] = static_cast<char>(middle);
    at[size - 1] = static_cast<char>(last);
    return true;
#else
    (void)at, (void)bytes;
    return size == 0;
#endif
}

// Writes bytes with plain ones as they are and each other one as
// escape(at, bytes, size, i) writes it (which moves i past what it wrote
// for). The room needed is what the escapes need, at least a byte a byte.
template <bool json_specials, typename Escape>
[[gnu::always_inline]] inline char* write_escaped(char* at, const uint8_t* bytes, std::size_t size, Escape escape) {
    std::size_t i = 0;
    for (;;) {
#if defined(__SSE2__)
        // A byte of room a byte leaves space for a whole block.
        const bool odd_byte_found = copy_plain_blocks<json_specials>(bytes, size, i, at);
#else
        const bool odd_byte_found = false;
#endif
        if (!odd_byte_found) {
            if (copy_short_plain<json_specials>(at, bytes + i, size - i)) return at + (size - i);
            while (i < size && plain_byte<json_specials>(bytes[i])) *at++ = static_cast<char>(bytes[i++]);
            if (i == size) return at;
        }
        // Odd bytes come in runs (a line break and its indent): the rest of a
        // run is written here, not after another look at a whole block.
        do at = escape(at, bytes, size, i);
        while (i < size && !plain_byte<json_specials>(bytes[i]));
    }
}

char* write_unicode_escape(char* at, uint8_t byte) {
    const char escape[6] = {'\\', 'u', '0', '0', hex_digits[byte >> 4], hex_digits[byte & 0xf]};
    std::memcpy(at, escape, 6);
    return at + 6;
}

// The body of a JSON string: at most six bytes out per byte in.
char* write_escaped_json_string(char* at, const uint8_t* bytes, std::size_t size) {
    return write_escaped<true>(at, bytes, size, [](char* out, const uint8_t* text, std::size_t length, std::size_t& i) {
        const uint8_t byte = text[i];
        if (byte == '"' || byte == '\\') {
            out[0] = '\\';
            out[1] = static_cast<char>(byte);
            ++i;
            return out + 2;
        }
        if (byte >= 0x80) {
            if (const std::size_t sequence = utf8_sequence_length(text, length, i)) {
                std::memcpy(out, text + i, sequence);
                i += sequence;
                return out + sequence;
            }
        }
        ++i;
        return write_unicode_escape(out, byte);
    });
}
// Short plain texts, the most of them, are copied without a call.
[[gnu::always_inline]] inline char* write_json_string(char* at, const uint8_t* bytes, std::size_t size) {
    if (size < 16 && copy_short_plain<true>(at, bytes, size)) return at + size;
    return write_escaped_json_string(at, bytes, size);
}
[[gnu::always_inline]] inline char* write_json_string(char* at, std::string_view text) {
    return write_json_string(at, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The host's printable form of bytes (see printable.h) in one pass, at most
// four bytes out per byte in; with for_json, as the body of a JSON string,
// at most five: the printable form is ASCII, so no byte of it needs a \u
// escape, and its own backslashes are doubled.
template <bool for_json>
char* write_printable_form(char* at, const uint8_t* bytes, std::size_t size) {
    return write_escaped<for_json>(at, bytes, size, [](char* out, const uint8_t* text, std::size_t, std::size_t& i) {
        const uint8_t byte = text[i++];
        if (for_json && (byte == '"' || byte == '\\')) {
            out[0] = '\\';
            out[1] = static_cast<char>(byte);
            return out + 2;
        }
        *out++ = '\\';
        if (for_json) *out++ = '\\';
        if (byte == '\n' || byte == '\r' || byte == '\t') {
            *out++ = byte == '\n' ? 'n' : byte == '\r' ? 'r' : 't';
            return out;
        }
        out[0] = 'x';
        out[1] = hex_digits[byte >> 4];
        out[2] = hex_digits[byte & 0xf];
        return out + 3;
    });
}

// At most four bytes out per byte in.
char* write_escaped_terminal_safe(char* at, const uint8_t* bytes, std::size_t size) {
    return write_escaped<false>(at, bytes, size, [](char* out, const uint8_t* text, std::size_t, std::size_t& i) {
        const uint8_t byte = text[i++];
        out[0] = '\\';
        out[1] = 'x';
        out[2] = hex_digits[byte >> 4];
        out[3] = hex_digits[byte & 0xf];
        return out + 4;
    });
}
// Short plain texts, the most of them, are copied without a call.
[[gnu::always_inline]] inline char* write_terminal_safe(char* at, std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    if (text.size() < 16 && copy_short_plain<false>(at, bytes, text.size())) return at + text.size();
    return write_escaped_terminal_safe(at, bytes, text.size());
}

// Pairs of decimal digits, "00" to "99".
constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Values of five digits or more, made at the end of a scratch block and
// copied out in one fixed-size move: 20 bytes of room.
[[gnu::noinline]] char* write_long_decimal(char* at, uint64_t value) {
    char digits[40];
    char* const end = digits + 20;
    char* first = end;
    while (value >= 100) {
        first -= 2;
        std::memcpy(first, digit_pairs + value % 100 * 2, 2);
        value /= 100;
    }
    if (value >= 10) {
        first -= 2;
        std::memcpy(first, digit_pairs + value * 2, 2);
    } else {
        *--first = static_cast<char>('0' + value);
    }
    std::memcpy(at, first, 20);
    return at + (end - first);
}

// Needs 20 bytes of room whatever the value. Offsets, lengths and ports
// are nearly always small: those take a branch or two and a move a pair of
// digits.
[[gnu::always_inline]] inline char* write_decimal(char* at, uint64_t value) {
    if (value < 100) {
        if (value < 10) {
            *at = static_cast<char>('0' + value);
            return at + 1;
        }
        std::memcpy(at, digit_pairs + value * 2, 2);
        return at + 2;
    }
    if (value >= 10000) return write_long_decimal(at, value);
    const uint64_t high = value / 100, low = value % 100;
    if (high < 10) {
        *at = static_cast<char>('0' + high);
        std::memcpy(at + 1, digit_pairs + low * 2, 2);
        return at + 3;
    }
    std::memcpy(at, digit_pairs + high * 2, 2);
    std::memcpy(at + 2, digit_pairs + low * 2, 2);
    return at + 4;
}

// Offsets and lengths: nearly always below 10,000; at most 20 bytes.
[[gnu::always_inline]] inline char* write_decimal(char* at, int64_t value) {
    if (value >= 0) return write_decimal(at, static_cast<uint64_t>(value));
    const fmt::format_int digits(value);
    return write_raw(at, std::string_view(digits.data(), digits.size()));
}

// value in exactly six digits, as "{:06}" would for 0..999999.
char* write_six_digits(char* at, uint32_t value) {
    std::memcpy(at, digit_pairs + value / 10000 * 2, 2);
    std::memcpy(at + 2, digit_pairs + value / 100 % 100 * 2, 2);
    std::memcpy(at + 4, digit_pairs + value % 100 * 2, 2);
    return at + 6;
}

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

// |value|, defined for the most negative value too.
uint64_t magnitude(int64_t value) {
    return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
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

// The longest time: a twelve-digit year with its sign, the rest of the
// second, and eleven characters of microseconds.
constexpr std::size_t iso_time_room = 64;

// ISO 8601 time into iso_time_room bytes of room.
char* write_iso_time(char* at, const FrameTime& time) {
    // Frames come many to a second: the date and time are worked out once a
    // second, only the microseconds every time.
    thread_local int64_t cached_second = 0;
    thread_local fmt::memory_buffer cached;
    if (cached.size() == 0 || cached_second != time.seconds) {
        cached.clear();
        append_iso_second(cached, time.seconds);
        cached_second = time.seconds;
    }
    at = write_raw(at, std::string_view(cached.data(), cached.size()));
    *at++ = '.';
    if (time.microseconds >= 0 && time.microseconds <= 999999) {
        at = write_six_digits(at, static_cast<uint32_t>(time.microseconds));
    } else {
        const auto digits = fmt::format("{:06}", time.microseconds);
        at = write_raw(at, digits);
    }
    *at++ = 'Z';
    return at;
}
}  // namespace

void append_iso_time(fmt::memory_buffer& out, const FrameTime& time) {
    BufferCursor cursor(out);
    cursor.advance_to(write_iso_time(cursor.room(iso_time_room), time));
}

void append_item_value(std::string& out, const mg_item& item) {
    switch (item.kind) {
        case mg_item_kind::field:
            append_printable(out, item.bytes, static_cast<std::size_t>(item.length));
            break;
        case mg_item_kind::string:
        case mg_item_kind::text:
        case mg_item_kind::generated:
            out.append(item.text ? item.text : "");
            break;
        case mg_item_kind::protocol:
        case mg_item_kind::root:
            break;
    }
}

void append_json_string(fmt::memory_buffer& out, std::string_view text) {
    BufferCursor cursor(out);
    cursor.advance_to(write_json_string(cursor.room(6 * text.size()), text));
}

void append_terminal_safe(fmt::memory_buffer& out, std::string_view text) {
    BufferCursor cursor(out);
    cursor.advance_to(write_terminal_safe(cursor.room(4 * text.size()), text));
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

namespace {
// A packet's protocol and info columns; one message (the common case) needs
// no joined copy of its columns.
struct PacketColumns {
    std::string joined;
    std::string_view protocol, info;

    explicit PacketColumns(const PacketRecord& packet) {
        if (packet.count == 1) {
            protocol = packet.messages[0].columns.protocol;
            info = packet.messages[0].columns.info;
        } else {
            joined = packet_info_column(packet);
            info = joined;
            if (packet.count) protocol = packet.messages[0].columns.protocol;
        }
    }
};

// The value an item shows, as bytes: a field item's span (its printable form
// is made as it is written), a string or text item's text, and in JSON a
// root item's text too; nothing for protocol items.
struct ItemValue {
    const uint8_t* bytes = nullptr;
    std::size_t size = 0;

    ItemValue(const mg_item& item, bool root_text) {
        if (item.kind == mg_item_kind::field) {
            bytes = item.bytes;
            size = static_cast<std::size_t>(item.length);
        } else if (item.kind != mg_item_kind::protocol && (root_text || item.kind != mg_item_kind::root) &&
                   item.text) {
            bytes = reinterpret_cast<const uint8_t*>(item.text);
            size = std::strlen(item.text);
        }
    }
};
}  // namespace

namespace {
// An item's value in its shown form, as text for the terminal or as the
// body of a JSON string. Short plain values are the same in every form
// (plain bytes are their own printable form) and are copied here; a field's
// printable form is all shown as is already, so it needs no second escape.
template <bool for_json>
[[gnu::always_inline]] inline char* write_item_value(char* at, const mg_item& item, const ItemValue& value) {
    if (value.size < 16 && copy_short_plain<for_json>(at, value.bytes, value.size)) return at + value.size;
    if (item.kind == mg_item_kind::field) return write_printable_form<for_json>(at, value.bytes, value.size);
    return for_json ? write_escaped_json_string(at, value.bytes, value.size)
                    : write_escaped_terminal_safe(at, value.bytes, value.size);
}

// A step of a depth-first walk without recursion: from item to its first
// child when into_children, else to the next item whose turn it is; the
// items whose children are being walked wait in parents, and on_close() is
// called for each whose children are all done. Null at the walk's end.
template <typename OnClose>
[[gnu::always_inline]] inline const mg_item* next_in_walk(const mg_item* item, bool into_children,
                                                           std::vector<const mg_item*>& parents, OnClose&& on_close) {
    if (into_children && item->first_child) {
        parents.push_back(item);
        return item->first_child;
    }
    while (!item->next) {
        if (parents.empty()) return nullptr;
        item = parents.back();
        parents.pop_back();
        on_close();
    }
    return item->next;
}
}  // namespace

void TextSink::write(const PacketRecord& packet) {
    if (!detail_) {
        write_list_line(packet);
    } else {
        BufferCursor cursor(writer_.buffer());
        if (style_ == ListStyle::message) {
            char* at = cursor.room(64);
            at = write_literal(at, "Message ");
            at = write_decimal(at, packet.frame.number);
            at = write_literal(at, ": ");
            at = write_decimal(at, uint64_t{packet.frame.length});
            at = write_literal(at, " bytes\n");
            cursor.advance_to(at);
        } else {
            write_frame_header(packet.frame, cursor);
        }
        for (std::size_t i = 0; i < packet.count; ++i) {
            const MessageResult& message = packet.messages[i];
            if (message.tree) write_items(message.tree->first_child, cursor);
            if (message.malformed) {
                char* at = cursor.room(32 + 4 * message.problem.size());
                at = write_literal(at, "    [Malformed Packet: ");
                at = write_terminal_safe(at, message.problem);
                at = write_literal(at, "]\n");
                cursor.advance_to(at);
            }
        }
        char* at = cursor.room(1);
        *at++ = '\n';
        cursor.advance_to(at);
    }
    writer_.maybe_flush();
}

void TextSink::write_frame_header(const FrameSummary& frame, BufferCursor& cursor) {
    // The summary is the host's own text (numbers and addresses), arrows included.
    char* at = cursor.room(80 + iso_time_room + frame.summary.size());
    at = write_literal(at, "Frame ");
    at = write_decimal(at, frame.number);
    at = write_literal(at, ": ");
    if (frame.time) {
        at = write_iso_time(at, *frame.time);
        at = write_literal(at, ", ");
    }
    at = write_decimal(at, uint64_t{frame.length});
    at = write_literal(at, " bytes");
    if (!frame.summary.empty()) {
        at = write_literal(at, ", ");
        at = write_raw(at, frame.summary);
    }
    *at++ = '\n';
    cursor.advance_to(at);
}

namespace {
// The list line is written straight into room reserved for its longest
// form: no size check per piece.

// A number right-aligned in at most eight columns, with a minus sign when
// negative; 32 bytes of room.
char* write_padded_decimal(char* at, uint64_t magnitude, bool negative, std::size_t width) {
    char digits[24];
    char* end = digits;
    if (negative) *end++ = '-';
    end = write_decimal(end, magnitude);
    const auto length = static_cast<std::size_t>(end - digits);
    const std::size_t padding = length < width ? width - length : 0;
    std::memcpy(at, "        ", 8);
    std::memcpy(at + padding, digits, 24);
    return at + padding + length;
}

// address:port, an IPv6 address in brackets so the port stands apart; at
// most 4 * address + 9 bytes, and 20 bytes of room for the port.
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
    const PacketColumns columns(packet);
    const FrameSummary& frame = packet.frame;
    // Numbers take at most 20 digits (and a sign) each; texts four bytes a byte.
    const std::size_t longest =
        192 + 4 * (frame.src.size() + frame.dst.size() + columns.protocol.size() + columns.info.size());
    BufferCursor cursor(writer_.buffer());
    char* at = cursor.room(longest);
    at = write_padded_decimal(at, frame.number, false, 5);
    *at++ = ' ';
    if (style_ == ListStyle::capture) {
        // Seconds and microseconds of a time before the first frame are both negative.
        const FrameTime relative = frame.relative_time.value_or(FrameTime{0, 0});
        const bool negative = relative.seconds < 0 || relative.microseconds < 0;
        at = write_padded_decimal(at, magnitude(relative.seconds), negative, 4);
        *at++ = '.';
        const uint64_t microseconds = magnitude(relative.microseconds);
        if (microseconds > 999999)
            at = write_decimal(at, microseconds);
        else
            at = write_six_digits(at, static_cast<uint32_t>(microseconds));
        *at++ = ' ';
        at = write_endpoint(at, frame.src, frame.srcport);
        at = write_literal(at, " \xe2\x86\x92 ");
        at = write_endpoint(at, frame.dst, frame.dstport);
        *at++ = ' ';
    }
    at = write_terminal_safe(at, columns.protocol);
    if (style_ == ListStyle::capture) {
        *at++ = ' ';
        at = write_decimal(at, uint64_t{frame.length});
    }
    *at++ = ' ';
    at = write_terminal_safe(at, columns.info);
    if (packet.malformed()) at = write_literal(at, " [Malformed Packet]");
    *at++ = '\n';
    cursor.advance_to(at);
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
        if (shape == 3) put(out, "[");
        append_terminal_safe(out, registry_.entry(item.field).name);
        if (shape >= 2) put(out, ": ");
    });
}

void TextSink::write_items(const mg_item* item, BufferCursor& cursor) {
    parents_.clear();
    for (; item; item = next_in_walk(item, !item->hidden, parents_, [] {})) {
        // A hidden item's children are hidden with it.
        if (item->hidden) continue;
        const std::size_t indent = parents_.size() * 4;
        const std::string_view name = label(*item);
        const ItemValue value(*item, false);
        // Four bytes a byte at most, whether the value is a field's printable
        // form or a terminal-safe text.
        char* at = cursor.room(indent + name.size() + decltype(labels_)::block_size + 4 * value.size + 2);
        // Sixteen spaces a move; the label covers what goes past the indent.
        for (std::size_t i = 0; i < indent; i += 16) std::memcpy(at + i, "                ", 16);
        at = write_fragment<decltype(labels_)::block_size>(at + indent, name);
        at = write_item_value<false>(at, *item, value);
        if (item->kind == mg_item_kind::generated) *at++ = ']';
        *at++ = '\n';
        cursor.advance_to(at);
    }
}

namespace {
char* write_optional_port(char* at, const std::optional<uint16_t>& port) {
    return port ? write_decimal(at, uint64_t{*port}) : write_literal(at, "null");
}

char* write_optional_text(char* at, const std::string& text) {
    if (text.empty()) return write_literal(at, "null");
    *at++ = '"';
    at = write_json_string(at, text);
    *at++ = '"';
    return at;
}
}  // namespace

void JsonSink::write(const PacketRecord& packet) {
    const PacketColumns columns(packet);
    const FrameSummary& frame = packet.frame;
    {
        BufferCursor cursor(writer_.buffer());
        // Fixed text and numbers (20 bytes of room each) take less than 320
        // bytes; texts six bytes a byte.
        char* at = cursor.room(320 + iso_time_room +
                               6 * (frame.transport.size() + frame.src.size() + frame.dst.size() +
                                    columns.protocol.size() + columns.info.size()));
        *at++ = opened_ ? ',' : '[';
        opened_ = true;
        at = write_literal(at, "\n{\"frame\": {\"number\": ");
        at = write_decimal(at, frame.number);
        at = write_literal(at, ", \"length\": ");
        at = write_decimal(at, uint64_t{frame.length});
        at = write_literal(at, ", \"transport\": ");
        at = write_optional_text(at, frame.transport);
        at = write_literal(at, ", \"time\": ");
        if (frame.time) {
            *at++ = '"';
            at = write_iso_time(at, *frame.time);
            *at++ = '"';
        } else {
            at = write_literal(at, "null");
        }
        at = write_literal(at, ", \"src\": ");
        at = write_optional_text(at, frame.src);
        at = write_literal(at, ", \"dst\": ");
        at = write_optional_text(at, frame.dst);
        at = write_literal(at, ", \"srcport\": ");
        at = write_optional_port(at, frame.srcport);
        at = write_literal(at, ", \"dstport\": ");
        at = write_optional_port(at, frame.dstport);
        at = write_literal(at, "}, \"columns\": {\"protocol\": \"");
        at = write_json_string(at, columns.protocol);
        at = write_literal(at, "\", \"info\": \"");
        at = write_json_string(at, columns.info);
        at = packet.malformed() ? write_literal(at, "\"}, \"malformed\": true, \"tree\": [")
                                : write_literal(at, "\"}, \"malformed\": false, \"tree\": [");
        cursor.advance_to(at);
        bool first = true;
        for (std::size_t i = 0; i < packet.count; ++i) {
            const MessageResult& message = packet.messages[i];
            if (!message.tree || !message.tree->first_child) continue;
            write_items(message.tree->first_child, first, cursor);
            first = false;
        }
        at = cursor.room(2);
        at = write_literal(at, "]}");
        cursor.advance_to(at);
    }
    writer_.maybe_flush();
}

[[gnu::always_inline]] inline std::string_view JsonSink::item_head(const mg_item& item) {
    // {"kind": ..., "field": ..., "name": ..., "start": : the same for every
    // item of a field and kind, so made and escaped once. Text lines name
    // no field, whatever their field id.
    constexpr std::size_t kinds = 6;
    const std::size_t key = static_cast<std::size_t>(item.field + 1) * kinds + static_cast<std::size_t>(item.kind);
    return heads_.get(key, [&](fmt::memory_buffer& out) {
        if (item.kind == mg_item_kind::text) {
            put(out, "{\"kind\": \"text\", \"field\": null, \"name\": null, \"start\": ");
            return;
        }
        const FieldInfo& info = registry_.entry(item.field);
        put(out, "{\"kind\": \"");
        put(out, kind_name(item.kind));
        put(out, "\", \"field\": \"");
        append_json_string(out, info.filter);
        put(out, "\", \"name\": \"");
        append_json_string(out, info.name);
        put(out, "\", \"start\": ");
    });
}

void JsonSink::write_items(const mg_item* item, bool first, BufferCursor& cursor) {
    // The objects of items with children stay open while the walk is below them.
    parents_.clear();
    const auto close_object = [&cursor] {
        char* at = cursor.room(2);
        cursor.advance_to(write_literal(at, "]}"));
    };
    for (; item; item = next_in_walk(item, true, parents_, close_object)) {
        const std::string_view head = item_head(*item);
        const ItemValue value(*item, true);
        // The head copied as a block, fixed text and two numbers (20 bytes of
        // room each) in less than 160 bytes, a value at most six bytes a byte.
        char* at = cursor.room(head.size() + decltype(heads_)::block_size + 160 + 6 * value.size);
        if (!first) at = write_literal(at, ", ");
        at = write_fragment<decltype(heads_)::block_size>(at, head);
        at = write_decimal(at, int64_t{item->start});
        at = write_literal(at, ", \"length\": ");
        at = write_decimal(at, int64_t{item->length});
        if (item->kind == mg_item_kind::protocol) {
            at = write_literal(at, ", \"value\": null");
        } else {
            at = write_literal(at, ", \"value\": \"");
            at = write_item_value<true>(at, *item, value);
            *at++ = '"';
        }
        if (item->first_child)
            at = item->hidden ? write_literal(at, ", \"hidden\": true, \"children\": [")
                              : write_literal(at, ", \"hidden\": false, \"children\": [");
        else
            at = item->hidden ? write_literal(at, ", \"hidden\": true, \"children\": []}")
                              : write_literal(at, ", \"hidden\": false, \"children\": []}");
        cursor.advance_to(at);
        // The next item is the first of its siblings only when it is a first child.
        first = item->first_child != nullptr;
    }
}

void JsonSink::finish() {
    if (finished_) return;
    finished_ = true;
    writer_.write(opened_ ? "\n]\n" : "[]\n");
    writer_.flush();
}

}  // namespace mgdump
