/*
 * Turns raw IP header bytes into an IpPacket, and addresses into text. decode_ipv6 checks the
 * fixed header and hands the rest to walk_ipv6_extensions, which fills in protocol and payload;
 * refuse_ipv4 is the slow path of the inline decode_ipv4 and only finds the reason for a refusal.
 * The payload points into the caller's bytes and lives no longer than they do. Texts come from
 * format_address, either directly or through the two tables of IpAddressTexts.
 */
#include "host/capture/ip.h"

#include <cstring>

#include <arpa/inet.h>

#include <fmt/format.h>

#include "host/capture/byte_order.h"

namespace mgdump::capture {

namespace {

// More extension headers than this in one packet is no real traffic.
constexpr int max_extension_headers = 16;

}  // namespace

namespace {
// The decimal text of every byte value, for dotted quads without division.
struct ByteTexts {
    char digits[256][4];
    uint8_t lengths[256];
    constexpr ByteTexts() : digits{}, lengths{} {
        for (unsigned value = 0; value < 256; ++value) {
            unsigned length = 0;
            if (value >= 100) digits[value][length++] = static_cast<char>('0' + value / 100);
            if (value >= 10) digits[value][length++] = static_cast<char>('0' + value / 10 % 10);
            digits[value][length++] = static_cast<char>('0' + value % 10);
            lengths[value] = static_cast<uint8_t>(length);
        }
    }
};
constexpr ByteTexts byte_texts;

// Writes the text of address at text (room for INET6_ADDRSTRLEN); its length.
std::size_t format_address(const IpAddress& address, char* text) {
    // Whatever is not version 6 is written as IPv4, so a default address gives 0.0.0.0. This path
    // promises no terminating NUL: callers go by the returned length.
    if (address.version != 6) {
        // Dotted quads by hand, not through printf.
        char* at = text;
        for (std::size_t i = 0; i < 4; ++i) {
            const uint8_t byte = address.bytes[i];
            std::memcpy(at, byte_texts.digits[byte], 4);  // the fourth byte is overwritten or unused
            at += byte_texts.lengths[byte];
            *at++ = '.';
        }
        return static_cast<std::size_t>(at - text - 1);
    }
    text[0] = '\0';
    inet_ntop(AF_INET6, address.bytes.data(), text, INET6_ADDRSTRLEN);
    return std::strlen(text);
}

}  // namespace

std::string IpAddress::text() const {
    char text[INET6_ADDRSTRLEN];
    return std::string(text, format_address(*this, text));
}

inline const IpAddressTexts::Entry& IpAddressTexts::find(Table& table, const IpAddress& address) {
    // The shift keeps the top 6 bits of the product, an index from 0 to 63, so the table size and
    // the shift must change together.
    static_assert(std::tuple_size_v<Table> == 64);
    constexpr unsigned hash_shift = 64 - 6;
    constexpr uint64_t multiplier = 0x9e3779b97f4a7c15u;
    const bool ipv6 = address.version == 6;
    uint64_t key;
    if (!ipv6) {
        uint32_t quad;
        std::memcpy(&quad, address.bytes.data(), 4);
        key = quad;
    } else {
        uint64_t words[2];
        std::memcpy(words, address.bytes.data(), sizeof words);
        // Without the shift, every address with two equal halves would get key 0 and share one
        // entry.
        key = words[0] ^ (words[1] << 1);
    }
    Entry& entry = table[(key * multiplier) >> hash_shift];
    const bool same = ipv6 ? std::memcmp(entry.bytes.data(), address.bytes.data(), 16) == 0
                           : std::memcmp(entry.bytes.data(), address.bytes.data(), 4) == 0;
    if (entry.length && entry.ipv6 == ipv6 && same) return entry;
    fill(entry, address);
    return entry;
}

void IpAddressTexts::fill(Entry& entry, const IpAddress& address) {
    char text[INET6_ADDRSTRLEN];
    const std::size_t length = format_address(address, text);
    entry.ipv6 = address.version == 6;
    entry.bytes = {};
    std::memcpy(entry.bytes.data(), address.bytes.data(), entry.ipv6 ? 16 : 4);
    entry.length = static_cast<uint8_t>(length);
    std::memcpy(entry.text, text, length);
}

void IpAddressTexts::assign(const IpAddress& src, const IpAddress& dst, std::string& src_out, std::string& dst_out) {
    // Both references are held at once; with separate tables the second lookup cannot overwrite
    // the first entry.
    const Entry& src_entry = find(src_texts_, src);
    const Entry& dst_entry = find(dst_texts_, dst);
    src_out.assign(src_entry.text, src_entry.length);
    dst_out.assign(dst_entry.text, dst_entry.length);
}

// Covers the version and all 16 bytes, the fields that equality compares, so equal addresses hash
// alike. The unused bytes of an IPv4 address must therefore be zero, which decode_ipv4 sees to.
std::size_t IpAddressHash::operator()(const IpAddress& address) const {
    std::size_t hash = address.version;
    for (uint8_t byte : address.bytes) hash = hash * 131 + byte;
    return hash;
}

// Repeats the checks of decode_ipv4, so the two must agree: a header that passes the earlier ones
// here is taken to have a total length beyond the frame. Only a frame under 20 bytes and that last
// case can be cut_short; a header that contradicts itself is damaged even in a cut frame.
DecodeStatus refuse_ipv4(const uint8_t* data, std::size_t size, bool cut, IpPacket& packet, std::string& problem) {
    packet = IpPacket{};
    if (size < 20) {
        if (cut) return DecodeStatus::cut_short;
        problem = fmt::format("frame too short for an IPv4 header ({} bytes)", size);
        return DecodeStatus::damaged;
    }
    if ((data[0] >> 4) != 4) {
        problem = fmt::format("IPv4 header with version {}", data[0] >> 4);
        return DecodeStatus::damaged;
    }
    // The low nibble counts 4-byte words: 0x45 gives 20, while 0x43 gives 12 and is refused below.
    const std::size_t header = static_cast<std::size_t>(data[0] & 0x0f) * 4;
    std::size_t total = be16(data + 2);
    if (total == 0) total = size;
    if (header < 20) {
        problem = fmt::format("IPv4 header length {} is below the minimum of 20", header);
        return DecodeStatus::damaged;
    }
    if (total < header) {
        problem = fmt::format("IPv4 total length {} is below its header length {}", total, header);
        return DecodeStatus::damaged;
    }
    // A total of 1500 with 96 bytes here is to be expected in a cut frame, but is a false length
    // in an uncut one.
    if (cut) return DecodeStatus::cut_short;
    problem = fmt::format("IPv4 total length {} exceeds the {} bytes in the frame", total, size);
    return DecodeStatus::damaged;
}

// Each pass consumes one header. at never exceeds size, so size - at cannot wrap, and each header
// moves it by at least 8 bytes. The addresses in packet are left alone.
DecodeStatus walk_ipv6_extensions(uint8_t next_header, const uint8_t* data, std::size_t size, IpPacket& packet,
                                  std::string& problem) {
    std::size_t at = 0;
    for (int count = 0;; ++count) {
        switch (next_header) {
            case 0:    // hop-by-hop options
            case 43:   // routing
            case 60:   // destination options
            case 135:  // mobility
            case 139:  // host identity
            case 140:  // shim6
            case 51:   // authentication header: its length counts 4-byte words
            {
                // The count starts at 0, so sixteen headers pass and the seventeenth is refused;
                // fragment headers count too.
                if (count >= max_extension_headers) {
                    problem = "more than 16 IPv6 extension headers";
                    return DecodeStatus::damaged;
                }
                if (size - at < 8) {
                    problem = fmt::format("IPv6 extension header {} runs past the packet", next_header);
                    return DecodeStatus::damaged;
                }
                // A length byte of 4 means (4 + 2) * 4 = 24 bytes in an authentication header, but
                // (4 + 1) * 8 = 40 in the others.
                const std::size_t length = next_header == 51 ? (static_cast<std::size_t>(data[at + 1]) + 2) * 4
                                                             : (static_cast<std::size_t>(data[at + 1]) + 1) * 8;
                if (length > size - at) {
                    problem =
                        fmt::format("IPv6 extension header {} of {} bytes runs past the packet", next_header, length);
                    return DecodeStatus::damaged;
                }
                next_header = data[at];
                at += length;
                break;
            }
            case 44: {  // fragment
                if (count >= max_extension_headers) {
                    problem = "more than 16 IPv6 extension headers";
                    return DecodeStatus::damaged;
                }
                if (size - at < 8) {
                    problem = "IPv6 fragment header runs past the packet";
                    return DecodeStatus::damaged;
                }
                if (packet.fragment) {
                    problem = "IPv6 packet with two fragment headers";
                    return DecodeStatus::damaged;
                }
                const uint16_t offset_flags = be16(data + at + 2);
                // The offset sits in the upper 13 bits in units of 8 bytes, so masking alone
                // yields bytes: 0x05a9 is offset 1448 with more to come.
                packet.fragment_offset = offset_flags & 0xfff8u;
                packet.more_fragments = (offset_flags & 1) != 0;
                packet.fragment_id = be32(data + at + 4);
                // An atomic fragment (offset 0, no more) is a whole packet.
                packet.fragment = packet.more_fragments || packet.fragment_offset != 0;
                next_header = data[at];
                at += 8;
                if (packet.fragment) {
                    // The rest is this fragment's share; its first header is
                    // next_header once the datagram is whole.
                    packet.protocol = next_header;
                    packet.payload = data + at;
                    packet.payload_size = size - at;
                    return DecodeStatus::ok;
                }
                break;
            }
            case 50:  // encapsulating security payload: nothing readable follows
                // packet's protocol and payload keep what they had on entry, and problem is not
                // written.
                return DecodeStatus::skipped;
            default:
                packet.protocol = next_header;
                packet.payload = data + at;
                packet.payload_size = size - at;
                return DecodeStatus::ok;
        }
    }
}

DecodeStatus decode_ipv6(const uint8_t* data, std::size_t size, bool cut, IpPacket& packet, std::string& problem) {
    packet = IpPacket{};
    if (size < 40) {
        if (cut) return DecodeStatus::cut_short;
        problem = fmt::format("frame too short for an IPv6 header ({} bytes)", size);
        return DecodeStatus::damaged;
    }
    if ((data[0] >> 4) != 6) {
        problem = fmt::format("IPv6 header with version {}", data[0] >> 4);
        return DecodeStatus::damaged;
    }
    const std::size_t payload_length = be16(data + 4);
    // Length 0 with hop-by-hop options next is taken for a jumbogram; with another next header it
    // is simply an empty payload.
    if (payload_length == 0 && data[6] == 0) {
        problem = "IPv6 jumbogram (payload length 0) is not supported";
        return DecodeStatus::skipped;
    }
    if (40 + payload_length > size) {
        if (cut) return DecodeStatus::cut_short;
        problem = fmt::format("IPv6 payload length {} exceeds the {} bytes in the frame", payload_length, size - 40);
        return DecodeStatus::damaged;
    }
    packet.src.version = packet.dst.version = 6;
    std::copy(data + 8, data + 24, packet.src.bytes.begin());
    std::copy(data + 24, data + 40, packet.dst.bytes.begin());
    // Passes payload_length, not the bytes left in the frame, so that padding after the packet
    // does not count as payload.
    return walk_ipv6_extensions(data[6], data + 40, payload_length, packet, problem);
}

}  // namespace mgdump::capture
