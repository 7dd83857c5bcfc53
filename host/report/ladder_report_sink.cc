/*
 * Gathers a call flow while records arrive and draws it once the input has ended. write feeds each
 * record to flow_ together with the analysis's tracker, while digest_ fills by another path, a
 * callback the constructor registers with the analysis. finish reads both, so it belongs after the
 * last write.
 */
#include "host/report/ladder_report_sink.h"

#include "host/core/interrupt.h"
#include "host/output/text_sink.h"
#include "host/output/whole_file.h"
#include "host/report/html_report.h"

namespace mgdump::report {

namespace {

// When both the ladder and the report are asked for, message_limit keeps its default here; the
// report's own limit then reaches the page only through the ReportInput built in finish.
FlowOptions flow_options(const LadderReportOptions& given) {
    FlowOptions options;
    options.nanosecond_precision = given.nanosecond_precision;
    // The terminal ladder draws every transaction; the report's ladder the
    // first messages, with their text and detail.
    if (!given.report_file.empty() && !given.ladder) options.message_limit = given.report_limit;
    options.keep_messages = !given.report_file.empty();
    options.display_filtered = given.display_filtered;
    if (options.keep_messages) {
        const ReportBounds bounds;
        options.row_limit = bounds.rows;
        options.text_limit = bounds.text_bytes;
        options.detail_limit = bounds.detail_bytes;
    }
    return options;
}

}  // namespace

// flow_ is built from options_, not from the moved-from parameter, which works because options_ is
// declared before it. The callback holds this, so the sink must stay in place for as long as the
// analysis may call it.
LadderReportSink::LadderReportSink(LadderReportOptions options, Host& host, analysis::CaptureAnalysis& analysis,
                                   OutputWriter& writer)
    : options_(std::move(options)), host_(host), analysis_(analysis), writer_(writer), flow_(flow_options(options_)) {
    if (!options_.report_file.empty())
        analysis.observe_counted(
            [this](const analysis::TransactionRecord& transaction) { digest_.count(transaction); });
}

DissectionNeeds LadderReportSink::needs() const {
    DissectionNeeds needs;
    // The report shows each message's detail.
    needs.tree = needs.every_field = needs.generated = true;
    return needs;
}

void LadderReportSink::write(const PacketRecord& record) {
    if (options_.report_file.empty()) {
        flow_.observe(record, analysis_.tracker());
        return;
    }
    // Each message carries its own tree, not its frame's: a frame of many
    // messages would otherwise repeat them all in each.
    flow_.observe(record, analysis_.tracker(), [this](const PacketRecord& packet, std::size_t message) {
        // The same record is reused for every message, so frame, messages and count are each set
        // anew.
        one_message_.frame = packet.frame;
        one_message_.messages.assign(1, packet.messages[message]);
        one_message_.count = 1;
        return text_written_by([&](OutputWriter& writer) {
            TextSink(writer, host_.registry(), ListStyle::capture, true).write(one_message_);
        });
    });
}

Failure LadderReportSink::finish(bool after_output) {
    if (options_.ladder) {
        // Sets the ladder apart from what was printed before it.
        if (after_output) writer_.put('\n');
        LadderOptions ladder;
        ladder.width = output_width(options_.ladder_width);
        ladder.time = options_.time;
        write_ladder(flow_, ladder, writer_, [] { return interrupt_requested(); });
        check_interrupt();
    }
    if (options_.report_file.empty()) return std::nullopt;
    ReportInput input;
    input.capture_name = options_.capture_name;
    input.flow = &flow_;
    input.tracker = &analysis_.tracker();
    input.digest = &digest_;
    input.message_limit = options_.report_limit;
    input.notices = analysis_.loss().notes;
    return write_whole_file(options_.report_file, html_report(input));
}

}  // namespace mgdump::report
