// Calls: each context's life on its gateway, as -z megaco,calls shows it.
#include <gtest/gtest.h>

#include <string>

#include "tests/analysis_captures.h"

namespace mgdump::analysis_test {
namespace {

using testing::run_mgdump;

std::string add_to_choose(const Peer& from, int id) {
    return megaco(from, "Transaction=" + std::to_string(id) + "{Context=${Add=A1,Add=${Media{Stream=1{}}}}}");
}
std::string assigned(const Peer& from, int id, int context, const std::string& rtp) {
    return megaco(from,
                  "Reply=" + std::to_string(id) + "{Context=" + std::to_string(context) + "{Add=A1,Add=" + rtp + "}}");
}
std::string on_context(const Peer& from, const std::string& kind, int id, int context, const std::string& commands) {
    return megaco(from,
                  kind + "=" + std::to_string(id) + "{Context=" + std::to_string(context) + "{" + commands + "}}");
}

// mg1: a call on context 7 with a Notify from the gateway inside it, ended
// by its Subtract; context 7 again later, still open at the end. mg2: an
// Add to $ refused, one never answered, and its own context 7.
Bytes calls_capture() {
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
    // A filter is the display's: the calls have none of their own.
    const auto filtered = run_mgdump({"-r", capture.path(), "-q", "-z", "megaco,calls,ip.addr == 10.0.0.2"});
    EXPECT_EQ(filtered.exit_code, 2);
    EXPECT_EQ(filtered.err,
              "mgdump: bad -z 'megaco,calls,ip.addr == 10.0.0.2': the calls take no filter of their own\n");
}

}  // namespace
}  // namespace mgdump::analysis_test

namespace mgdump::analysis_test {
namespace {

TEST(CountsBasis, UnderADisplayFilterEachTableAndTheLadderSayWhatTheyCountOver) {
    const TempFile capture(calls_capture());
    const std::string basis = "Basis: statistics over every frame; the ladder shows what the display filter passes\n";
    const auto filtered =
        run_mgdump({"-r", capture.path(), "-q", "-Y", "ip.addr == 10.0.0.3", "-z", "megaco,srt", "-z", "megaco,flow"});
    ASSERT_EQ(filtered.exit_code, 0) << filtered.err;
    // The table counts all eight requests; the ladder draws the five rows of mg2.
    EXPECT_NE(filtered.out.find("UTC\n" + basis + "8 requests (first copies)"), std::string::npos) << filtered.out;
    EXPECT_NE(filtered.out.find("MEGACO flow: 5 transactions between 2 endpoints\n" + basis), std::string::npos)
        << filtered.out;
    const auto whole = run_mgdump({"-r", capture.path(), "-q", "-z", "megaco,srt", "-z", "megaco,flow"});
    EXPECT_EQ(whole.out.find("Basis:"), std::string::npos);
}

}  // namespace
}  // namespace mgdump::analysis_test
