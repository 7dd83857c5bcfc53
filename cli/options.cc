#include "cli/options.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <filesystem>
#include <iostream>

#include "cli/analysis_options.h"
#include "host/core/echoed_text.h"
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

// "64M", "512k", "1G" or plain bytes.
std::optional<std::size_t> parse_size(const std::string& text) {
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    if (digits == 0 || digits > 15) return std::nullopt;
    std::size_t value = std::stoull(text.substr(0, digits));
    const std::string unit = text.substr(digits);
    std::size_t scale = 1;
    if (unit == "k" || unit == "K")
        scale = std::size_t{1} << 10;
    else if (unit == "m" || unit == "M")
        scale = std::size_t{1} << 20;
    else if (unit == "g" || unit == "G")
        scale = std::size_t{1} << 30;
    else if (!unit.empty())
        return std::nullopt;
    if (value > (std::size_t{1} << 50) / scale) return std::nullopt;
    return value * scale;
}

// Seconds, finite and in (0, 1e9]: a longer time would not fit the clock's
// count of nanoseconds.
std::optional<double> parse_duration(const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(seconds) || !(seconds > 0) || seconds > 1e9) return std::nullopt;
    return seconds;
}

constexpr const char* description =
    "mgdump shows MEGACO (H.248) text messages: from capture files (-r), from a\n"
    "live interface (-i), or one message per file (-m).\n"
    "\n"
    "Captures may be pcap or pcapng (either byte order, micro- or nanosecond time\n"
    "stamps) with Ethernet (802.1Q/802.1ad tags), Linux cooked v1/v2, raw IP or\n"
    "BSD loopback frames. IPv4 and IPv6 fragments, TCP streams (TPKT-framed or\n"
    "not) and fragmented SCTP user messages are reassembled. Checksums are not\n"
    "verified: captures taken with checksum offload carry wrong ones.\n"
    "\n"
    "Plug-ins are loaded from <directory of mgdump>/plugins, then from each\n"
    "directory of $MGDUMP_PLUGIN_PATH (colon-separated), then from each --plugins\n"
    "directory; never from the current directory.\n";

constexpr const char* footer =
    "Problems with a capture are reported on stderr, one line each, naming the\n"
    "file and the frame; a damaged frame is skipped.\n"
    "Exit status: 0 success (also when damaged frames were skipped), 1 a runtime\n"
    "failure (a file that cannot be read or ends short, an interface that cannot\n"
    "be opened, output that cannot be written), 2 a usage error.";

// Combinations that make no sense; the first one found, if any.
std::optional<std::string> check_combination(const Settings& s, const CLI::App& app) {
    const bool messages = !s.message_files.empty();
    const bool file = !s.read_file.empty();
    const bool live = !s.interface.empty();
    const bool capture = file || live;
    const auto given = [&](const char* option) { return app.count(option) > 0; };
    if (int(messages) + int(file) + int(live) > 1) return "give only one of -m, -r and -i";
    if (s.list_interfaces && (messages || capture)) return "-D lists the interfaces and does nothing else";
    if (!capture) {
        for (const char* option : {"-f", "-c", "-w", "-P", "--all", "--reassembly-memory", "--reassembly-timeout"})
            if (given(option)) return std::string(option) + " applies to captures (-r or -i) only";
    }
    if (!live) {
        for (const char* option : {"--duration", "-p"})
            if (given(option)) return std::string(option) + " applies to a live capture (-i) only";
    }
    if (capture && given("--port")) return "--port applies to -m only; for captures set megaco.udp.txt_port with -o";
    if (s.format == OutputFormat::fields && s.fields.empty()) return "-T fields needs at least one -e FIELD";
    if (s.format != OutputFormat::fields && (given("-e") || given("-E"))) return "-e and -E need -T fields";
    if (s.format == OutputFormat::fields && s.detail) return "-V does not combine with -T fields";
    if (given("-P") && !given("-w")) return "-P applies with -w only";
    if (s.write_file == "-" && s.print_while_writing) return "-w - writes the capture to standard output; -P cannot print there too";
    if (file && s.write_file == s.read_file && s.read_file != "-") return "-w would overwrite the file being read";
    return std::nullopt;
}

// What --help and --version printed must have reached standard output;
// errno is 0 before they print, so a failure's cause is kept.
int written_or_failure(int exit_code, const char* what) {
    std::cout.flush();
    if (std::cout && std::fflush(stdout) == 0 && !std::ferror(stdout)) return exit_code;
    std::cerr << "mgdump: cannot write " << what << ": " << std::strerror(errno ? errno : EIO) << '\n';
    return exit_failure;
}

}  // namespace

std::optional<Settings> parse_options(int argc, char** argv, int& exit_code) {
    Settings settings;
    CLI::App app(description, "mgdump");
    app.footer(footer);
    app.set_version_flag("--version", "mgdump " + std::string(MGDUMP_VERSION));

    app.add_option("-r,--read", settings.read_file,
                   "Read frames from a pcap or pcapng capture FILE ('-' reads standard input)")
        ->type_name("FILE");
    app.add_option("-i,--interface", settings.interface, "Capture live from interface IFACE (see -D)")
        ->type_name("IFACE");
    app.add_flag("-D,--list-interfaces", settings.list_interfaces, "List the interfaces -i can capture from and exit");
    app.add_option("-m,--message", settings.message_files,
                   "Dissect the exact bytes of FILE as one message ('-' reads standard input); repeatable")
        ->type_name("FILE")
        ->allow_extra_args(false);
    app.add_option("-f,--filter", settings.capture_filter,
                   "Capture filter in libpcap's language (e.g. 'udp port 2944'), for -i and -r alike")
        ->type_name("FILTER");
    app.add_option("-c,--count", settings.max_messages, "Stop after N dissected messages")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    app.add_option("-w,--write", settings.write_file,
                   "Write the frames that reached a dissector to a new pcap file OUT ('-': standard output); "
                   "nothing is printed then unless -P is given")
        ->type_name("OUT");
    app.add_flag("-P,--print", settings.print_while_writing, "With -w, print the packets as well");
    app.add_flag("-V,--verbose", settings.detail, "Show the detail tree of every message");
    std::string format = "text";
    app.add_option("-T,--format", format,
                   "Output format: text (packet list, or detail with -V), json, or fields (with -e)")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"text", "json", "fields"}));
    app.add_option("-e,--field", settings.fields,
                   "With -T fields, print this field: any registered field (see -G fields) or one of "
                   "frame.number, frame.time, frame.time_relative, frame.len, ip.src, ip.dst, srcport, dstport, "
                   "transport; repeatable")
        ->type_name("FIELD")
        ->allow_extra_args(false);
    app.add_option("-E,--fields-option", settings.fields_settings,
                   "With -T fields: header=y|n, separator=/t|/s|C (between fields), occurrence=C "
                   "(between occurrences of one field, default ','); repeatable")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    app.add_flag("--all", settings.all_frames,
                 "Also list the frames no dissector claimed, with the host's own protocol and info columns");
    std::string memory = "64M";
    app.add_option("--reassembly-memory", memory,
                   "Most memory all reassembly (IP fragments, TCP streams, SCTP messages) may hold at once, "
                   "e.g. 16M (default 64M); what does not fit is dropped and counted")
        ->type_name("SIZE");
    app.add_option("--reassembly-timeout", settings.reassembly_timeout,
                   "Capture-time seconds an incomplete datagram, message or stream gap may wait (default 30)")
        ->type_name("SECONDS")
        ->check(CLI::Range(1, 86400));
    std::string duration;
    app.add_option("--duration", duration, "Stop a live capture after SECONDS (more than 0, at most 1e9)")
        ->type_name("SECONDS");
    bool no_promiscuous = false;
    app.add_flag("-p,--no-promiscuous-mode", no_promiscuous, "Do not put the interface into promiscuous mode");
    std::string preferences_file;
    app.add_option("--prefs", preferences_file,
                   "Read saved preferences from FILE instead of $XDG_CONFIG_HOME/mgdump/preferences "
                   "(~/.config/mgdump/preferences): one module.name:value a line, '#' starts a comment; "
                   "-o settings apply after them")
        ->type_name("FILE");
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
    add_analysis_options(app, settings.analysis);
    app.add_option("--port", settings.port,
                   "With -m, dissect as the dissector bound to this UDP port would (default 2944)")
        ->type_name("PORT")
        ->check(CLI::Range(1, 65535));

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        errno = 0;
        exit_code = written_or_failure(app.exit(help), "the help");
        return std::nullopt;
    } catch (const CLI::CallForVersion& version) {
        errno = 0;
        exit_code = written_or_failure(app.exit(version), "the version");
        return std::nullopt;
    } catch (const CLI::ParseError& error) {
        std::cerr << "mgdump: " << error.what() << "\nRun 'mgdump --help' for the options.\n";
        exit_code = exit_usage;
        return std::nullopt;
    }
    settings.format = format == "json" ? OutputFormat::json : format == "fields" ? OutputFormat::fields : OutputFormat::text;
    settings.promiscuous = !no_promiscuous;
    const auto usage = [&](const std::string& message) {
        std::cerr << "mgdump: " << message << "\nRun 'mgdump --help' for the options.\n";
        exit_code = exit_usage;
    };
    const auto size = parse_size(memory);
    if (!size || *size < 65536) {
        usage("bad --reassembly-memory '" + memory + "': give a size of at least 64k, such as 16M");
        return std::nullopt;
    }
    settings.reassembly_memory = *size;
    if (app.count("--duration")) {
        settings.duration = parse_duration(duration);
        if (!settings.duration) {
            usage("bad --duration '" + echoed_text(duration) + "': give seconds, more than 0 and at most 1e9");
            return std::nullopt;
        }
    }
    if (auto problem = check_combination(settings, app)) {
        usage(*problem);
        return std::nullopt;
    }
    if (auto problem = check_analysis_options(settings, app)) {
        usage(*problem);
        return std::nullopt;
    }
    settings.program_directory = program_directory();
    if (!preferences_file.empty()) {
        settings.preferences_file = preferences_file;
        settings.preferences_file_required = true;
    } else if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
        settings.preferences_file = std::string(config) + "/mgdump/preferences";
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        settings.preferences_file = std::string(home) + "/.config/mgdump/preferences";
    }
    settings.environment_plugin_path = split_path_list(std::getenv("MGDUMP_PLUGIN_PATH"));
    exit_code = exit_success;
    return settings;
}

}  // namespace mgdump::cli
