// Our own reader of pcap and pcapng files. libpcap's reader stops at the
// first pcapng section whose interfaces differ in link type and says little
// about where a file is damaged; this one reads every interface, numbers
// every frame and names what is wrong with it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <fmt/format.h>

#include "host/capture/capture_source.h"

namespace mgdump::capture {

namespace {

// Largest frame we hold; a record claiming more is passed over unread.
constexpr uint32_t max_frame_bytes = 16 * 1024 * 1024;

// The bytes of a capture as a run of held blocks. Records are read a few
// bytes at a time, so the held bytes are handed out without a call through
// the class's table; only a new block costs one.
class ByteInput {
public:
    virtual ~ByteInput() = default;
    ByteInput() = default;
    ByteInput(const ByteInput&) = delete;
    ByteInput& operator=(const ByteInput&) = delete;

    // Up to size bytes; fewer only at the end of the input or on an error.
    std::size_t read(uint8_t* to, std::size_t size) {
        std::size_t total = 0;
        while (total < size) {
            if (at_ == end_ && !refill()) break;
            const std::size_t count = std::min(size - total, static_cast<std::size_t>(end_ - at_));
            std::memcpy(to + total, at_, count);
            at_ += count;
            total += count;
        }
        return total;
    }
    // The next size bytes where the input already holds them in one piece,
    // consumed; valid until the next read or view. Null when they are not
    // held so: read them then. Most records lie wholly in a block, so they
    // are used where they lie.
    const uint8_t* view(std::size_t size) {
        if (static_cast<std::size_t>(end_ - at_) < size) return nullptr;
        const uint8_t* at = at_;
        at_ += size;
        return at;
    }
    // Why the last short read was short, when it was not the end.
    virtual std::string error() const { return {}; }

protected:
    void hold(const uint8_t* begin, std::size_t size) {
        at_ = begin;
        end_ = begin + size;
    }

private:
    // Holds the next bytes of the input; false at its end or on an error.
    virtual bool refill() = 0;

    const uint8_t* at_ = nullptr;
    const uint8_t* end_ = nullptr;
};

class FileInput final : public ByteInput {
public:
    FileInput(int descriptor, bool owned) : descriptor_(descriptor), owned_(owned) {}
    ~FileInput() override {
        if (owned_) ::close(descriptor_);
    }
    std::string error() const override { return error_; }

private:
    struct FreeBlock {
        void operator()(uint8_t* block) const { std::free(block); }
    };

    // read(2) rather than stdio: it hands over what a pipe holds without
    // waiting for a whole block.
    bool refill() override {
        if (at_end_) return false;
        // On a page boundary: the kernel copies into a block that lies off
        // one several times slower.
        if (!block_) {
            block_.reset(static_cast<uint8_t*>(std::aligned_alloc(block_alignment, block_size)));
            if (!block_) throw std::bad_alloc();
        }
        const ssize_t got = ::read(descriptor_, block_.get(), block_size);
        if (got > 0) {
            hold(block_.get(), static_cast<std::size_t>(got));
            return true;
        }
        // mgdump catches only the signals that stop it, so an interrupted
        // read means stop: a pipe that stays quiet must not hold it.
        if (got < 0) error_ = errno == EINTR ? "interrupted" : std::strerror(errno);
        at_end_ = true;
        return false;
    }

    static constexpr std::size_t block_size = 64 * 1024;
    static constexpr std::size_t block_alignment = 4096;
    int descriptor_;
    bool owned_;
    std::string error_;
    std::unique_ptr<uint8_t, FreeBlock> block_;
    bool at_end_ = false;
};

// The whole capture is held from the start.
class MemoryInput final : public ByteInput {
public:
    MemoryInput(const uint8_t* data, std::size_t size) { hold(data, size); }

private:
    bool refill() override { return false; }
};

uint16_t load16(const uint8_t* p, bool swapped) {
    const uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
    return swapped ? static_cast<uint16_t>((v >> 8) | (v << 8)) : v;
}

uint32_t load32(const uint8_t* p, bool swapped) {
    const uint32_t little = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                            (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    const uint32_t big = static_cast<uint32_t>(p[3]) | (static_cast<uint32_t>(p[2]) << 8) |
                         (static_cast<uint32_t>(p[1]) << 16) | (static_cast<uint32_t>(p[0]) << 24);
    return swapped ? big : little;
}

// The fields below are read little-endian and swapped for big-endian files,
// so "swapped" means "the file is big-endian" on every host we build for.
constexpr uint32_t pcap_magic_micro = 0xa1b2c3d4;
constexpr uint32_t pcap_magic_nano = 0xa1b23c4d;
constexpr uint32_t pcap_magic_modified = 0xa1b2cd34;  // Kuznetzov's: 8 more bytes per record
constexpr uint32_t pcapng_section_type = 0x0a0d0d0a;
constexpr uint32_t pcapng_interface_type = 1;
constexpr uint32_t pcapng_obsolete_packet_type = 2;  // a 16-bit interface id
constexpr uint32_t pcapng_simple_packet_type = 3;    // interface 0, no time
constexpr uint32_t pcapng_enhanced_packet_type = 6;
constexpr uint32_t pcapng_byte_order_magic = 0x1a2b3c4d;

uint32_t byte_swap32(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24); }

// Seconds far beyond any real capture, either side of 1970, are clamped so
// time arithmetic never overflows.
constexpr int64_t max_seconds = int64_t{1} << 40;

// seconds: at most max_seconds from 0, so the carry cannot overflow.
Timestamp make_time(int64_t seconds, uint64_t nanoseconds) {
    if (nanoseconds >= 1000000000u) {
        seconds += static_cast<int64_t>(nanoseconds / 1000000000u);
        nanoseconds %= 1000000000u;
    }
    return Timestamp{std::clamp<int64_t>(seconds, -max_seconds, max_seconds), static_cast<uint32_t>(nanoseconds)};
}

struct Interface {
    uint32_t link_type = 0;
    uint32_t snapshot = 0;  // 0: none given
    bool binary_resolution = false;
    uint8_t resolution = 6;  // 10^-6 or 2^-n seconds per unit
    int64_t offset_seconds = 0;
};

class CaptureFileReader final : public CaptureSource {
public:
    CaptureFileReader(std::unique_ptr<ByteInput> input, std::string name)
        : input_(std::move(input)), name_(std::move(name)) {}

    Failure open();
    ReadStatus next(CaptureFrame& frame, std::string& problem) override;
    const std::string& name() const override { return name_; }
    bool nanosecond_precision() const override { return nanosecond_; }

private:
    ReadStatus next_pcap(CaptureFrame& frame, std::string& problem);
    [[gnu::noinline]] ReadStatus next_pcap_in_pieces(CaptureFrame& frame, std::string& problem);
    ReadStatus pcap_record(const uint8_t* header, CaptureFrame& frame, std::string& problem);
    [[gnu::noinline]] ReadStatus pass_over_record(uint32_t captured, std::string& problem);
    [[gnu::noinline]] const uint8_t* read_record(uint32_t captured, std::string& problem);
    ReadStatus next_pcapng(CaptureFrame& frame, std::string& problem);
    ReadStatus read_section_header(const uint8_t* first8, std::string& problem);
    ReadStatus packet_block(uint32_t type, CaptureFrame& frame, std::string& problem);
    void interface_block();
    // Reads and drops count bytes; false when the input ends first.
    bool discard(uint64_t count);
    std::string short_read(const char* what, std::size_t got, std::size_t wanted) const;

    std::unique_ptr<ByteInput> input_;
    std::string name_;
    bool pcapng_ = false;
    bool swapped_ = false;
    bool nanosecond_ = false;
    std::size_t record_header_size_ = 16;  // 24 in Kuznetzov's modified format
    uint32_t link_type_ = 0;
    uint32_t snapshot_ = 0;
    std::vector<Interface> interfaces_;
    std::vector<uint8_t> buffer_;
    uint64_t frames_ = 0;
};

std::string CaptureFileReader::short_read(const char* what, std::size_t got, std::size_t wanted) const {
    const std::string why = input_->error();
    if (!why.empty()) return fmt::format("cannot read {}: {}", what, why);
    return fmt::format("{} cut short: {} of {} bytes in the file", what, got, wanted);
}

bool CaptureFileReader::discard(uint64_t count) {
    uint8_t chunk[65536];
    while (count > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(count, sizeof chunk));
        if (input_->read(chunk, want) != want) return false;
        count -= want;
    }
    return true;
}

Failure CaptureFileReader::open() {
    uint8_t header[24];
    const std::size_t got = input_->read(header, 4);
    if (got < 4) {
        if (!input_->error().empty()) return "cannot read: " + input_->error();
        return got == 0 ? "empty file, not a capture" : "too short to be a capture";
    }
    const uint32_t magic = load32(header, false);
    if (magic == pcapng_section_type) {
        pcapng_ = true;
        if (input_->read(header + 4, 4) != 4) return "not a capture: the pcapng section header is cut short";
        std::string problem;
        if (read_section_header(header, problem) != ReadStatus::frame) return problem;
        return std::nullopt;
    }
    uint32_t native = magic;
    if (magic == byte_swap32(pcap_magic_micro) || magic == byte_swap32(pcap_magic_nano) ||
        magic == byte_swap32(pcap_magic_modified)) {
        swapped_ = true;
        native = byte_swap32(magic);
    } else if (magic != pcap_magic_micro && magic != pcap_magic_nano && magic != pcap_magic_modified) {
        if (header[0] == 0x1f && header[1] == 0x8b)
            return "not a capture: the file is gzip-compressed; uncompress it first";
        return fmt::format("not a pcap or pcapng capture (it begins {:02x} {:02x} {:02x} {:02x})", header[0], header[1],
                           header[2], header[3]);
    }
    nanosecond_ = native == pcap_magic_nano;
    if (native == pcap_magic_modified) record_header_size_ = 24;
    const std::size_t rest = input_->read(header + 4, 20);
    if (rest != 20) return short_read("the file header", rest + 4, 24);
    const uint16_t major = load16(header + 4, swapped_);
    if (major != 2) return fmt::format("pcap format version {} is not supported", major);
    snapshot_ = load32(header + 16, swapped_);
    // The upper bits carry the FCS length; the link type is the low 16.
    link_type_ = load32(header + 20, swapped_) & 0xffff;
    // A file that gives no snapshot length (0) limits frames only by our own bound.
    if (snapshot_ == 0 || snapshot_ > max_frame_bytes) snapshot_ = max_frame_bytes;
    return std::nullopt;
}

ReadStatus CaptureFileReader::next(CaptureFrame& frame, std::string& problem) {
    return pcapng_ ? next_pcapng(frame, problem) : next_pcap(frame, problem);
}

// A record's header and bytes mostly lie whole in the read block; what does
// not is read in pieces out of line, so the common path stays short.
ReadStatus CaptureFileReader::next_pcap(CaptureFrame& frame, std::string& problem) {
    const uint8_t* header = input_->view(record_header_size_);
    if (!header) [[unlikely]]
        return next_pcap_in_pieces(frame, problem);
    return pcap_record(header, frame, problem);
}

ReadStatus CaptureFileReader::next_pcap_in_pieces(CaptureFrame& frame, std::string& problem) {
    uint8_t header[24];
    const std::size_t got = input_->read(header, record_header_size_);
    if (got == 0 && input_->error().empty()) return ReadStatus::end;
    if (got != record_header_size_) {
        frame = CaptureFrame{};
        frame.number = ++frames_;
        problem = short_read("the record header", got, record_header_size_);
        return ReadStatus::failed;
    }
    return pcap_record(header, frame, problem);
}

inline ReadStatus CaptureFileReader::pcap_record(const uint8_t* header, CaptureFrame& frame, std::string& problem) {
    frame = CaptureFrame{};
    frame.number = ++frames_;
    const uint32_t captured = load32(header + 8, swapped_);
    if (captured > snapshot_ || captured > max_frame_bytes) [[unlikely]]
        return pass_over_record(captured, problem);
    // The header may lie in the read block, which reading the bytes can
    // refill: everything is taken from it first.
    const uint32_t seconds = load32(header, swapped_);
    const uint32_t fraction = load32(header + 4, swapped_);
    const uint32_t original = load32(header + 12, swapped_);
    const uint8_t* data = input_->view(captured);
    if (!data) [[unlikely]] {
        data = read_record(captured, problem);
        if (!data) return ReadStatus::failed;
    }
    frame.link_type = link_type_;
    frame.data = data;
    frame.captured = captured;
    // Some writers leave the original length 0 or smaller; the bytes we hold
    // are the truth then.
    frame.original = std::max(original, captured);
    frame.time = make_time(seconds, nanosecond_ ? fraction : uint64_t{fraction} * 1000);
    return ReadStatus::frame;
}

ReadStatus CaptureFileReader::pass_over_record(uint32_t captured, std::string& problem) {
    if (!discard(captured)) {
        problem =
            fmt::format("record cut short: it claims {} captured bytes, more than the rest of the file", captured);
        return ReadStatus::failed;
    }
    problem = fmt::format("captured length {} exceeds the snapshot length {}; frame skipped", captured, snapshot_);
    return ReadStatus::damaged;
}

const uint8_t* CaptureFileReader::read_record(uint32_t captured, std::string& problem) {
    if (buffer_.size() < captured) buffer_.resize(captured);
    const std::size_t body = input_->read(buffer_.data(), captured);
    if (body != captured) {
        problem = short_read("the record", body, captured);
        return nullptr;
    }
    return buffer_.data();
}

ReadStatus CaptureFileReader::read_section_header(const uint8_t* first8, std::string& problem) {
    uint8_t magic[4];
    if (input_->read(magic, 4) != 4) {
        problem = short_read("the pcapng section header", 8, 12);
        return ReadStatus::failed;
    }
    const uint32_t order = load32(magic, false);
    if (order == pcapng_byte_order_magic) {
        swapped_ = false;
    } else if (order == byte_swap32(pcapng_byte_order_magic)) {
        swapped_ = true;
    } else {
        problem = "not a capture: a pcapng section header with an unknown byte-order mark";
        return ReadStatus::failed;
    }
    const uint32_t total = load32(first8 + 4, swapped_);
    if (total < 28 || total % 4 != 0 || total > max_frame_bytes) {
        problem = fmt::format("damaged pcapng section header (block length {})", total);
        return ReadStatus::failed;
    }
    if (buffer_.size() < total) buffer_.resize(total);
    const std::size_t want = total - 12;
    const std::size_t got = input_->read(buffer_.data(), want);
    if (got != want) {
        problem = short_read("the pcapng section header", got + 12, total);
        return ReadStatus::failed;
    }
    const uint16_t major = load16(buffer_.data(), swapped_);
    if (major != 1) {
        problem = fmt::format("pcapng version {} is not supported", major);
        return ReadStatus::failed;
    }
    if (load32(buffer_.data() + want - 4, swapped_) != total) {
        problem = "damaged pcapng section header: its two lengths differ";
        return ReadStatus::failed;
    }
    interfaces_.clear();
    return ReadStatus::frame;
}

void CaptureFileReader::interface_block() {
    // buffer_ holds the block body (without the type and the two lengths).
    Interface interface;
    const uint8_t* body = buffer_.data();
    const std::size_t size = buffer_.size();
    interface.link_type = load16(body, swapped_);
    interface.snapshot = load32(body + 4, swapped_);
    std::size_t at = 8;
    while (at + 4 <= size) {
        const uint16_t code = load16(body + at, swapped_);
        const uint16_t length = load16(body + at + 2, swapped_);
        at += 4;
        if (code == 0 || at + length > size) break;
        if (code == 9 && length >= 1) {  // if_tsresol
            interface.binary_resolution = (body[at] & 0x80) != 0;
            interface.resolution = body[at] & 0x7f;
        } else if (code == 14 && length >= 8) {  // if_tsoffset
            const auto offset =
                static_cast<int64_t>((static_cast<uint64_t>(load32(body + at + (swapped_ ? 0 : 4), swapped_)) << 32) |
                                     load32(body + at + (swapped_ ? 4 : 0), swapped_));
            // Clamped so that adding it to a time cannot overflow.
            interface.offset_seconds = std::clamp<int64_t>(offset, -max_seconds, max_seconds);
        }
        at += (length + 3u) & ~3u;
    }
    if (interface.binary_resolution ? interface.resolution > 20 : interface.resolution > 6) nanosecond_ = true;
    interfaces_.push_back(interface);
}

Timestamp interface_time(const Interface& interface, uint64_t units) {
    uint64_t seconds, nanoseconds;
    if (interface.binary_resolution) {
        const unsigned shift = std::min<unsigned>(interface.resolution, 63);
        seconds = units >> shift;
        const uint64_t fraction = units & ((uint64_t{1} << shift) - 1);
        nanoseconds = static_cast<uint64_t>((static_cast<unsigned __int128>(fraction) * 1000000000u) >> shift);
    } else {
        const unsigned digits = std::min<unsigned>(interface.resolution, 19);
        uint64_t per_second = 1;
        for (unsigned i = 0; i < digits; ++i) per_second *= 10;
        seconds = units / per_second;
        const uint64_t fraction = units % per_second;
        nanoseconds = digits <= 9 ? fraction * (1000000000u / per_second) : fraction / (per_second / 1000000000u);
    }
    const int64_t shifted = static_cast<int64_t>(std::min<uint64_t>(seconds, max_seconds)) + interface.offset_seconds;
    // A negative offset may put a frame before 1970: it keeps its time.
    return make_time(std::clamp<int64_t>(shifted, -max_seconds, max_seconds), nanoseconds);
}

ReadStatus CaptureFileReader::packet_block(uint32_t type, CaptureFrame& frame, std::string& problem) {
    const uint8_t* body = buffer_.data();
    const std::size_t size = buffer_.size();
    uint32_t interface_id, captured, original;
    uint64_t units = 0;
    std::size_t data_at;
    if (type == pcapng_enhanced_packet_type || type == pcapng_obsolete_packet_type) {
        if (size < 20) {
            problem = "damaged packet block: too short for its header";
            return ReadStatus::damaged;
        }
        interface_id = type == pcapng_enhanced_packet_type ? load32(body, swapped_) : load16(body, swapped_);
        units = (static_cast<uint64_t>(load32(body + 4, swapped_)) << 32) | load32(body + 8, swapped_);
        captured = load32(body + 12, swapped_);
        original = load32(body + 16, swapped_);
        data_at = 20;
    } else {  // a simple packet block
        if (size < 4) {
            problem = "damaged simple packet block: too short for its header";
            return ReadStatus::damaged;
        }
        interface_id = 0;
        original = load32(body, swapped_);
        data_at = 4;
        captured = static_cast<uint32_t>(std::min<uint64_t>(original, size - 4));
        if (!interfaces_.empty() && interfaces_[0].snapshot) captured = std::min(captured, interfaces_[0].snapshot);
    }
    if (interface_id >= interfaces_.size()) {
        problem =
            fmt::format("the frame names interface {}, which the file does not describe; frame skipped", interface_id);
        return ReadStatus::damaged;
    }
    const Interface& interface = interfaces_[interface_id];
    if (captured > size - data_at) {
        problem =
            fmt::format("captured length {} exceeds its block ({} bytes); frame skipped", captured, size - data_at);
        return ReadStatus::damaged;
    }
    if (interface.snapshot && captured > interface.snapshot) {
        problem = fmt::format("captured length {} exceeds the snapshot length {}; frame skipped", captured,
                              interface.snapshot);
        return ReadStatus::damaged;
    }
    frame.link_type = interface.link_type;
    frame.data = body + data_at;
    frame.captured = captured;
    frame.original = std::max(original, captured);
    frame.time = type == pcapng_simple_packet_type ? Timestamp{} : interface_time(interface, units);
    return ReadStatus::frame;
}

ReadStatus CaptureFileReader::next_pcapng(CaptureFrame& frame, std::string& problem) {
    for (;;) {
        uint8_t header[8];
        const std::size_t got = input_->read(header, 8);
        if (got == 0 && input_->error().empty()) return ReadStatus::end;
        if (got != 8) {
            frame = CaptureFrame{};
            problem = short_read("a pcapng block header", got, 8);
            return ReadStatus::failed;
        }
        const uint32_t type = load32(header, swapped_);
        if (load32(header, false) == pcapng_section_type) {
            if (read_section_header(header, problem) != ReadStatus::frame) {
                frame = CaptureFrame{};
                return ReadStatus::failed;
            }
            continue;
        }
        const uint32_t total = load32(header + 4, swapped_);
        const bool packet = type == pcapng_enhanced_packet_type || type == pcapng_simple_packet_type ||
                            type == pcapng_obsolete_packet_type;
        if (total < 12 || total % 4 != 0) {
            frame = CaptureFrame{};
            problem = fmt::format("damaged pcapng block (type {:#x}, length {}); the rest of the file cannot be read",
                                  type, total);
            return ReadStatus::failed;
        }
        if (packet) {
            frame = CaptureFrame{};
            frame.number = ++frames_;
        }
        const uint64_t body_size = total - 12;
        if (total > max_frame_bytes + 64 || (!packet && type != pcapng_interface_type)) {
            // Too large to hold, or a block we have no use for: read past it.
            if (!discard(body_size + 4)) {
                if (!packet) frame = CaptureFrame{};
                problem = short_read("a pcapng block", 8, total);
                return ReadStatus::failed;
            }
            if (!packet) continue;
            problem = fmt::format("packet block of {} bytes is larger than any frame; frame skipped", total);
            return ReadStatus::damaged;
        }
        buffer_.resize(static_cast<std::size_t>(body_size) + 4);
        const std::size_t body = input_->read(buffer_.data(), buffer_.size());
        if (body != buffer_.size()) {
            if (!packet) frame = CaptureFrame{};
            problem = short_read(packet ? "the packet block" : "a pcapng block", body + 8, total);
            return ReadStatus::failed;
        }
        if (load32(buffer_.data() + body_size, swapped_) != total) {
            if (!packet) frame = CaptureFrame{};
            problem = "damaged pcapng block: its two lengths differ; the rest of the file cannot be read";
            return ReadStatus::failed;
        }
        buffer_.resize(static_cast<std::size_t>(body_size));
        if (type == pcapng_interface_type) {
            if (buffer_.size() < 8) {
                problem = "damaged interface description block";
                frame = CaptureFrame{};
                return ReadStatus::failed;
            }
            interface_block();
            continue;
        }
        return packet_block(type, frame, problem);
    }
}

}  // namespace

Expected<std::unique_ptr<CaptureSource>> open_capture_file(const std::string& path) {
    const bool standard_input = path == "-";
    const int descriptor = standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return unexpected(std::strerror(errno));
    auto reader = std::make_unique<CaptureFileReader>(std::make_unique<FileInput>(descriptor, !standard_input),
                                                      standard_input ? std::string("standard input") : path);
    if (auto failed = reader->open()) return unexpected(std::move(*failed));
    return std::unique_ptr<CaptureSource>(std::move(reader));
}

Expected<std::unique_ptr<CaptureSource>> open_capture_bytes(const uint8_t* data, std::size_t size, std::string name) {
    auto reader = std::make_unique<CaptureFileReader>(std::make_unique<MemoryInput>(data, size), std::move(name));
    if (auto failed = reader->open()) return unexpected(std::move(*failed));
    return std::unique_ptr<CaptureSource>(std::move(reader));
}

}  // namespace mgdump::capture
