#include "cli/merge_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <variant>

#include <nlohmann/json.hpp>

#include "host/analysis/stats_json.h"
#include "host/analysis/stats_merge.h"
#include "host/core/echoed_text.h"
#include "host/output/whole_file.h"
#include "host/output/writer.h"

namespace mgdump::cli {

namespace {

bool read_whole(const std::string& path, std::string& text, std::string& error) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = errno ? std::strerror(errno) : "cannot open it";
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        error = std::strerror(errno);
        return false;
    }
    text = buffer.str();
    return true;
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
    std::string text, error;
    return read_whole(name, text, error) && content_of(text) == content;
}

bool same_shape(const analysis::StatisticRequest& a, const analysis::StatisticRequest& b) {
    return a.kind == b.kind && a.filter == b.filter && a.interval == b.interval;
}

}  // namespace

std::optional<std::string> check_merge_options(const Settings& s) {
    if (s.analysis.merge_files.empty()) return std::nullopt;
    if (!s.read_file.empty() || !s.interface.empty() || !s.message_files.empty())
        return std::string("--merge-stats reads statistics files, not captures: it does not go with -r, -i or -m");
    for (const auto& text : s.analysis.statistics) {
        const auto parsed = analysis::parse_statistic(text);
        if (const auto* problem = std::get_if<std::string>(&parsed)) return *problem;
    }
    for (const auto& file : s.analysis.merge_files)
        if (file == s.analysis.stats_json)
            return "--stats-json " + echoed_text(file) + " would overwrite a file being merged";
    return std::nullopt;
}

int run_merge(const Settings& settings) {
    std::vector<analysis::StatsFile> files;
    std::vector<std::string> names;
    std::vector<std::size_t> contents;
    std::size_t refused = 0, cut = 0;
    for (const auto& name : settings.analysis.merge_files) {
        std::string text, error;
        if (!read_whole(name, text, error)) {
            warn("cannot read " + name + ": " + error);
            ++refused;
            continue;
        }
        auto read = analysis::read_stats_file(text);
        if (!read) {
            warn(name + ": " + read.error() + "; not counted");
            ++refused;
            continue;
        }
        auto& file = *read;
        if (!files.empty()) {
            if (auto mismatch = analysis::merge_mismatch(files.front(), file)) {
                warn(name + ": " + *mismatch + " than " + names.front() + "; not counted");
                ++refused;
                continue;
            }
        }
        // Two copies of one capture would count each transaction twice, and
        // as one capture point invent a retransmission of each.
        const std::string content = content_of(text);
        const std::size_t hash = std::hash<std::string>{}(content);
        bool duplicate = false;
        for (std::size_t i = 0; i < contents.size() && !duplicate; ++i) {
            if (contents[i] != hash || !holds(names[i], content)) continue;
            warn(name + ": the same statistics as " + names[i] + " (a copy of the same capture?); counted once");
            duplicate = true;
        }
        if (duplicate) continue;
        // Counted, but the merge covers less of the capture than it seems.
        for (const auto& run : file.interrupted) {
            warn(name + ": " + run + " was cut short by the signal; it counts the frames read until then");
            ++cut;
        }
        contents.push_back(hash);
        names.push_back(name);
        files.push_back(std::move(file));
    }
    const analysis::StatsFile merged = analysis::merge_stats(std::move(files));

    // The tables -z names, each from the files' statistic of that shape (the
    // n-th of a shape for its n-th mention); every statistic without -z.
    std::vector<std::pair<analysis::StatisticRequest, const analysis::Statistics*>> tables;
    if (settings.analysis.statistics.empty()) {
        for (const auto& object : merged.statistics) tables.emplace_back(object.request, &object.statistics);
    } else {
        for (std::size_t i = 0; i < settings.analysis.statistics.size(); ++i) {
            const auto& text = settings.analysis.statistics[i];
            const auto asked = std::get<analysis::StatisticRequest>(analysis::parse_statistic(text));
            std::size_t earlier = 0;
            for (std::size_t j = 0; j < i; ++j)
                if (same_shape(std::get<analysis::StatisticRequest>(
                                   analysis::parse_statistic(settings.analysis.statistics[j])),
                               asked))
                    ++earlier;
            const analysis::StatisticObject* found = nullptr;
            for (const auto& object : merged.statistics)
                if (same_shape(object.request, asked) && earlier-- == 0) {
                    found = &object;
                    break;
                }
            if (!found) {
                if (merged.files == 0) break;  // nothing counted: said below
                warn("-z " + echoed_text(text) +
                     ": the statistics files hold no such statistic (give the -z the "
                     "runs were given)");
                return exit_usage;
            }
            tables.emplace_back(found->request, &found->statistics);
        }
    }
    OutputWriter writer(stdout);
    const analysis::TableSpan span{merged.first_time, merged.last_time};
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (i) writer.put('\n');
        analysis::write_table(tables[i].first, *tables[i].second, span, writer);
        analysis::write_tracking_notes(merged.tracking, merged.memory_limit_bytes, writer);
    }
    writer.flush();
    int status = exit_success;
    if (writer.failed()) {
        warn(std::string("cannot write the output: ") + std::strerror(writer.error()));
        status = exit_failure;
    }
    if (!settings.analysis.stats_json.empty()) {
        if (auto problem = write_whole_file(settings.analysis.stats_json, analysis::stats_file_json(merged))) {
            warn(*problem);
            status = exit_failure;
        }
    }
    if (cut) status = exit_failure;
    if (refused) {
        warn(std::to_string(refused) + " of " + std::to_string(settings.analysis.merge_files.size()) +
             " files not counted; the statistics cover the other " + std::to_string(merged.files));
        status = exit_failure;
    }
    return status;
}

}  // namespace mgdump::cli
