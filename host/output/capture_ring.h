// -w with -b: the written capture as a ring of files, each closed whole
// (header and complete records) before the next is begun, so a capture
// point can run for a week and keep only its last files. Without -b it is
// the one file -w names.
#ifndef MGDUMP_HOST_OUTPUT_CAPTURE_RING_H
#define MGDUMP_HOST_OUTPUT_CAPTURE_RING_H

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "host/output/pcap_writer.h"

namespace mgdump {

struct RingOptions {
    std::optional<uint64_t> duration_seconds;  // -b duration:N: capture seconds a file covers
    std::optional<uint64_t> filesize_kb;       // -b filesize:N: kB (1000 bytes) a file holds at most
    std::optional<uint64_t> files;             // -b files:N: the newest N files are kept
    bool rotates() const { return duration_seconds || filesize_kb; }
};

// A ring file's name: out.pcapng becomes out_00001_20251221080100.pcapng,
// the number counting files from 1, the time the first frame's in UTC.
std::string ring_file_name(const std::string& path, uint64_t number, int64_t first_second);

class CaptureRing {
public:
    // "-" writes standard output (no rotation). Nothing is opened before
    // the first frame when rotating, since its time names the file.
    static Expected<std::unique_ptr<CaptureRing>> open(const std::string& path, bool nanosecond,
                                                       CaptureFileFormat format, const RingOptions& ring);

    using Written = PcapWriter::Written;
    Written write(const capture::CaptureFrame& frame);
    bool flush();
    // Closes the file being written (an empty capture when no frame came).
    bool close(uint32_t fallback_link_type);

    std::optional<uint32_t> link_type() const { return current_ ? current_->link_type() : last_link_type_; }
    bool failed() const { return failed_; }
    CaptureFileFormat format() const { return format_; }
    int error() const { return error_; }
    // The file being written, or the last one.
    const std::string& name() const { return name_; }

private:
    CaptureRing(std::string path, bool nanosecond, CaptureFileFormat format, RingOptions ring)
        : path_(std::move(path)), nanosecond_(nanosecond), format_(format), ring_(ring) {}
    bool begin_file(int64_t first_second);
    bool end_file(uint32_t fallback_link_type);
    bool fail(std::string what);

    std::string path_;
    bool nanosecond_;
    CaptureFileFormat format_;
    RingOptions ring_;
    std::unique_ptr<PcapWriter> current_;
    std::string name_;
    int64_t file_start_ = 0;
    uint64_t frames_in_file_ = 0;
    uint64_t files_begun_ = 0;
    std::deque<std::string> kept_;  // the ring's files, oldest first
    std::optional<uint32_t> last_link_type_;
    bool failed_ = false;
    int error_ = 0;
};

}  // namespace mgdump

#endif
