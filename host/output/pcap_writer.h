// -w: the frames that reached a dissector, written to a new pcap or pcapng
// file.
#ifndef MGDUMP_HOST_OUTPUT_PCAP_WRITER_H
#define MGDUMP_HOST_OUTPUT_PCAP_WRITER_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "host/capture/frame.h"
#include "host/core/expected.h"

namespace mgdump {

enum class CaptureFileFormat { pcap, pcapng };

// pcapng when the name ends in .pcapng (any case), else pcap.
CaptureFileFormat capture_format_of_name(const std::string& path);

class PcapWriter {
public:
    // "-" writes to standard output. The file header waits for the first
    // frame, whose link type the whole file then has.
    PcapWriter(std::FILE* file, bool owned, std::string name, bool nanosecond,
               CaptureFileFormat format = CaptureFileFormat::pcap);
    ~PcapWriter();
    PcapWriter(const PcapWriter&) = delete;
    PcapWriter& operator=(const PcapWriter&) = delete;

    static Expected<std::unique_ptr<PcapWriter>> open(const std::string& path, bool nanosecond,
                                                      CaptureFileFormat format);

    // Readers refuse records longer than this whatever the header says, so
    // longer frames are cut to it as a snapshot length would cut them.
    static constexpr uint32_t snapshot_length = 262144;

    enum class Written {
        yes,
        cut,                // written, cut to snapshot_length; the original length kept
        other_link_type,    // not written: the file has another link type
        time_out_of_range,  // not written: a pcap record holds 1970 to 2106 only, pcapng from 1970
        failed,
    };
    Written write(const capture::CaptureFrame& frame);
    // Pushes what is buffered to the file (after each frame of a live capture).
    bool flush();
    // Writes the header if no frame came (an empty capture of link type
    // fallback_link_type), flushes and closes. False on a write error.
    bool close(uint32_t fallback_link_type);

    std::optional<uint32_t> link_type() const { return link_type_; }
    // After a failed write: its errno. Nothing more is written then.
    bool failed() const { return failed_; }
    int error() const { return error_; }
    const std::string& name() const { return name_; }
    CaptureFileFormat format() const { return format_; }
    // Bytes written so far, header included.
    uint64_t size() const { return size_; }

private:
    // first_seconds: the first frame's time, which sets a pcapng file's
    // clock offset when it lies before 1970.
    bool write_header(uint32_t link_type, int64_t first_seconds);
    bool put(const void* bytes, std::size_t count);
    void fail();

    std::FILE* file_;
    bool owned_;
    std::string name_;
    bool nanosecond_;
    CaptureFileFormat format_;
    int64_t offset_seconds_ = 0;  // pcapng's if_tsoffset: its times count from here
    uint64_t size_ = 0;
    std::optional<uint32_t> link_type_;
    bool failed_ = false;
    int error_ = 0;
    bool closed_ = false;
};

}  // namespace mgdump

#endif
