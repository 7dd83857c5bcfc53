// mgdump: options and wiring; the work is done by the host library.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cli/options.h"
#include "host/core/host.h"
#include "host/core/packet.h"
#include "host/output/glossary.h"
#include "host/output/sinks.h"
#include "host/output/writer.h"
#include "host/sdp/sdp.h"

namespace mgdump::cli {
namespace {

void warn(const std::string& message) { std::cerr << "mgdump: " << message << '\n'; }

std::vector<PluginDirectory> plugin_directories(const Settings& settings) {
    std::vector<PluginDirectory> directories;
    if (!settings.program_directory.empty())
        directories.push_back({settings.program_directory + "/plugins", false});
    for (const auto& directory : settings.environment_plugin_path) directories.push_back({directory, true});
    for (const auto& directory : settings.plugin_directories) directories.push_back({directory, true});
    return directories;
}

// The whole of a file, or of standard input for "-".
bool read_message_file(const std::string& name, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    std::FILE* file = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(name == "-" ? nullptr : file, std::fclose);
    uint8_t chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (bytes.size() + got > static_cast<std::size_t>(INT_MAX)) {
            error = "too large for one message";
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    if (std::ferror(file)) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

int run_messages(const Settings& settings, Host& host) {
    mg_dissector_handle* handle = host.tables().lookup("udp.port", settings.port);
    if (!handle) {
        warn("no dissector is bound to udp.port " + std::to_string(settings.port) +
             " (is the plug-in loaded? see mgdump -G plugins)");
        return exit_failure;
    }
    OutputWriter writer(stdout);
    const bool want_tree = settings.detail || settings.format == OutputFormat::json;
    std::unique_ptr<JsonSink> json;
    std::unique_ptr<TextSink> text;
    if (settings.format == OutputFormat::json)
        json = std::make_unique<JsonSink>(writer, host.registry());
    else
        text = std::make_unique<TextSink>(writer, host.registry(), ListStyle::message, settings.detail);

    int status = exit_success;
    PacketRecord packet;
    std::vector<uint8_t> bytes;
    uint64_t number = 0;
    for (const auto& name : settings.message_files) {
        std::string error;
        if (!read_message_file(name, bytes, error)) {
            warn("cannot read " + name + ": " + error);
            status = exit_failure;
            continue;
        }
        host.begin_packet();
        packet.clear();
        packet.frame.number = ++number;
        packet.frame.length = static_cast<uint32_t>(bytes.size());
        packet.frame.dstport = settings.port;
        MessageResult& message = packet.next_message();
        host.dissect(handle, bytes.data(), static_cast<int>(bytes.size()), "UDP", want_tree, message);
        if (json)
            json->write(packet);
        else
            text->write(packet);
    }
    if (json) json->finish();
    writer.flush();
    if (writer.failed()) {
        warn(std::string("cannot write the output: ") + std::strerror(errno));
        return exit_failure;
    }
    return status;
}

int run(const Settings& settings) {
    Host host;
    register_sdp_dissector(host);
    std::vector<std::string> warnings;
    host.load_plugins(plugin_directories(settings), warnings);
    for (const auto& warning : warnings) warn(warning);

    if (auto error = host.apply_preferences(settings.preferences)) {
        warn(*error);
        return exit_usage;
    }
    if (!settings.glossary.empty()) {
        OutputWriter writer(stdout);
        write_glossary(settings.glossary, host, writer);
        return writer.failed() ? exit_failure : exit_success;
    }
    if (settings.message_files.empty()) {
        warn("nothing to dissect: give -m FILE (see mgdump --help)");
        return exit_usage;
    }
    return run_messages(settings, host);
}

}  // namespace
}  // namespace mgdump::cli

int main(int argc, char** argv) {
    int exit_code = 0;
    auto settings = mgdump::cli::parse_options(argc, argv, exit_code);
    if (!settings) return exit_code;
    try {
        return mgdump::cli::run(*settings);
    } catch (const std::exception& failure) {
        std::cerr << "mgdump: " << failure.what() << '\n';
        return mgdump::cli::exit_failure;
    }
}
