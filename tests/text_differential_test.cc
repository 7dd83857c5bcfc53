// The dissector against an independent encoder: Erlang/OTP's megaco stack
// writes random valid messages (tests/text_differential/random_messages.escript:
// long and short form, versions 1 to 3, each decoded again by the same
// stack), and what the dissector shows of each must be what the record
// held: every transaction with its kind and ID, every context, command,
// termination ID and error code, in order, with no error frame and nothing
// abandoned.
//
// MGDUMP_TEXT_DIFFERENTIAL_RECORDS sets how many records are drawn (two
// messages each; default 2000), MGDUMP_TEXT_DIFFERENTIAL_SEED the seed and
// MGDUMP_TEXT_DIFFERENTIAL_SHOW how many unfaithful messages are shown in full
// (default 5).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/megaco_fixture.h"
#include "tests/support/run_program.h"

namespace mgdump::testing {
namespace {

struct Fact {
    std::string kind, value;
    bool operator==(const Fact& other) const { return kind == other.kind && value == other.value; }
};

struct Encoded {
    std::string label;  // index, encoder and version
    std::string text;
    std::vector<Fact> facts;
};

std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::vector<Encoded> parse_messages(const std::string& out) {
    std::vector<Encoded> messages;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("M ", 0) == 0) {
            std::istringstream words(line.substr(2));
            std::string index, encoder, version, hex;
            words >> index >> encoder >> version >> hex;
            messages.push_back({"#" + index + " " + encoder + " v" + version, from_hex(hex), {}});
        } else if (line.rfind("F ", 0) == 0 && !messages.empty()) {
            const std::size_t space = line.find(' ', 2);
            messages.back().facts.push_back({line.substr(2, space - 2), line.substr(space + 1)});
        }
    }
    return messages;
}

// One rendered item line: kind, field, span and value.
struct ItemLine {
    std::string kind, field, value;
    int start = 0, length = 0;
};

bool parse_item(const std::string& line, ItemLine& item) {
    std::istringstream words(line);
    words >> item.kind;
    const std::size_t open = line.find(" [");
    if (open == std::string::npos) return false;
    const std::size_t kind_end = line.find_first_not_of(' ') + item.kind.size();
    item.field = open > kind_end ? line.substr(kind_end + 1, open - kind_end - 1) : "";
    const std::size_t comma = line.find(',', open);
    const std::size_t close = line.find(']', open);
    item.start = std::stoi(line.substr(open + 2, comma - open - 2));
    item.length = std::stoi(line.substr(comma + 1, close - comma - 1));
    std::string rest = line.substr(close + 1);
    const std::string hidden = " hidden";
    if (rest.size() >= hidden.size() && rest.compare(rest.size() - hidden.size(), hidden.size(), hidden) == 0)
        rest.resize(rest.size() - hidden.size());
    if (rest.size() >= 3) item.value = rest.substr(2, rest.size() - 3);
    return true;
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The facts the dissector's items state, in the vocabulary of the records:
// '$', '*' and '-' for the special contexts, a wildcard termination ID as
// written, each ID of a list '[t1,t2]' on its own.
std::vector<Fact> shown_facts(const std::string& text, const std::string& tree) {
    std::vector<Fact> facts;
    std::istringstream lines(tree);
    std::string line;
    while (std::getline(lines, line)) {
        ItemLine item;
        if (!parse_item(line, item)) continue;
        if (item.field == "megaco.transaction") {
            facts.push_back({"transaction", item.value});
        } else if (item.field == "megaco.transid") {
            facts.push_back({"transid", item.value});
        } else if (item.field == "megaco.context") {
            facts.push_back({"context", item.value == "Choose one" ? "$" : item.value == "All" ? "*" : item.value});
        } else if (item.kind == "text" && item.value == "Context: NULL") {
            facts.push_back({"context", "-"});
        } else if (item.field == "megaco.command") {
            facts.push_back({"command", item.value});
        } else if (item.field == "megaco.termid") {
            const std::string written = text.substr(item.start, item.length);
            if (written.size() >= 2 && written.front() == '[' && written.back() == ']') {
                std::istringstream entries(written.substr(1, written.size() - 2));
                std::string entry;
                while (std::getline(entries, entry, ',')) facts.push_back({"termid", trimmed(entry)});
            } else {
                const bool wildcard = item.value == "WildCard all" || item.value == "WildCard any";
                facts.push_back({"termid", wildcard ? written : item.value});
            }
        } else if (item.field == "megaco.error" && line.size() > 7 &&
                   line.compare(line.size() - 7, 7, " hidden") == 0) {
            facts.push_back({"error", item.value});
        } else if (item.field == "megaco.error_frame") {
            facts.push_back({"error_frame", item.value});
        }
    }
    return facts;
}

std::string facts_text(const std::vector<Fact>& facts) {
    std::string out;
    for (const Fact& fact : facts) out += "    " + fact.kind + " " + fact.value + "\n";
    return out;
}

TEST(TextDifferential, WhatAnIndependentEncoderWroteIsShownAsTheRecordHeldIt) {
    const std::string escript = MGDUMP_TEST_ESCRIPT;
    ASSERT_EQ(escript.find("NOTFOUND"), std::string::npos)
        << "escript was not found when the build was configured: make deps installs erlang-base and erlang-megaco";
    const std::string records = environment_or("MGDUMP_TEXT_DIFFERENTIAL_RECORDS", "2000");
    const std::string seed = environment_or("MGDUMP_TEXT_DIFFERENTIAL_SEED", "20261221");
    const ProgramResult generated = run_program(
        escript,
        {std::string(MGDUMP_TEST_SOURCE_DIR) + "/tests/text_differential/random_messages.escript", seed, "1", records});
    ASSERT_EQ(generated.exit_code, 0) << generated.err;
    const std::vector<Encoded> messages = parse_messages(generated.out);
    ASSERT_GT(messages.size(), std::stoul(records)) << "the encoders wrote too few messages:\n" << generated.err;

    const int show = std::stoi(environment_or("MGDUMP_TEXT_DIFFERENTIAL_SHOW", "5"));
    int unfaithful = 0;
    std::string shown;
    for (const Encoded& message : messages) {
        const Dissected d = dissect(message.text);
        const std::vector<Fact> facts = shown_facts(message.text, d.tree);
        if (!d.malformed && facts == message.facts) continue;
        // The first few in full; the rest counted.
        if (++unfaithful <= show) {
            shown += message.label + (d.malformed ? " (malformed: " + d.problem + ")" : "") + "\n" + message.text +
                     "\n  expected:\n" + facts_text(message.facts) + "  shown:\n" + facts_text(facts);
        }
    }
    EXPECT_EQ(unfaithful, 0) << unfaithful << " of " << messages.size() << " messages shown unfaithfully:\n" << shown;
}

}  // namespace
}  // namespace mgdump::testing
