// Calls: each context's life on its gateway, as -z megaco,calls shows it.
#include <gtest/gtest.h>

#include <string>

#include "host/analysis/calls.h"
#include "tests/analysis_captures.h"

namespace mgdump::analysis_test {
namespace {

using testing::run_mgdump;

// Builds a capture of context lifecycles on two gateways, runs mgdump over it, and compares the
// calls table, the JSON data in the report page and the refusal of a filter with fixed text. The
// expected frame numbers, starts and durations follow from the order and times of the captured
// messages, so moving one frame changes several of them. A second test drives the tracker
// directly, without a capture, to check its bound. The last one reuses the same capture to check
// what the tables and the ladder say they count over once a display filter is set.
std::string add_to_choose(const Peer& from, int id) {
    return megaco(from, "Transaction=" + std::to_string(id) + "{Context=${Add=A1,Add=${Media{Stream=1{}}}}}");
}
// The reply that turns $ into a number: A1 comes back as asked, and `rtp` stands where the request
// had its second $.
std::string assigned(const Peer& from, int id, int context, const std::string& rtp) {
    return megaco(from,
                  "Reply=" + std::to_string(id) + "{Context=" + std::to_string(context) + "{Add=A1,Add=" + rtp + "}}");
}
// Serves requests and replies alike on a context already numbered: `kind` is the word before the
// ID, and `commands` goes in unchanged, so several are passed joined by commas.
std::string on_context(const Peer& from, const std::string& kind, int id, int context, const std::string& commands) {
    return megaco(from,
                  kind + "=" + std::to_string(id) + "{Context=" + std::to_string(context) + "{" + commands + "}}");
}

// mg1: a call on context 7 with a Notify from the gateway inside it, ended
// by its Subtract; context 7 again later, still open at the end. mg2: an
// Add to $ refused, one never answered, and its own context 7.
Bytes calls_capture() {
    // Times are in microseconds and frames count from 1 in this order. The first call on mg1 gets
    // its number in frame 2 at 0.002 s and ends with the reply to its Subtract, frame 11 at 3.002
    // s, which gives the 3.000 s the table shows.
    return capture_of({
        {0, mgc, mg1, {add_to_choose(mgc, 1)}},
        {2000, mg1, mgc, {assigned(mg1, 1, 7, "R1")}},
        {1000000, mg1, mgc, {on_context(mg1, "Transaction", 900, 7, "Notify=A1{ObservedEvents=1{al/on}}")}},
        {1001000, mgc, mg1, {on_context(mgc, "Reply", 900, 7, "Notify=A1")}},
        {1500000, mgc, mg2, {add_to_choose(mgc, 2)}},
        {1501000, mg2, mgc, {megaco(mg2, "Reply=2{Context=${Add=A1{Error=510{\"Insufficient resources\"}}}}")}},
        {2000000, mgc, mg2, {add_to_choose(mgc, 3)}},
        {2500000, mgc, mg2, {add_to_choose(mgc, 4)}},
        {2503000, mg2, mgc, {assigned(mg2, 4, 7, "R9")}},
        {3000000, mgc, mg1, {on_context(mgc, "Transaction", 5, 7, "Subtract=A1,Subtract=R1")}},
        {3002000, mg1, mgc, {on_context(mg1, "Reply", 5, 7, "Subtract=A1,Subtract=R1")}},
        {10000000, mgc, mg1, {add_to_choose(mgc, 6)}},
        {10004000, mg1, mgc, {assigned(mg1, 6, 7, "R2")}},
        {12000000, mgc, mg1, {on_context(mgc, "Transaction", 7, 7, "Modify=R2")}},
        {12001000, mg1, mgc, {on_context(mg1, "Reply", 7, 7, "Modify=R2")}},
    });
}

TEST(Calls, EachContextsLifeOnItsGatewayAsOneTable) {
    const TempFile capture(calls_capture());
    const auto result = run_mgdump({"-r", capture.path(), "-q", "-z", "megaco,calls"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // A context that gets a number starts at the reply naming it, an attempt that gets none at its
    // request: frame 9 at 2.503 s for the Add answered with 7, but frame 5 at 1.500 s for the
    // refused one. A call still open runs to its last message, 12.001 - 10.004 = 1.997 s.
    EXPECT_EQ(result.out,
              "MEGACO calls, 2023-11-14 22:13:20.000 to 22:13:32.001 UTC\n"
              "Each context's life on its gateway; start in s from the first frame, duration in s\n"
              "\n"
              "Context  Frame   Start  Duration  Trans             Commands  Terminations       Ended\n"
              "Gateway 10.0.0.2:2944\n"
              "7            2   0.002     3.000      3  Add,Notify,Subtract         A1,R1  subtracted\n"
              "7           13  10.004     1.997      2           Add,Modify         A1,R2  still open\n"
              "Gateway 10.0.0.3:2944\n"
              "$            5   1.500     0.001      1                  Add            A1  failed 510\n"
              "$            7   2.000     0.000      1                  Add            A1  unanswered\n"
              "7            9   2.503     0.000      1                  Add         A1,R9  still open\n"
              "5 calls\n");
    // The report's calls and its gateways' counts are the same calls.
    TempFile page;
    // The report replaces the empty file TempFile made; it is read back only after the run has
    // succeeded.
    ASSERT_EQ(run_mgdump({"-r", capture.path(), "-q", "--report", page.path()}).exit_code, 0);
    const auto data = report_data_of(page.read());
    std::string calls;
    for (const auto& call : data["calls"]["rows"])
        calls += call["gateway"].get<std::string>() + " " + call["context"].get<std::string>() + " " +
                 std::to_string(call["first_frame"].get<int>()) + " " + call["ended"].get<std::string>() + "\n";
    // The unanswered attempt stays among the calls without an error here, although the gateway
    // counts below take it as failed.
    EXPECT_EQ(calls,
              "10.0.0.3:2944 $ 5 failed 510\n"  // with an error: first
              "10.0.0.2:2944 7 2 subtracted\n"
              "10.0.0.2:2944 7 13 still open\n"
              "10.0.0.3:2944 $ 7 unanswered\n"
              "10.0.0.3:2944 7 9 still open\n");
    std::string failed;
    for (const auto& call : data["failed"]["rows"])
        failed += std::to_string(call["first_frame"].get<int>()) + " " + call["ended"].get<std::string>() + " " +
                  call.value("meaning", "") + "\n";
    // An unanswered attempt has no error code to explain, so `meaning` falls back to the empty
    // string and its line ends in a blank.
    EXPECT_EQ(failed, "5 failed 510 Insufficient resources\n7 unanswered \n");
    std::string gateways;
    for (const auto& gateway : data["gateways"]["rows"])
        gateways += gateway["gateway"].get<std::string>() + " calls " + std::to_string(gateway["calls"].get<int>()) +
                    " failed " + std::to_string(gateway["failed_attempts"].get<int>()) + "\n";
    // The 510 and the missing reply both count as failed: 2 of the 3 calls on mg2.
    EXPECT_EQ(gateways, "10.0.0.3:2944 calls 3 failed 2\n10.0.0.2:2944 calls 2 failed 0\n");

    // A filter is the display's: the calls have none of their own.
    const auto filtered = run_mgdump({"-r", capture.path(), "-q", "-z", "megaco,calls,ip.addr == 10.0.0.2"});
    EXPECT_EQ(filtered.exit_code, 2);
    EXPECT_EQ(filtered.err,
              "mgdump: bad -z 'megaco,calls,ip.addr == 10.0.0.2': the calls take no filter of their own\n");
}

// The report keeps only the calls it shows: past its bound the first calls
// with an error and the first without stay whole, every call is counted.
TEST(Calls, PastItsBoundTheTrackerKeepsTheFirstOfEachKindAndCountsAll) {
    using namespace analysis;
    // One Add of A1 to context $. The same shape serves as the request, without an error, and as
    // the reply that refuses it.
    const auto attempt = [](std::optional<uint32_t> error) {
        CallFacts facts;
        facts.actions.push_back(CallAction{MG_CONTEXT_CHOOSE, 0, {CallCommand{MG_COMMAND_ADD, {"A1"}}}, error});
        return facts;
    };
    // The exchanges below point at these two objects instead of holding copies, so both are
    // declared outside the loop.
    const CallFacts asked = attempt(std::nullopt), refused = attempt(510);
    // The bound holds for each kind separately: 2 calls with an error and 2 without, so 4 of the
    // 12 are kept.
    CallTracker bounded(2), whole;
    for (uint64_t frame = 1; frame <= 12; ++frame) {
        CallTracker::Exchange exchange;
        exchange.requester = Endpoint{"10.0.0.1", 2944};
        exchange.responder = Endpoint{frame % 2 ? "10.0.0.2" : "10.0.0.3", 2944};
        exchange.request_frame = frame;
        // Set for the even frames too; it is the null reply that makes those unanswered.
        exchange.reply_frame = frame + 100;
        exchange.request = &asked;
        exchange.reply = frame % 2 ? &refused : nullptr;  // odd frames refused, even ones never answered
        bounded.exchange(exchange);
        whole.exchange(exchange);
    }
    bounded.finish();
    whole.finish();
    std::string kept;
    for (const Call& call : bounded.calls())
        kept +=
            call.gateway + " " + std::to_string(call.first_frame) + " " + std::string(call_end_text(call.end)) + "\n";
    // Calls with an error come first, then the others, each group in frame order. Frames 5 to 12
    // are the 8 left out.
    EXPECT_EQ(kept,
              "10.0.0.2:2944 1 failed\n10.0.0.2:2944 3 failed\n"
              "10.0.0.3:2944 2 unanswered\n10.0.0.3:2944 4 unanswered\n");
    EXPECT_EQ(bounded.left_out(), 8u);
    EXPECT_EQ(whole.calls().size(), 12u);
    EXPECT_EQ(whole.left_out(), 0u);
    // The bound must not touch the counts: with or without it, each gateway has its 6 calls, all
    // failed, one by refusals and the other by silence.
    for (const CallTracker* tracker : {&bounded, &whole}) {
        ASSERT_EQ(tracker->counts().size(), 2u);
        for (const auto& [gateway, counts] : tracker->counts()) {
            EXPECT_EQ(counts.calls, 6u) << gateway;
            EXPECT_EQ(counts.failed, 6u) << gateway;
        }
    }
}

}  // namespace
}  // namespace mgdump::analysis_test

namespace mgdump::analysis_test {
namespace {

TEST(CountsBasis, UnderADisplayFilterEachTableAndTheLadderSayWhatTheyCountOver) {
    const TempFile capture(calls_capture());
    const std::string basis = "Basis: statistics over every frame; the ladder shows what the display filter passes\n";
    // The filter passes frames 5 to 9, the messages to and from mg2. Requests 2, 3 and 4 are among
    // them; 1, 5, 6, 7 and 900 are on mg1 and reach only the table.
    const auto filtered =
        run_mgdump({"-r", capture.path(), "-q", "-Y", "ip.addr == 10.0.0.3", "-z", "megaco,srt", "-z", "megaco,flow"});
    ASSERT_EQ(filtered.exit_code, 0) << filtered.err;
    // The table counts all eight requests; the ladder draws the three of mg2, in five rows.
    EXPECT_NE(filtered.out.find("UTC\n" + basis + "8 requests (first copies)"), std::string::npos) << filtered.out;
    EXPECT_NE(filtered.out.find("MEGACO flow: 3 transactions (5 rows) between 2 endpoints\n" + basis),
              std::string::npos)
        << filtered.out;
    // Without -Y the tables and the ladder cover the same frames, so the basis line has to be
    // absent.
    const auto whole = run_mgdump({"-r", capture.path(), "-q", "-z", "megaco,srt", "-z", "megaco,flow"});
    EXPECT_EQ(whole.out.find("Basis:"), std::string::npos);
}

}  // namespace
}  // namespace mgdump::analysis_test
