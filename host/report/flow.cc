#include "host/report/flow.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "host/analysis/stats_tables.h"
#include "host/output/sinks.h"

namespace mgdump::report {

namespace {

using analysis::TransactionKind;

Nanoseconds frame_nanoseconds(const FrameSummary& frame) {
    return frame.time ? frame.time->seconds * 1'000'000'000 + frame.time->nanoseconds : 0;
}

std::string terminal_safe(std::string_view text) {
    fmt::memory_buffer out;
    append_terminal_safe(out, text);
    return fmt::to_string(out);
}

const char* kind_prefix(TransactionKind kind) {
    switch (kind) {
        case TransactionKind::request: return "T=";
        case TransactionKind::reply: return "P=";
        case TransactionKind::pending: return "PN=";
        case TransactionKind::response_ack: return "K ";
        case TransactionKind::segment_reply: return "SM=";
        case TransactionKind::other: break;
    }
    return "";
}

// Milliseconds to a tenth, half away from zero.
std::string milliseconds(Nanoseconds elapsed) {
    const bool negative = elapsed < 0;
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(elapsed) : static_cast<uint64_t>(elapsed);
    const uint64_t tenths = (magnitude + 50'000) / 100'000;
    return fmt::format("{}{}.{} ms", negative && tenths ? "-" : "", tenths / 10, tenths % 10);
}

// A span of the message as written (capture text: escaped where shown).
std::string written(const MessageModel& model, ModelSpan span) { return std::string(model.text(span)); }

// A span as written where it is text; fallback where its bytes are not (a
// binary encoding's number), so the label reads as the text encoding's would.
std::string written_or(const MessageModel& model, ModelSpan span, const std::string& fallback) {
    const std::string_view text = model.text(span);
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) return fallback;
    return std::string(text);
}

std::string context_text(const ModelAction& action) {
    switch (action.context) {
        case MG_CONTEXT_NULL: return "-";
        case MG_CONTEXT_CHOOSE: return "$";
        case MG_CONTEXT_ALL: return "*";
        default: return std::to_string(action.number.value);
    }
}

// A termination ID as written, or as the dissector gives it when the bytes
// are not its written form.
std::string termination_text(const MessageModel& model, const ModelTermination& termination) {
    return termination.text ? std::string(termination.text) : written(model, termination.span);
}

// The first limit bytes of whole (0: all of them), saying how much was left out.
bool keep_within(std::string& kept, std::string_view whole, std::size_t limit) {
    const bool cut = limit && whole.size() > limit;
    kept.assign(whole.substr(0, cut ? limit : whole.size()));
    if (cut) kept += fmt::format("\n[... {} more bytes not kept in the report]", whole.size() - limit);
    return cut;
}

}  // namespace

std::string endpoint_text(const std::string& address, std::optional<uint16_t> port) {
    const bool v6 = address.find(':') != std::string::npos;
    std::string text = v6 ? "[" + address + "]" : address;
    if (port) text += ":" + std::to_string(*port);
    return text;
}

FlowRecorder::FlowRecorder(FlowOptions options) : options_(options) {}

std::size_t FlowRecorder::lane_of(const std::string& address, std::optional<uint16_t> port, const MessageModel* sent) {
    // Most messages go between the endpoints of the message before.
    std::size_t lane = lanes_.size();
    for (const auto& recent : recent_lanes_)
        if (recent.port == port && recent.address == address) lane = recent.lane;
    if (lane == lanes_.size()) {
        const std::string endpoint = endpoint_text(address, port);
        const auto [found, added] = lane_index_.try_emplace(endpoint, lanes_.size());
        if (added) lanes_.push_back(FlowLane{endpoint, {}});
        lane = found->second;
        recent_lanes_[next_recent_++ % recent_lanes_.size()] = RecentLane{address, port, lane};
    }
    // The message identifier is read once a lane, from the first message that carries one.
    if (sent && lanes_[lane].mid.empty()) lanes_[lane].mid = written_or(*sent, sent->mid, "");
    return lane;
}

void FlowRecorder::observe(const PacketRecord& record, const analysis::TransactionTracker& tracker,
                           const DetailWriter& detail) {
    if (!record.frame.time) return;
    ++frames_;
    const Nanoseconds now = frame_nanoseconds(record.frame);
    if (!first_time_) first_time_ = now;
    last_time_ = std::max(last_time_.value_or(now), now);
    std::size_t observed = 0;  // the tracker's transactions of the record, consumed message by message
    for (std::size_t m = 0; m < record.count; ++m) {
        if (!record.messages[m].model || !analysis::claimed(*record.messages[m].model)) continue;
        ++messages_seen_;
        const bool keep = (!options_.message_limit || messages_seen_ <= options_.message_limit) &&
                          (!options_.row_limit || rows_.size() < options_.row_limit);
        if (!keep) ++messages_left_out_;
        std::size_t kept = messages_.size();
        if (keep && options_.keep_messages) {
            FlowMessage message;
            message.frame = record.frame.number;
            const MessageResult& result = record.messages[m];
            if (result.data && result.length > 0)
                message.cut = keep_within(message.text,
                                          std::string_view(reinterpret_cast<const char*>(result.data),
                                                           static_cast<std::size_t>(result.length)),
                                          options_.text_limit);
            if (detail && keep_within(message.detail, detail(record, m), options_.detail_limit)) message.cut = true;
            messages_.push_back(std::move(message));
        }
        read_message(record, m, kept, keep, tracker, observed);
    }
}

void FlowRecorder::read_message(const PacketRecord& record, std::size_t m, std::size_t kept, bool keep,
                                const analysis::TransactionTracker& tracker, std::size_t& observed) {
    const MessageModel& model = *record.messages[m].model;
    // Lanes are of what is drawn only.
    const std::size_t from = keep ? lane_of(record.frame.src, record.frame.srcport, &model) : 0;
    const std::size_t to = keep ? lane_of(record.frame.dst, record.frame.dstport, nullptr) : 0;
    const Nanoseconds now = frame_nanoseconds(record.frame);
    const auto begin_row = [&](TransactionKind kind) -> FlowRow& {
        // Past the limit a row is read for the counts and calls only.
        FlowRow* row = &spare_row_;
        if (keep) {
            rows_.emplace_back();
            row = &rows_.back();
        } else {
            spare_row_ = FlowRow{};
        }
        row->frame = record.frame.number;
        row->time = now;
        row->relative = record.frame.relative_time ? record.frame.relative_time->seconds * 1'000'000'000 +
                                                         int64_t{record.frame.relative_time->nanoseconds}
                                                   : 0;
        row->from = from;
        row->to = to;
        row->message = kept;
        row->kind = kind;
        return *row;
    };
    const auto add_code = [](FlowRow& row, const ModelError& error) {
        if (!error.has_code()) return;
        std::string code = fmt::format("{}", error.code);
        if (std::find(row.error_codes.begin(), row.error_codes.end(), code) == row.error_codes.end())
            row.error_codes.push_back(std::move(code));
    };
    const auto finish_row = [&](FlowRow& row) {
        ++kinds_[row.kind];
        if (keep && row.kind == TransactionKind::request && !row.retransmission_of)
            requests_[fmt::format("{}/{}", row.frame, row.id)] = rows_.size() - 1;
        if (keep && (row.kind == TransactionKind::reply || row.kind == TransactionKind::segment_reply) &&
            row.request_in) {
            const auto found = requests_.find(fmt::format("{}/{}", row.request_in, row.id));
            if (found != requests_.end() && found->second < rows_.size()) rows_[found->second].answered = true;
        }
        if (!keep) ++rows_left_out_;
    };

    // A message-level error is a row of its own, of no kind.
    if (!model.errors.empty()) {
        FlowRow& row = begin_row(TransactionKind::other);
        for (const ModelError& error : model.errors) add_code(row, error);
        finish_row(row);
    }
    // The tracker read this message's transactions into the record's, in order.
    for (const ModelTransaction& transaction : model.transactions) {
        const analysis::MessageTransaction& read = tracker.observed_transaction(observed);
        const analysis::TransactionOutcome& outcome = tracker.outcome(observed);
        ++observed;
        FlowRow& row = begin_row(read.kind);
        row.retransmission_of = outcome.retransmission_of;
        if (const ModelAction* action = transaction.actions.first)
            if (action->context != MG_CONTEXT_NONE)
                row.context = written_or(model, action->context_span, context_text(*action));
        for (const ModelAction& action : transaction.actions)
            for (const ModelCommand& command : action.commands) {
                // Shown as the dissector names a known command, else as written.
                const std::string_view name = command_name(command.command);
                FlowCommand shown{name.empty() ? written(model, command.name) : std::string(name), {}};
                // As written ("$"), not as the dissector names it.
                if (keep && command.terminations.first)
                    shown.termination = termination_text(model, *command.terminations.first);
                row.commands.push_back(std::move(shown));
            }
        analysis::for_each_error(transaction, [&](const ModelError& error) { add_code(row, error); });
        if (keep) {
            if (transaction.kind == MG_TRANSACTION_RESPONSE_ACK) {
                for (const ModelAckedRange& range : transaction.acked) {
                    if (!row.id.empty()) row.id += ',';
                    row.id += written_or(model, range.span,
                                         range.last != range.first ? fmt::format("{}-{}", range.first, range.last)
                                                                   : std::to_string(range.first));
                }
            } else {
                row.id = written_or(model, transaction.id_span, std::to_string(transaction.id.value));
            }
            row.response_time = outcome.response_time;
            row.request_in = outcome.request_in;
        }
        finish_row(row);
    }
}

std::string FlowRecorder::label(const FlowRow& row) {
    std::string text = kind_prefix(row.kind) + row.id;
    // The error code first: it is what a cut label must not lose.
    for (const auto& code : row.error_codes) text += " ER=" + code;
    if (row.kind == TransactionKind::reply || row.kind == TransactionKind::segment_reply)
        if (!row.context.empty()) text += " C=" + row.context;
    if (!row.commands.empty()) {
        text += ' ';
        for (std::size_t i = 0; i < row.commands.size(); ++i) {
            if (i) text += ',';
            text += row.commands[i].name;
            if (!row.commands[i].termination.empty()) text += "=" + row.commands[i].termination;
        }
    }
    if (row.response_time && row.kind != TransactionKind::request)
        text += " (" + milliseconds(*row.response_time) + ")";
    if (row.retransmission_of) text += fmt::format(" [retransmission of {}]", row.retransmission_of);
    return text;
}

namespace {

std::string relative_text(Nanoseconds ns, bool nanosecond) {
    const bool negative = ns < 0;
    const uint64_t value = static_cast<uint64_t>(negative ? -ns : ns);
    if (nanosecond) return fmt::format("{}{}.{:09}", negative ? "-" : "", value / 1'000'000'000, value % 1'000'000'000);
    return fmt::format("{}{}.{:06}", negative ? "-" : "", value / 1'000'000'000, value % 1'000'000'000 / 1000);
}

// A line of single-column cells, so that '…' counts as one column.
class Canvas {
public:
    explicit Canvas(std::size_t width) : cells_(width, " ") {}
    void put(std::size_t at, std::string_view glyph) {
        if (at < cells_.size()) cells_[at] = std::string(glyph);
    }
    // text from at, never past limit (exclusive); cut with '…'.
    void text(std::size_t at, std::size_t limit, std::string_view text) {
        limit = std::min(limit, cells_.size());
        if (at >= limit) return;
        const std::size_t room = limit - at;
        if (text.size() > room) {
            for (std::size_t i = 0; i + 1 < room; ++i) cells_[at + i] = std::string(1, text[i]);
            cells_[at + room - 1] = "…";
            return;
        }
        for (std::size_t i = 0; i < text.size(); ++i) cells_[at + i] = std::string(1, text[i]);
    }
    std::string line() const {
        std::string out;
        for (const auto& cell : cells_) out += cell;
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += '\n';
        return out;
    }

private:
    std::vector<std::string> cells_;
};


}  // namespace

void write_ladder(const FlowRecorder& flow, std::size_t width, OutputWriter& writer) {
    const auto& lanes = flow.lanes();
    const auto& rows = flow.rows();
    writer.write(fmt::format("MEGACO flow: {} transactions between {} endpoints\n", rows.size(), lanes.size()));
    if (flow.display_filtered()) writer.write(fmt::format("Basis: {}\n", analysis::display_filter_basis));
    if (lanes.empty()) return;
    width = std::max<std::size_t>(width, 40);
    std::size_t time_width = 0;
    for (const auto& row : rows)
        time_width = std::max(time_width, relative_text(row.relative, flow.nanosecond_precision()).size());
    time_width = std::max<std::size_t>(time_width, 4) + 1;
    // Lanes share what the time column leaves; the last one sits at the edge.
    const std::size_t room = width - time_width - 1;
    std::vector<std::size_t> x(lanes.size());
    for (std::size_t i = 0; i < lanes.size(); ++i)
        x[i] = time_width + (lanes.size() == 1 ? 0 : i * room / (lanes.size() - 1));

    // Two heading lines: endpoints, then message identifiers, each centred
    // on its lane within the lane's share of the width.
    const std::size_t share = lanes.size() > 1 ? std::max<std::size_t>(room / (lanes.size() - 1), 2) : room;
    for (int heading = 0; heading < 2; ++heading) {
        Canvas canvas(width);
        canvas.text(0, time_width, heading ? "" : "Time");
        bool any = false;
        for (std::size_t i = 0; i < lanes.size(); ++i) {
            const std::string text = terminal_safe(heading ? lanes[i].mid : lanes[i].endpoint);
            if (text.empty()) continue;
            any = true;
            const std::size_t low = i == 0 ? time_width : std::max(x[i] - share / 2 + 1, time_width);
            const std::size_t high = i + 1 == lanes.size() ? width : std::min(x[i] + (share + 1) / 2, width);
            const std::size_t room_here = high - low;
            const std::size_t length = std::min(text.size(), room_here);
            std::size_t start = x[i] >= length / 2 ? x[i] - length / 2 : 0;
            start = std::clamp(start, low, high - length);
            canvas.text(start, high, text);
        }
        if (any) writer.write(canvas.line());
    }

    for (const auto& row : rows) {
        Canvas canvas(width);
        canvas.text(0, time_width, relative_text(row.relative, flow.nanosecond_precision()));
        for (std::size_t i = 0; i < lanes.size(); ++i) canvas.put(x[i], "|");
        const std::size_t a = std::min(x[row.from], x[row.to]), b = std::max(x[row.from], x[row.to]);
        const bool rightwards = x[row.to] > x[row.from];
        if (a == b) {
            canvas.text(a + 1, width, "<> " + terminal_safe(FlowRecorder::label(row)));
        } else {
            // A retransmission is drawn double.
            for (std::size_t c = a + 1; c < b; ++c) canvas.put(c, row.retransmission_of ? "=" : "-");
            if (rightwards)
                canvas.put(b - 1, ">");
            else
                canvas.put(a + 1, "<");
            // The label rides on the arrow, between its head and its tail.
            const std::string label = " " + terminal_safe(FlowRecorder::label(row)) + " ";
            const std::size_t start = a + 2, limit = b - 1;
            if (limit > start + 2) canvas.text(start, limit, label);
        }
        writer.write(canvas.line());
    }

    std::size_t unanswered = 0;
    for (const auto& row : rows)
        if (row.kind == analysis::TransactionKind::request && !row.retransmission_of && !row.answered) ++unanswered;
    if (!unanswered) return;
    writer.write(fmt::format("Unanswered requests ({}):\n", unanswered));
    for (const auto& row : rows) {
        if (row.kind != analysis::TransactionKind::request || row.retransmission_of || row.answered) continue;
        Canvas canvas(width);
        canvas.text(0, width, terminal_safe(fmt::format("  frame {}: {} -> {}  {}", row.frame, lanes[row.from].endpoint,
                                                        lanes[row.to].endpoint, FlowRecorder::label(row))));
        writer.write(canvas.line());
    }
}

std::size_t output_width() {
    winsize size{};
    if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 40) return size.ws_col;
    return 80;
}

}  // namespace mgdump::report
