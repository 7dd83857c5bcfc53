// megaco,calls: each context's life on its gateway. It reads the tracker's
// calls, not counts, so no statistics file holds it.
#include "host/analysis/statistic_kinds.h"

#include <fmt/format.h>

#include "host/analysis/stats_table_text.h"
#include "host/analysis/transaction_tracker.h"
#include "host/core/time_text.h"
#include "host/output/sinks.h"

namespace mgdump::analysis {

namespace {

// Seconds since the capture's first frame, to the millisecond.
std::string seconds_since(Nanoseconds time, const TransactionTracker& tracker) {
    const Nanoseconds since = time - tracker.first_time().value_or(time);
    return time_text(std::max<Nanoseconds>(since, 0), table_seconds);
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : ",") + part;
    return text.empty() ? "-" : text;
}

void write_calls(const TransactionTracker& tracker, const StatisticRequest& request, OutputWriter& writer) {
    write_table_title(writer, "calls", request, TableSpan{tracker.earliest_time(), tracker.last_time()});
    writer.write("Each context's life on its gateway; start in s from the first frame, duration in s\n\n");
    const std::vector<Call> calls = tracker.calls();
    if (calls.empty()) {
        writer.write("No calls.\n");
        return;
    }
    TextTable table({"Context", "Frame", "Start", "Duration", "Trans", "Commands", "Terminations", "Ended"}, 1);
    std::string gateway;
    for (const Call& call : calls) {
        // Each gateway has a line of its own, its calls under it.
        if (call.gateway != gateway) {
            gateway = call.gateway;
            table.add_line("Gateway " + terminal_safe_text(gateway));
        }
        std::string ended(call_end_text(call.end));
        if (call.failure) ended += fmt::format(" {}", *call.failure);
        table.add({terminal_safe_text(call.context), std::to_string(call.first_frame),
                   seconds_since(call.first, tracker),
                   time_text(std::max<Nanoseconds>(call.last - call.first, 0), table_seconds),
                   std::to_string(call.transactions), terminal_safe_text(joined(call.commands)),
                   terminal_safe_text(joined(call.terminations)), ended});
    }
    table.write(writer);
    writer.write(fmt::format("{} calls\n", calls.size()));
}

class CallsStatistic final : public StatisticKindEntry {
public:
    CallsStatistic() : StatisticKindEntry("calls", false, false, false, "each context's life on its gateway") {}

    bool reads_calls() const override { return true; }

    // The calls are the tracker's: there is no table of counts alone.
    void write_table(const StatisticRequest&, const Statistics&, const TableSpan&, OutputWriter&) const override {}

    void write_run_table(const StatisticRequest& request, const TransactionTracker& tracker,
                         OutputWriter& writer) const override {
        write_calls(tracker, request, writer);
    }
};

}  // namespace

const StatisticKindEntry& calls_statistic() {
    static const CallsStatistic kind;
    return kind;
}

}  // namespace mgdump::analysis
