#include "cli/display_filters.h"

#include <variant>

#include "host/analysis/stats_tables.h"
#include "host/core/echoed_text.h"

namespace mgdump::cli {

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

std::optional<std::string> compile_display_filters(const Settings& settings, const Registry& registry,
                                                   const std::optional<analysis::GeneratedFields>& generated,
                                                   DisplayFilters& filters) {
    bool generated_tested = false;
    const filter::DisplayFilter::FieldCheck check = [&](int id) -> std::optional<std::string> {
        if (!generated || !generated->is_generated(id)) return std::nullopt;
        generated_tested = true;
        if (generated->is_forward(id) && !settings.analysis.two_pass)
            return registry.entry(id).filter + " looks ahead in the capture: it needs -2 (two passes)";
        return std::nullopt;
    };
    const auto compile = [&](const std::string& text, std::string& problem) {
        filter::FilterError error;
        auto compiled = filter::DisplayFilter::compile(text, registry, error, check);
        if (!compiled) problem = filter::describe_filter_error(text, error);
        return compiled;
    };
    std::string problem;
    if (settings.display_filter) {
        filters.display = compile(*settings.display_filter, problem);
        if (!filters.display) return problem;
    }
    for (const auto& text : settings.analysis.statistics) {
        const auto parsed = analysis::parse_statistic(text);
        const auto* request = std::get_if<analysis::StatisticRequest>(&parsed);
        if (!request || request->filter.empty()) {
            filters.statistics.emplace_back();
            continue;
        }
        filters.statistics.push_back(compile(request->filter, problem));
        if (!filters.statistics.back()) return "-z " + echoed_text(text) + ": " + problem;
    }
    filters.tests_generated_fields = generated_tested;
    return std::nullopt;
}

}  // namespace mgdump::cli
