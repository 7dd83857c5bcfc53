// The tracker inside one process, fed by the capture pipeline: statistics
// kept for the packets a test passes, and a long capture of distinct
// transactions held to one window of them.
#include <gtest/gtest.h>
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "host/analysis/transaction_tracker.h"
#include "host/capture/capture_run.h"
#include "host/capture/capture_source.h"
#include "tests/analysis_captures.h"
#include "tests/support/megaco_fixture.h"
#include "tests/support/sanitized.h"

namespace mgdump::analysis_test {
namespace {

using analysis::TransactionTracker;

// Runs the capture through the real pipeline and plug-in into tracker.
void track(const Bytes& capture, TransactionTracker& tracker, const std::function<void()>& after_each = {}) {
    Host& host = testing::megaco_host();
    auto opened = capture::open_capture_bytes(capture.data(), capture.size(), "test");
    ASSERT_TRUE(opened) << opened.error();
    auto& source = *opened;
    capture::CaptureRunOptions options;
    options.pipeline.with_tree = true;
    capture::CaptureRunHooks hooks;
    hooks.record = [&](const PacketRecord& record) {
        tracker.observe(record);
        if (after_each) after_each();
    };
    capture::run_capture(host, *source, options, hooks);
    tracker.finish();
}

std::unique_ptr<TransactionTracker> make_tracker(analysis::TrackerOptions options = {}) {
    Host& host = testing::megaco_host();
    const auto fields = analysis::GeneratedFields::register_in(host.registry());
    EXPECT_TRUE(fields);
    host.set_model_wanted(true);
    return std::make_unique<TransactionTracker>(*fields, host.arena(), options);
}

std::string request(const Peer& from, int id) {
    return megaco(from, "Transaction=" + std::to_string(id) + "{Context=-{Modify=A1}}");
}
std::string reply(const Peer& from, int id) {
    return megaco(from, "Reply=" + std::to_string(id) + "{Context=-{Modify=A1}}");
}

TEST(TrackerFilters, CountTransactionsWithAMessageInAPassingPacket) {
    // Two gateways; the filter passes what goes to or comes from mg2, and an
    // unmatched reply from mg2.
    const Bytes capture = capture_of({{0, mgc, mg1, {request(mgc, 1)}},
                                      {1000, mgc, mg2, {request(mgc, 2)}},
                                      {2000, mg1, mgc, {reply(mg1, 1)}},
                                      {3000, mg2, mgc, {reply(mg2, 2)}},
                                      {4000, mg2, mgc, {reply(mg2, 99)}}});
    auto tracker = make_tracker();
    const auto mg2_only = tracker->add_filtered_statistics(
        [](const PacketRecord& record) { return record.frame.src == mg2.address || record.frame.dst == mg2.address; });
    // A test on what the tracker added: the replies with a request seen.
    Host& host = testing::megaco_host();
    const int request_in = host.registry().find("megaco.request_in");
    const auto answered = tracker->add_filtered_statistics([request_in](const PacketRecord& record) {
        for (std::size_t m = 0; m < record.count; ++m)
            for (const mg_item* top = record.messages[m].tree->first_child; top; top = top->next)
                for (const mg_item* item = top->first_child; item; item = item->next)
                    if (item->field == request_in) return true;
        return false;
    });
    track(capture, *tracker);

    EXPECT_EQ(tracker->statistics().total().requests, 2u);
    EXPECT_EQ(tracker->statistics().unmatched_replies(), 1u);
    const auto& filtered = tracker->statistics(mg2_only);
    EXPECT_EQ(filtered.total().requests, 1u);
    EXPECT_EQ(filtered.total().replies, 1u);
    ASSERT_EQ(filtered.by_peer().size(), 1u);
    EXPECT_EQ(filtered.by_peer().begin()->first.responder.address, mg2.address);
    EXPECT_EQ(filtered.unmatched_replies(), 1u);
    EXPECT_EQ(tracker->statistics(answered).total().requests, 2u);
    EXPECT_EQ(tracker->statistics(answered).unmatched_replies(), 0u);
}

TEST(TrackerMemory, HoldsOneWindowOfDistinctTransactions) {
    // 6,000 requests with distinct IDs, one every 10 ms, none answered, in
    // a 1-second window: no more than a window's worth is ever held.
    std::vector<Sent> frames;
    for (int i = 0; i < 6000; ++i) frames.push_back({uint64_t(i) * 10000, mgc, mg1, {request(mgc, 1000 + i)}});
    analysis::TrackerOptions options;
    options.window = 1'000'000'000;
    auto tracker = make_tracker(options);
    std::size_t most = 0;
    track(capture_of(frames), *tracker, [&] { most = std::max(most, tracker->transactions_held()); });
    EXPECT_LE(most, 102u);
    EXPECT_EQ(tracker->transactions_held(), 0u);  // all counted at the end
    const auto total = tracker->statistics().total();
    EXPECT_EQ(total.requests, 6000u);
    EXPECT_EQ(total.unanswered, 6000u);
    EXPECT_EQ(tracker->held().size(), 101u);                   // the last window, still held at the end
    EXPECT_EQ(tracker->first_window_requests().size(), 101u);  // 0 to 1 s inclusive
}

// Without a statistics file nothing reads the first window's records: they
// are not kept (nor counted as dropped), and the statistics are the same.
TEST(TrackerMemory, KeepsTheFirstWindowOnlyForAMerge) {
    std::vector<Sent> frames = {{0, mg1, mgc, {reply(mg1, 99)}}};
    for (int i = 0; i < 200; ++i) frames.push_back({uint64_t(i) * 10000, mgc, mg1, {request(mgc, 1000 + i)}});
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept for a merge" : "no merge");
        analysis::TrackerOptions options;
        options.window = 1'000'000'000;
        options.max_held_bytes = keep ? 16 * 1024 : options.max_held_bytes;
        options.keep_for_merge = keep;
        auto tracker = make_tracker(options);
        track(capture_of(frames), *tracker);
        EXPECT_EQ(tracker->statistics().total().requests, 200u);
        EXPECT_EQ(tracker->statistics().unmatched_replies(), 1u);
        EXPECT_EQ(tracker->first_window_unmatched().size(), keep ? 1u : 0u);
        if (keep) {
            EXPECT_GT(tracker->first_window_requests().size(), 0u);
            EXPECT_GT(tracker->loss().first_window_dropped, 0u);  // past the small memory's share
        } else {
            EXPECT_EQ(tracker->first_window_requests().size(), 0u);
            EXPECT_EQ(tracker->loss().first_window_dropped, 0u);
        }
    }
}

// What malloc has handed out and not had back: its heap's blocks in use
// (their headers too) and the blocks it mapped.
std::size_t bytes_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// One request (and its reply, with an error) after another, 100 us apart.
std::vector<Sent> traffic(int transactions, const Peer& requester, const Peer& responder, bool answered) {
    std::vector<Sent> frames;
    uint64_t at = 0;
    for (int id = 1; id <= transactions; ++id) {
        frames.push_back({at += 100,
                          requester,
                          responder,
                          {megaco(requester, "Transaction=" + std::to_string(id) + "{Context=${Add=rtp/ephemeral/" +
                                                 std::to_string(id) + "}}")}});
        if (answered)
            frames.push_back({at += 100,
                              responder,
                              requester,
                              {megaco(responder, "Reply=" + std::to_string(id) +
                                                     "{Context=-{Add=A1{Error=510{\"Insufficient resources\"}}}}")}});
    }
    return frames;
}

// The same frames over IPv6 and UDP.
Bytes ipv6_capture(const std::vector<Sent>& frames) {
    std::vector<Record> records;
    for (const Sent& sent : frames) {
        Record record;
        record.data = ethernet(
            ipv6(sent.from.address, sent.to.address, 17, udp(sent.from.port, sent.to.port, text(sent.texts.front()))),
            0x86dd);
        record.seconds = static_cast<uint32_t>(1700000000 + sent.at_us / 1'000'000);
        record.fraction = static_cast<uint32_t>(sent.at_us % 1'000'000);
        records.push_back(record);
    }
    return pcap_file(records);
}

// The tracker's cap holds only when what it counts is what it holds: a
// count a third low lets a 16M cap take 24M. Each case holds thousands of
// transactions (or what their forgetting leaves: records a merge needs,
// look-ahead items); between two points of the run the bytes it counts
// and the bytes malloc has out differ by at most a tenth.
TEST(TrackerMemory, WhatItCountsIsWhatMallocHolds) {
    if (testing::built_with_address_sanitizer) GTEST_SKIP() << "the sanitizer's allocator keeps books of its own";
    const Peer long_requester{"2001:db8:1234:5678::a", 2944}, long_responder{"2001:db8:1234:5678::b", 2944};
    struct Case {
        const char* name;
        bool ipv6 = false, answered = false, details = false, first_pass = false;
        std::size_t cap = std::size_t{1} << 30;
        analysis::Nanoseconds window = 30'000'000'000;
    };
    const Case cases[] = {
        {"requests never answered"},
        {"long addresses", true},
        {"answered with errors", false, true},
        {"with details", true, true, true},
        {"first pass: look-ahead items", false, true, false, true, std::size_t{1} << 30, 1'000'000},
        {"at the cap: records for a merge", false, false, false, false, std::size_t{2} << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        analysis::TrackerOptions options;
        options.window = c.window;
        options.max_held_bytes = c.cap;
        analysis::ForwardItems forward;
        if (c.first_pass) {
            options.add_items = false;
            options.collect_forward = &forward;
        }
        // A statistics file's copy of what is held at the end is counted
        // from the start: only the case that tests its records makes one.
        options.keep_for_merge = c.cap < std::size_t{1} << 30;
        auto tracker = make_tracker(options);
        if (c.details) tracker->add_consumer([](const auto&, const auto*, uint64_t, bool) {}, true);
        const std::vector<Sent> frames = c.ipv6 ? traffic(20'000, long_requester, long_responder, c.answered)
                                                : traffic(20'000, mgc, mg1, c.answered);
        const Bytes capture = c.ipv6 ? ipv6_capture(frames) : capture_of(frames);
        std::size_t seen = 0, real_from = 0, counted_from = 0, real = 0, counted = 0, held_from = 0;
        track(capture, *tracker, [&] {
            // From the thousandth frame, when the pipeline and the arena are grown.
            if (++seen == 1000) {
                real_from = bytes_in_use();
                counted_from = tracker->held_bytes();
                held_from = tracker->transactions_held();
            } else if (seen == frames.size()) {
                real = bytes_in_use() - real_from;
                counted = tracker->held_bytes() - counted_from;
            }
        });
        // What finish will add, counted in advance: a statistics file's list
        // of what is held, a record each.
        if (options.keep_for_merge) real += (tracker->held().size() - held_from) * sizeof(analysis::TransactionRecord);
        EXPECT_GT(real, std::size_t{1} << 20);
        EXPECT_LE(counted, real + real / 10) << real;
        EXPECT_GE(counted, real - real / 10) << real;
        if (c.cap < std::size_t{1} << 30) {
            EXPECT_LE(real, c.cap);
        }
    }
}

}  // namespace
}  // namespace mgdump::analysis_test
