// Bad capture input through mgdump itself: each fault gets one line on
// stderr naming the file and the frame, what came before it is printed
// whole, a file that ends short exits 1, a damaged frame inside a good file
// exits 0, and a JSON array is always closed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/capture_builders.h"
#include "tests/support/run_program.h"

namespace mgdump::capture_test {
namespace {

using testing::run_mgdump;

// The transaction number doubles as a label: listed_transactions reads it back from the output,
// which shows which frames got through. The 44-byte message for a one-digit number makes a 72-byte
// IPv4 packet (20 + 8 + 44), the figure one expected error quotes.
Bytes megaco_frame(int transaction) {
    const std::string message = "MEGACO/1 [10.0.0.1]:2944 Transaction = " + std::to_string(transaction) + " { }";
    return ethernet(ipv4("10.0.0.1", "10.0.0.2", 17, udp(40000, 2944, text(message))));
}

// Numbering starts at 1, so a transaction ID equals its frame number in the error texts. Zero
// frames gives a bare file header.
Bytes good_capture(int frames) {
    std::vector<Record> records;
    for (int i = 1; i <= frames; ++i) records.push_back({megaco_frame(i), 1700000000, static_cast<uint32_t>(i)});
    return pcap_file(records);
}

// Owns a file on disk for the length of a test, so mgdump can open it by path. An empty path means
// the content could not be written in full.
class TempFile {
public:
    explicit TempFile(const Bytes& bytes) {
        // mkstemp replaces the X's in place, so this must be a writable array, and the path is
        // taken from it after the call.
        char name[] = "/tmp/mgdump_capture_XXXXXX";
        const int fd = mkstemp(name);
        path_ = name;
        if (fd >= 0) {
            // Empty content skips the write and leaves a zero-length file, which the empty_file
            // case needs.
            if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
                path_.clear();
            close(fd);
        }
    }
    ~TempFile() {
        if (!path_.empty()) std::remove(path_.c_str());
    }
    // A copy would remove the same file a second time, possibly while the other object still
    // relies on it.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A closing newline adds no empty entry: "a\nb\n" gives two lines and "" gives none, so the size
// can be compared with the number of messages expected.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

struct BadInputCase {
    std::string name;
    Bytes file;
    int exit_code;
    // Matched as a prefix, so an entry may stop before details that it does not pin down.
    std::string error;             // stderr holds this after "FILE" (", frame N: ..." or ": ...")
    std::vector<int> listed = {};  // transaction IDs of the lines printed, in order
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of dumping the file's bytes.
void PrintTo(const BadInputCase& c, std::ostream* out) { *out << c.name; }

std::vector<BadInputCase> bad_input_cases() {
    std::vector<BadInputCase> cases;
    cases.push_back({"not_a_capture", text("MEGACO/1 [10.0.0.1]:2944 T=1{}"), 1,
                     ": not a pcap or pcapng capture (it begins 4d 45 47 41)"});
    cases.push_back({"empty_file", {}, 1, ": empty file, not a capture"});
    cases.push_back({"gzip_compressed", Bytes{0x1f, 0x8b, 8, 0, 0, 0, 0, 0}, 1,
                     ": not a capture: the file is gzip-compressed; uncompress it first"});
    cases.push_back({"file_header_cut", slice(good_capture(0), 0, 10), 1,
                     ": the file header cut short: 10 of 24 bytes in the file"});
    {
        const Bytes whole = good_capture(3);
        // The 10 missing bytes come out of frame 3's data; its record header is still whole.
        cases.push_back(
            {"record_cut_short", slice(whole, 0, whole.size() - 10), 1, ", frame 3: the record cut short", {1, 2}});
        // Dropping all of frame 3's data and 9 bytes more leaves 7 bytes of its 16-byte record
        // header.
        cases.push_back({"record_header_cut",
                         slice(whole, 0, whole.size() - megaco_frame(3).size() - 9),
                         1,
                         ", frame 3: the record header cut short: 7 of 16 bytes in the file",
                         {1, 2}});
    }
    {
        PcapOptions small;
        small.snapshot = 100;
        Record over{megaco_frame(2)};
        // Padding to 140 bytes passes the limit of 100, while the record itself stays complete in
        // the file. The reader can therefore step over it, and frame 3 must still be listed.
        over.data.resize(140, 0);
        cases.push_back({"captured_length_over_the_snapshot_length",
                         pcap_file({{megaco_frame(1)}, over, {megaco_frame(3)}}, small),
                         0,
                         ", frame 2: captured length 140 exceeds the snapshot length 100; frame skipped",
                         {1, 3}});
    }
    {
        Record beyond{megaco_frame(2)};
        // Overrides the length the record header claims; the data that follows stays as short as
        // before.
        beyond.captured = 5000;
        cases.push_back({"captured_length_beyond_the_file",
                         pcap_file({{megaco_frame(1)}, beyond}),
                         1,
                         ", frame 2: the record cut short: ",
                         {1}});
        PcapOptions small;
        small.snapshot = 1000;
        // The same record now breaks both limits. Running past the end of the file decides the
        // outcome: exit 1, not a skipped frame with exit 0.
        cases.push_back({"captured_length_beyond_snapshot_and_file",
                         pcap_file({{megaco_frame(1)}, beyond}, small),
                         1,
                         ", frame 2: record cut short: it claims 5000 captured bytes, more than the rest of the file",
                         {1}});
    }
    {
        Ipv4Options lie;
        // The lie sits in the IP header while the capture record around it is correct, so frame 3
        // is still found and the exit code is 0.
        lie.total_length = 1000;
        const std::string message = "MEGACO/1 [10.0.0.1]:2944 Transaction = 2 { }";
        const Bytes lying = ethernet(ipv4("10.0.0.1", "10.0.0.2", 17, udp(40000, 2944, text(message)), lie));
        cases.push_back({"ip_header_lies_inside_a_good_file",
                         pcap_file({{megaco_frame(1)}, {lying}, {megaco_frame(3)}}),
                         0,
                         ", frame 2: IPv4 total length 1000 exceeds the 72 bytes in the frame",
                         {1, 3}});
    }
    {
        Bytes damaged = pcapng_section() + pcapng_interface({1, 0, -1}) + pcapng_packet(0, 0, megaco_frame(1));
        Bytes block;
        put32le(block, 6);
        put32le(block, 13);  // not a multiple of four
        // Eight bytes follow the type and length, 16 in all, so the block is not short of its
        // claimed 13; the length itself is what is damaged.
        cases.push_back({"pcapng_block_length_damaged",
                         damaged + block + Bytes(8, 0),
                         1,
                         ": damaged pcapng block (type 0x6, length 13); the rest of the file cannot be read",
                         {1}});
    }
    {
        PcapOptions wifi;
        wifi.link_type = 105;
        // Two frames of the unsupported type must still give a single message, since the test
        // accepts exactly one line on stderr.
        cases.push_back({"unsupported_link_type", pcap_file({{Bytes(60, 0)}, {Bytes(60, 0)}}, wifi), 0,
                         ": link type IEEE802_11 (105) is not supported; its frames are skipped"});
    }
    return cases;
}

// Takes the word before the last " Request" on a line: in "x 12 Request" the spaces are at 1 and
// 4, so two characters from 2 give 12. Lines without that word are passed over.
std::vector<int> listed_transactions(const std::string& out) {
    std::vector<int> ids;
    for (const auto& line : lines(out)) {
        const auto request = line.rfind(" Request");
        // Searching from request - 1 keeps the space that opens " Request" from matching itself.
        // If nothing was found, the wrapped value is still a valid search position, and the check
        // below discards the line.
        const auto space = line.rfind(' ', request - 1);
        if (request == std::string::npos || space == std::string::npos) continue;
        ids.push_back(std::stoi(line.substr(space + 1, request - space - 1)));
    }
    return ids;
}

class BadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, OneClearLineAndWhatCameBeforeIsWhole) {
    const BadInputCase& c = GetParam();
    TempFile file(c.file);
    ASSERT_FALSE(file.path().empty());
    const auto result = run_mgdump({"-r", file.path()});
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    const auto errors = lines(result.err);
    ASSERT_EQ(errors.size(), 1u) << result.err;
    // With a start position of 0, rfind can match at the beginning of the line and nowhere else,
    // which makes this a prefix test.
    EXPECT_EQ(errors[0].rfind("mgdump: " + file.path() + c.error, 0), 0u) << errors[0];
    EXPECT_EQ(listed_transactions(result.out), c.listed) << result.out;
    // Output that stops in the middle of a line fails here, even if its transactions were listed
    // correctly.
    EXPECT_TRUE(result.out.empty() || result.out.back() == '\n');
}

TEST_P(BadInput, JsonArrayIsAlwaysClosed) {
    const BadInputCase& c = GetParam();
    TempFile file(c.file);
    const auto result = run_mgdump({"-r", file.path(), "-T", "json"});
    EXPECT_EQ(result.exit_code, c.exit_code);
    if (result.out.empty()) return;  // the file was never opened as a capture
    nlohmann::json parsed;
    // An array left open when reading stops early makes the parser throw, so this is the check
    // that it was closed.
    ASSERT_NO_THROW(parsed = nlohmann::json::parse(result.out)) << result.out;
    EXPECT_EQ(parsed.size(), c.listed.size());
}

// GoogleTest accepts letters, digits and underscores in these names and requires them to be
// unique, so a new case must keep to that.
INSTANTIATE_TEST_SUITE_P(Captures, BadInput, ::testing::ValuesIn(bad_input_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(BadInputFile, MissingFileExitsOne) {
    const auto result = run_mgdump({"-r", "/nonexistent/capture.pcap"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "mgdump: /nonexistent/capture.pcap: No such file or directory\n");
}

TEST(BadInputFile, StandardInputCutShortExitsOneAfterPrintingTheGoodFrames) {
    const Bytes whole = good_capture(2);
    const Bytes cut = slice(whole, 0, whole.size() - 3);
    // The iterator pair copies the zero bytes of the capture too; building the string from a bare
    // pointer would stop at the first one.
    const auto result = run_mgdump({"-r", "-"}, std::string(cut.begin(), cut.end()));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(listed_transactions(result.out), std::vector<int>{1});
    EXPECT_EQ(result.err.rfind("mgdump: standard input, frame 2: the record cut short", 0), 0u) << result.err;
}

}  // namespace
}  // namespace mgdump::capture_test
