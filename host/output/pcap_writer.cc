/*
 * Writes captured frames to a pcap or pcapng file, building headers and records byte by byte in
 * little-endian order. The file header waits for the first frame, because that frame gives the
 * link type and, for pcapng, the time offset; once link_type_ is set no second header is written.
 * Output goes through put(), and the first failure sets failed_, after which put() writes nothing
 * more. close() supplies a header when no frame came, and the destructor calls it if nobody has.
 */
#include "host/output/pcap_writer.h"

#include <cerrno>
#include <cstring>

#include <algorithm>

namespace mgdump {

namespace {

// Lowest byte first, whatever the host's own order: 0x1234 is stored as 34 12.
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Live captures number raw IP by the platform's DLT; files use LINKTYPE_RAW.
uint32_t file_link_type(uint32_t link_type) {
    if (link_type == capture::link_type::raw_dlt_linux || link_type == capture::link_type::raw_dlt_bsd)
        return capture::link_type::raw;
    return link_type;
}

// pcapng's block types and the if_tsresol option.
constexpr uint32_t section_header_block = 0x0a0d0d0a;
constexpr uint32_t interface_description_block = 1;
constexpr uint32_t enhanced_packet_block = 6;
constexpr uint16_t option_ts_resolution = 9;
constexpr uint16_t option_ts_offset = 14;
// A capture before 1970 counts its times from a day before its first frame,
// so that frames a little out of order still fit.
constexpr int64_t offset_margin_seconds = 86400;

}  // namespace

CaptureFileFormat capture_format_of_name(const std::string& path) {
    // Setting bit 0x20 turns an ASCII capital into its small letter and leaves the dot as it is,
    // so X.PCAPNG counts as pcapng. The length test comes first so that the index below cannot
    // wrap.
    constexpr std::string_view suffix = ".pcapng";
    if (path.size() < suffix.size()) return CaptureFileFormat::pcap;
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if ((path[path.size() - suffix.size() + i] | 0x20) != suffix[i]) return CaptureFileFormat::pcap;
    return CaptureFileFormat::pcapng;
}

PcapWriter::PcapWriter(std::FILE* file, bool owned, std::string name, bool nanosecond, CaptureFileFormat format)
    : file_(file), owned_(owned), name_(std::move(name)), nanosecond_(nanosecond), format_(format) {}

PcapWriter::~PcapWriter() {
    if (!closed_) close(capture::link_type::ethernet);
}

Expected<std::unique_ptr<PcapWriter>> PcapWriter::open(const std::string& path, bool nanosecond,
                                                       CaptureFileFormat format) {
    // Standard output is not owned: close() flushes it but leaves it open.
    std::FILE* file = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
    if (!file) return unexpected(std::strerror(errno));
    return std::make_unique<PcapWriter>(file, path != "-", path == "-" ? "standard output" : path, nanosecond, format);
}

bool PcapWriter::put(const void* bytes, std::size_t count) {
    if (failed_) return false;
    // A count of 0 passes, as fwrite then returns 0; a packet that needs no padding relies on
    // this.
    if (std::fwrite(bytes, 1, count, file_) != count) fail();
    size_ += count;
    return !failed_;
}

bool PcapWriter::write_header(uint32_t link_type, int64_t first_seconds) {
    link_type_ = link_type;
    if (format_ == CaptureFileFormat::pcapng) {
        // pcapng's times are unsigned; one before 1970 needs the offset option.
        offset_seconds_ = first_seconds < 0 ? first_seconds - offset_margin_seconds : 0;
        // A section of unknown length, then the one interface every frame is on.
        uint8_t section[28];
        put32(section, section_header_block);
        put32(section + 4, sizeof section);
        put32(section + 8, 0x1a2b3c4d);
        put16(section + 12, 1);
        put16(section + 14, 0);
        put32(section + 16, 0xffffffff);
        put32(section + 20, 0xffffffff);
        put32(section + 24, sizeof section);
        uint8_t interface[44];
        std::size_t size = 24;
        put32(interface, interface_description_block);
        put16(interface + 8, static_cast<uint16_t>(link_type));
        put16(interface + 10, 0);
        put32(interface + 12, snapshot_length);
        put16(interface + 16, option_ts_resolution);
        put16(interface + 18, 1);
        // The resolution is a negative power of ten, 9 for nanoseconds and 6 for microseconds;
        // write() must scale its times to match.
        interface[20] = nanosecond_ ? 9 : 6;
        interface[21] = interface[22] = interface[23] = 0;
        // The option adds 12 bytes, moving size from 24 to 36; with the 8 bytes after it that
        // fills the 44 of interface. A first frame at second -10 stores -86410.
        if (offset_seconds_) {
            const auto offset = static_cast<uint64_t>(offset_seconds_);
            put16(interface + 24, option_ts_offset);
            put16(interface + 26, 8);
            put32(interface + 28, static_cast<uint32_t>(offset));  // as the byte order of the section
            put32(interface + 32, static_cast<uint32_t>(offset >> 32));
            size = 36;
        }
        put32(interface + size, 0);  // the end of the options
        put32(interface + size + 4, static_cast<uint32_t>(size + 8));
        // Both length fields wait until size is settled, and they must be equal, as pcapng repeats
        // a block's length at its end.
        put32(interface + 4, static_cast<uint32_t>(size + 8));
        return put(section, sizeof section) && put(interface, size + 8);
    }
    uint8_t header[24];
    // The magic number tells a reader whether the fraction in each record is in nanoseconds or
    // microseconds.
    put32(header, nanosecond_ ? 0xa1b23c4d : 0xa1b2c3d4);
    put16(header + 4, 2);
    put16(header + 6, 4);
    put32(header + 8, 0);
    put32(header + 12, 0);
    put32(header + 16, snapshot_length);
    put32(header + 20, link_type);
    return put(header, sizeof header);
}

PcapWriter::Written PcapWriter::write(const capture::CaptureFrame& frame) {
    if (failed_) return Written::failed;
    const uint32_t link_type = file_link_type(frame.link_type);
    if (!link_type_) {
        if (!write_header(link_type, frame.time.seconds)) return Written::failed;
    } else if (*link_type_ != link_type) {
        // Nothing has been written for this frame, so frames of the first link type can still
        // follow.
        return Written::other_link_type;
    }
    const uint32_t captured = std::min(frame.captured, snapshot_length);
    const uint32_t fraction = nanosecond_ ? frame.time.nanoseconds : frame.time.nanoseconds / 1000;
    if (format_ == CaptureFileFormat::pcapng) {
        // Seconds from the file's offset, in units that fit 64 bits (to the year 2554 in nanoseconds).
        const int64_t seconds = frame.time.seconds - offset_seconds_;
        const uint64_t scale = nanosecond_ ? 1000000000 : 1000000;
        // Dividing the limit instead of multiplying the seconds keeps the test itself from
        // overflowing.
        if (seconds < 0 || static_cast<uint64_t>(seconds) > (UINT64_MAX - fraction) / scale)
            return Written::time_out_of_range;
        const uint64_t units = static_cast<uint64_t>(seconds) * scale + fraction;
        // Packet data is filled up to a multiple of four: 5 captured bytes get 3 of padding, and
        // total is 28 + 5 + 3 + 4 = 40; 8 bytes get none.
        const uint32_t padding = (4 - captured % 4) % 4;
        const uint32_t total = 32 + captured + padding;
        uint8_t block[28];
        put32(block, enhanced_packet_block);
        put32(block + 4, total);
        put32(block + 8, 0);
        put32(block + 12, static_cast<uint32_t>(units >> 32));
        put32(block + 16, static_cast<uint32_t>(units));
        put32(block + 20, captured);
        put32(block + 24, std::max(frame.original, frame.captured));
        static const uint8_t zeros[4] = {};
        uint8_t trailer[4];
        put32(trailer, total);
        if (!put(block, sizeof block) || !put(frame.data, captured) || !put(zeros, padding) ||
            !put(trailer, sizeof trailer))
            return Written::failed;
        return captured < frame.captured ? Written::cut : Written::yes;
    }
    // Classic pcap has 32 unsigned bits for the seconds and no offset, so times before 1970 or
    // past 4294967295 are refused.
    if (frame.time.seconds < 0 || frame.time.seconds > int64_t{UINT32_MAX}) return Written::time_out_of_range;
    uint8_t record[16];
    put32(record, static_cast<uint32_t>(frame.time.seconds));
    put32(record + 4, fraction);
    put32(record + 8, captured);
    put32(record + 12, std::max(frame.original, frame.captured));
    if (!put(record, sizeof record) || !put(frame.data, captured)) return Written::failed;
    return captured < frame.captured ? Written::cut : Written::yes;
}

bool PcapWriter::flush() {
    if (!failed_ && std::fflush(file_) != 0) fail();
    return !failed_;
}

bool PcapWriter::close(uint32_t fallback_link_type) {
    if (closed_) return !failed_;
    closed_ = true;
    // A file without frames still gets a header, so that it reads as an empty capture.
    if (!link_type_ && !failed_) write_header(file_link_type(fallback_link_type), 0);
    flush();
    // An owned file is closed even after an earlier failure; testing failed_ last keeps the first
    // error in error_.
    if (owned_ && std::fclose(file_) != 0 && !failed_) fail();
    return !failed_;
}

// Must run straight after the failing call, while errno is still that call's. A zero errno becomes
// EIO, so error_ is nonzero after a failure.
void PcapWriter::fail() {
    failed_ = true;
    error_ = errno ? errno : EIO;
}

}  // namespace mgdump
