// The call flow of a capture run, drawn when the input has ended: the
// ladder in the terminal (-z megaco,flow) and the HTML page (--report). It
// reads what the transaction analysis matched, so it needs one.
#ifndef MGDUMP_HOST_REPORT_LADDER_REPORT_SINK_H
#define MGDUMP_HOST_REPORT_LADDER_REPORT_SINK_H

#include <cstddef>
#include <optional>
#include <string>

#include "host/analysis/capture_analysis.h"
#include "host/core/host.h"
#include "host/core/packet.h"
#include "host/output/record_sink.h"
#include "host/output/time_column.h"
#include "host/output/writer.h"
#include "host/report/flow.h"
#include "host/report/report_data.h"

namespace mgdump::report {

struct LadderReportOptions {
    bool ladder = false;                      // -z megaco,flow
    std::optional<std::size_t> ladder_width;  // its columns; else the terminal's
    std::optional<TimeFormat> time;           // -t, for the ladder's times
    std::string report_file;                  // --report; empty for none
    std::size_t report_limit = 2000;          // messages on the report's ladder
    std::string capture_name;                 // what the report calls the capture
    bool display_filtered = false;            // -Y narrows what is drawn
    bool nanosecond_precision = false;
};

class LadderReportSink : public RecordSink {
public:
    // Counts the analysis's transactions for the report from now on.
    LadderReportSink(LadderReportOptions options, Host& host, analysis::CaptureAnalysis& analysis,
                     OutputWriter& writer);
    DissectionNeeds needs() const override;
    void write(const PacketRecord& record) override;
    Failure finish(bool after_output) override;
    bool prints() const override { return options_.ladder; }

private:
    LadderReportOptions options_;
    Host& host_;
    const analysis::CaptureAnalysis& analysis_;
    OutputWriter& writer_;
    FlowRecorder flow_;
    TransactionDigest digest_;
    PacketRecord one_message_;
};

}  // namespace mgdump::report

#endif
