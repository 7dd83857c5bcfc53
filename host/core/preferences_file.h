// The saved preferences file: one module.name:value (or module.name=value)
// a line; blank lines and lines starting with '#' are skipped. Each line is
// checked against the registered preferences as it is read, so an error
// names its line and nothing is applied from a file with a bad one.
#ifndef MGDUMP_HOST_CORE_PREFERENCES_FILE_H
#define MGDUMP_HOST_CORE_PREFERENCES_FILE_H

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

#include "host/core/expected.h"
#include "host/core/preferences.h"

namespace mgdump {

// Far more than any module.name:value needs; a longer line (or a file with
// no newline at all, such as /dev/zero) is refused, not read whole.
constexpr std::size_t preference_line_limit = 4096;
// Far more lines than there are preferences to set, comments included; a
// longer file is refused before it fills memory.
constexpr int preference_file_line_limit = 10000;

struct PreferencesFileError {
    std::string message;
    // The file says something wrong (a usage error), rather than it could
    // not be read.
    bool in_the_file = false;
};

// The settings of the lines, in order, as -o would give them. name is what
// errors call the file.
Expected<std::vector<std::string>, PreferencesFileError> read_preferences(std::istream& in, const std::string& name,
                                                                          const Preferences& preferences);

// The same from a file. A missing file that is not required holds no
// settings.
Expected<std::vector<std::string>, PreferencesFileError> read_preferences_file(const std::string& path, bool required,
                                                                               const Preferences& preferences);

}  // namespace mgdump

#endif
