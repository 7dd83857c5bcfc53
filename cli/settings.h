// Everything mgdump was asked to do, parsed once from the command line and
// the environment. Nothing else reads argv or the environment.
#ifndef MGDUMP_CLI_SETTINGS_H
#define MGDUMP_CLI_SETTINGS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/analysis_settings.h"
#include "cli/report_settings.h"
#include "host/output/capture_ring.h"
#include "host/output/output_sinks.h"

namespace mgdump::cli {

struct Settings {
    std::vector<std::string> message_files;    // -m: each file one message
    bool detail = false;                       // -V
    OutputFormat format = OutputFormat::text;  // -T
    bool whole_values = false;                 // -VV: detail values of several lines shown whole
    std::string time_format;                   // -t a|ad|u|ud|r|d|dd|e; empty: the default
    bool list_commands = false;                // -v: commands and error code on the list line
    bool message_text = false;                 // -A: each message's text
    bool hex_dump = false;                     // -x: each message's bytes in hex
    bool hex_dump_ascii = false;               // -X: the same with ASCII
    std::vector<std::string> preferences;      // -o module.name:value
    // Saved preferences, applied before -o. The default file may be missing;
    // one named with --prefs must be readable.
    std::string preferences_file;
    bool preferences_file_required = false;
    std::string glossary;                         // -G kind
    std::vector<std::string> plugin_directories;  // --plugins, in order
    uint16_t port = 2944;                         // --port, for message mode

    std::string read_file;                             // -r: a capture file, "-" for standard input
    std::string interface;                             // -i: live capture; a number is the one -D lists so
    bool list_interfaces = false;                      // -D
    bool promiscuous = true;                           // -p turns it off
    std::optional<int> buffer_kib;                     // -B, live only
    std::optional<double> duration;                    // --duration, live only
    std::string capture_filter;                        // -f, or the words after the options
    uint64_t max_frames = 0;                           // -c: frames shown; 0 for no limit
    std::optional<std::string> display_filter;         // -Y
    std::string write_file;                            // -w
    std::string write_format;                          // -F pcap|pcapng; empty: from -w's name
    RingOptions ring;                                  // -b duration:N, filesize:kB, files:N
    std::vector<std::string> ring_settings;            // -b as given
    bool print_while_writing = false;                  // -P
    bool line_buffered = false;                        // -l: output flushed after every frame
    std::vector<std::string> fields;                   // -e
    std::vector<std::string> fields_settings;          // -E
    bool all_frames = false;                           // --all
    std::size_t reassembly_memory = 64 * 1024 * 1024;  // --reassembly-memory
    uint32_t reassembly_timeout = 30;                  // --reassembly-timeout, seconds
    AnalysisSettings analysis;                         // -z, -q, -2, --analysis-window, --stats-json
    ReportSettings report;                             // -z megaco,flow, --report, --report-limit

    std::string program_directory;                     // where mgdump itself lives
    std::vector<std::string> environment_plugin_path;  // $MGDUMP_PLUGIN_PATH
};

}  // namespace mgdump::cli

#endif
