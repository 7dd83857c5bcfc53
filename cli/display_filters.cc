/*
 * Compiles the -Y expression and the filters inside the -z statistics, and tells the run what
 * follows from them. compile_display_filters fills a DisplayFilters before the run; the other
 * methods read it to derive the dissection needed, the test for each statistic and the closing
 * notes. The statistics vector runs parallel to settings.analysis.statistics by index, so both
 * must come from the same settings.
 */
#include "cli/display_filters.h"

#include <variant>

#include <fmt/format.h>

#include "host/analysis/stats_tables.h"
#include "host/core/echoed_text.h"

namespace mgdump::cli {

DissectionNeeds DisplayFilters::needs() const {
    DissectionNeeds needs;
    if (!display) return needs;
    needs.tree = true;
    needs.fields = display->registered_fields();
    // A test of a model field (megaco.mid) has models made.
    needs.model = display->reads_model();
    return needs;
}

// Each test holds a bare pointer to a filter this object owns, so the object must outlive the
// tests. An empty test keeps the place of a statistic without a filter.
std::vector<analysis::TransactionTracker::PacketTest> DisplayFilters::statistic_tests() const {
    std::vector<analysis::TransactionTracker::PacketTest> tests;
    for (const auto& compiled : statistics) {
        if (!compiled) {
            tests.emplace_back();
            continue;
        }
        filter::DisplayFilter* test = compiled.get();
        tests.emplace_back([test](const PacketRecord& record) { return test->passes(record); });
    }
    return tests;
}

std::vector<std::string> DisplayFilters::undecided_notes(const Settings& settings, const std::string& unit) const {
    std::vector<std::string> notes;
    const auto note = [&](const filter::DisplayFilter& filter, const std::string& name, const char* outcome) {
        const uint64_t count = filter.undecided();
        if (!count) return;
        notes.push_back(
            fmt::format("{}: {} {}{} could not be decided, a regular expression having hit a limit of "
                        "PCRE2 (the first in {} {}); {}",
                        name, count, unit, count == 1 ? "" : "s", unit, filter.first_undecided_frame(), outcome));
    };
    if (display) note(*display, "-Y", "they were kept");
    // The index pairs a filter with the -z text it was compiled from, which is why null entries
    // are stored rather than skipped.
    for (std::size_t i = 0; i < statistics.size() && i < settings.analysis.statistics.size(); ++i)
        if (statistics[i])
            note(*statistics[i], "-z " + echoed_text(settings.analysis.statistics[i]), "they were counted");
    return notes;
}

std::optional<std::string> compile_display_filters(const Settings& settings, const Registry& registry,
                                                   const std::optional<analysis::GeneratedFields>& generated,
                                                   DisplayFilters& filters) {
    bool generated_tested = false;
    // A returned message refuses the field, nothing accepts it. The check also records in
    // generated_tested that a generated field was seen; all compilations share that flag, so one
    // such field in any filter sets it.
    const filter::DisplayFilter::FieldCheck check = [&](int id) -> std::optional<std::string> {
        if (!generated || !generated->is_generated(id)) return std::nullopt;
        generated_tested = true;
        if (generated->is_forward(id) && !settings.analysis.two_pass)
            return registry.entry(id).filter + " looks ahead in the capture: it needs -2 (two passes)";
        return std::nullopt;
    };
    if (settings.display_filter) {
        const std::string& text = *settings.display_filter;
        auto compiled = filter::DisplayFilter::compile(text, registry, check);
        if (!compiled) return filter::describe_filter_error(text, compiled.error());
        filters.display = std::move(*compiled);
    }
    for (const auto& text : settings.analysis.statistics) {
        const auto request = analysis::parse_statistic(text);
        // A text that does not parse gets a null entry as well, with no message from here.
        if (!request || request->filter.empty()) {
            filters.statistics.emplace_back();
            continue;
        }
        auto compiled = filter::DisplayFilter::compile(request->filter, registry, check);
        if (!compiled)
            return "-z " + echoed_text(text) + ": " + filter::describe_filter_error(request->filter, compiled.error());
        filters.statistics.push_back(std::move(*compiled));
    }
    // Reached only when every filter compiled. An early return leaves filters partly filled and
    // this flag unset, so use them only when no message comes back.
    filters.tests_generated_fields = generated_tested;
    return std::nullopt;
}

}  // namespace mgdump::cli
