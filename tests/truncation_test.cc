// Cut input: every corpus and sample message cut at every length, every
// sample capture cut at every record boundary and at offsets inside records.
// Each cut dissects without fault: abandoned or not, every item lies inside
// its message, and a capture cut inside a record shows exactly what the
// same capture cut before that record shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/capture/capture_run.h"
#include "host/output/sinks.h"
#include "tests/support/megaco_fixture.h"
#include "tests/support/memory_file.h"
#include "tests/support/message_rules.h"
#include "tests/support/run_program.h"

namespace mgdump::testing {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<fs::path> files_in(const fs::path& directory, std::string_view extension = {}) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(directory))
        if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(TruncationTest, EveryMessageCutAtEveryLength) {
    std::vector<fs::path> files = files_in(corpus_path("messages"));
    for (const auto& sample : files_in(MGDUMP_TEST_SOURCE_DIR "/samples", ".txt")) files.push_back(sample);
    ASSERT_GT(files.size(), 500u);

    Host& host = megaco_host();
    mg_dissector_handle* handle = host.tables().lookup("udp.port", 2944);
    ASSERT_NE(handle, nullptr);
    std::size_t cuts = 0, abandoned = 0;
    for (const auto& file : files) {
        const std::string text = read_file(file);
        for (std::size_t length = 0; length <= text.size(); ++length) {
            // Its own copy, so that a read past the cut is a read past the buffer.
            const std::vector<uint8_t> cut(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
            for (const bool with_tree : {true, false}) {
                host.begin_packet();
                MessageResult result;
                host.dissect(handle, cut.data(), static_cast<int>(cut.size()), "UDP", with_tree, result);
                ++cuts;
                abandoned += result.malformed;
                ASSERT_EQ(first_span_problem(result), "") << file.filename() << " cut at " << length;
                ASSERT_TRUE(ended_only_by_bounds_rules(result))
                    << file.filename() << " cut at " << length << ": " << result.problem;
            }
        }
    }
    // Most cuts end inside a brace pair, so many are abandoned; some are not.
    EXPECT_GT(abandoned, 0u);
    EXPECT_LT(abandoned, cuts);
}

// Offsets where the records of a pcap or pcapng file begin, and its end.
std::vector<std::size_t> record_boundaries(const std::string& bytes) {
    const auto u32 = [&](std::size_t at, bool big) {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const auto byte = static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(big ? i : 3 - i)]);
            value = value << 8 | byte;
        }
        return value;
    };
    std::vector<std::size_t> boundaries;
    const uint32_t magic = u32(0, true);
    if (magic == 0x0a0d0d0a) {
        // pcapng: blocks carry their total length; the byte order is the section's.
        const bool big = u32(8, true) == 0x1a2b3c4d;
        for (std::size_t at = 0; at + 12 <= bytes.size(); at += u32(at + 4, big)) {
            boundaries.push_back(at);
            if (u32(at + 4, big) < 12) break;
        }
    } else {
        const bool big = magic == 0xa1b2c3d4 || magic == 0xa1b23c4d;
        for (std::size_t at = 24; at + 16 <= bytes.size(); at += 16 + u32(at + 8, big)) boundaries.push_back(at);
    }
    boundaries.push_back(bytes.size());
    return boundaries;
}

struct CaptureOutcome {
    std::string json;
    std::size_t records = 0;
    std::string outside;  // the first item outside its message
};

CaptureOutcome dissect_capture(const std::string& bytes) {
    CaptureOutcome outcome;
    MemoryFile memory;
    {
        OutputWriter writer(memory.file());
        JsonSink sink(writer, megaco_host().registry());
        auto opened = capture::open_capture_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "cut");
        if (opened) {
            auto& source = *opened;
            capture::CaptureRunOptions options;
            options.pipeline.with_tree = true;
            capture::CaptureRunHooks hooks;
            hooks.record = [&](const PacketRecord& record) {
                ++outcome.records;
                for (std::size_t i = 0; i < record.count && outcome.outside.empty(); ++i) {
                    const MessageResult& message = record.messages[i];
                    outcome.outside = first_span_problem(message);
                }
                sink.write(record);
            };
            capture::run_capture(megaco_host(), *source, options, hooks);
        }
        sink.finish();
    }
    outcome.json = memory.contents();
    return outcome;
}

TEST(TruncationTest, EveryCaptureCutAtAndInsideItsRecords) {
    std::vector<fs::path> captures = files_in(corpus_path("captures"));
    for (const auto& sample : files_in(MGDUMP_TEST_SOURCE_DIR "/samples")) {
        const std::string extension = sample.extension().string();
        if (extension == ".pcap" || extension == ".pcapng" || extension == ".cap") captures.push_back(sample);
    }
    ASSERT_GE(captures.size(), 3u);

    for (const auto& path : captures) {
        const std::string bytes = read_file(path);
        const std::vector<std::size_t> boundaries = record_boundaries(bytes);
        ASSERT_GT(boundaries.size(), 2u) << path;
        // The file header, cut short.
        std::vector<std::size_t> header_cuts{0, 1, 8};
        if (boundaries.front() > 8) header_cuts.push_back(boundaries.front() - 1);
        for (const std::size_t length : header_cuts) {
            const CaptureOutcome outcome = dissect_capture(bytes.substr(0, length));
            EXPECT_EQ(outcome.records, 0u) << path.filename() << " cut at " << length;
        }
        for (std::size_t k = 0; k + 1 < boundaries.size(); ++k) {
            const std::size_t begin = boundaries[k], end = boundaries[k + 1];
            const CaptureOutcome whole = dissect_capture(bytes.substr(0, begin));
            ASSERT_EQ(whole.outside, "") << path.filename() << " cut at " << begin;
            ASSERT_NO_THROW(nlohmann::json::parse(whole.json)) << path.filename() << " cut at " << begin;
            // Inside the record's header, just after it, in the middle and
            // one byte short of its end.
            for (const std::size_t inside : {begin + 1, begin + 17, (begin + end) / 2, end - 1}) {
                if (inside <= begin || inside >= end) continue;
                const CaptureOutcome cut = dissect_capture(bytes.substr(0, inside));
                ASSERT_EQ(cut.outside, "") << path.filename() << " cut at " << inside;
                EXPECT_EQ(cut.json, whole.json)
                    << path.filename() << " cut at " << inside << " shows other records than cut at " << begin;
            }
        }
        const CaptureOutcome complete = dissect_capture(bytes);
        EXPECT_GT(complete.records, 0u) << path.filename();
    }
}

}  // namespace
}  // namespace mgdump::testing
