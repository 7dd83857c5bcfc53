// The call flow: one row per transaction of every message, between the
// lanes of the two endpoints, with a label saying what it asked or
// answered. Texts are kept as the capture has them (so the report shows
// UTF-8 as it is); the terminal ladder makes them terminal-safe as it
// draws, the report escapes them for its page. Read from the messages'
// models and what the transaction tracker made of each transaction, so it
// runs after the tracker on each record.
#ifndef MGDUMP_HOST_REPORT_FLOW_H
#define MGDUMP_HOST_REPORT_FLOW_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/analysis/message_transactions.h"
#include "host/analysis/transaction_tracker.h"
#include "host/core/packet.h"
#include "host/core/registry.h"
#include "host/output/time_column.h"
#include "host/output/writer.h"

namespace mgdump::report {

using Nanoseconds = int64_t;

struct FlowLane {
    std::string endpoint;  // "192.0.2.7:2944", "[2001:db8::1]:2944"
    std::string mid;       // the message identifier its messages carry, if any
};

struct FlowCommand {
    std::string name, termination;
};

struct FlowRow {
    uint64_t frame = 0;
    Nanoseconds time = 0;          // capture time
    Nanoseconds relative = 0;      // from the first frame
    Nanoseconds delta = 0;         // from the frame captured before
    std::size_t from = 0, to = 0;  // lanes
    std::size_t message = 0;       // the message's place among those kept (FlowRecorder::messages)
    analysis::TransactionKind kind = analysis::TransactionKind::other;
    std::string id;  // as written: "10003", "410951-410952", "8101/1"
    std::string context;
    std::vector<FlowCommand> commands;
    std::vector<std::string> error_codes;
    std::optional<Nanoseconds> response_time;  // for replies and pendings the tracker matched
    uint64_t request_in = 0;                   // replies: the request's first copy
    uint64_t retransmission_of = 0;
    bool answered = false;  // requests: a final reply was seen
};

// One message of the flow as sent, for the report.
struct FlowMessage {
    uint64_t frame = 0;
    std::string text;    // the message's bytes (capture text: escape before showing)
    std::string detail;  // its detail tree as -V writes it
    bool cut = false;    // text or detail cut at the report's bound
};

struct FlowOptions {
    // Rows kept: 0 keeps every one (the terminal ladder); the report keeps
    // the first rows of this many messages and counts the rest.
    std::size_t message_limit = 0;
    bool keep_messages = false;     // text and detail of each kept message
    bool display_filtered = false;  // -Y was given: the title says what the ladder shows
    bool nanosecond_precision = false;
    // The report's bounds: arrows drawn at most (0: no bound), and the bytes
    // of one message's text and detail kept (the rest is cut, and said).
    std::size_t row_limit = 0;
    std::size_t text_limit = 0, detail_limit = 0;
};

class FlowRecorder {
public:
    explicit FlowRecorder(FlowOptions options);

    // A record, right after tracker observed it. detail is the record's
    // detail text, asked for only when messages are kept.
    using DetailWriter = std::function<std::string(const PacketRecord&, std::size_t message)>;
    void observe(const PacketRecord& record, const analysis::TransactionTracker& tracker,
                 const DetailWriter& detail = {});

    const std::vector<FlowLane>& lanes() const { return lanes_; }
    const std::vector<FlowRow>& rows() const { return rows_; }
    const std::vector<FlowMessage>& messages() const { return messages_; }
    uint64_t messages_seen() const { return messages_seen_; }
    // Requests by their first copy: the transactions, as the tables count them.
    uint64_t transactions() const { return transactions_; }
    uint64_t rows_left_out() const { return rows_left_out_; }
    uint64_t messages_left_out() const { return messages_left_out_; }
    std::map<analysis::TransactionKind, uint64_t> kinds() const { return kinds_; }
    std::optional<Nanoseconds> first_time() const { return first_time_; }
    std::optional<Nanoseconds> last_time() const { return last_time_; }
    uint64_t frames() const { return frames_; }
    bool nanosecond_precision() const { return options_.nanosecond_precision; }
    bool display_filtered() const { return options_.display_filtered; }

    // "T=10003 Add=A4444,Add=$", "P=10003 C=2000 Add=A4445 ER=430 (12.3 ms)".
    static std::string label(const FlowRow& row);

private:
    // The lane of an endpoint; sent: the message it sent, for its identifier.
    std::size_t lane_of(const std::string& address, std::optional<uint16_t> port, const MessageModel* sent);
    void read_message(const PacketRecord& record, std::size_t m, std::size_t kept, bool keep,
                      const analysis::TransactionTracker& tracker, std::size_t& observed);

    FlowOptions options_;
    std::vector<FlowLane> lanes_;
    std::unordered_map<std::string, std::size_t> lane_index_;
    struct RecentLane {
        std::string address;
        std::optional<uint16_t> port;
        std::size_t lane = 0;
    };
    std::array<RecentLane, 4> recent_lanes_;
    std::size_t next_recent_ = 0;
    std::vector<FlowRow> rows_;
    FlowRow spare_row_;
    std::vector<FlowMessage> messages_;
    // Requests by the frame of their first copy and their ID, to mark them answered.
    std::unordered_map<std::string, std::size_t> requests_;
    std::map<analysis::TransactionKind, uint64_t> kinds_;
    uint64_t messages_seen_ = 0, messages_left_out_ = 0, rows_left_out_ = 0, frames_ = 0, transactions_ = 0;
    std::optional<Nanoseconds> first_time_, last_time_;
};

// A time from the first frame in seconds, "-0.250000" before it; nine
// decimals with nanosecond.
std::string relative_text(Nanoseconds ns, bool nanosecond);

struct LadderOptions {
    std::size_t width = 80;          // columns, at least 40
    std::optional<TimeFormat> time;  // the -t form of the time column; relative without
};

// The ladder in the terminal: each row's frame and time, then lanes sharing
// the width, a row per transaction; lanes headed by their endpoints, or by
// letters and a legend when an endpoint does not fit; unanswered requests
// listed at the end. stop, asked every 1024 rows, ends the drawing early
// (and says so).
void write_ladder(const FlowRecorder& flow, const LadderOptions& options, OutputWriter& writer,
                  const std::function<bool()>& stop = {});

// The width to draw in: asked (--width, width=N), else $COLUMNS, else the
// terminal's when standard output is one, else 80.
std::size_t output_width(std::optional<std::size_t> asked = std::nullopt);

}  // namespace mgdump::report

#endif
