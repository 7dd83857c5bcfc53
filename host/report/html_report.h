// --report FILE.html: one self-contained page (CSS, script and SVG inline,
// nothing fetched) with the summary, the statistics tables, a response-time
// histogram per command, the ladder of the first messages, and the calls.
// Everything taken from the capture is escaped for HTML, and the message
// data reaches the page as JSON the script only ever sets as text.
#ifndef MGDUMP_HOST_REPORT_HTML_REPORT_H
#define MGDUMP_HOST_REPORT_HTML_REPORT_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "host/analysis/transaction_tracker.h"
#include "host/output/writer.h"
#include "host/report/flow.h"

namespace mgdump::report {

struct ReportInput {
    std::string capture_name;
    const FlowRecorder* flow = nullptr;
    const analysis::TransactionTracker* tracker = nullptr;
    std::size_t message_limit = 2000;
    // Said above everything else: a run cut short, what the capture lost.
    std::vector<std::string> notices;
};

// The page as text.
std::string html_report(const ReportInput& input);

// What write wrote to an OutputWriter, as a string.
std::string text_written_by(const std::function<void(OutputWriter&)>& write);

// Text safe inside HTML elements and quoted attributes.
void append_html_escaped(std::string& out, std::string_view text);

}  // namespace mgdump::report

#endif
