/*
 * Reads a preferences file into a list of setting texts, in file order, without storing any value.
 * The file is opened and its stream handed to the line parser, which has each setting checked
 * against the registered preferences, so dissectors must register theirs first. The first bad line
 * fails the whole read. The flag in an error tells a fault in the contents (true) from a file that
 * cannot be read (false).
 */
#include "host/core/preferences_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace mgdump {

namespace {

enum class LineRead { line, end, too_long };

// The next line without its newline, of at most limit bytes.
LineRead read_line(std::istream& in, std::string& line, std::size_t limit) {
    line.clear();
    for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
        if (c == '\n') return LineRead::line;
        // Tested after the newline, so a line of exactly limit bytes still passes.
        if (line.size() == limit) return LineRead::too_long;
        line.push_back(static_cast<char>(c));
    }
    // A last line without a newline still counts; only an empty rest means the end.
    return line.empty() ? LineRead::end : LineRead::line;
}

Unexpected<PreferencesFileError> in_the_file(std::string message) {
    return unexpected(PreferencesFileError{std::move(message), true});
}

}  // namespace

Expected<std::vector<std::string>, PreferencesFileError> read_preferences(std::istream& in, const std::string& name,
                                                                          const Preferences& preferences) {
    std::vector<std::string> settings;
    std::string line;
    for (int number = 1;; ++number) {
        const LineRead read = read_line(in, line, preference_line_limit);
        if (read == LineRead::end) break;
        // Blank and comment lines count too; a file of exactly the limit has already left the
        // loop.
        if (number > preference_file_line_limit)
            return in_the_file(name + ": more than " + std::to_string(preference_file_line_limit) +
                               " lines; a preferences file holds one module.name:value a line");
        if (read == LineRead::too_long)
            return in_the_file(name + ":" + std::to_string(number) + ": line longer than " +
                               std::to_string(preference_line_limit) + " bytes; a line holds one module.name:value");
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        const std::string where = name + ":" + std::to_string(number) + ": ";
        const auto setting = split_preference_setting(line.substr(first));
        if (!setting) return in_the_file(where + "expected module.name:value or module.name=value");
        if (auto error = preferences.check(setting->first, setting->second)) return in_the_file(where + *error);
        // Leading blanks are dropped; trailing ones stay part of the value.
        settings.push_back(line.substr(first));
    }
    return settings;
}

Expected<std::vector<std::string>, PreferencesFileError> read_preferences_file(const std::string& path, bool required,
                                                                               const Preferences& preferences) {
    std::error_code exists_error;
    if (!required && !std::filesystem::exists(path, exists_error)) return std::vector<std::string>{};
    // A failed open need not set errno, so an older error must not be left to pass for its cause.
    errno = 0;
    std::ifstream file(path);
    const auto unreadable = [&](const char* why) {
        return unexpected(PreferencesFileError{"cannot read preferences file " + path + ": " + why, false});
    };
    if (!file) return unreadable(errno ? std::strerror(errno) : "cannot open it");
    auto settings = read_preferences(file, path, preferences);
    // get() reports a failed read just like the end of the file, so the lines before it would pass
    // for the whole; bad() tells the two apart.
    if (settings && file.bad()) return unreadable(std::strerror(errno));
    return settings;
}

}  // namespace mgdump
