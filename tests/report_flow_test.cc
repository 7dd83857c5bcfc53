// The pictures through the built mgdump: the ladder in the terminal, drawn
// whole, and the HTML report's content and escaping. The report's script is
// exercised in a real browser by `make test-browser`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/output/json_text.h"
#include "host/report/html_report.h"
#include "tests/analysis_captures.h"

namespace mgdump::analysis_test {
namespace {

using testing::run_mgdump;

std::string request(const Peer& from, int id, const std::string& command) {
    return megaco(from, "Transaction=" + std::to_string(id) + "{Context=-{" + command + "}}");
}
std::string reply(const Peer& from, int id, const std::string& body) {
    return megaco(from, "Reply=" + std::to_string(id) + "{" + body + "}");
}

const std::vector<Sent> call_flow = {
    {0, mgc, mg1, {request(mgc, 10003, "Add=A4444,Add=$")}},
    {4000, mg1, mgc, {megaco(mg1, "Pending=10003{}")}},
    {12300, mg1, mgc, {reply(mg1, 10003, "Context=2000{Add=A4444,Add=A4445}")}},
    {20000, mgc, mg2, {request(mgc, 7, "Modify=AL9")}},
    {1020000, mgc, mg2, {request(mgc, 7, "Modify=AL9")}},
    {1023000, mg2, mgc, {reply(mg2, 7, "Context=-{Modify=AL9{Error=430{\"Unknown TerminationID\"}}}")}},
    {1500000, mgc, mg1, {request(mgc, 10004, "Subtract=A4444")}},
    {1600000, mgc, mg1, {megaco(mgc, "TransactionResponseAck{10003}")}},
};

TEST(ReportFlow, TheLadderShowsEveryTransactionBetweenItsLanes) {
    TempFile capture(capture_of(call_flow));
    const auto result = run_mgdump({"-q", "-r", capture.path(), "-z", "megaco,flow"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "MEGACO flow: 8 transactions between 3 endpoints\n"
              "Time     10.0.0.1:2944                10.0.0.2:2944                10.0.0.3:2944\n"
              "         [10.0.0.1]:2944             [10.0.0.2]:2944             [10.0.0.3]:2944\n"
              "0.000000 |- T=10003 Add=A4444,Add=$ ------->|                                  |\n"
              "0.004000 |< PN=10003 (4.0 ms) --------------|                                  |\n"
              "0.012300 |< P=10003 C=2000 Add=A4444,Add=A…-|                                  |\n"
              "0.020000 |- T=7 Modify=AL9 --------------------------------------------------->|\n"
              "1.020000 |= T=7 Modify=AL9 [retransmission of 4] =============================>|\n"
              "1.023000 |< P=7 ER=430 C=- Modify=AL9 (1003.0 ms) -----------------------------|\n"
              "1.500000 |- T=10004 Subtract=A4444 -------->|                                  |\n"
              "1.600000 |- K 10003 ----------------------->|                                  |\n"
              "Unanswered requests (1):\n"
              "  frame 7: 10.0.0.1:2944 -> 10.0.0.2:2944  T=10004 Subtract=A4444\n");
}

TEST(ReportFlow, TheLadderFitsTheWidthAndItsOptionsAreChecked) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"-z", "megaco,flow,ip.src == 10.0.0.1"},
         "mgdump: -z megaco,flow,ip.src == 10.0.0.1: the flow takes no filter of its own; -Y narrows it\n"},
        {{"--report-limit", "0", "--report", "/tmp/x.html"},
         "mgdump: bad --report-limit '0': give a whole number from 1 to 10000000\n"},
        {{"--report-limit", "10"}, "mgdump: --report-limit applies with --report only\n"},
        {{"--report", "-"}, "mgdump: --report needs a file name ('-' is not standard output)\n"},
    };
    TempFile capture(capture_of(call_flow));
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"-r", capture.path()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto result = run_mgdump(arguments);
        EXPECT_EQ(result.exit_code, 2) << c.error;
        EXPECT_EQ(result.err, c.error);
    }
    const auto message_mode = run_mgdump({"-m", capture.path(), "-z", "megaco,flow"});
    EXPECT_EQ(message_mode.exit_code, 2);
}

TEST(ReportHtml, CaptureTextIsEscapedAndTheLadderLimitIsSaid) {
    const std::string hostile = "Modify=A1{Events=1{al/on}} ; </script><img src=x onerror=alert(1)>";
    std::vector<Sent> frames = call_flow;
    frames.push_back({1700000, mgc, mg1, {request(mgc, 99, "Modify=\"</script><img onerror=alert(1)>\"") + " ; " + hostile}});
    TempFile capture(capture_of(frames));
    TempFile page;
    const auto result = run_mgdump({"-q", "-r", capture.path(), "--report", page.path(), "--report-limit", "3"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string html = page.read();
    // The only script elements are the page's own two.
    std::size_t scripts = 0;
    for (std::size_t at = html.find("<script"); at != std::string::npos; at = html.find("<script", at + 1)) ++scripts;
    EXPECT_EQ(scripts, 2u);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
    EXPECT_NE(html.find("The ladder shows the first 3 of 9 messages"), std::string::npos);
    EXPECT_NE(html.find("<h2>Service response time</h2>"), std::string::npos);
    EXPECT_NE(html.find("Unknown TerminationID"), std::string::npos);
    EXPECT_NE(html.find("<td>10.0.0.2:2944</td><td>2000</td>"), std::string::npos) << "the call of context 2000";
}

TEST(ReportHtml, EscapesForElementsAndForScriptData) {
    struct Case {
        std::string text, html, script;
    } cases[] = {
        {"plain", "plain", "plain"},
        {"</script>", "&lt;/script&gt;", "\\u003c/script\\u003e"},
        {"a\"b'c&d", "a&quot;b&#39;c&amp;d", "a\\\"b'c\\u0026d"},
        {"line\r\nnext\\", "line\r\nnext\\", "line\\u000d\\u000anext\\\\"},
        // The capture's UTF-8 is shown as it is, a stray byte as its own character.
        {"caf\xc3\xa9 \xe9", "caf\xc3\xa9 \xe9", "caf\xc3\xa9 \\u00e9"},
    };
    for (const auto& c : cases) {
        std::string html, script;
        report::append_html_escaped(html, c.text);
        append_json_string(script, c.text, JsonPlace::html_script);
        EXPECT_EQ(html, c.html) << c.text;
        EXPECT_EQ(script, c.script) << c.text;
    }
}

}  // namespace
}  // namespace mgdump::analysis_test
