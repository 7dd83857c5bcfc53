// mgdump --merge-stats: statistics files of a rotated capture folded into
// what one run over the whole capture counts, bad files refused by name
// while the others count, and a copy of one file counted once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/analysis_captures.h"

namespace mgdump::analysis_test {
namespace {

using testing::run_mgdump;
namespace fs = std::filesystem;

// Transactions every 2.5 s for four minutes between a controller and two
// gateways: pendings, retransmissions, duplicate replies, errors, requests
// never answered and one answered after the window, on both sides of any cut.
std::vector<Sent> rotated_traffic() {
    std::vector<Sent> sent;
    const std::string commands[] = {"Add", "Modify", "Subtract", "Notify", "AuditValue", "Move"};
    const uint64_t ms = 1000;
    for (int step = 0; step < 96; ++step) {
        // Times are in microseconds, as ms is 1000. Step 0 asks at 0.3 s and step 95 at 237.8 s.
        const uint64_t at = 300 * ms + static_cast<uint64_t>(step) * 2500 * ms;
        const Peer& gateway = step % 2 ? mg2 : mg1;
        Peer from = mgc, to = gateway;
        // Swapping the two ends turns around all that follows for this step, since the request
        // goes out from `from` and the pending and replies from `to`.
        if (step % 11 == 4) std::swap(from, to);  // the gateway asks
        const std::string id = std::to_string(1000 + step);
        const std::string& command = commands[step % 6];
        const std::string request = megaco(from, "Transaction=" + id + "{Context=-{" + command + "=A" + id + "}}");
        sent.push_back({at, from, to, {request}});
        // The remainder is taken before 40 is added, so answers take 40 to 939 ms. Step 30 gives
        // 1110 % 900 = 210, hence 250 ms.
        uint64_t delay = (40 + static_cast<uint64_t>(step * 37) % 900) * ms;
        // The request goes out again 1.2 s later. The answer moves to 1.8 s so that it comes after
        // the repeat, which the longest usual delay of 939 ms would not allow.
        if (step % 9 == 3) {
            sent.push_back({at + 1200 * ms, from, to, {request}});
            delay = 1800 * ms;
        }
        // Half of the delay puts the pending between request and answer: for step 21, also a
        // repeated one, at 900 ms. This stands before the unanswered steps are skipped, so step 85
        // gets a pending and no reply.
        if (step % 8 == 5) sent.push_back({at + delay / 2, to, from, {megaco(to, "Pending=" + id + "{}")}});
        if (step % 13 == 7) continue;        // never answered
        // The request at 125.3 s lands in part 4 and the reply at 156.3 s in part 5, so the merge
        // must find across a cut that the reply came too late.
        if (step == 50) delay = 31000 * ms;  // after the window: unanswered, and an unmatched reply
        // Code 430 wins where both conditions hold, as at step 36 (36 % 10 = 6 and 36 % 17 = 2).
        // The codes first occur at steps 6 and 2, both well within part 0.
        const std::string error = step % 10 == 6 ? "{Error=430{\"x\"}}" : step % 17 == 2 ? "{Error=431{\"y\"}}" : "";
        const std::string reply = megaco(to, "Reply=" + id + "{Context=-{" + command + "=A" + id + error + "}}");
        sent.push_back({at + delay, to, from, {reply}});
        if (step % 12 == 1) sent.push_back({at + delay + 1500 * ms, to, from, {reply}});
    }
    // Frames were added transaction by transaction, so step 50's reply at 156.3 s stands before
    // step 51's request at 127.8 s. Sorting puts them in capture order, and frames of equal time
    // keep the order they were added in.
    std::stable_sort(sent.begin(), sent.end(), [](const Sent& a, const Sent& b) { return a.at_us < b.at_us; });
    return sent;
}

// A temporary folder that lasts as long as its object. Paths from file() lead nowhere once the
// object is gone, so it must outlive the runs that use them.
class Folder {
public:
    Folder() {
        // A writable array, because mkdtemp fills in the X's in place. The result points into this
        // array, and path_ keeps a copy of it.
        char name[] = "/tmp/mgdump_merge_XXXXXX";
        path_ = mkdtemp(name);
    }
    ~Folder() { fs::remove_all(path_); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& text) const {
        // The stream is a temporary, closed at the end of this statement, so a run started next
        // reads the whole text.
        std::ofstream(file(name), std::ios::binary) << text;
    }
    // A file that cannot be opened reads as an empty string, which json::parse then rejects by
    // throwing.
    std::string read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string path_;
};

// Runs and merge share this list because a merge can only print statistics its files hold. Its
// order fixes the JSON too: srt[0] is the plain table, srt[1] the one with intervals.
const std::vector<std::string> statistics = {"-z", "megaco,srt",    "-z", "megaco,srt,interval=20",
                                             "-z", "megaco,errors", "-z", "megaco,peers"};

// Takes the words by value, so the caller's list stays as it was and calls can be nested.
std::vector<std::string> with(std::vector<std::string> words, const std::vector<std::string>& more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// The stats files of the whole capture and of its eight parts (cut every 30 s).
struct Rotated {
    // Holds the captures and their JSON files, and removes them with this object. The paths in
    // parts are valid only until then.
    Folder folder;
    // In capture order, so parts[3] is the file of part 3.
    std::vector<std::string> parts;
    Rotated() {
        const auto traffic = rotated_traffic();
        const auto write_capture = [&](const std::string& name, const std::vector<Sent>& frames) {
            const Bytes bytes = capture_of(frames);
            std::ofstream(folder.file(name), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            // The statistics go beside the capture, as in part-3.pcap.json. The tables printed
            // here are dropped, so a test that needs them runs mgdump again.
            const auto run = run_mgdump(
                with({"-q", "-r", folder.file(name), "--stats-json", folder.file(name + ".json")}, statistics));
            EXPECT_EQ(run.exit_code, 0) << run.err;
        };
        write_capture("whole.pcap", traffic);
        for (int part = 0; part < 8; ++part) {
            std::vector<Sent> frames;
            // Cuts fall at 31.1 s, 61.1 s and so on to 211.1 s, 0.8 s after a request, so that
            // some transactions straddle them. Step 12 asks at 30.3 s in part 0, while its repeat
            // at 31.5 s and its reply at 32.1 s are in part 1. Each range leaves out its end, so
            // no frame is in two parts.
            const uint64_t from = part ? 30'000'000ull * part + 1'100'000 : 0;
            const uint64_t to = part < 7 ? 30'000'000ull * (part + 1) + 1'100'000 : UINT64_MAX;
            for (const Sent& sent : traffic)
                if (sent.at_us >= from && sent.at_us < to) frames.push_back(sent);
            const std::string name = "part-" + std::to_string(part) + ".pcap";
            write_capture(name, frames);
            parts.push_back(folder.file(name + ".json"));
        }
    }
};

// Rows as one run gives them: the extremes kept for a later merge aside.
nlohmann::json settled_aside(nlohmann::json rows) {
    // The rows are a copy, so the parsed document keeps both fields. Each row needs a
    // response_time object, as erase throws on any other kind of value.
    for (auto& row : rows) {
        row["response_time"].erase("settled_min_ns");
        row["response_time"].erase("settled_max_ns");
    }
    return rows;
}

TEST(MergeStats, EightRotatedFilesGiveWhatOneRunOverTheWholeCaptureGives) {
    const Rotated rotated;
    const auto whole = run_mgdump(with({"-q", "-r", rotated.folder.file("whole.pcap")}, statistics));
    // In a scrambled order: files of one capture point are put in capture order.
    std::vector<std::string> arguments = {"--merge-stats"};
    // Last part first, which is the reverse of capture order.
    arguments.insert(arguments.end(), rotated.parts.rbegin(), rotated.parts.rend());
    const auto merged = run_mgdump(with(with(arguments, statistics), {"--stats-json", rotated.folder.file("m.json")}));
    ASSERT_EQ(merged.exit_code, 0) << merged.err;
    EXPECT_EQ(merged.err, "");
    // Every table reads as the one run's but the errors table, which names
    // each code's file and its own frame number there.
    const auto cut = [](const std::string& text, const std::string& from, const std::string& to) {
        // A missing heading makes substr throw, so the test fails instead of comparing two empty
        // texts. From "MEGACO service" to "MEGACO errors" takes in both response-time tables.
        const auto start = text.find(from);
        return text.substr(start, text.find(to, start) - start);
    };
    EXPECT_EQ(cut(merged.out, "MEGACO service", "MEGACO errors"), cut(whole.out, "MEGACO service", "MEGACO errors"));
    EXPECT_EQ(merged.out.substr(merged.out.find("MEGACO peers")), whole.out.substr(whole.out.find("MEGACO peers")));
    EXPECT_NE(merged.out.find("Code  Meaning"), std::string::npos);
    // Both error codes are first seen in part 0, so that is the file the table must name.
    EXPECT_NE(merged.out.find("part-0.pcap\n"), std::string::npos);

    const auto one = nlohmann::json::parse(rotated.folder.read("whole.pcap.json"));
    const auto all = nlohmann::json::parse(rotated.folder.read("m.json"));
    EXPECT_EQ(all["files"], 8);
    for (int i : {0, 1}) EXPECT_EQ(settled_aside(all["srt"][i]["rows"]), settled_aside(one["srt"][i]["rows"])) << i;
    EXPECT_EQ(settled_aside(all["srt"][1]["intervals"]), settled_aside(one["srt"][1]["intervals"]));
    EXPECT_EQ(settled_aside(all["peers"]["rows"]), settled_aside(one["peers"]["rows"]));
    EXPECT_EQ(all["peers"]["unmatched"], one["peers"]["unmatched"]);
    EXPECT_EQ(all["tracking"], one["tracking"]);
    ASSERT_EQ(all["errors"]["rows"].size(), one["errors"]["rows"].size());
    for (std::size_t i = 0; i < one["errors"]["rows"].size(); ++i) {
        EXPECT_EQ(all["errors"]["rows"][i]["count"], one["errors"]["rows"][i]["count"]);
        // The frame numbers agree because part 0 begins with the same frames as the whole capture,
        // and both codes first occur there.
        EXPECT_EQ(all["errors"]["rows"][i]["first_frame"], one["errors"]["rows"][i]["first_frame"]);
    }
    // The merge merges again: its own file read back gives the same tables.
    const auto again = run_mgdump(with({"--merge-stats", rotated.folder.file("m.json")}, statistics));
    EXPECT_EQ(again.out, merged.out);
}

// One way to spoil a good file: the stem of its file name, the edit to its JSON, and the reason
// mgdump must give, which starts with the path of the bad value.
struct Tampering {
    std::string name;
    std::function<void(nlohmann::json&)> change;
    std::string reason;
};

TEST(MergeStats, BadFilesAreRefusedByNameAndTheOthersCount) {
    const Rotated rotated;
    const std::string good = rotated.folder.read("part-3.pcap.json");
    const auto tampered = [&](const std::function<void(nlohmann::json&)>& change) {
        // Parsed afresh for each case, so one edit does not carry over into the next file.
        auto document = nlohmann::json::parse(good);
        change(document);
        return document.dump(2);
    };
    const std::vector<Tampering> cases = {
        {"negative", [](auto& d) { d["srt"][0]["rows"][0]["requests"] = -3; },
         "srt[0].rows[0].requests: -3 is not a count"},
        {"boolean", [](auto& d) { d["peers"]["unmatched"]["replies"] = true; },
         "peers.unmatched.replies: true is not a count"},
        {"fraction", [](auto& d) { d["srt"][0]["total"]["pendings"] = 1000.9; },
         "srt[0].total.pendings: 1000.9 is not a count"},
        {"histogram", [](auto& d) { d["srt"][0]["rows"][0]["response_time"]["count"] = 5; },
         "srt[0].rows[0].response_time: count 5 disagrees with its buckets, which hold 1"},
        {"command", [](auto& d) { d["srt"][0]["rows"][0]["command"] = "Frobnicate"; },
         "srt[0].rows[0].command: unknown command \"Frobnicate\""},
        {"version", [](auto& d) { d["version"] = 99; },
         "version: unsupported version 99 (this mgdump reads version 2)"},
        {"buckets", [](auto& d) { d["histogram"]["sub_buckets"] = 64; },
         "histogram.sub_buckets: 64 is not 128: the histograms cannot be read"},
    };
    Folder folder;
    // The good file comes first. The messages in expected are built in the order of the arguments,
    // since the whole error output is compared.
    std::vector<std::string> arguments = {"--merge-stats", rotated.parts[3]};
    std::string expected;
    for (const auto& tampering : cases) {
        folder.write(tampering.name + ".json", tampered(tampering.change));
        arguments.push_back(folder.file(tampering.name + ".json"));
        expected += "mgdump: " + folder.file(tampering.name + ".json") + ": " + tampering.reason + "; not counted\n";
    }
    // Half of a JSON object lacks at least its closing brace, so it cannot parse. The message
    // gives the length of the cut file, the same size / 2.
    folder.write("cut.json", good.substr(0, good.size() / 2));
    arguments.push_back(folder.file("cut.json"));
    expected += "mgdump: " + folder.file("cut.json") + ": cut short: the JSON ends after " +
                std::to_string(good.size() / 2) + " bytes; not counted\n";
    // A copy of a file under another name, as a folder may hold one.
    folder.write("copy.json", good);
    arguments.push_back(folder.file("copy.json"));
    expected += "mgdump: " + folder.file("copy.json") + ": the same statistics as " + rotated.parts[3] +
                " (a copy of the same capture?); counted once\n";
    // Ten files are given: one good, seven tampered, one cut and one copy. The copy is not among
    // the 8 refused, nor does it add to the 1 that counts.
    expected += "mgdump: 8 of 10 files not counted; the statistics cover the other 1\n";

    const auto merged = run_mgdump(with(arguments, {"-z", "megaco,srt"}));
    // Refused files make the exit code 1, yet the table of the remaining file is still printed.
    EXPECT_EQ(merged.exit_code, 1);
    EXPECT_EQ(merged.err, expected);
    const auto alone = run_mgdump({"--merge-stats", rotated.parts[3], "-z", "megaco,srt"});
    EXPECT_EQ(merged.out, alone.out);
    // Without this, two empty outputs would pass as equal.
    EXPECT_NE(alone.out, "");
}

// What a run could not follow stays said after a merge: the counts add, and
// the tables carry the same notes as a run's.
TEST(MergeStats, WhatTheRunsCouldNotFollowAddsUp) {
    const Rotated rotated;
    Folder folder;
    std::vector<std::string> arguments = {"--merge-stats"};
    for (int part : {3, 4}) {
        auto document = nlohmann::json::parse(rotated.folder.read("part-" + std::to_string(part) + ".pcap.json"));
        // Parts 3 and 4 give 3 + 4 = 7 forgotten and 1 + 1 = 2 invalid IDs.
        document["tracking"]["forgotten_early"] = part;
        document["tracking"]["invalid_ids"] = 1;
        // Limits of 3 MiB and 4 MiB do not add: the merge reports the smaller, 3145728 bytes,
        // shown as 3M.
        document["tracking"]["memory_limit_bytes"] = part << 20;
        folder.write(std::to_string(part) + ".json", document.dump());
        arguments.push_back(folder.file(std::to_string(part) + ".json"));
    }
    const auto merged = run_mgdump(with(arguments, {"-z", "megaco,errors", "--stats-json", folder.file("m.json")}));
    ASSERT_EQ(merged.exit_code, 0) << merged.err;
    // Taken through to the end of the output, so nothing may follow the two notes.
    EXPECT_EQ(merged.out.substr(merged.out.find("\n\nNot followed")),
              "\n\nNot followed: 2 requests and replies whose ID is past 4294967295 or no number\n"
              "Forgotten early at --analysis-memory 3M: 7 transactions, counted as they stood\n");
    const auto tracking = nlohmann::json::parse(folder.read("m.json"))["tracking"];
    EXPECT_EQ(tracking, nlohmann::json::parse(R"({"memory_limit_bytes": 3145728, "forgotten_early": 7,
        "first_window_dropped": 0, "forward_dropped": 0, "invalid_ids": 2})"));
}

// A file's own text said on the terminal is escaped: anyone may write one.
TEST(MergeStats, WhatAFileSaysReachesTheTerminalEscaped) {
    const Rotated rotated;
    Folder folder;
    auto document = nlohmann::json::parse(rotated.folder.read("part-3.pcap.json"));
    // ESC [2J clears a terminal's screen. The JSON text holds the ESC as an escape, and parsing
    // gives the raw byte back, so the \x1b in the message is mgdump's own work.
    document["interrupted"] = "SIG\x1b[2J";
    folder.write("cut.json", document.dump());
    const auto merged = run_mgdump({"--merge-stats", folder.file("cut.json"), "-z", "megaco,srt"});
    // The file is counted, but a run that was cut short still makes the exit code 1.
    EXPECT_EQ(merged.exit_code, 1);
    EXPECT_EQ(merged.err, "mgdump: " + folder.file("cut.json") + ": " + document["source"].get<std::string>() +
                              " (SIG\\x1b[2J) was cut short by the signal; it counts the frames read until then\n");
}

TEST(MergeStats, OptionsThatDoNotFit) {
    const Rotated rotated;
    // Here the options themselves are wrong, which gives exit code 2, where files refused in a
    // merge give 1. The first case asks for interval=5 from files made with interval=20.
    const struct {
        std::vector<std::string> arguments;
        int exit_code;
        std::string message;
    } cases[] = {
        {{"--merge-stats", rotated.parts[0], "-z", "megaco,srt,interval=5"},
         2,
         "-z megaco,srt,interval=5: the statistics files hold no such statistic (give the -z the runs were given)"},
        {{"--merge-stats", rotated.parts[0], "-r", "x.pcap"},
         2,
         "--merge-stats reads statistics files, not captures: it does not go with -r, -i or -m"},
        {{"--merge-stats", rotated.parts[0], "-2"}, 2, "-2 applies to captures (-r or -i) only"},
        {{"--merge-stats", rotated.parts[0], "--stats-json", rotated.parts[0]},
         2,
         "--stats-json " + rotated.parts[0] + " would overwrite a file being merged"},
    };
    for (const auto& c : cases) {
        const auto result = run_mgdump(c.arguments);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.message;
        // The message must be the entire error output, with no second line after it.
        EXPECT_EQ(result.err, "mgdump: " + c.message + "\n");
    }
}

}  // namespace
}  // namespace mgdump::analysis_test
