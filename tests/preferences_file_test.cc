// The saved preferences file: what it yields for -o, and every way a file
// is refused, each message whole.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/core/preferences_file.h"
#include "tests/support/temp_dir.h"

namespace mgdump {
namespace {

// Feeds preference text, or the path of a file, to the reader and compares what comes back: the
// list of settings, or the error message as a whole. The fixture registers one module with a port
// and a flag, so names and values are checked against a filled registry. Text cases go through
// read(), which names its stream "saved"; the missing-file case calls read_preferences_file with
// the same registry.
class PreferencesFileTest : public ::testing::Test {
protected:
    PreferencesFileTest() {
        mg_pref_module* module = preferences.register_module(1, "megaco", nullptr);
        preferences.register_uint(module, "udp.txt_port", "Port", "The port", 10, &port);
        preferences.register_bool(module, "display_raw_text", "Raw", "Raw text", &raw);
    }
    Expected<std::vector<std::string>, PreferencesFileError> read(const std::string& text) {
        std::istringstream in(text);
        return read_preferences(in, "saved", preferences);
    }
    Preferences preferences;
    // Both variables are initialised before the constructor body hands out their addresses.
    uint32_t port = 2944;
    int raw = 0;
};

TEST_F(PreferencesFileTest, YieldsTheSettingsOfItsLinesInOrder) {
    // Covers a comment, an empty line, leading blanks, a CR before the newline, both separators, a
    // name given twice and a last line without a newline. Each setting comes back as written: the
    // separator stays, TRUE is not rewritten, and both port lines are kept.
    const auto settings =
        read("# saved by hand\n\n  megaco.udp.txt_port:2950\r\n\tmegaco.display_raw_text=TRUE\nmegaco.udp.txt_port:7");
    ASSERT_TRUE(settings) << settings.error().message;
    EXPECT_EQ(*settings, (std::vector<std::string>{"megaco.udp.txt_port:2950", "megaco.display_raw_text=TRUE",
                                                   "megaco.udp.txt_port:7"}));
    // Reading checks; it changes nothing.
    EXPECT_EQ(port, 2944u);
}

TEST_F(PreferencesFileTest, ABadLineIsNamedByItsNumber) {
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"# fine\nmegaco.udp.txt_port\n", "saved:2: expected module.name:value or module.name=value"},
        {"megaco.colour:red\n", "saved:1: unknown preference 'megaco.colour'"},
        {"megaco.udp.txt_port:0\n",
         "saved:1: bad value '0' for megaco.udp.txt_port: expected a port number from 1 to 65535"},
        {std::string(preference_line_limit + 1, 'x'),
         "saved:1: line longer than 4096 bytes; a line holds one module.name:value"},
        {[] {
             std::string many;
             // The bound is inclusive: with the limit of 10000 that the message names, this makes
             // 10001 lines, one too many.
             for (int i = 0; i <= preference_file_line_limit; ++i) many += "#\n";
             return many;
         }(),
         "saved: more than 10000 lines; a preferences file holds one module.name:value a line"},
    };
    for (const auto& c : cases) {
        const auto settings = read(c.text);
        ASSERT_FALSE(settings) << c.message;
        EXPECT_EQ(settings.error().message, c.message);
        // Told apart from a file that could not be opened, for which the flag is false.
        EXPECT_TRUE(settings.error().in_the_file);
    }
}

TEST_F(PreferencesFileTest, AMissingFileHoldsNothingUnlessItWasNamed) {
    testing::TempDir dir;
    const std::string missing = (dir.path / "none").string();
    const auto optional = read_preferences_file(missing, false, preferences);
    ASSERT_TRUE(optional);
    EXPECT_TRUE(optional->empty());
    const auto required = read_preferences_file(missing, true, preferences);
    ASSERT_FALSE(required);
    EXPECT_EQ(required.error().message, "cannot read preferences file " + missing + ": No such file or directory");
    EXPECT_FALSE(required.error().in_the_file);
}

}  // namespace
}  // namespace mgdump
