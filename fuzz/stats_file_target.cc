// Statistics files as `mgdump --merge-stats` takes them from anyone: read
// and checked, merged when two agree, printed as tables and written again.
//
// The input is one file's text, a NUL byte, and a second file's text (no
// NUL: the one file merged with itself, as a copy would be). Checked for
// every input: a file refused says why in one printable line; a file read
// is written as a file that reads again to the same text; two files that
// agree merge into one that does the same, and their tables are
// terminal-safe.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/analysis/stats_json.h"
#include "host/analysis/stats_merge.h"
#include "host/analysis/stats_tables.h"
#include "host/output/writer.h"

namespace mgdump::fuzz {
namespace {

using analysis::StatsFile;

// The file read, or nothing when refused with a sound reason.
std::optional<StatsFile> read_checked(const std::string& text) {
    auto read = analysis::read_stats_file(text);
    if (!read) {
        check_report_line(read.error());
        return std::nullopt;
    }
    return std::move(*read);
}

// What is written reads back, and writes the same document again (the
// order of an object's names aside: a merge adds the names one file lacks
// at the end).
void check_written(const StatsFile& file, std::string_view what) {
    const std::string written = analysis::stats_file_json(file);
    auto again = analysis::read_stats_file(written);
    if (!again) breach(std::string(what) + " was written as a file that cannot be read: " + again.error());
    if (parse_json(analysis::stats_file_json(*again)) != parse_json(written))
        breach(std::string(what) + " reads back as another file");
}

void check_tables(const StatsFile& merged) {
    MemoryFile memory;
    {
        OutputWriter writer(memory.file());
        const analysis::TableSpan span{merged.first_time, merged.last_time};
        for (const auto& object : merged.statistics) {
            analysis::write_table(object.request, object.statistics, span, writer);
            analysis::write_tracking_notes(merged.tracking, merged.memory_limit_bytes, writer);
        }
        writer.flush();
    }
    check_terminal_safe(memory.contents(), false);
}

}  // namespace
}  // namespace mgdump::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace mgdump;
    using namespace mgdump::fuzz;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\0');
    const std::string first(input.substr(0, cut));
    const std::string second(cut == std::string_view::npos ? input : input.substr(cut + 1));

    auto a = read_checked(first);
    auto b = cut == std::string_view::npos ? a : read_checked(second);
    if (a) check_written(*a, "a file");
    if (b && cut != std::string_view::npos) check_written(*b, "a file");
    if (!a || !b) return 0;
    if (auto mismatch = analysis::merge_mismatch(*a, *b)) {
        check_report_line(*mismatch);
        return 0;
    }
    std::vector<analysis::StatsFile> files;
    files.push_back(std::move(*a));
    files.push_back(std::move(*b));
    const analysis::StatsFile merged = analysis::merge_stats(std::move(files));
    check_written(merged, "a merge");
    check_tables(merged);
    return 0;
}
