// Everything mgdump was asked to do, parsed once from the command line and
// the environment. Nothing else reads argv or the environment.
#ifndef MGDUMP_CLI_SETTINGS_H
#define MGDUMP_CLI_SETTINGS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mgdump::cli {

enum class OutputFormat { text, json };

struct Settings {
    std::vector<std::string> message_files;  // -m: each file one message
    bool detail = false;                      // -V
    OutputFormat format = OutputFormat::text; // -T
    std::vector<std::string> preferences;     // -o module.name:value
    std::string glossary;                     // -G kind
    std::vector<std::string> plugin_directories;  // --plugins, in order
    uint16_t port = 2944;                     // --port, for message mode

    std::string program_directory;            // where mgdump itself lives
    std::vector<std::string> environment_plugin_path;  // $MGDUMP_PLUGIN_PATH
};

}  // namespace mgdump::cli

#endif
