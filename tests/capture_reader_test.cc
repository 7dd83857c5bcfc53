// The capture file reader: pcap in both byte orders and both time
// resolutions, pcapng with its time resolutions, several interfaces of
// different link types, and the blocks it passes over.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/capture/capture_source.h"
#include "tests/capture_builders.h"

namespace mgdump::capture_test {
namespace {

using capture::ReadStatus;

// The part of a frame the tests compare: what read_all copies out of each CaptureFrame, without
// the packet bytes. The defaulted comparison lets a test check a whole file with one EXPECT_EQ on
// two vectors, so count, order and each field are covered together. Tests that care about the
// bytes go through frames_of instead.
struct ReadFrame {
    uint64_t number;
    uint32_t link_type;
    uint32_t captured;
    uint32_t original;
    int64_t seconds;
    // In nanoseconds whatever the file counts in: a fraction of 42 microseconds must arrive here
    // as 42000.
    uint32_t nanoseconds;
    friend bool operator==(const ReadFrame&, const ReadFrame&) = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails. The part after the
// dot is the plain nanosecond count without leading zeros, so 5000 ns prints as ".5000" and is not
// a decimal fraction.
std::ostream& operator<<(std::ostream& out, const ReadFrame& f) {
    return out << "{#" << f.number << " link " << f.link_type << " " << f.captured << "/" << f.original << " at "
               << f.seconds << "." << f.nanoseconds << "}";
}

struct ReadResult {
    std::vector<ReadFrame> frames;
    std::vector<std::string> damaged;  // "number:problem"
    // The first status that is neither a frame nor damage. It keeps its initial value if the file
    // does not open or the loop uses up its calls.
    ReadStatus last = ReadStatus::end;
    bool nanosecond = false;
};

// Opens a capture held in memory and calls next() until it reports something other than a frame or
// damage. A damaged frame is recorded and reading goes on, so one result shows both what was kept
// and what was skipped. A file that does not open fails the test and gives an empty result.
ReadResult read_all(const Bytes& file) {
    auto opened = capture::open_capture_bytes(file.data(), file.size(), "test");
    EXPECT_TRUE(opened) << opened.error();
    ReadResult result;
    if (!opened) return result;
    auto& source = *opened;
    capture::CaptureFrame frame;
    std::string problem;
    // The bound makes a source that never reaches its end fail a comparison instead of hanging the
    // test. Damaged frames use up calls too, so a file given to read_all must stay below 100
    // frames of both kinds.
    for (int guard = 0; guard < 100; ++guard) {
        const ReadStatus status = source->next(frame, problem);
        if (status == ReadStatus::frame) {
            // Copied field by field because the same frame object is handed to the next call and
            // filled again.
            result.frames.push_back({frame.number, frame.link_type, frame.captured, frame.original, frame.time.seconds,
                                     frame.time.nanoseconds});
        } else if (status == ReadStatus::damaged) {
            result.damaged.push_back(std::to_string(frame.number) + ":" + problem);
        } else {
            result.last = status;
            break;
        }
    }
    // Asked after the loop, when the interface blocks of a pcapng file, which may come late, have
    // been passed.
    result.nanosecond = source->nanosecond_precision();
    return result;
}

TEST(PcapReader, BothByteOrdersAndResolutions) {
    // The fractions are in the file's own unit, so the same 123456 means microseconds in one file
    // and nanoseconds in the other.
    const std::vector<Record> records = {{Bytes(60, 1), 1700000000, 123456}, {Bytes(70, 2), 1700000001, 5}};
    for (bool big : {false, true}) {
        for (bool nano : {false, true}) {
            SCOPED_TRACE(std::string(big ? "big" : "little") + "-endian, " + (nano ? "nano" : "micro"));
            PcapOptions o;
            o.big_endian = big;
            o.nanosecond = nano;
            const ReadResult r = read_all(pcap_file(records, o));
            // Brings the expected fraction to nanoseconds: 123456 becomes 123456000 for a
            // microsecond file and stays 123456 for a nanosecond one.
            const uint32_t scale = nano ? 1 : 1000;
            EXPECT_EQ(r.frames, (std::vector<ReadFrame>{{1, 1, 60, 60, 1700000000, 123456 * scale},
                                                        {2, 1, 70, 70, 1700000001, 5 * scale}}));
            EXPECT_EQ(r.last, ReadStatus::end);
            EXPECT_EQ(r.nanosecond, nano);
        }
    }
}

// A frame cut short by the capture: 64 bytes stored of 1514 sent. That is no damage, and neither
// length may be replaced by the other.
TEST(PcapReader, OriginalLengthBeyondCapturedIsKept) {
    Record record{Bytes(64, 0)};
    record.original = 1514;
    const ReadResult r = read_all(pcap_file({record}));
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(r.frames[0].captured, 64u);
    EXPECT_EQ(r.frames[0].original, 1514u);
}

// The reader has to step over all 200 stored bytes of the second record. If it did not, it would
// take the third record's header from the middle of that data. The skipped record still uses up
// number 2, so the next good frame is number 3.
TEST(PcapReader, RecordOverTheSnapshotLengthIsSkippedAndReadingGoesOn) {
    PcapOptions o;
    o.snapshot = 96;
    const ReadResult r = read_all(pcap_file({{Bytes(60, 1)}, {Bytes(200, 2)}, {Bytes(80, 3)}}, o));
    EXPECT_EQ(r.frames.size(), 2u);
    EXPECT_EQ(r.frames[1].number, 3u);
    ASSERT_EQ(r.damaged.size(), 1u);
    EXPECT_EQ(r.damaged[0], "2:captured length 200 exceeds the snapshot length 96; frame skipped");
    EXPECT_EQ(r.last, ReadStatus::end);
}

TEST(PcapngReader, TimeResolutionsAndInterfacesOfDifferentLinkTypes) {
    // With -1 as the last value the packet times count microseconds: a remainder of 250000 has to
    // come out as 250000000 ns.
    PcapngInterface ethernet_us{1, 0, -1};
    PcapngInterface raw_ns{101, 0, 9};
    // The high bit of the resolution makes it a power of two instead of ten. With 1024 units to
    // the second, the packet's extra 512 units are half a second, 500000000 ns.
    PcapngInterface cooked_binary{113, 0, 0x80 | 10};  // 2^-10 seconds
    const Bytes file = pcapng_section() + pcapng_interface(ethernet_us) + pcapng_interface(raw_ns) +
                       pcapng_interface(cooked_binary) +
                       pcapng_packet(0, 1700000000ull * 1000000 + 250000, Bytes(60, 1)) +
                       pcapng_packet(1, 1700000000ull * 1000000000 + 7, Bytes(41, 2)) +
                       pcapng_block(4, Bytes(16, 0)) +  // name resolution: passed over
                       pcapng_packet(2, (1700000000ull << 10) + 512, Bytes(45, 3));
    const ReadResult r = read_all(file);
    // Each link type comes from the interface its packet names, counted from 0 in file order. The
    // name resolution block takes no frame number, so the packet after it is number 3.
    EXPECT_EQ(r.frames, (std::vector<ReadFrame>{{1, 1, 60, 60, 1700000000, 250000000},
                                                {2, 101, 41, 41, 1700000000, 7},
                                                {3, 113, 45, 45, 1700000000, 500000000}}));
    EXPECT_EQ(r.last, ReadStatus::end);
    // The answer is for the file as a whole: it is true although the first interface counts
    // microseconds.
    EXPECT_TRUE(r.nanosecond);
}

TEST(PcapngReader, BigEndianSection) {
    Bytes file;
    // Writes one block in big-endian order. The total length counts the type and both length
    // fields, 12 bytes, so the 8-byte interface body gives 20. No padding is added, so a body has
    // to be a multiple of four bytes long; the packet's is 20 + 60 = 80.
    const auto block = [&](uint32_t type, const Bytes& body) {
        put32(file, type);
        put32(file, static_cast<uint32_t>(body.size() + 12));
        file = file + body;
        put32(file, static_cast<uint32_t>(body.size() + 12));
    };
    Bytes section;
    // The byte-order magic, from which a reader learns the order of the rest of the section.
    put32(section, 0x1a2b3c4d);
    put16(section, 1);
    put16(section, 0);
    // All ones in the 64-bit section length means that the length is not given.
    put32(section, 0xffffffff);
    put32(section, 0xffffffff);
    // This block type reads the same in both byte orders, so the section can be recognised before
    // its order is known.
    block(0x0a0d0d0a, section);
    Bytes interface;
    put16(interface, 1);
    put16(interface, 0);
    put32(interface, 65535);
    block(1, interface);
    Bytes packet;
    // The time is one 64-bit count written as two halves, the high one first; the cast below keeps
    // the low 32 bits.
    const uint64_t units = 1700000000ull * 1000000 + 42;
    put32(packet, 0);
    put32(packet, static_cast<uint32_t>(units >> 32));
    put32(packet, static_cast<uint32_t>(units));
    put32(packet, 60);
    put32(packet, 60);
    block(6, packet + Bytes(60, 9));
    const ReadResult r = read_all(file);
    EXPECT_EQ(r.frames, (std::vector<ReadFrame>{{1, 1, 60, 60, 1700000000, 42000}}));
}

TEST(PcapngReader, ObsoletePacketBlockHasASixteenBitInterfaceId) {
    // Interface 0, then a drops count whose bits must not be read as part of the id.
    Bytes body{0, 0, 0xff, 0xff};
    // Read as 32 bits, the first four body bytes would give interface 0xffff0000, which the file
    // does not describe. The frame would then be skipped as damaged instead of read.
    const uint64_t units = 1700000000ull * 1000000 + 5;
    put32le(body, static_cast<uint32_t>(units >> 32));
    put32le(body, static_cast<uint32_t>(units));
    put32le(body, 42);
    put32le(body, 50);
    const Bytes file = pcapng_section() + pcapng_interface({1, 0, -1}) + pcapng_block(2, body + Bytes(42, 7));
    const ReadResult r = read_all(file);
    EXPECT_EQ(r.frames, (std::vector<ReadFrame>{{1, 1, 42, 50, 1700000000, 5000}}));
    EXPECT_TRUE(r.damaged.empty());
}

// A simple packet block holds just the original length and the data, with no interface and no
// time. It stands here between two packets that must be skipped. All three take a number, so the
// one good frame is number 2. The last packet claims 70 bytes but has 62, which padding brings to
// the 64 named in the message.
TEST(PcapngReader, SimplePacketBlockAndPacketsOfUnknownInterfaces) {
    Bytes simple;
    put32le(simple, 60);
    simple = simple + Bytes(60, 5);
    const Bytes file = pcapng_section() + pcapng_interface({1, 0, -1}) + pcapng_packet(3, 0, Bytes(60, 1)) +
                       pcapng_block(3, simple) + pcapng_packet(0, 0, Bytes(62, 1), 70);
    const ReadResult r = read_all(file);
    ASSERT_EQ(r.frames.size(), 1u);
    EXPECT_EQ(r.frames[0].number, 2u);
    EXPECT_EQ(r.frames[0].captured, 60u);
    EXPECT_EQ(r.damaged, (std::vector<std::string>{
                             "1:the frame names interface 3, which the file does not describe; frame skipped",
                             "3:captured length 70 exceeds its block (64 bytes); frame skipped"}));
}

TEST(PcapngReader, ANewSectionForgetsTheInterfacesOfTheLast) {
    // Both packets name interface 0, which is counted afresh in each section. Were the first
    // section's list kept, the second packet would come out with link type 1.
    const Bytes file = pcapng_section() + pcapng_interface({1, 0, -1}) + pcapng_packet(0, 0, Bytes(60, 1)) +
                       pcapng_section() + pcapng_interface({101, 0, -1}) + pcapng_packet(0, 0, Bytes(40, 2));
    const ReadResult r = read_all(file);
    ASSERT_EQ(r.frames.size(), 2u);
    EXPECT_EQ(r.frames[0].link_type, 1u);
    EXPECT_EQ(r.frames[1].link_type, 101u);
}

// Every frame's bytes as the source hands them on, each after its frame's
// number, time and original length.
Bytes frames_of(capture::CaptureSource& source) {
    Bytes seen;
    capture::CaptureFrame frame;
    std::string problem;
    // Damage ends this loop as well as the end of the file does; the check of the problem text
    // below tells the two apart.
    while (source.next(frame, problem) == ReadStatus::frame) {
        put32(seen, static_cast<uint32_t>(frame.number));
        put32(seen, static_cast<uint32_t>(frame.time.seconds));
        put32(seen, frame.time.nanoseconds);
        put32(seen, frame.original);
        seen.insert(seen.end(), frame.data, frame.data + frame.captured);
    }
    EXPECT_EQ(problem, "");
    return seen;
}

// A file read in blocks and a pipe that delivers a few bytes at a time must
// hand on the same frames as the whole file in memory: records that straddle
// a block, and one larger than a block, included.
TEST(CaptureFileInput, RecordsAcrossBlocksAndPipeChunksComeWhole) {
    std::vector<Record> records;
    for (uint32_t i = 0; i < 3000; ++i) {
        // Lengths run from 60 to 459 and change with each record, i = 11 giving 60 + 407 % 400 =
        // 67, so block borders fall in headers as well as in data.
        Bytes data(60 + (i * 37) % 400);
        for (std::size_t at = 0; at < data.size(); ++at) data[at] = static_cast<uint8_t>(i + at);
        // Each record's own header, so one read from a refilled block shows.
        records.push_back({data, 1700000000 + i, i * 1000, -1, static_cast<int64_t>(data.size() + i % 3)});
    }
    // The record larger than a block. The snapshot length is raised to 400 KiB below because the
    // reader would otherwise skip these 300 KiB as over the limit.
    records.insert(records.begin() + 1500, Record{Bytes(300 * 1024, 0x5a)});
    PcapOptions options;
    options.snapshot = 400 * 1024;
    const Bytes file = pcap_file(records, options);
    ASSERT_GT(file.size(), 3u * 256 * 1024);

    auto in_memory = capture::open_capture_bytes(file.data(), file.size(), "memory");
    ASSERT_TRUE(in_memory) << in_memory.error();
    const Bytes expected = frames_of(**in_memory);
    // Checks the reference itself, since three equally short readings would also agree. The 16 is
    // the four 32-bit values frames_of writes before each frame's data.
    std::size_t every_frame = 0;
    for (const Record& record : records) every_frame += 16 + record.data.size();
    ASSERT_EQ(expected.size(), every_frame);

    // A writable array, because mkstemp puts the real name in place of the X's.
    char name[] = "/tmp/capture_reader_XXXXXX";
    const int descriptor = mkstemp(name);
    ASSERT_GE(descriptor, 0);
    // The stream takes over the descriptor, so fclose closes both.
    std::FILE* written = fdopen(descriptor, "wb");
    ASSERT_NE(written, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), written), file.size());
    ASSERT_EQ(std::fclose(written), 0);
    auto from_file = capture::open_capture_file(name);
    // The name can go at once: an open file keeps its contents until it is closed. It is removed
    // before the assertion so that a failed open leaves nothing behind.
    std::remove(name);
    ASSERT_TRUE(from_file) << from_file.error();
    // Compared inside EXPECT_TRUE so that a mismatch does not print hundreds of kilobytes of
    // bytes.
    EXPECT_TRUE(frames_of(**from_file) == expected);

    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    // Writing needs its own thread: the file is larger than a pipe normally holds, so a write from
    // the reading thread would block for good.
    std::thread writer([&] {
        for (std::size_t at = 0; at < file.size();) {
            // Chunks of 1 to 1021 bytes: the first is 1 byte, the next 2, then 4 and 8 if each
            // write is complete. Record headers thus arrive in pieces.
            const std::size_t chunk = std::min<std::size_t>(file.size() - at, 1 + at % 1021);
            const ssize_t put = write(pipe_ends[1], file.data() + at, chunk);
            if (put <= 0) break;
            at += static_cast<std::size_t>(put);
        }
        // The reader sees the end of the input once this end is closed.
        close(pipe_ends[1]);
    });
    auto from_pipe = capture::open_capture_file("/dev/fd/" + std::to_string(pipe_ends[0]));
    // No ASSERT here: it would return while the writer can still be joined, and destroying such a
    // thread ends the whole test program.
    if (from_pipe)
        EXPECT_TRUE(frames_of(**from_pipe) == expected);
    else
        ADD_FAILURE() << from_pipe.error();
    // Whatever the reader left, so that the writer ends.
    uint8_t rest[4096];
    while (read(pipe_ends[0], rest, sizeof rest) > 0) {}
    writer.join();
    close(pipe_ends[0]);
}

}  // namespace
}  // namespace mgdump::capture_test
