#include "cli/options.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "host/output/glossary.h"

namespace mgdump::cli {

namespace {

std::string program_directory() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

std::vector<std::string> split_path_list(const char* list) {
    std::vector<std::string> parts;
    if (!list) return parts;
    std::string_view rest(list);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const auto part = rest.substr(0, colon);
        if (!part.empty()) parts.emplace_back(part);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return parts;
}

constexpr const char* description =
    "mgdump shows MEGACO (H.248) text messages: one message per file with -m.\n"
    "Plug-ins are loaded from <directory of mgdump>/plugins, then from each\n"
    "directory of $MGDUMP_PLUGIN_PATH (colon-separated), then from each --plugins\n"
    "directory; never from the current directory.";

constexpr const char* footer =
    "Exit status: 0 success, 1 a runtime failure (such as an unreadable file), 2 a usage error.";

}  // namespace

std::optional<Settings> parse_options(int argc, char** argv, int& exit_code) {
    Settings settings;
    CLI::App app(description, "mgdump");
    app.footer(footer);
    app.set_version_flag("--version", "mgdump " + std::string(MGDUMP_VERSION));

    app.add_option("-m,--message", settings.message_files,
                   "Dissect the exact bytes of FILE as one message ('-' reads standard input); repeatable")
        ->type_name("FILE")
        ->allow_extra_args(false);
    app.add_flag("-V,--verbose", settings.detail, "Show the detail tree of every message");
    std::string format = "text";
    app.add_option("-T,--format", format, "Output format: text (packet list, or detail with -V) or json")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"text", "json"}));
    app.add_option("-o,--pref", settings.preferences,
                   "Set a preference, as module.name:value (e.g. megaco.udp.txt_port:3000); repeatable")
        ->type_name("SETTING")
        ->allow_extra_args(false);
    app.add_option("-G,--glossary", settings.glossary,
                   "List what the loaded dissectors registered and exit: " + std::string(glossary_kinds))
        ->type_name("KIND")
        ->check(CLI::IsMember({"fields", "protocols", "prefs", "tables", "plugins"}));
    app.add_option("--plugins", settings.plugin_directories, "Also load plug-ins from DIR; repeatable")
        ->type_name("DIR")
        ->allow_extra_args(false);
    app.add_option("--port", settings.port,
                   "With -m, dissect as the dissector bound to this UDP port would (default 2944)")
        ->type_name("PORT")
        ->check(CLI::Range(1, 65535));

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        exit_code = app.exit(help);
        return std::nullopt;
    } catch (const CLI::CallForVersion& version) {
        exit_code = app.exit(version);
        return std::nullopt;
    } catch (const CLI::ParseError& error) {
        std::cerr << "mgdump: " << error.what() << "\nRun 'mgdump --help' for the options.\n";
        exit_code = exit_usage;
        return std::nullopt;
    }
    settings.format = format == "json" ? OutputFormat::json : OutputFormat::text;
    settings.program_directory = program_directory();
    settings.environment_plugin_path = split_path_list(std::getenv("MGDUMP_PLUGIN_PATH"));
    exit_code = exit_success;
    return settings;
}

}  // namespace mgdump::cli
