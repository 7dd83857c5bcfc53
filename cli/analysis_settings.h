// What was asked of the transaction analysis: statistics, quiet output, two
// passes, the window, the statistics file.
#ifndef MGDUMP_CLI_ANALYSIS_SETTINGS_H
#define MGDUMP_CLI_ANALYSIS_SETTINGS_H

#include <cstddef>
#include <string>
#include <vector>

namespace mgdump::cli {

struct AnalysisSettings {
    std::vector<std::string> statistics;         // -z, as given
    bool quiet = false;                          // -q: no packets printed
    bool two_pass = false;                       // -2
    double window_seconds = 30;                  // --analysis-window
    std::string stats_json;                      // --stats-json FILE
    std::size_t memory = std::size_t{64} << 20;  // --analysis-memory
    std::string transactions;                    // --transactions FILE
    std::vector<std::string> merge_files;        // --merge-stats FILE...
};

}  // namespace mgdump::cli

#endif
