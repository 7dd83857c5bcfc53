/*
 * Turns the command line and the environment into the Settings a run works from, or into an exit
 * code when the run ends here. CLI11 fills variables bound by reference: some are fields of
 * Settings, the others are TypedValues, kept as typed. After the parse these are checked and moved
 * into Settings step by step, the first problem found ending the run with a usage error. The
 * environment is read last, once the options are accepted. The CLI11 app has to outlive the parse,
 * as the checks ask it which options were given.
 */
#include "cli/options.h"

#include <unistd.h>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

#include "cli/analysis_options.h"
#include "cli/help.h"
#include "cli/option_checks.h"
#include "cli/report_options.h"
#include "host/core/echoed_text.h"
#include "host/core/expected.h"
#include "host/output/glossary.h"

namespace mgdump::cli {

namespace {

// Follows the link Linux keeps to the running executable, so the result does not depend on the
// current directory or on argv[0]. An empty string stands for a link that could not be read, and
// plugin_directories then leaves out the places beside the program.
std::string program_directory() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

// Splits at colons and drops empty parts: ":/a::/b" gives "/a" and "/b". Null, which getenv
// returns for an unset variable, gives an empty list.
std::vector<std::string> split_path_list(const char* list) {
    std::vector<std::string> parts;
    if (!list) return parts;
    std::string_view rest(list);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const auto part = rest.substr(0, colon);
        if (!part.empty()) parts.emplace_back(part);
        // Needed for the loop to end: npos + 1 wraps to 0, so without the break the last part
        // would be added again and again.
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return parts;
}

// "64M", "512k", "1G" or plain bytes.
std::optional<std::size_t> parse_size(const std::string& text) {
    // The suffix is one letter in either case, in powers of 1024: "64M" is 64 * 1048576 =
    // 67108864. "64MB", "1.5G" and "M" give nothing.
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    // Fifteen digits always fit 64 bits, so stoull below cannot throw for a number out of range.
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
    // The ceiling is 2^50 bytes. Dividing it by the scale, rather than multiplying the value
    // first, keeps the test itself from overflowing: for "G" the bound is 2^20, so "1048576G"
    // passes and "1048577G" does not.
    if (value > (std::size_t{1} << 50) / scale) return std::nullopt;
    return value * scale;
}

// Seconds, finite and in (0, 1e9]: a longer time would not fit the clock's
// count of nanoseconds.
std::optional<double> parse_duration(const std::string& text) {
    // strtod skips leading white space by itself, so " 5" has to be refused here. An empty text
    // has to go too, as strtod would leave end at its terminator and it would look fully read.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text.c_str(), &end);
    // *end catches trailing text such as "5s", errno a number outside the range of double, and
    // isfinite the words "inf" and "nan", which strtod reads as numbers. "0.5" and "1e9" pass; "0"
    // and "-1" do not.
    if (errno != 0 || *end != '\0' || !std::isfinite(seconds) || !(seconds > 0) || seconds > 1e9) return std::nullopt;
    return seconds;
}

constexpr const char* usage =
    "Usage: mgdump [OPTIONS] -r FILE [FILTER]\n"
    "       mgdump [OPTIONS] -i IFACE [FILTER]\n"
    "       mgdump [OPTIONS] -m FILE...\n"
    "       mgdump -D | -G KIND | --help | --version\n";

constexpr const char* description =
    "mgdump shows MEGACO (H.248) text messages: from capture files (-r), from a\n"
    "live interface (-i), or one message per file (-m). A capture filter in\n"
    "libpcap's language may follow the options, as with tcpdump, or be given\n"
    "with -f.\n"
    "\n"
    "Captures may be pcap or pcapng (either byte order, micro- or nanosecond time\n"
    "stamps) with Ethernet (802.1Q/802.1ad tags), Linux cooked v1/v2, raw IP or\n"
    "BSD loopback frames. IPv4 and IPv6 fragments, TCP streams (TPKT-framed or\n"
    "not) and fragmented SCTP user messages are reassembled. Checksums are not\n"
    "verified: captures taken with checksum offload carry wrong ones.\n";

// The space after each run of \x escapes matters: a hex digit straight after one would be read as
// part of the escape.
constexpr const char* footer =
    "\n"
    "Packet list (the default output), one line a frame:\n"
    "    2    0.001000 10.0.0.1:2944 \xe2\x86\x92 10.0.0.2:2944 MEGACO 262 9998 Request\n"
    "  the frame number; seconds since the first frame; source \xe2\x86\x92 destination\n"
    "  (address:port, an IPv6 address in brackets); the protocol; the frame's\n"
    "  length in bytes; the info column: for MEGACO each transaction's ID and\n"
    "  kind (Request, Reply, Pending, ResponseAck, ...), joined by \", \". The\n"
    "  info of several messages in one frame is joined by \" | \"; [Malformed\n"
    "  Packet] ends the line of a message that could not be read whole. With -m\n"
    "  a line holds the message number, the file it came from, the protocol and\n"
    "  the info.\n"
    "\n"
    "Examples:\n"
    "  mgdump -r call.pcap                  list the MEGACO messages of a capture\n"
    "  mgdump -r call.pcap udp port 2944    the same through a capture filter\n"
    "  mgdump -V -c 5 -r call.pcap          the first five frames in detail\n"
    "  mgdump -D                            number the interfaces ...\n"
    "  mgdump -i 2 -w megaco.pcap           ... and keep the MEGACO frames of one\n"
    "  mgdump -r call.pcap -T fields -e frame.number -e megaco.transid\n"
    "  mgdump -r call.pcap -T json > call.json\n"
    "  mgdump -r call.pcap -T jsonl | jq .columns.info\n"
    "  mgdump -r call.pcap -T fields -E separator=, -E quote=d -e megaco.termid\n"
    "  mgdump -r call.pcap -Y 'megaco.error_code == 430'\n"
    "  mgdump -q -z megaco,srt -r call.pcap response times, no packets\n"
    "  mgdump -m messages/*.txt             one message per file\n"
    "\n"
    "Plug-ins are loaded from <directory of mgdump>/plugins and\n"
    "<directory of mgdump>/../lib/mgdump/plugins, then from each directory of\n"
    "$MGDUMP_PLUGIN_PATH (colon-separated), then from each --plugins directory;\n"
    "never from the current directory.\n"
    "\n"
    "Problems with a capture are reported on stderr, one line each, naming the\n"
    "file and the frame; a damaged frame is skipped.\n"
    "Exit status: 0 success (also when damaged frames were skipped), 1 a runtime\n"
    "failure (a file that cannot be read or ends short, an interface that cannot\n"
    "be opened, output that cannot be written, no plug-in), 2 a usage error;\n"
    "129, 130, 143: reading a capture file was stopped by SIGHUP, SIGINT or\n"
    "SIGTERM, and what was written is marked as cut short.\n"
    "See mgdump(1) for more.\n";

// A whole number in [low, high], or the one line that says what was wanted.
Expected<uint64_t> parse_whole(const std::string& option, const std::string& text, uint64_t low, uint64_t high) {
    // Digits are gathered by hand, so a sign, a space, a point or a hex prefix is refused. The
    // limit of 20 characters is the length of UINT64_MAX in decimal; leading zeros count towards
    // it.
    uint64_t value = 0;
    bool ok = !text.empty() && text.size() <= 20;
    for (const char c : text) {
        if (!ok) break;
        if (c < '0' || c > '9') {
            ok = false;
            break;
        }
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Asks before multiplying whether value * 10 + digit would pass UINT64_MAX,
        // 18446744073709551615. With value 1844674407370955161 a last digit of 5 gives a bound of
        // 1844674407370955161 and passes; a 6 gives a bound one lower and is refused.
        if (value > (UINT64_MAX - digit) / 10) {
            ok = false;
            break;
        }
        value = value * 10 + digit;
    }
    if (ok && value >= low && value <= high) return value;
    // An upper bound of UINT64_MAX is no limit worth naming: "-c 0" is told "give a whole number
    // of 1 or more", while "--port 70000" is told "from 1 to 65535".
    const std::string range =
        high == UINT64_MAX ? fmt::format("of {} or more", low) : fmt::format("from {} to {}", low, high);
    return unexpected(fmt::format("bad {} '{}': give a whole number {}", option, echoed_text(text), range));
}

// Combinations that make no sense; the first one found, if any.
std::optional<std::string> check_combination(const Settings& s, const CLI::App& app) {
    const bool messages = !s.message_files.empty();
    const bool file = !s.read_file.empty();
    const bool live = !s.interface.empty();
    const bool capture = file || live;
    // Asks whether an option stood on the line, not what its setting holds: --reassembly-memory
    // has a value even when it was not given, and would otherwise be refused with -m. CLI11 throws
    // for a name it does not know, so each name asked for here has to be registered in
    // add_options.
    const auto given = [&](const char* option) { return app.count(option) > 0; };
    if (int(messages) + int(file) + int(live) > 1) return "give only one of -m, -r and -i";
    if (s.list_interfaces && (messages || capture)) return "-D lists the interfaces and does nothing else";
    // -G and -D without an input come through here as well, so the options listed are refused with
    // them too. When several were given, the one named is the first in this list, not the first on
    // the line.
    if (!capture) {
        for (const char* option :
             {"-f", "-c", "-w", "-F", "-P", "--all", "--reassembly-memory", "--reassembly-timeout", "-t"})
            if (given(option)) return std::string(option) + " applies to captures (-r or -i) only";
    }
    if (!live) {
        for (const char* option : {"--duration", "-p", "-B"})
            if (given(option)) return std::string(option) + " applies to a live capture (-i) only";
    }
    if (capture && given("--port")) return "--port applies to -m only; for captures set megaco.udp.txt_port with -o";
    // settings.format and settings.detail were set by take_forms and settings.ring by take_ring,
    // which is why take_values calls this after both.
    if (s.format == OutputFormat::fields && s.fields.empty()) return "-T fields needs at least one -e FIELD";
    if (s.format != OutputFormat::fields && (given("-e") || given("-E"))) return "-e and -E need -T fields";
    if (s.format == OutputFormat::fields && s.detail) return "-V does not combine with -T fields";
    if (s.format != OutputFormat::text) {
        for (const char* option : {"-t", "-v", "-A", "-x", "-X"})
            if (given(option)) return std::string(option) + " applies to text output, not -T json, jsonl or fields";
    }
    if (given("-P") && !given("-w")) return "-P applies with -w only";
    if (given("-F") && !given("-w")) return "-F applies with -w only";
    if (given("-b") && !given("-w")) return "-b applies with -w only";
    if (given("-b") && s.write_file == "-") return "-b writes a ring of files; -w - is one stream";
    // "-b files:5" alone would never start a second file, so there would be nothing to keep the
    // newest five of.
    if (s.ring.files && !s.ring.rotates()) return "-b files:N needs duration:N or filesize:N to start new files";
    if (s.write_file == "-" && s.print_while_writing)
        return "-w - writes the capture to standard output; -P cannot print there too";
    // "-" is let through because the two names then mean different streams: standard input for -r
    // and standard output for -w.
    if (file && s.write_file == s.read_file && s.read_file != "-") return "-w would overwrite the file being read";
    return std::nullopt;
}

// What --help and --version printed must have reached standard output;
// errno is 0 before they print, so a failure's cause is kept.
int written_or_failure(int exit_code, const char* what) {
    // Two layers are flushed, first the C++ stream and then stdio beneath it, because a full disk
    // or a closed pipe may show only when the bytes leave the last buffer. EIO stands in when the
    // failure left errno at 0.
    std::cout.flush();
    if (std::cout && std::fflush(stdout) == 0 && !std::ferror(stdout)) return exit_code;
    std::cerr << "mgdump: cannot write " << what << ": " << std::strerror(errno ? errno : EIO) << '\n';
    return exit_failure;
}

// "-m --port 3000 f.txt" would hand "--port" to -m as its first file, as
// an option's first value is taken whatever it looks like. The options
// straight after -m are options: -m moves past them to the first word that
// is neither an option nor an option's value. arguments: without the program.
void place_message_option_after_options(const CLI::App& app, std::vector<std::string>& arguments) {
    // A lone "-" is not an option but the name of standard input, hence the length of more than 1.
    const auto option_like = [](const std::string& word) { return word.size() > 1 && word[0] == '-'; };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--") break;
        if (arguments[i] != "-m" && arguments[i] != "--message") continue;
        std::size_t next = i + 1;
        // next moves over whole options, each with its value. An option the app does not know, or
        // another -m, ends the walk and stays where it is for the parser to deal with.
        while (next < arguments.size() && option_like(arguments[next]) && arguments[next] != "--") {
            const std::string& word = arguments[next];
            const auto equals = word.find('=');
            const CLI::Option* option = app.get_option_no_throw(word.substr(0, equals));
            if (!option || option == app.get_option_no_throw("-m")) break;
            // "--port 3000" takes two words, "--port=3000" one, and a flag such as -V one.
            const bool takes_next = equals == std::string::npos && option->get_items_expected_min() > 0;
            next += takes_next ? 2 : 1;
        }
        if (next == i + 1) continue;
        // An option that needs a value but is the last word carries next one past the end; without
        // the clamp the rotation would run outside the vector.
        next = std::min(next, arguments.size());
        // Moves -m behind the options and shifts these one place to the left, keeping their order.
        // For "-m --port 3000 f.txt", i is 0 and next stops at 3, which gives "--port 3000 -m
        // f.txt".
        std::rotate(arguments.begin() + static_cast<std::ptrdiff_t>(i),
                    arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                    arguments.begin() + static_cast<std::ptrdiff_t>(next));
        // This is where -m now stands, so the loop goes on with the word after it and does not
        // meet the same -m again.
        i = next - 1;
    }
}

// Forms the parser reads as something else: "--format=" would take the
// next word as its value, and "-V=3" is read as -V and an unknown "-=3".
// The words that are options' values are skipped. arguments: without the
// program.
std::optional<std::string> misread_form(const CLI::App& app, const std::vector<std::string>& arguments) {
    // Reports just the two forms described above; a word it cannot place, such as an unknown
    // option, is passed over and left to the parser, which has its own messages for it.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--") break;
        if (word.size() < 2 || word[0] != '-') continue;
        const auto equals = word.find('=');
        const CLI::Option* option = app.get_option_no_throw(word.substr(0, equals));
        if (!option) continue;
        const bool takes_value = option->get_items_expected_min() > 0;
        // An option without "=" that needs a value owns the next word, whatever that looks like.
        // Skipping it keeps a value such as "-V=3" after -f from being taken for an option.
        if (equals == std::string::npos) {
            if (takes_value) ++i;
        } else if (takes_value && equals + 1 == word.size() && word[1] == '-') {
            // For "--format=" this says "--format= gives an empty value: --format needs FORMAT".
            // The name of the value comes from type_name, so the message uses the same word as the
            // help.
            const std::string name = word.substr(0, equals);
            const std::string wanted = option->get_type_name().substr(0, option->get_type_name().find(':'));
            return name + "= gives an empty value: " + name + " needs " + (wanted.empty() ? "a value" : wanted) +
                   " (see mgdump --help)";
        } else if (!takes_value && word[1] != '-') {
            return echoed_text(word) + ": " + word.substr(0, equals) + " takes no value (see mgdump --help)";
        }
    }
    return std::nullopt;
}

// CLI11 sorts options into groups by comparing these strings, so options meant to be listed
// together must use the same text.
constexpr const char *input_group = "Input", *capture_group = "Capture", *output_group = "Output",
                     *dissection_group = "Dissection", *other_group = "Other";

// What the options hand over as typed, to be checked and taken into the
// settings once the whole line is read, in the project's own words.
struct TypedValues {
    // Empty here does not mean the option was left out: "-c ''" leaves count empty too. For the
    // numbers, take_numbers asks app.count before it looks at the text.
    std::string count, duration, port, preferences_file, report_limit;
    // Both sizes start with a default written the way a user would type it, so take_numbers sends
    // given and default values alike through parse_size.
    std::string memory = "64M", timeout, analysis_memory = "64M";
    std::string format = "text";
    bool no_promiscuous = false, no_name_resolution = false;
    // Counts how often -V was given: 1 turns on the detail, 2 or more also the whole values.
    int verbose = 0;
    std::vector<std::string> filter_words;
};

// Here and in the functions below, CLI11 keeps references to the variables and writes to them
// during the parse, so settings and typed must stay in place until then.
void add_input_options(CLI::App& app, Settings& settings) {
    app.add_option("-r,--read", settings.read_file,
                   "Read frames from a pcap or pcapng capture FILE ('-' reads standard input)")
        ->type_name("FILE")
        ->group(input_group);
    app.add_option("-i,--interface", settings.interface,
                   "Capture live from IFACE: a name, or the number -D shows before it")
        ->type_name("IFACE")
        ->group(input_group);
    app.add_flag("-D,--list-interfaces", settings.list_interfaces,
                 "List the interfaces -i can capture from, numbered, and exit")
        ->group(input_group);
    // With extra values allowed, -m takes every word up to the next option. Words meant as a
    // filter would become file names here, which fits take_filter_words: it accepts a filter just
    // for -r and -i.
    app.add_option("-m,--message", settings.message_files,
                   "Dissect the exact bytes of each FILE as one message ('-' reads standard input); "
                   "several files may follow one -m, so a shell glob works")
        ->type_name("FILE")
        ->allow_extra_args(true)
        ->group(input_group);
}

// What is read of a capture, and when reading stops.
void add_capture_options(CLI::App& app, Settings& settings, TypedValues& typed) {
    app.add_option("-f,--filter", settings.capture_filter,
                   "Capture filter in libpcap's language (e.g. 'udp port 2944'), for -i and -r alike; "
                   "it may instead follow the options")
        ->type_name("FILTER")
        ->group(capture_group);
    app.add_option("-Y,--display-filter", settings.display_filter,
                   "Show (and with -w write) only the frames that pass FILTER, e.g. "
                   "'megaco.command == Notify && ip.addr == 10.0.0.0/8'. A field that occurs several times "
                   "matches ==, in, contains, matches and <, <=, >, >= when any occurrence does; != when none "
                   "equals. A frame passes when any of its messages does; -c counts the frames that pass")
        ->type_name("FILTER")
        ->group(capture_group);
    // Taken as text although it is a number, so that parse_whole can refuse a bad one in the
    // program's own words instead of CLI11 failing to convert it.
    app.add_option("-c,--count", typed.count, "Stop after N frames shown; the messages of a frame are never cut apart")
        ->type_name("N")
        ->group(capture_group);
    app.add_option("--duration", typed.duration, "Stop a live capture after SECONDS (more than 0, at most 1e9)")
        ->type_name("SECONDS")
        ->group(capture_group);
    app.add_flag("-p,--no-promiscuous-mode", typed.no_promiscuous, "Do not put the interface into promiscuous mode")
        ->group(capture_group);
    // Bound straight to a number, so its check looks at the text before CLI11 converts it. The
    // upper end, 2097151 KiB, is 2147482624 bytes; one KiB more would be 2^31, past a signed
    // 32-bit int.
    app.add_option("-B,--buffer-size", settings.buffer_kib,
                   "The kernel's capture buffer for -i, in KiB (1 to 2097151; default libpcap's, 2 MiB on Linux)")
        ->type_name("KiB")
        ->check(whole_number_from("-B", 1, 2097151))
        ->group(capture_group);
}

void add_write_options(CLI::App& app, Settings& settings) {
    app.add_option("-w,--write", settings.write_file,
                   "Write the frames that reached a dissector to a new capture file OUT ('-': standard "
                   "output, never a terminal): pcapng when OUT ends in .pcapng, else pcap, unless -F says; "
                   "nothing is printed then unless -P is given")
        ->type_name("OUT")
        ->group(capture_group);
    // The settings are collected as raw "KEY:N" texts, one for each -b, and taken apart by
    // take_ring after the parse.
    app.add_option("-b,--ring-buffer", settings.ring_settings,
                   "With -w, write a ring of files (OUT_00001_YYYYMMDDHHMMSS.ext, ...), each closed whole: "
                   "duration:N starts a new file after N capture seconds, filesize:N after N kB (1000 bytes), "
                   "files:N keeps only the newest N; repeatable")
        ->type_name("KEY:N")
        ->allow_extra_args(false)
        ->group(capture_group);
    app.add_option("-F", settings.write_format, "The format -w writes: pcap or pcapng")
        ->type_name("FORMAT")
        ->check(one_of("-F", {"pcap", "pcapng"}))
        ->group(capture_group);
    app.add_flag("-P,--print", settings.print_while_writing, "With -w, print the packets as well")
        ->group(capture_group);
}

void add_memory_options(CLI::App& app, TypedValues& typed) {
    app.add_option("--reassembly-memory", typed.memory,
                   "Most memory all reassembly (IP fragments, TCP streams, SCTP messages) may hold at once, "
                   "e.g. 16M (default 64M); what does not fit is dropped and counted")
        ->type_name("SIZE")
        ->group(capture_group);
    app.add_option("--reassembly-timeout", typed.timeout,
                   "Capture-time seconds an incomplete datagram, message or stream gap may wait (default 30)")
        ->type_name("SECONDS")
        ->group(capture_group);
    app.add_option("--analysis-memory", typed.analysis_memory,
                   "Most memory the transaction analysis may hold, e.g. 256M (default 64M); past it the "
                   "least recently active transactions are forgotten early, counted and said under the tables")
        ->type_name("SIZE")
        ->group("Analysis");
    app.add_flag("-n", typed.no_name_resolution, "Do not resolve names; mgdump never does, so this changes nothing")
        ->group(capture_group);
}

// How each message is shown in the list and the detail.
void add_view_options(CLI::App& app, Settings& settings, TypedValues& typed) {
    app.add_flag("-V,--verbose", typed.verbose,
                 "Show the detail tree of every message; a value of several lines shows its first line "
                 "and ' …', and given twice (-VV) every value whole")
        ->group(output_group);
    app.add_flag("-v", settings.list_commands,
                 "Add to each list line the message's commands with their termination IDs and its error code")
        ->group(output_group);
    // The words made of t's are in the list because a short option takes the rest of its word as
    // its value: "-ttt" arrives as -t with "tt". take_forms turns them into the other forms, so
    // nothing after it has to know them.
    app.add_option("-t", settings.time_format,
                   "Time column: a (local time), ad (local date and time), u (UTC time), ud (UTC date and "
                   "time), r (since the first frame, the default), d (since the frame captured before), dd "
                   "(since the frame shown before), e (seconds since 1970); as in tcpdump -tt is e; -ttt is dd; "
                   "-tttt is ad; -ttttt is r. Nanosecond captures show nine digits. With -V it sets the frame "
                   "header's time, which is else ISO 8601 UTC")
        ->type_name("FORMAT")
        ->check(one_of("-t", {"a", "ad", "u", "ud", "r", "d", "dd", "e", "t", "tt", "ttt", "tttt"}))
        ->group(output_group);
    app.add_flag("-A", settings.message_text,
                 "Print each message's text under its line (or tree), line by line as it was sent; "
                 "bytes outside printable ASCII escaped as -V shows them")
        ->group(output_group);
    app.add_flag("-x", settings.hex_dump,
                 "Print a hex dump of each message's bytes under its line (or tree); wins over -A")
        ->group(output_group);
    app.add_flag("-X", settings.hex_dump_ascii, "Like -x, with the bytes as ASCII beside; wins over -A and -x")
        ->group(output_group);
}

void add_format_options(CLI::App& app, Settings& settings, TypedValues& typed) {
    app.add_option("-T,--format", typed.format,
                   "Output format: text (packet list, or detail with -V), json (one array), jsonl (one "
                   "JSON object a line), or fields (with -e)")
        ->type_name("FORMAT")
        ->check(one_of("-T", {"text", "json", "jsonl", "fields"}))
        ->group(output_group);
    // An option bound to a vector would by default take all words that follow. Limited to one
    // value each time, "-T fields -e ip.src udp port 2944" leaves the last three words to the
    // capture filter.
    app.add_option("-e,--field", settings.fields,
                   "With -T fields, print this field: any field -G fields lists, the frame's own "
                   "(frame.number, frame.time_relative, ip.src, srcport, ...) first; repeatable")
        ->type_name("FIELD")
        ->allow_extra_args(false)
        ->group(output_group);
    app.add_option("-E,--fields-option", settings.fields_settings,
                   "With -T fields: header=y|n, separator=/t|/s|C (between fields), occurrence=C "
                   "(between occurrences of one field, default ','), quote=d|s|n (quote values holding "
                   "the separator, a quote or a line end, as CSV does; default n); repeatable")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false)
        ->group(output_group);
    app.add_flag("--all", settings.all_frames,
                 "Also list the frames no dissector claimed, with the host's own protocol and info columns")
        ->group(output_group);
    app.add_flag("-l", settings.line_buffered,
                 "Flush the output after every frame, for a pipe read while the capture runs")
        ->group(output_group);
}

void add_dissection_options(CLI::App& app, Settings& settings, TypedValues& typed) {
    app.add_option("--prefs", typed.preferences_file,
                   "Read saved preferences from FILE instead of $XDG_CONFIG_HOME/mgdump/preferences "
                   "(~/.config/mgdump/preferences): one module.name:value a line, '#' starts a comment; "
                   "-o settings apply after them")
        ->type_name("FILE")
        ->group(dissection_group);
    app.add_option(
           "-o,--pref", settings.preferences,
           "Set a preference, as module.name:value or module.name=value (e.g. megaco.udp.txt_port:3000); repeatable")
        ->type_name("SETTING")
        ->allow_extra_args(false)
        ->group(dissection_group);
    app.add_option("--plugins", settings.plugin_directories,
                   "Also load plug-ins from DIR, an absolute path; repeatable")
        ->type_name("DIR")
        ->allow_extra_args(false)
        ->group(dissection_group);
    app.add_option("--port", typed.port,
                   "With -m, dissect as the dissector bound to this UDP port would (default 2944)")
        ->type_name("PORT")
        ->group(dissection_group);
    // A new kind has to be added to these words as well as to write_glossary, which is handed the
    // accepted word; otherwise the check refuses it.
    app.add_option("-G,--glossary", settings.glossary,
                   "List what the loaded dissectors registered and exit: " + std::string(glossary_kinds))
        ->type_name("KIND")
        ->check(one_of("-G", {"fields", "protocols", "prefs", "tables", "plugins"}))
        ->group(dissection_group);
}

void add_options(CLI::App& app, Settings& settings, TypedValues& typed) {
    // CLI11 gives a new app a help flag of its own. It is removed first and added again at the
    // end, with this program's text and group.
    app.set_help_flag();
    add_input_options(app, settings);
    add_capture_options(app, settings, typed);
    add_write_options(app, settings);
    add_memory_options(app, typed);
    add_view_options(app, settings, typed);
    add_format_options(app, settings, typed);
    add_dissection_options(app, settings, typed);
    add_analysis_options(app, settings.analysis);
    add_report_options(app, settings, typed.report_limit);
    // An option without dashes is a positional one: it collects the words no option took. Whether
    // they are allowed is decided later by take_filter_words.
    app.add_option("filter", typed.filter_words, "Capture filter after the options")->type_name("FILTER");
    app.set_help_flag("-h,--help", "Show this help and exit")->group(other_group);
    app.set_version_flag("--version", "mgdump " + std::string(MGDUMP_VERSION), "Show the version and exit")
        ->group(other_group);
}

void say_usage_error(const std::string& message) { std::cerr << "mgdump: " << message << '\n'; }

// The exit status when the run ends with the parse: the help or the version
// printed, or a usage error said; nothing when the options were read.
std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv) {
    const auto usage_error = [](const std::string& message) {
        say_usage_error(message);
        return exit_usage;
    };
    // Leaves out the program's name, as both helpers below expect; argc has to be at least 1 for
    // the range to be valid.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // Has to come before the parse, which would read these forms without complaint or complain of
    // something the user did not type, and before -m is moved, so that the words are judged in the
    // order they were typed.
    if (auto misread = misread_form(app, arguments)) return usage_error(*misread);
    place_message_option_after_options(app, arguments);
    std::reverse(arguments.begin(), arguments.end());  // as CLI11 takes them
    try {
        // CLI11 reports everything but plain success by an exception. The types caught below all
        // derive from ParseError, so the handler for that one has to stay last or it would take
        // the others' cases.
        app.parse(arguments);
    } catch (const CLI::CallForHelp&) {
        errno = 0;
        std::cout << usage << '\n' << description << option_listing(app) << footer;
        return written_or_failure(exit_success, "the help");
    } catch (const CLI::CallForVersion& version) {
        errno = 0;
        // app.exit prints the version on standard output and returns the status for it;
        // written_or_failure then replaces that status if the text could not be written.
        return written_or_failure(app.exit(version), "the version");
    } catch (const CLI::ExtrasError&) {
        // Only options are left over: words that are not options make the filter.
        const auto extras = app.remaining();
        const std::string word = extras.empty() ? std::string() : extras.front();
        // A suggestion is made when nearest_option finds one; otherwise the message points to the
        // help.
        if (auto near = nearest_option(app, word))
            return usage_error("unknown option " + echoed_text(word) + ": did you mean " + *near + "?");
        return usage_error("unknown option " + echoed_text(word) + " (see mgdump --help)");
    } catch (const CLI::ArgumentMismatch& error) {
        // "--read: 1 required FILE missing": said as the help names it.
        const std::string what = error.what();
        // The library's text starts with the option's name and a colon, so "--read: 1 required
        // FILE missing" gives "--read", and the user reads "--read needs a value: FILE". When the
        // name leads to no option, or the option names no value, the library's text is passed on.
        const std::string name = what.substr(0, what.find(':'));
        const CLI::Option* option = app.get_option_no_throw(name);
        const std::string wanted = option ? option->get_type_name().substr(0, option->get_type_name().find(':')) : "";
        if (option && !wanted.empty()) return usage_error(name + " needs a value: " + wanted + " (see mgdump --help)");
        return usage_error(what + " (see mgdump --help)");
    } catch (const CLI::ValidationError& error) {
        // A value the option's own check refused says what was wanted.
        return usage_error(refusal_text(error));
    } catch (const CLI::ParseError& error) {
        return usage_error(std::string(error.what()) + " (see mgdump --help)");
    }
    return std::nullopt;
}

// The words that need no check: the format, tcpdump's forms of -t, and the
// flags that say the opposite of what the settings hold.
void take_forms(Settings& settings, const TypedValues& typed) {
    // The check on -T let just four words through, so the last branch stands for "text" alone.
    settings.format = typed.format == "json"     ? OutputFormat::json
                      : typed.format == "jsonl"  ? OutputFormat::json_lines
                      : typed.format == "fields" ? OutputFormat::fields
                                                 : OutputFormat::text;
    // -tt reaches here as -t with the value t: tcpdump's repeated t's.
    static const std::pair<const char*, const char*> tcpdump_times[] = {
        {"t", "e"}, {"tt", "dd"}, {"ttt", "ad"}, {"tttt", "r"}};
    // Going through the whole table is harmless after a match: none of the forms on the right
    // appears on the left, so "t" becomes "e" and stays so.
    for (const auto& [repeated, form] : tcpdump_times)
        if (settings.time_format == repeated) settings.time_format = form;
    settings.detail = typed.verbose > 0;
    settings.whole_values = typed.verbose > 1;
    settings.promiscuous = !typed.no_promiscuous;
    // As tcpdump: a hex dump (-x, -X) wins over the text (-A), -X over -x.
    if (settings.hex_dump || settings.hex_dump_ascii) settings.message_text = false;
}

// Without an option its setting keeps the value Settings was built with, except for the two sizes,
// whose defaults come from typed. An error may leave settings half filled; parse_options then
// gives them up.
Failure take_numbers(Settings& settings, const TypedValues& typed, const CLI::App& app) {
    if (app.count("-c")) {
        const auto value = parse_whole("-c", typed.count, 1, UINT64_MAX);
        if (!value) return value.error();
        settings.max_frames = *value;
    }
    if (app.count("--reassembly-timeout")) {
        const auto value = parse_whole("--reassembly-timeout", typed.timeout, 1, 86400);
        if (!value) return value.error();
        settings.reassembly_timeout = static_cast<uint32_t>(*value);
    }
    if (app.count("--port")) {
        const auto value = parse_whole("--port", typed.port, 1, 65535);
        if (!value) return value.error();
        settings.port = static_cast<uint16_t>(*value);
    }
    if (app.count("--duration")) {
        settings.duration = parse_duration(typed.duration);
        if (!settings.duration)
            return "bad --duration '" + echoed_text(typed.duration) + "': give seconds, more than 0 and at most 1e9";
    }
    const auto size = parse_size(typed.memory);
    // 65536 is the 64k of the message: "64k" is accepted, "65535" is not.
    if (!size || *size < 65536)
        return "bad --reassembly-memory '" + echoed_text(typed.memory) + "': give a size of at least 64k, such as 16M";
    settings.reassembly_memory = *size;
    const auto held = parse_size(typed.analysis_memory);
    if (!held || *held < (std::size_t{1} << 20))
        return "bad --analysis-memory '" + echoed_text(typed.analysis_memory) +
               "': give a size of at least 1M, such as 256M";
    settings.analysis.memory = *held;
    return std::nullopt;
}

// The words after the options: the capture filter, as tcpdump takes it.
Failure take_filter_words(Settings& settings, const TypedValues& typed, const CLI::App& app) {
    // Comes before check_combination, so a stray word without -r or -i is named first, even when
    // the options do not go together either.
    if (typed.filter_words.empty()) return std::nullopt;
    if (settings.read_file.empty() && settings.interface.empty())
        return "'" + echoed_text(typed.filter_words.front()) +
               "' is not an option; a capture filter after the options needs -r or -i";
    // Besides refusing two filters, this makes sure capture_filter is still empty when the loop
    // starts; the words would otherwise be appended to what -f gave.
    if (app.count("-f")) return std::string("give the capture filter once: with -f or after the options");
    // The shell has split the filter into words, which are joined again with single spaces: udp,
    // port and 2944 become "udp port 2944". A filter quoted as one word is taken as it is.
    for (const auto& word : typed.filter_words)
        settings.capture_filter += (settings.capture_filter.empty() ? "" : " ") + word;
    return std::nullopt;
}

// "filesize:1000" splits into the key "filesize" and the value "1000". Without a colon the whole
// text is the key and the value is empty, so "files" alone passes the key test and is then refused
// by parse_whole. When a key is given twice, the later value stands.
Failure take_ring(Settings& settings) {
    for (const auto& setting : settings.ring_settings) {
        const auto colon = setting.find(':');
        const std::string key = setting.substr(0, colon);
        const std::string value = colon == std::string::npos ? std::string() : setting.substr(colon + 1);
        // Points at the member of settings.ring the key stands for, so that one range check and
        // one assignment serve all three; null marks an unknown key.
        std::optional<uint64_t>* target = key == "duration"   ? &settings.ring.duration_seconds
                                          : key == "filesize" ? &settings.ring.filesize_kb
                                          : key == "files"    ? &settings.ring.files
                                                              : nullptr;
        if (!target) return "bad -b '" + echoed_text(setting) + "': give duration:N, filesize:N or files:N";
        // At most 100000 files may be kept, while seconds and kB go up to 1000000000. A 0 is
        // refused for each. The key is made part of the option's name, as in "bad -b files '0'".
        const auto number = parse_whole("-b " + key, value, 1, key == "files" ? 100000 : 1'000'000'000);
        if (!number) return number.error();
        *target = *number;
    }
    return std::nullopt;
}

// A relative directory typed on the command line is a usage error, while plugin_directories in the
// main program just warns about one from the environment and goes on.
Failure check_plugin_directories(const Settings& settings) {
    for (const auto& directory : settings.plugin_directories) {
        // Code loaded from wherever mgdump happens to be started is code anyone there may place.
        if (directory.empty() || directory.front() != '/')
            return "--plugins '" + echoed_text(directory) +
                   "': give an absolute directory; a relative one would load from wherever mgdump is started";
    }
    return std::nullopt;
}

// Every value checked and taken, in the order the messages take precedence;
// the first usage error, if any.
Failure take_values(Settings& settings, const TypedValues& typed, const CLI::App& app) {
    // Must run first, as check_combination looks at the format and the detail it sets. The filter
    // words and the ring are likewise taken before the combinations are checked.
    take_forms(settings, typed);
    if (auto problem = take_numbers(settings, typed, app)) return problem;
    if (auto problem = take_filter_words(settings, typed, app)) return problem;
    if (auto problem = take_ring(settings)) return problem;
    if (auto problem = check_combination(settings, app)) return problem;
    if (auto problem = check_plugin_directories(settings)) return problem;
    if (auto problem = take_report_options(settings, app, typed.report_limit)) return problem;
    if (auto problem = check_analysis_options(settings, app)) return problem;
    // Asked last, so that a mistake in the options is said even when standard output is a
    // terminal.
    if (settings.write_file == "-" && isatty(STDOUT_FILENO))
        return std::string("-w - would write a capture to the terminal; redirect standard output to a file or a pipe");
    return std::nullopt;
}

// Where the preferences and the plug-ins are looked for besides the options.
void take_environment(Settings& settings, const TypedValues& typed) {
    // Runs after the options have been accepted, so it cannot fail the parse: a path that cannot
    // be worked out is simply left unset.
    settings.program_directory = program_directory();
    if (!typed.preferences_file.empty()) {
        // A file named with --prefs is marked as required; the two default places below are not.
        // Those are tried in turn, a variable that is set but empty counting as not set, and the
        // first one present decides without a look at whether the file exists.
        settings.preferences_file = typed.preferences_file;
        settings.preferences_file_required = true;
    } else if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
        settings.preferences_file = std::string(config) + "/mgdump/preferences";
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        settings.preferences_file = std::string(home) + "/.config/mgdump/preferences";
    }
    settings.environment_plugin_path = split_path_list(std::getenv("MGDUMP_PLUGIN_PATH"));
}

}  // namespace

// Goes to standard error, so that a warning cannot end up in the middle of the JSON, fields or
// capture data on standard output.
void warn(const std::string& message) { std::cerr << "mgdump: " << message << '\n'; }

// Sets exit_code on every return. An empty result means the run is over: help or version printed,
// or an error already said, so the caller has nothing to add.
std::optional<Settings> parse_options(int argc, char** argv, int& exit_code) {
    // Declared before the app, which holds references into both, so they are also destroyed after
    // it.
    Settings settings;
    TypedValues typed;
    CLI::App app("", "mgdump");
    add_options(app, settings, typed);
    if (const auto stop = parse_command_line(app, argc, argv)) {
        exit_code = *stop;
        return std::nullopt;
    }
    // The app is passed along because its count of each option is the one record of what was
    // actually typed, as opposed to defaults.
    if (auto problem = take_values(settings, typed, app)) {
        say_usage_error(*problem);
        exit_code = exit_usage;
        return std::nullopt;
    }
    take_environment(settings, typed);
    exit_code = exit_success;
    return settings;
}

}  // namespace mgdump::cli
