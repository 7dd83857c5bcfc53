// Whole messages of the corpus through the built mgdump (-T json -m),
// compared in full with the JSON kept in tests/golden/<name>.json, and one
// binary message's -V with tests/golden/<name>.ber.detail.
//
// After a deliberate change of what mgdump shows, regenerate with
//   MGDUMP_UPDATE_GOLDEN=1 ctest -R Golden     (or run golden_test directly)
// and review the diff of tests/golden/ before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/run_program.h"

namespace mgdump::testing {
namespace {

const char* const golden_messages[] = {
    // short form: local control with a package property, two SDP blocks in one Local
    "otp25enc_compact_msg10",
    // long form: events, signals, Local and Remote on separate lines, trailing blanks
    "h248v2draft04_13_request_add",
    // termination state, local control, both SDP bodies, packages, statistics
    "h248v2draft04_24_reply_auditvalue",
    // observed events with a time stamp and parameters
    "h248v2draft04_09_request_notify",
    // a gateway-shaped single line: events with embedded signals, events and digit map
    "traffic_15_request_modify_ln5",
    // SDP with CRLF line ends inside the message
    "otpmeas_pretty_msg72a01",
    // SDP written on one line: shown as written and flagged
    "rfc3525_12_reply_add",
    // a Reply and a TransactionResponseAck in one message
    "traffic_06_reply_ack",
    // two requests in one message
    "otp25enc_compact_msg23c",
};

std::string golden_path(const std::string& name) {
    return std::string(MGDUMP_TEST_SOURCE_DIR) + "/tests/golden/" + name + ".json";
}

bool updating() {
    const char* update = std::getenv("MGDUMP_UPDATE_GOLDEN");
    return update && std::string(update) == "1";
}

class Golden : public ::testing::TestWithParam<const char*> {};

TEST_P(Golden, MatchesWholeJson) {
    const std::string name = GetParam();
    const std::string message = corpus_path("messages/" + name + ".txt");
    const ProgramResult result = run_mgdump({"-T", "json", "-m", message});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    nlohmann::ordered_json actual = nlohmann::ordered_json::parse(result.out);
    // The file's name depends on where the tree is; the golden file holds the rest.
    ASSERT_EQ(actual.at(0).at("frame").at("file"), message);
    actual[0]["frame"].erase("file");

    if (updating()) {
        std::ofstream(golden_path(name)) << actual.dump(2) << "\n";
        GTEST_SKIP() << "wrote " << golden_path(name);
    }
    std::ifstream file(golden_path(name));
    ASSERT_TRUE(file) << "no " << golden_path(name) << "; run with MGDUMP_UPDATE_GOLDEN=1 to write it";
    std::stringstream expected_text;
    expected_text << file.rdbuf();
    const nlohmann::ordered_json expected = nlohmann::ordered_json::parse(expected_text.str());
    // Compare the indented forms so that a failure shows the lines that differ.
    EXPECT_EQ(actual.dump(2), expected.dump(2));
}

// A binary message's detail view: the Local and Remote shown as the
// module holds them, then as the host's SDP view of their lines.
TEST(BerGolden, DetailOfALocalAndARemote) {
    const std::string name = "otp25enc_compact_msg12";
    const std::string message = corpus_path("ber_messages/" + name + ".ber");
    const std::string golden = std::string(MGDUMP_TEST_SOURCE_DIR) + "/tests/golden/" + name + ".ber.detail";
    const ProgramResult result = run_mgdump({"-V", "-m", message});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The file's name depends on where the tree is.
    std::string actual = result.out;
    const std::size_t at = actual.find(message);
    ASSERT_NE(at, std::string::npos);
    actual.replace(at, message.size(), name + ".ber");
    if (updating()) {
        std::ofstream(golden) << actual;
        GTEST_SKIP() << "wrote " << golden;
    }
    std::ifstream file(golden);
    ASSERT_TRUE(file) << "no " << golden << "; run with MGDUMP_UPDATE_GOLDEN=1 to write it";
    std::stringstream expected;
    expected << file.rdbuf();
    EXPECT_EQ(actual, expected.str());
}

INSTANTIATE_TEST_SUITE_P(Corpus, Golden, ::testing::ValuesIn(golden_messages),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace mgdump::testing
