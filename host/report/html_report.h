// --report FILE.html: one self-contained page (CSS, script and SVG inline,
// nothing fetched): the gateways worst first, the whole capture in one
// line, the view over time, sortable tables (response time by command with
// its histograms, errors, peers, calls and failed attempts, unanswered
// requests), and the ladder of the first messages with each message's text
// and tree. The page's files are host/report/page; what it draws is one
// JSON document in it, which the script only ever sets as text. Every part
// is bounded (ReportBounds), so the page stays small whatever the capture.
#ifndef MGDUMP_HOST_REPORT_HTML_REPORT_H
#define MGDUMP_HOST_REPORT_HTML_REPORT_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/analysis/transaction_tracker.h"
#include "host/output/writer.h"
#include "host/report/flow.h"
#include "host/report/report_data.h"

namespace mgdump::report {

// What the page holds at most. With these the page is about 16 MB at most:
// the messages' text and trees 8 MiB once escaped, the arrows about 250
// bytes each, every table its rows.
struct ReportBounds {
    std::size_t table_rows = 500;                                  // each table; the rest is "and N more"
    std::size_t rows = 20000;                                      // arrows of the ladder
    std::size_t text_bytes = 16 * 1024, detail_bytes = 64 * 1024;  // of one message
    std::size_t message_bytes = 8 * 1024 * 1024;                   // of all messages, escaped
    std::size_t intervals = 120;
};

struct ReportInput {
    std::string capture_name;
    const FlowRecorder* flow = nullptr;
    const analysis::TransactionTracker* tracker = nullptr;
    const TransactionDigest* digest = nullptr;
    std::size_t message_limit = 2000;
    // Said above everything else: a run cut short, what the capture lost.
    std::vector<std::string> notices;
    ReportBounds bounds;
};

// The page as text.
std::string html_report(const ReportInput& input);
// What the page draws, as the document it holds.
nlohmann::ordered_json report_data(const ReportInput& input);

// What write wrote to an OutputWriter, as a string.
std::string text_written_by(const std::function<void(OutputWriter&)>& write);

// Text safe inside HTML elements and quoted attributes.
void append_html_escaped(std::string& out, std::string_view text);

}  // namespace mgdump::report

#endif
