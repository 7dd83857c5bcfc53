// Records shown on a thread of their own: every committed record, in order,
// with what its packet made in the arena intact; problems reported after the
// records before them; a failure in showing brought back to the caller; and
// a whole capture shown the same as on one thread.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/capture/capture_run.h"
#include "host/capture/record_thread.h"
#include "tests/capture_builders.h"
#include "tests/support/megaco_fixture.h"

namespace mgdump::capture_test {
namespace {

using capture::RecordThread;

// A record whose only message has a tree made in the host's packet arena,
// as a dissection makes it.
void fill(Host& host, PacketRecord& record, uint64_t number) {
    record.clear();
    record.frame.number = number;
    MessageResult& message = record.next_message();
    message.tree = host.arena().make<mg_item>();
    message.tree->text = host.arena().copy("frame " + std::to_string(number));
}

std::string shown_text(const PacketRecord& record) {
    return std::to_string(record.frame.number) + ":" + record.messages[0].tree->text;
}

TEST(RecordThreadTest, ShowsEveryCommittedRecordInOrderWithItsItems) {
    Host& host = testing::megaco_host();
    Arena* const own_arena = &host.arena();
    std::vector<std::string> shown;
    {
        RecordThread thread(host, [&](const PacketRecord& record) { shown.push_back(shown_text(record)); });
        std::vector<std::string> expected;
        // Far more than fit in all batches at once; every third frame shows nothing.
        for (uint64_t number = 1; number <= 5000; ++number) {
            PacketRecord& record = thread.next_record();
            host.begin_packet();
            fill(host, record, number);
            if (number % 3 == 0) continue;
            thread.commit();
            expected.push_back(std::to_string(number) + ":frame " + std::to_string(number));
            if (number == 2501) {
                thread.drain();
                ASSERT_EQ(shown, expected) << "drain returns once all before it are shown";
            }
        }
        thread.finish();
        EXPECT_EQ(shown, expected);
    }
    EXPECT_EQ(&host.arena(), own_arena) << "the host's own arena is back";
}

TEST(RecordThreadTest, WhatShowingThrowsReachesTheCaller) {
    Host& host = testing::megaco_host();
    const auto run = [&host](bool finish) {
        RecordThread thread(host, [](const PacketRecord& record) {
            if (record.frame.number == 300) throw std::runtime_error("cannot write");
        });
        for (uint64_t number = 1; number <= 5000; ++number) {
            fill(host, thread.next_record(), number);
            thread.commit();
        }
        if (finish) thread.finish();
    };
    EXPECT_THROW(run(true), std::runtime_error);
    EXPECT_THROW(run(false), std::runtime_error) << "later batches wait for the failed one";
}

TEST(RecordThreadTest, LeftWithoutFinishingStopsAndShowsNoMore) {
    Host& host = testing::megaco_host();
    Arena* const own_arena = &host.arena();
    int shown = 0;
    {
        RecordThread thread(host, [&shown](const PacketRecord&) { ++shown; });
        fill(host, thread.next_record(), 1);
        thread.commit();
    }
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(&host.arena(), own_arena);
}

Bytes megaco_frame(int transaction) {
    const std::string message = "MEGACO/1 [10.0.0.1]:2944 Transaction = " + std::to_string(transaction) +
                                " { Context = 1 { Notify = t" + std::to_string(transaction) + " } }";
    return ethernet(ipv4("10.0.0.1", "10.0.0.2", 17, udp(40000, 2944, text(message))));
}

// Records and reported problems as one text, in the order they came. From a
// file, whose reader reuses its block: records shown later must not point
// into it.
std::string run_to_text(const Bytes& file, bool own_thread) {
    Host& host = testing::megaco_host();
    const std::string path = ::testing::TempDir() + "record_thread_test.pcap";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
    std::string error;
    auto source = capture::open_capture_file(path, error);
    EXPECT_TRUE(source) << error;
    if (!source) return {};
    std::string out;
    capture::CaptureRunOptions options;
    options.pipeline.with_tree = true;
    options.show_on_own_thread = own_thread;
    capture::CaptureRunHooks hooks;
    hooks.record = [&out](const PacketRecord& record) {
        out += std::to_string(record.frame.number) + " " + record.messages[0].columns.info + "\n" +
               testing::render_tree(record.messages[0].tree);
    };
    hooks.report = [&out](const std::string& line) { out += "! " + line + "\n"; };
    capture::run_capture(host, *source, options, hooks);
    std::remove(path.c_str());
    return out;
}

TEST(RecordThreadTest, CaptureShownTheSameAsOnOneThread) {
    // Several batches, and a damaged frame whose report must come after the
    // records before it.
    std::vector<Record> records;
    for (int i = 1; i <= 1500; ++i) records.push_back({megaco_frame(i)});
    Ipv4Options lie;
    lie.total_length = 1000;
    records[700].data = ethernet(ipv4("10.0.0.1", "10.0.0.2", 17, udp(40000, 2944, text("MEGACO/1 [1.1.1.1]:1 T=1{}")), lie));
    const Bytes file = pcap_file(records);
    const std::string one_thread = run_to_text(file, false);
    EXPECT_NE(one_thread.find("700 700 Request\n"), std::string::npos) << "sanity";
    EXPECT_NE(one_thread.find("! " + ::testing::TempDir() + "record_thread_test.pcap, frame 701: IPv4 total length 1000"), std::string::npos);
    EXPECT_EQ(run_to_text(file, true), one_thread);
}

}  // namespace
}  // namespace mgdump::capture_test
