/*
 * Prints a message's bytes as text or hex by cutting them into lines and handing each line to
 * append as a piece. A piece states in room() how much space it may need and fills it in write(),
 * so the two must be changed together. The pieces point into the caller's bytes.
 */
#include "host/output/message_dump.h"

#include "host/core/printable.h"
#include "host/output/byte_output.h"

namespace mgdump {

using namespace piece;

namespace {
// One line's bytes, up to its line end.
struct MessageLine {
    const uint8_t* bytes;
    std::size_t size;
    // The worst case is four characters for a byte, as in \xNN.
    std::size_t room() const { return 4 * size; }
    char* write(char* at) const {
        for (std::size_t i = 0; i < size; ++i) {
            const uint8_t byte = bytes[i];
            if (plain_byte<false>(byte) || byte == '\t') {
                *at++ = static_cast<char>(byte);
                continue;
            }
            char shown[5];
            const std::size_t length = write_printable(&byte, 1, shown);
            std::memcpy(at, shown, length);
            at += length;
        }
        return at;
    }
};
}  // namespace

void append_message_text(BufferCursor& out, const uint8_t* bytes, std::size_t size) {
    std::size_t start = 0;
    // A last line without LF still gets a line end, and a CR there stays in the text, to be shown
    // as \r. For the five bytes GET CR LF, end is 4 and text_end 3, so GET is printed and start
    // becomes 5, which ends the loop. Empty input prints nothing.
    while (start < size) {
        std::size_t end = start;
        while (end < size && bytes[end] != '\n') ++end;
        // A CR that ends a line goes with its LF.
        const std::size_t text_end = end < size && end > start && bytes[end - 1] == '\r' ? end - 1 : end;
        append(out, MessageLine{bytes + start, text_end - start}, character('\n'));
        start = end + 1;
    }
}

namespace {
struct HexLine {
    const uint8_t* bytes;
    std::size_t offset;
    std::size_t count;  // 1..16
    bool with_ascii;
    // The longest line takes 72: 13 up to the blank after the colon with an eight-digit offset, 40
    // for the hex, 18 for the ASCII column and 1 for the line end.
    static constexpr std::size_t room() { return 96; }
    char* write(char* at) const {
        *at++ = '\t';
        *at++ = '0';
        *at++ = 'x';
        // Four digits of offset, as tcpdump shows them, eight past 64 KiB.
        for (int shift = offset > 0xffff ? 28 : 12; shift >= 0; shift -= 4) *at++ = hex_digits[(offset >> shift) & 0xf];
        *at++ = ':';
        *at++ = ' ';
        // With the ASCII column a short last line is padded to align it.
        for (std::size_t i = 0; i < (with_ascii ? 16 : count); ++i) {
            // A blank before each pair of bytes; with the one after the colon this makes the two
            // blanks ahead of the first group.
            if (i % 2 == 0) *at++ = ' ';
            if (i < count) {
                *at++ = hex_digits[bytes[i] >> 4];
                *at++ = hex_digits[bytes[i] & 0xf];
            } else {
                *at++ = ' ';
                *at++ = ' ';
            }
        }
        if (with_ascii) {
            *at++ = ' ';
            *at++ = ' ';
            for (std::size_t i = 0; i < count; ++i)
                *at++ = plain_byte<false>(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
        }
        *at++ = '\n';
        return at;
    }
};
}  // namespace

void append_hex_dump(BufferCursor& out, const uint8_t* bytes, std::size_t size, bool with_ascii) {
    for (std::size_t offset = 0; offset < size; offset += 16) {
        const std::size_t count = size - offset < 16 ? size - offset : 16;
        append(out, HexLine{bytes + offset, offset, count, with_ascii});
    }
}

}  // namespace mgdump
