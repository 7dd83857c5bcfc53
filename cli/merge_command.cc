#include "cli/merge_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/analysis/stats_json.h"
#include "host/analysis/stats_merge.h"
#include "host/core/echoed_text.h"
#include "host/core/expected.h"
#include "host/output/whole_file.h"
#include "host/output/writer.h"

namespace mgdump::cli {

namespace {

Expected<std::string> read_whole(const std::string& path) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return unexpected(errno ? std::strerror(errno) : "cannot open it");
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return unexpected(std::strerror(errno));
    return buffer.str();
}

// What two copies of one capture's statistics share whatever the capture
// file was called: the document without its source.
std::string content_of(const std::string& text) {
    auto document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_object()) {
        document.erase("source");
        document.erase("sources");
    }
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Whether the file read earlier as `name` holds `content`: only a hash of
// each is kept, and two files of equal hash are compared whole, so that no
// file is taken for a copy it is not.
bool holds(const std::string& name, const std::string& content) {
    const auto text = read_whole(name);
    return text && content_of(*text) == content;
}

bool same_shape(const analysis::StatisticRequest& a, const analysis::StatisticRequest& b) {
    return a.kind == b.kind && a.filter == b.filter && a.interval == b.interval;
}

// The files that joined the merge, and how many did not or were cut short.
struct MergeInputs {
    std::vector<analysis::StatsFile> files;
    std::vector<std::string> names;
    std::size_t refused = 0, cut = 0;
};

// Each file read, checked against the first and against copies of one
// another; a file that cannot join is said and left out.
MergeInputs read_merge_files(const std::vector<std::string>& merge_files) {
    MergeInputs inputs;
    std::vector<std::size_t> contents;
    for (const auto& name : merge_files) {
        const auto text = read_whole(name);
        if (!text) {
            warn("cannot read " + name + ": " + text.error());
            ++inputs.refused;
            continue;
        }
        auto read = analysis::read_stats_file(*text);
        if (!read) {
            warn(name + ": " + read.error() + "; not counted");
            ++inputs.refused;
            continue;
        }
        auto& file = *read;
        if (!inputs.files.empty()) {
            if (auto mismatch = analysis::merge_mismatch(inputs.files.front(), file)) {
                warn(name + ": " + *mismatch + " than " + inputs.names.front() + "; not counted");
                ++inputs.refused;
                continue;
            }
        }
        // Two copies of one capture would count each transaction twice, and
        // as one capture point invent a retransmission of each.
        const std::string content = content_of(*text);
        const std::size_t hash = std::hash<std::string>{}(content);
        bool duplicate = false;
        for (std::size_t i = 0; i < contents.size() && !duplicate; ++i) {
            if (contents[i] != hash || !holds(inputs.names[i], content)) continue;
            warn(name + ": the same statistics as " + inputs.names[i] + " (a copy of the same capture?); counted once");
            duplicate = true;
        }
        if (duplicate) continue;
        // Counted, but the merge covers less of the capture than it seems.
        for (const auto& run : file.interrupted) {
            warn(name + ": " + echoed_text(run) + " was cut short by the signal; it counts the frames read until then");
            ++inputs.cut;
        }
        contents.push_back(hash);
        inputs.names.push_back(name);
        inputs.files.push_back(std::move(file));
    }
    return inputs;
}

using MergedTables = std::vector<std::pair<analysis::StatisticRequest, const analysis::Statistics*>>;

// The tables -z names, each from the files' statistic of that shape (the
// n-th of a shape for its n-th mention); every statistic without -z. The
// usage error when the files hold no statistic of a -z's shape.
Expected<MergedTables> merged_tables(const std::vector<std::string>& asked_texts, const analysis::StatsFile& merged) {
    MergedTables tables;
    if (asked_texts.empty()) {
        for (const auto& object : merged.statistics) tables.emplace_back(object.request, &object.statistics);
        return tables;
    }
    std::vector<analysis::StatisticRequest> asked;
    for (const auto& text : asked_texts) asked.push_back(*analysis::parse_statistic(text));
    for (std::size_t i = 0; i < asked.size(); ++i) {
        std::size_t earlier = 0;
        for (std::size_t j = 0; j < i; ++j)
            if (same_shape(asked[j], asked[i])) ++earlier;
        const analysis::StatisticObject* found = nullptr;
        for (const auto& object : merged.statistics)
            if (same_shape(object.request, asked[i]) && earlier-- == 0) {
                found = &object;
                break;
            }
        if (!found) {
            if (merged.files == 0) break;  // nothing counted: said by the caller
            return unexpected("-z " + echoed_text(asked_texts[i]) +
                              ": the statistics files hold no such statistic (give the -z the "
                              "runs were given)");
        }
        tables.emplace_back(found->request, &found->statistics);
    }
    return tables;
}

// The tables on standard output and the merged file; whether both were written.
bool write_merged(const MergedTables& tables, const analysis::StatsFile& merged, const std::string& stats_json) {
    OutputWriter writer(stdout);
    const analysis::TableSpan span{merged.first_time, merged.last_time};
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (i) writer.put('\n');
        analysis::write_table(tables[i].first, *tables[i].second, span, writer);
        analysis::write_tracking_notes(merged.tracking, merged.memory_limit_bytes, writer);
    }
    writer.flush();
    bool written = true;
    if (writer.failed()) {
        warn(std::string("cannot write the output: ") + std::strerror(writer.error()));
        written = false;
    }
    if (!stats_json.empty()) {
        if (auto problem = write_whole_file(stats_json, analysis::stats_file_json(merged))) {
            warn(*problem);
            written = false;
        }
    }
    return written;
}

}  // namespace

std::optional<std::string> check_merge_options(const Settings& s) {
    if (s.analysis.merge_files.empty()) return std::nullopt;
    if (!s.read_file.empty() || !s.interface.empty() || !s.message_files.empty())
        return std::string("--merge-stats reads statistics files, not captures: it does not go with -r, -i or -m");
    for (const auto& text : s.analysis.statistics) {
        const auto parsed = analysis::parse_statistic(text);
        if (!parsed) return parsed.error();
    }
    for (const auto& file : s.analysis.merge_files)
        if (file == s.analysis.stats_json)
            return "--stats-json " + echoed_text(file) + " would overwrite a file being merged";
    return std::nullopt;
}

int run_merge(const Settings& settings) {
    MergeInputs inputs = read_merge_files(settings.analysis.merge_files);
    const analysis::StatsFile merged = analysis::merge_stats(std::move(inputs.files));
    const auto tables = merged_tables(settings.analysis.statistics, merged);
    if (!tables) {
        warn(tables.error());
        return exit_usage;
    }
    int status = write_merged(*tables, merged, settings.analysis.stats_json) ? exit_success : exit_failure;
    if (inputs.cut) status = exit_failure;
    if (inputs.refused) {
        warn(std::to_string(inputs.refused) + " of " + std::to_string(settings.analysis.merge_files.size()) +
             " files not counted; the statistics cover the other " + std::to_string(merged.files));
        status = exit_failure;
    }
    return status;
}

}  // namespace mgdump::cli
