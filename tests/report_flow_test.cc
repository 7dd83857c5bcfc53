// The pictures through the built mgdump: the ladder in the terminal, drawn
// whole, and the HTML report's content and escaping. The report's script is
// exercised in a real browser by `make test-browser`.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "host/output/json_text.h"
#include "host/report/html_report.h"
#include "tests/analysis_captures.h"

namespace mgdump::analysis_test {
namespace {

using testing::run_mgdump;

// Puts the command on the null context, "Context=-", so request(mgc, 7, "Modify=AL9") carries
// "Transaction=7{Context=-{Modify=AL9}}". reply() leaves the context to its caller instead, as an
// answered Add has to name the one it made.
std::string request(const Peer& from, int id, const std::string& command) {
    return megaco(from, "Transaction=" + std::to_string(id) + "{Context=-{" + command + "}}");
}
std::string reply(const Peer& from, int id, const std::string& body) {
    return megaco(from, "Reply=" + std::to_string(id) + "{" + body + "}");
}

// Each entry is a time in microseconds, sender, receiver and the frame's messages; frames are
// numbered from 1. Three transactions run here: 10003 gets a Pending, a reply and, last, an
// acknowledgement; 7 is sent twice, one second apart, and answered with error 430; 10004 has no
// reply.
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
    const auto result = run_mgdump({"-q", "-r", capture.path(), "-z", "megaco,flow"}, "", {"COLUMNS="});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Frame 6 gives 1003.0 ms because the delay runs from the first sending in frame 4 (1.023 -
    // 0.020 s), not from the retransmission in frame 5. \xe2\x80\xa6 is the UTF-8 ellipsis, three
    // bytes but one column, so rows with cut text still line up. Frame 8 acknowledges 10003 and
    // leaves 10004 unanswered.
    EXPECT_EQ(result.out,
              "MEGACO flow: 3 transactions (8 rows) between 3 endpoints\n"
              "Frame Time      10.0.0.1:2944            10.0.0.2:2944            10.0.0.3:2944\n"
              "               [10.0.0.1]:2944          [10.0.0.2]:2944          [10.0.0.3]:2944\n"
              "    1 0.000000        |- T=10003 Add=A4444,Ad\xe2\x80\xa6>|                        |\n"
              "    2 0.004000        |< PN=10003 (4.0 ms) ----|                        |\n"
              "    3 0.012300        |< P=10003 C=2000 Add=A\xe2\x80\xa6-|                        |\n"
              "    4 0.020000        |- T=7 Modify=AL9 ------------------------------->|\n"
              "    5 1.020000        |= T=7 Modify=AL9 [retransmission of 4] =========>|\n"
              "    6 1.023000        |< P=7 ER=430 C=- Modify=AL9 (1003.0 ms) ---------|\n"
              "    7 1.500000        |- T=10004 Subtract=A44\xe2\x80\xa6>|                        |\n"
              "    8 1.600000        |- K 10003 ------------->|                        |\n"
              "Unanswered requests (1):\n"
              "  frame 7: 10.0.0.1:2944 -> 10.0.0.2:2944  T=10004 Subtract=A4444\n");
}

// A signal while the ladder is drawn: the test reads the ladder's first
// line, then stops reading, so mgdump is held mid-ladder by the full pipe
// when the signal comes; then it reads on to the end.
TEST(ReportFlow, ASignalWhileTheLadderIsDrawnStopsItAndSaysSo) {
    std::vector<Sent> frames;
    // Enough rows to overfill the pipe: 12000 of some 50 bytes or more come to over 600000 bytes,
    // where a Linux pipe holds 64 KiB by default. With few rows mgdump could finish before the
    // signal came.
    constexpr int requests = 6000;
    // Each answered: two rows a transaction, so the mark's count says which it counts.
    for (int i = 0; i < requests; ++i) {
        frames.push_back({static_cast<uint64_t>(i) * 1000, mgc, mg1, {request(mgc, 1000 + i, "Modify=AL9")}});
        frames.push_back(
            {static_cast<uint64_t>(i) * 1000 + 500, mg1, mgc, {reply(mg1, 1000 + i, "Context=-{Modify=AL9}")}});
    }
    TempFile capture(capture_of(frames));
    for (const int signal : {SIGINT, SIGTERM}) {
        int out[2], err[2];
        ASSERT_EQ(pipe(out), 0);
        ASSERT_EQ(pipe(err), 0);
        const pid_t child = fork();
        if (child == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
            execl(MGDUMP_TEST_PROGRAM, MGDUMP_TEST_PROGRAM, "-q", "-r", capture.path().c_str(), "-z", "megaco,flow",
                  "--width", "80", static_cast<char*>(nullptr));
            // Reached when exec fails. _exit skips the exit handlers and stdio buffers copied from
            // the parent, which exit would run and flush a second time; 127 is the shell's status
            // for a command that cannot be run.
            _exit(127);
        }
        // The parent must give up its write ends, or the read loops below would not end: read
        // returns 0 once every copy of a pipe's write end is closed.
        close(out[1]);
        close(err[1]);
        std::string ladder;
        // Read one at a time, so that nothing beyond the first newline leaves the pipe and mgdump
        // stays blocked on the rest. A larger read could take rows out and let it run on.
        char byte;
        while (ladder.find('\n') == std::string::npos && read(out[0], &byte, 1) == 1) ladder += byte;
        ASSERT_EQ(ladder, "MEGACO flow: 6000 transactions (12000 rows) between 2 endpoints\n");
        kill(child, signal);
        char buffer[65536];
        // Reading to end of file frees the blocked mgdump to act on the signal and write its mark.
        // Standard error is read after this; its one message is short enough to wait in its pipe
        // meanwhile.
        for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
            ladder.append(buffer, static_cast<std::size_t>(got));
        std::string error;
        for (ssize_t got; (got = read(err[0], buffer, sizeof buffer)) > 0;)
            error.append(buffer, static_cast<std::size_t>(got));
        close(out[0]);
        close(err[0]);
        int status = 0;
        waitpid(child, &status, 0);
        // mgdump has to catch the signal and exit by itself. Had the signal killed it, WEXITSTATUS
        // below would mean nothing, hence ASSERT.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        // The shell's convention for an end by signal: 128 + 2 = 130 for SIGINT, 128 + 15 = 143
        // for SIGTERM.
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_EQ(error, std::string("mgdump: interrupted by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") +
                             " after the capture was read: the tables, statistics file, ladder or report not yet "
                             "written are left out\n");
        // The rows drawn before the stop, a whole line each, and the mark.
        const std::size_t mark = ladder.rfind("[interrupted: ");
        ASSERT_NE(mark, std::string::npos) << ladder.substr(ladder.size() - std::min<std::size_t>(ladder.size(), 300));
        EXPECT_EQ(ladder.substr(ladder.find(" of ", mark)), " of 12000 rows drawn]\n");
        // "[interrupted: " is 14 characters, so this starts at the row count; stoul stops at the
        // blank before "of".
        const auto drawn = std::stoul(ladder.substr(mark + 14));
        // How many rows come out depends on timing and on the pipe's size, so the test asks just
        // for some rows and fewer than all.
        EXPECT_GT(drawn, 0u);
        EXPECT_LT(drawn, 12000u);
        EXPECT_EQ(ladder.find("Unanswered requests"), std::string::npos);
    }
}

struct LadderRow {
    std::vector<std::string> arguments;  // after -q -r CAPTURE
    std::string columns;                 // $COLUMNS
    std::string out;                     // the whole ladder
};

TEST(ReportFlow, TheLadderTakesItsWidthAndTimeAndLettersLanesThatDoNotFit) {
    TempFile capture(capture_of(call_flow));
    // Used by the last case alone: the 44-column case spells out its own cut version, and the case
    // filtered to frames 1 to 3 has no such block, as 10003 is answered there.
    const std::string unanswered =
        "Unanswered requests (1):\n"
        "  frame 7: 10.0.0.1:2944 -> 10.0.0.2:2944  T=10004 Subtract=A4444\n";
    const std::vector<LadderRow> rows = {
        // Too narrow for the endpoints: letters, and a legend.
        {{"-z", "megaco,flow", "--width", "44"},
         "",
         "MEGACO flow: 3 transactions (8 rows) between 3 endpoints\n"
         "Frame Time         A         B         C\n"
         "    1 0.000000     |- T=100\xe2\x80\xa6>|         |\n"
         "    2 0.004000     |< PN=10\xe2\x80\xa6-|         |\n"
         "    3 0.012300     |< P=100\xe2\x80\xa6-|         |\n"
         "    4 0.020000     |- T=7 Modify=AL9 ->|\n"
         "    5 1.020000     |= T=7 Modify=AL9 \xe2\x80\xa6>|\n"
         "    6 1.023000     |< P=7 ER=430 C=- \xe2\x80\xa6-|\n"
         "    7 1.500000     |- T=100\xe2\x80\xa6>|         |\n"
         "    8 1.600000     |- K 100\xe2\x80\xa6>|         |\n"
         "Lanes:\n"
         "  A  10.0.0.1:2944  [10.0.0.1]:2944\n"
         "  B  10.0.0.2:2944  [10.0.0.2]:2944\n"
         "  C  10.0.0.3:2944  [10.0.0.3]:2944\n"
         "Unanswered requests (1):\n"
         "  frame 7: 10.0.0.1:2944 -> 10.0.0.2:2944  \xe2\x80\xa6\n"},
        // width=N wins over COLUMNS; the time follows -t.
        {{"-z", "megaco,flow,width=60", "-t", "u", "-Y", "frame.number <= 3"},
         "100",
         "MEGACO flow: 1 transactions (3 rows) between 2 endpoints\n"
         "Basis: statistics over every frame; the ladder shows what the display filter passes\n"
         "Frame Time             10.0.0.1:2944          10.0.0.2:2944\n"
         "                      [10.0.0.1]:2944        [10.0.0.2]:2944\n"
         "    1 22:13:20.000000        |- T=10003 Add=A4444,\xe2\x80\xa6>|\n"
         "    2 22:13:20.004000        |< PN=10003 (4.0 ms) --|\n"
         "    3 22:13:20.012300        |< P=10003 C=2000 Add\xe2\x80\xa6-|\n"},
        // COLUMNS in a pipe too; tcpdump's -tt.
        {{"-z", "megaco,flow", "-tt", "-Y", "frame.number >= 7"},
         "100",
         "MEGACO flow: 1 transactions (2 rows) between 2 endpoints\n"
         "Basis: statistics over every frame; the ladder shows what the display filter passes\n"
         "Frame Time               10.0.0.1:2944                                                10.0.0.2:2944\n"
         "                        [10.0.0.1]:2944\n"
         "    7 1700000001.500000        |- T=10004 Subtract=A4444 ---------------------------------->|\n"
         "    8 1700000001.600000        |- K 10003 ------------------------------------------------->|\n" +
             unanswered},
    };
    for (const auto& row : rows) {
        std::vector<std::string> arguments = {"-q", "-r", capture.path()};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        // TZ keeps clock times independent of the machine's zone. The capture starts at 1700000000
        // s, which is 22:13:20 UTC, so frame 7, 1.5 s later, reads 1700000001.500000 with -tt.
        const auto result = run_mgdump(arguments, "", {"COLUMNS=" + row.columns, "TZ=UTC"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, row.out) << row.arguments.back();
    }
}

TEST(ReportFlow, TheLadderFitsTheWidthAndItsOptionsAreChecked) {
    // Command lines that must be refused, each with its exact message. 39 and 0 sit just below the
    // accepted ranges; --width with srt and --report-limit alone lack the output they apply to.
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"-z", "megaco,flow,ip.src == 10.0.0.1"},
         "mgdump: -z megaco,flow,ip.src == 10.0.0.1: the flow takes width=N only, no filter of its own; -Y "
         "narrows it\n"},
        {{"-z", "megaco,flow,width=39"}, "mgdump: -z megaco,flow,width=39: give a width of 40 to 10000 columns\n"},
        {{"-z", "megaco,flow", "--width", "wide"},
         "mgdump: bad --width 'wide': give a whole number from 40 to 10000\n"},
        {{"-z", "megaco,srt", "--width", "100"}, "mgdump: --width applies with -z megaco,flow only\n"},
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
    // Text that would end a script element and start an image with a handler if it reached the
    // page raw. The frame added below carries such text twice: inside a quoted string, and after
    // ";", which starts a comment in Megaco's text form.
    const std::string hostile = "Modify=A1{Events=1{al/on}} ; </script><img src=x onerror=alert(1)>";
    std::vector<Sent> frames = call_flow;
    frames.push_back(
        {1700000, mgc, mg1, {request(mgc, 99, "Modify=\"</script><img onerror=alert(1)>\"") + " ; " + hostile}});
    TempFile capture(capture_of(frames));
    TempFile page;
    const auto result = run_mgdump({"-q", "-r", capture.path(), "--report", page.path(), "--report-limit", "3"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string html = page.read();
    // The only script elements are the page's own two.
    std::size_t scripts = 0;
    // Starting again from at + 1 counts each opening tag once; "</script" does not match, as its
    // "<" is followed by "/". A third match would mean capture text had come through as markup.
    for (std::size_t at = html.find("<script"); at != std::string::npos; at = html.find("<script", at + 1)) ++scripts;
    EXPECT_EQ(scripts, 2u);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
    const auto data = report_data_of(html);
    ASSERT_TRUE(data.is_object());
    EXPECT_EQ(data["ladder"]["messages_seen"], 9);
    EXPECT_EQ(data["ladder"]["messages_left_out"], 6);
    EXPECT_EQ(data["messages"].size(), 3u);
    // The limit cuts the ladder, not the tables: the error is in frame 6, beyond the three
    // messages kept, and still has its row.
    EXPECT_EQ(data["errors"]["rows"][0]["meaning"], "Unknown TerminationID");
    EXPECT_EQ(data["calls"]["rows"][0]["gateway"], "10.0.0.2:2944");
    EXPECT_EQ(data["calls"]["rows"][0]["context"], "2000");
    // Worst first: two unanswered requests before one error.
    const auto& gateways = data["gateways"]["rows"];
    ASSERT_EQ(gateways.size(), 2u);
    EXPECT_EQ(gateways[0]["gateway"], "10.0.0.2:2944");
    // Transaction 10004 from call_flow and 99 from the frame added above.
    EXPECT_EQ(gateways[0]["unanswered"], 2);
    EXPECT_EQ(gateways[1]["gateway"], "10.0.0.3:2944");
    EXPECT_EQ(gateways[1]["controllers"], "10.0.0.1:2944");
    EXPECT_EQ(gateways[1]["codes"], nlohmann::json::parse(R"([["430", 1]])"));
    EXPECT_EQ(gateways[1]["retransmissions"], 1);
    EXPECT_EQ(data["total"]["controllers"], 1);
}

// Each message carries its own tree: a frame of many messages makes a
// page that grows with them, not with their square.
TEST(ReportHtml, AFrameOfManyMessagesGivesEachItsOwnTree) {
    const auto page_for = [](int messages) {
        std::vector<std::string> texts;
        for (int i = 0; i < messages; ++i) texts.push_back(request(mgc, 1000 + i, "Modify=A" + std::to_string(i)));
        TempFile capture(capture_of({{0, mgc, mg1, texts, Transport::tcp}}));
        TempFile page;
        const auto result = run_mgdump({"-q", "-r", capture.path(), "--report", page.path()});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return page.read();
    };
    const std::string small = page_for(40), large = page_for(160);
    const auto data = report_data_of(large);
    ASSERT_EQ(data["messages"].size(), 160u);
    // The 160 messages have ids 1000 to 1159, so "1159" found in the first detail would mean that
    // it holds the tree of the whole frame.
    const std::string first = data["messages"][0]["detail"], last = data["messages"][159]["detail"];
    EXPECT_NE(first.find("1000"), std::string::npos);
    EXPECT_EQ(first.find("1159"), std::string::npos) << "the first message's tree holds the last message";
    EXPECT_NE(last.find("1159"), std::string::npos);
    // Four times the messages: about four times the page, never sixteen.
    EXPECT_LT(static_cast<double>(large.size()), 5.0 * static_cast<double>(small.size()));
}

// Every part of the page is bounded: lanes of what is drawn only, each
// table its first rows and a count of the rest.
TEST(ReportHtml, EveryPartOfThePageIsBounded) {
    // 620 Adds to $ never answered: as many failed call attempts.
    std::vector<Sent> frames;
    // Chosen to overflow the tables: 620 entries against 500 rows shown leave the 120 of each
    // "more" count below.
    for (int i = 0; i < 620; ++i) {
        // A port of its own for each request keeps the 620 apart although they share transaction
        // id 1, and gives the peers table as many rows. The cast is needed because braces refuse
        // to narrow an int.
        const Peer requester{"10.0.9.1", static_cast<uint16_t>(3000 + i)};
        frames.push_back(
            {static_cast<uint64_t>(i) * 1000, requester, mg1, {megaco(requester, "Transaction=1{Context=${Add=A1}}")}});
    }
    TempFile capture(capture_of(frames));
    TempFile page;
    const auto result = run_mgdump({"-q", "-r", capture.path(), "--report", page.path(), "--report-limit", "5"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto data = report_data_of(page.read());
    // The calls are kept as far as the page shows them, and all counted.
    EXPECT_EQ(data["calls"]["rows"].size(), 500u);
    EXPECT_EQ(data["calls"]["more"], 120);
    EXPECT_EQ(data["failed"]["rows"].size(), 500u);
    EXPECT_EQ(data["failed"]["more"], 120);
    EXPECT_EQ(data["failed"]["rows"][0]["ended"], "unanswered");
    EXPECT_EQ(data["gateways"]["rows"][0]["calls"], 620);
    EXPECT_EQ(data["gateways"]["rows"][0]["failed_attempts"], 620);
    EXPECT_EQ(data["total"]["failed_attempts"], 620);
    // The table beside it still lists every one.
    const auto table = run_mgdump({"-q", "-r", capture.path(), "--report", page.path(), "-z", "megaco,calls"});
    EXPECT_NE(table.out.find("\n620 calls\n"), std::string::npos) << table.out.substr(table.out.size() - 200);
    EXPECT_EQ(report_data_of(page.read())["calls"]["more"], 120);
    EXPECT_EQ(data["ladder"]["rows"].size(), 5u);
    // Five requesters and the one gateway they share; the other 615 requesters get no lane.
    EXPECT_EQ(data["ladder"]["lanes"].size(), 6u) << "the lanes of the five arrows drawn";
    EXPECT_EQ(data["peers"]["rows"].size(), 500u);
    EXPECT_EQ(data["peers"]["more"], 120);
    EXPECT_EQ(data["unanswered"]["rows"].size(), 500u);
    EXPECT_EQ(data["unanswered"]["more"], 120);
    EXPECT_EQ(data["unanswered"]["rows"][0]["frame"], 1);
    EXPECT_EQ(data["gateways"]["rows"].size(), 1u);
    EXPECT_EQ(data["gateways"]["rows"][0]["unanswered"], 620);
    EXPECT_LE(data["intervals"]["rows"].size(), 120u);

    // A message's text is cut at its bound, and the page says so.
    const std::string long_message = request(mgc, 5, "Modify=" + std::string(20000, 'A'));
    TempFile long_capture(capture_of({{0, mgc, mg1, {long_message}}}));
    ASSERT_EQ(run_mgdump({"-q", "-r", long_capture.path(), "--report", page.path()}).exit_code, 0);
    const auto cut = report_data_of(page.read())["messages"][0];
    EXPECT_TRUE(cut["cut"].get<bool>());
    const std::string text = cut["text"];
    // Past the first 16384 bytes there must be the note alone, giving the message's size less
    // 16384. Were the text shorter than that, substr would throw and the test would fail.
    EXPECT_EQ(text.substr(16 * 1024),
              "\n[... " + std::to_string(long_message.size() - 16 * 1024) + " more bytes not kept in the report]");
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
        // New for each case, because both functions append to what the string already holds.
        std::string html, script;
        report::append_html_escaped(html, c.text);
        append_json_string(script, c.text, JsonPlace::html_script);
        EXPECT_EQ(html, c.html) << c.text;
        EXPECT_EQ(script, c.script) << c.text;
    }
}

}  // namespace
}  // namespace mgdump::analysis_test
