// What was asked of the pictures: the ladder in the terminal (-z
// megaco,flow) and the HTML report.
#ifndef MGDUMP_CLI_REPORT_SETTINGS_H
#define MGDUMP_CLI_REPORT_SETTINGS_H

#include <cstddef>
#include <optional>
#include <string>

namespace mgdump::cli {

struct ReportSettings {
    bool flow = false;                 // -z megaco,flow
    std::string file;                  // --report FILE.html
    std::size_t limit = 2000;          // --report-limit: messages on the report's ladder
    std::optional<std::size_t> width;  // --width or -z megaco,flow,width=N: the ladder's columns
    std::string width_text;            // --width as given
    bool wanted() const { return flow || !file.empty(); }
};

}  // namespace mgdump::cli

#endif
