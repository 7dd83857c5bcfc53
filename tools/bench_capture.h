// The benchmarks' synthetic capture: Ethernet/IPv4/UDP frames on port 2944
// whose payloads cycle through the message mix, written as a classic
// little-endian microsecond pcap file. Header-only so that the generator and
// its test share one writer.
#ifndef MGDUMP_TOOLS_BENCH_CAPTURE_H
#define MGDUMP_TOOLS_BENCH_CAPTURE_H

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/bench_message_mix.h"

namespace mgdump::bench {

inline constexpr uint16_t megaco_port = 2944;
inline constexpr int64_t capture_start_seconds = 1704067200;  // 2024-01-01T00:00:00Z
inline constexpr uint32_t frame_spacing_us = 1000;            // a message every millisecond
inline constexpr std::size_t frame_headers = 14 + 20 + 8;     // Ethernet, IPv4, UDP

namespace detail {

inline void put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

inline void put32le(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint32_t ipv4(const char* text) {
    in_addr address{};
    if (inet_pton(AF_INET, text, &address) != 1) throw std::invalid_argument(std::string("bad address ") + text);
    return ntohl(address.s_addr);
}

// One's-complement sum of 16-bit words, not yet folded.
inline uint32_t sum16(const uint8_t* bytes, std::size_t length, uint32_t sum = 0) {
    for (std::size_t i = 0; i + 1 < length; i += 2) sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    if (length % 2) sum += static_cast<uint32_t>(bytes[length - 1] << 8);
    return sum;
}

inline uint16_t fold(uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

}  // namespace detail

// A frame per message of the mix, built once; only the IP id and its
// checksum change from copy to copy.
class BenchCaptureWriter {
public:
    explicit BenchCaptureWriter(std::FILE* out) : out_(out) {
        for (const auto& message : message_mix) templates_.push_back(make_frame(message));
    }

    void write_file_header() {
        uint8_t header[24] = {};
        detail::put32le(header, 0xa1b2c3d4);
        header[4] = 2;  // version 2.4
        header[6] = 4;
        detail::put32le(header + 16, 65535);  // snap length
        detail::put32le(header + 20, 1);      // Ethernet
        write(header, sizeof header);
    }

    // Frame number `index` (0-based) of the capture.
    void write_frame(uint64_t index) {
        std::vector<uint8_t>& frame = templates_[index % templates_.size()];
        uint8_t* ip = frame.data() + 14;
        detail::put16(ip + 4, static_cast<uint16_t>(index));  // identification
        detail::put16(ip + 10, 0);
        detail::put16(ip + 10, detail::fold(detail::sum16(ip, 20)));

        const uint64_t micros = index * frame_spacing_us;
        uint8_t record[16];
        detail::put32le(record, static_cast<uint32_t>(capture_start_seconds + static_cast<int64_t>(micros / 1000000)));
        detail::put32le(record + 4, static_cast<uint32_t>(micros % 1000000));
        detail::put32le(record + 8, static_cast<uint32_t>(frame.size()));
        detail::put32le(record + 12, static_cast<uint32_t>(frame.size()));
        write(record, sizeof record);
        write(frame.data(), frame.size());
    }

    void write_capture(uint64_t frames) {
        write_file_header();
        for (uint64_t i = 0; i < frames; ++i) write_frame(i);
    }

private:
    static std::vector<uint8_t> make_frame(const MixMessage& message) {
        const std::size_t payload = message.text.size();
        std::vector<uint8_t> frame(frame_headers + payload);
        uint8_t* ethernet = frame.data();
        const uint32_t source = detail::ipv4(message.source);
        const uint32_t destination = detail::ipv4(message.destination);
        // Locally administered MACs that carry the host part of each address.
        const std::array<uint8_t, 6> destination_mac{0x02, 0, 0, 0, 0, static_cast<uint8_t>(destination)};
        const std::array<uint8_t, 6> source_mac{0x02, 0, 0, 0, 0, static_cast<uint8_t>(source)};
        std::memcpy(ethernet, destination_mac.data(), 6);
        std::memcpy(ethernet + 6, source_mac.data(), 6);
        detail::put16(ethernet + 12, 0x0800);

        uint8_t* ip = ethernet + 14;
        ip[0] = 0x45;
        detail::put16(ip + 2, static_cast<uint16_t>(20 + 8 + payload));
        ip[8] = 64;  // TTL
        ip[9] = 17;  // UDP
        detail::put16(ip + 12, static_cast<uint16_t>(source >> 16));
        detail::put16(ip + 14, static_cast<uint16_t>(source));
        detail::put16(ip + 16, static_cast<uint16_t>(destination >> 16));
        detail::put16(ip + 18, static_cast<uint16_t>(destination));

        uint8_t* udp = ip + 20;
        detail::put16(udp, megaco_port);
        detail::put16(udp + 2, megaco_port);
        detail::put16(udp + 4, static_cast<uint16_t>(8 + payload));
        std::memcpy(udp + 8, message.text.data(), payload);
        // The UDP checksum covers a pseudo-header and no IP id, so it is fixed.
        uint32_t sum = detail::sum16(ip + 12, 8);
        sum += 17 + static_cast<uint32_t>(8 + payload);
        uint16_t checksum = detail::fold(detail::sum16(udp, 8 + payload, sum));
        detail::put16(udp + 6, checksum == 0 ? 0xffff : checksum);
        return frame;
    }

    void write(const void* data, std::size_t size) {
        if (std::fwrite(data, 1, size, out_) != size) throw std::runtime_error("write failed");
    }

    std::FILE* out_;
    std::vector<std::vector<uint8_t>> templates_;
};

}  // namespace mgdump::bench

#endif
