// The command line of the pictures (-z megaco,flow, --report,
// --report-limit) and what a capture run makes of it.
#ifndef MGDUMP_CLI_REPORT_OPTIONS_H
#define MGDUMP_CLI_REPORT_OPTIONS_H

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/settings.h"
#include "host/analysis/capture_analysis.h"
#include "host/core/host.h"
#include "host/core/packet.h"
#include "host/output/writer.h"
#include "host/report/flow.h"
#include "host/report/report_data.h"

namespace mgdump::cli {

void add_report_options(CLI::App& app, Settings& settings, std::string& limit);

// Takes -z megaco,flow out of the statistics (it is drawn, not counted) and
// checks the pictures' options; the first problem, if any.
std::optional<std::string> take_report_options(Settings& settings, const CLI::App& app, const std::string& limit);

// The pictures of one capture run: fed each record the analysis's tracker
// has just observed, drawn when the input has ended.
class Pictures {
public:
    Pictures(const Settings& settings, Host& host, const analysis::CaptureAnalysis& analysis,
             bool nanosecond_precision);
    void observe(const PacketRecord& record);
    // Each transaction the tracker counts (CaptureAnalysis::observe_counted).
    void count(const analysis::TransactionRecord& transaction) { digest_.count(transaction); }
    // The ladder to writer (after a blank line when after_output), the report
    // to its file. An error message when the file could not be written.
    std::optional<std::string> finish(const analysis::CaptureAnalysis& analysis, OutputWriter& writer,
                                      bool after_output);

private:
    const Settings& settings_;
    Host& host_;
    const analysis::CaptureAnalysis& analysis_;
    report::FlowRecorder flow_;
    report::TransactionDigest digest_;
    PacketRecord one_message_;
};

}  // namespace mgdump::cli

#endif
