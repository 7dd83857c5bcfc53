#include "host/output/pcap_writer.h"

#include <cerrno>
#include <cstring>

#include <algorithm>

namespace mgdump {

namespace {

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

}  // namespace

PcapWriter::PcapWriter(std::FILE* file, bool owned, std::string name, bool nanosecond)
    : file_(file), owned_(owned), name_(std::move(name)), nanosecond_(nanosecond) {}

PcapWriter::~PcapWriter() {
    if (!closed_) close(capture::link_type::ethernet);
}

std::unique_ptr<PcapWriter> PcapWriter::open(const std::string& path, bool nanosecond, std::string& error) {
    std::FILE* file = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
    if (!file) {
        error = std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<PcapWriter>(file, path != "-", path == "-" ? "standard output" : path, nanosecond);
}

bool PcapWriter::write_header(uint32_t link_type) {
    uint8_t header[24];
    put32(header, nanosecond_ ? 0xa1b23c4d : 0xa1b2c3d4);
    put16(header + 4, 2);
    put16(header + 6, 4);
    put32(header + 8, 0);
    put32(header + 12, 0);
    put32(header + 16, snapshot_length);
    put32(header + 20, link_type);
    link_type_ = link_type;
    if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) fail();
    return !failed_;
}

PcapWriter::Written PcapWriter::write(const capture::CaptureFrame& frame) {
    if (failed_) return Written::failed;
    const uint32_t link_type = file_link_type(frame.link_type);
    if (!link_type_) {
        if (!write_header(link_type)) return Written::failed;
    } else if (*link_type_ != link_type) {
        return Written::other_link_type;
    }
    if (frame.time.seconds < 0 || frame.time.seconds > int64_t{UINT32_MAX}) return Written::time_out_of_range;
    const uint32_t captured = std::min(frame.captured, snapshot_length);
    uint8_t record[16];
    put32(record, static_cast<uint32_t>(frame.time.seconds));
    put32(record + 4, nanosecond_ ? frame.time.nanoseconds : frame.time.nanoseconds / 1000);
    put32(record + 8, captured);
    put32(record + 12, std::max(frame.original, frame.captured));
    if (std::fwrite(record, 1, sizeof record, file_) != sizeof record ||
        std::fwrite(frame.data, 1, captured, file_) != captured)
        fail();
    if (failed_) return Written::failed;
    return captured < frame.captured ? Written::cut : Written::yes;
}

bool PcapWriter::flush() {
    if (!failed_ && std::fflush(file_) != 0) fail();
    return !failed_;
}

bool PcapWriter::close(uint32_t fallback_link_type) {
    if (closed_) return !failed_;
    closed_ = true;
    if (!link_type_ && !failed_) write_header(file_link_type(fallback_link_type));
    flush();
    if (owned_ && std::fclose(file_) != 0 && !failed_) fail();
    return !failed_;
}

void PcapWriter::fail() {
    failed_ = true;
    error_ = errno ? errno : EIO;
}

}  // namespace mgdump
