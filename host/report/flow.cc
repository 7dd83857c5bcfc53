#include "host/report/flow.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "host/analysis/stats_tables.h"
#include "host/core/endpoint_text.h"
#include "host/core/time_text.h"
#include "host/output/sinks.h"

namespace mgdump::report {

namespace {

using analysis::TransactionKind;

Nanoseconds frame_nanoseconds(const FrameSummary& frame) {
    return frame.time ? frame.time->seconds * 1'000'000'000 + frame.time->nanoseconds : 0;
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
    return time_text(elapsed, TimeStyle{TimeStyle::Unit::milliseconds, 1, TimeStyle::Rounding::nearest}) + " ms";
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

std::string relative_text(Nanoseconds ns, bool nanosecond) { return seconds_text(ns, nanosecond ? 9 : 6); }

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
    if (sent && lanes_[lane].mid.empty())
        lanes_[lane].mid = sent->mid_text ? std::string(sent->mid_text) : written_or(*sent, sent->mid, "");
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
        row->delta = record.frame.delta_time ? record.frame.delta_time->seconds * 1'000'000'000 +
                                                   int64_t{record.frame.delta_time->nanoseconds}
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
        if (row.kind == TransactionKind::request && !row.retransmission_of) ++transactions_;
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

// A line of single-column cells. Text reaching it is terminal-safe ASCII,
// so each cell is one byte; '\x01' marks the one wide glyph, '…'.
class Canvas {
public:
    explicit Canvas(std::size_t width) : cells_(width, ' ') {}
    std::size_t width() const { return cells_.size(); }
    void put(std::size_t at, char glyph) {
        if (at < cells_.size()) cells_[at] = glyph;
    }
    // text from at, never past limit (exclusive); cut with '…'.
    void text(std::size_t at, std::size_t limit, std::string_view text) {
        limit = std::min(limit, cells_.size());
        if (at >= limit) return;
        const std::size_t room = limit - at;
        if (text.size() > room) {
            cells_.replace(at, room - 1, text.substr(0, room - 1));
            cells_[at + room - 1] = ellipsis;
            return;
        }
        cells_.replace(at, text.size(), text);
    }
    // text ending at end (exclusive), cut from its start with '…'.
    void right_aligned(std::size_t end, std::size_t room, std::string_view text) {
        if (text.size() > room) text = text.substr(text.size() - room);
        this->text(end - text.size(), end, text);
    }
    void write(OutputWriter& writer) const {
        std::size_t used = cells_.find_last_not_of(' ');
        used = used == std::string::npos ? 0 : used + 1;
        for (std::size_t i = 0; i < used; ++i) {
            if (cells_[i] == ellipsis)
                writer.write("\xe2\x80\xa6");
            else
                writer.put(cells_[i]);
        }
        writer.put('\n');
    }

private:
    static constexpr char ellipsis = '\x01';
    std::string cells_;
};

// A, B, ... Z, AA, AB, ...: the lanes' short names when their endpoints do not fit.
std::string lane_letter(std::size_t lane) {
    std::string name;
    for (std::size_t n = lane + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    return name;
}

// A capture time in nanoseconds as the frame's floored second and fraction.
FrameTime instant_of(Nanoseconds ns) {
    FrameTime time = span_of_nanoseconds(ns);
    if (time.nanoseconds < 0) {
        --time.seconds;
        time.nanoseconds += 1'000'000'000;
    }
    return time;
}

}  // namespace

void write_ladder(const FlowRecorder& flow, const LadderOptions& options, OutputWriter& writer,
                  const std::function<bool()>& stop) {
    const auto& lanes = flow.lanes();
    const auto& rows = flow.rows();
    // The transactions in the words of the tables; a row is each part drawn.
    writer.write(fmt::format("MEGACO flow: {} transactions ({} rows) between {} endpoints\n", flow.transactions(),
                             rows.size(), lanes.size()));
    if (flow.display_filtered()) writer.write(fmt::format("Basis: {}\n", analysis::display_filter_basis));
    if (lanes.empty()) return;
    const std::size_t width = std::max<std::size_t>(options.width, 40);

    // The time of each row in the -t form, worked out once.
    TimeColumn clock(options.time.value_or(TimeFormat::relative), flow.nanosecond_precision());
    std::vector<std::string> times;
    times.reserve(rows.size());
    fmt::memory_buffer scratch;
    FrameSummary frame;
    std::size_t time_width = 4, frame_width = 5;
    for (const auto& row : rows) {
        frame.time = instant_of(row.time);
        frame.relative_time = span_of_nanoseconds(row.relative);
        frame.delta_time = span_of_nanoseconds(row.delta);
        scratch.clear();
        {
            BufferCursor cursor(scratch);
            clock.write(cursor, frame);
        }
        std::string_view text(scratch.data(), scratch.size());
        text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
        times.emplace_back(text);
        time_width = std::max(time_width, text.size());
        frame_width = std::max(frame_width, fmt::formatted_size("{}", row.frame));
    }
    // Frame, time, then the lanes spread over what is left, inset by half the
    // widest heading so that the first and last can be centred on theirs.
    const std::size_t left = std::min(frame_width + 1 + time_width + 1, width - 20);
    const std::size_t n = lanes.size();
    std::size_t widest = 0;
    for (const auto& lane : lanes) widest = std::max(widest, terminal_safe_text(lane.endpoint).size());
    const std::size_t inset = n == 1 ? 0 : std::min((widest + 1) / 2, (width - left) / (2 * n));
    const std::size_t span = width - left - 1 - 2 * inset;
    std::vector<std::size_t> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = left + inset + (n == 1 ? 0 : i * span / (n - 1));
    const std::size_t share = n > 1 ? std::max<std::size_t>(span / (n - 1), 2) : width - left;

    // Endpoints head their lanes when every one fits its share, centred on
    // it; else each lane is a letter and a legend under the ladder names
    // it, so two lanes never look alike cut short.
    const auto heading_room = [&](std::size_t i) {
        const std::size_t low = i == 0 ? left : std::max(x[i] - share / 2 + 1, left);
        const std::size_t high = i + 1 == n ? width : std::min(x[i] + (share + 1) / 2, width);
        return std::pair{low, high};
    };
    bool legend = false;
    for (std::size_t i = 0; i < lanes.size() && !legend; ++i) {
        const auto [low, high] = heading_room(i);
        const std::size_t length = terminal_safe_text(lanes[i].endpoint).size();
        // Centred on the lane within its room.
        legend = n > 1 && (length + 1 > high - low || x[i] < low + length / 2 || x[i] + (length + 1) / 2 > high);
    }
    for (int heading = 0; heading < (legend ? 1 : 2); ++heading) {
        Canvas canvas(width);
        canvas.text(0, frame_width, heading ? "" : "Frame");
        canvas.text(frame_width + 1, left, heading ? "" : "Time");
        bool any = false;
        for (std::size_t i = 0; i < lanes.size(); ++i) {
            const std::string text =
                legend ? lane_letter(i) : terminal_safe_text(heading ? lanes[i].mid : lanes[i].endpoint);
            if (text.empty()) continue;
            any = true;
            const auto [low, high] = heading_room(i);
            const std::size_t length = std::min(text.size(), high - low);
            std::size_t start = x[i] >= length / 2 ? x[i] - length / 2 : 0;
            start = std::clamp(start, low, high - length);
            canvas.text(start, high, text);
        }
        if (any) canvas.write(writer);
    }

    // The lanes drawn once; each row starts from a copy, so a row costs its
    // width, not the number of lanes.
    Canvas background(width);
    for (std::size_t i = 0; i < lanes.size(); ++i) background.put(x[i], '|');
    std::size_t drawn = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (stop && r % 1024 == 0 && stop()) break;
        const FlowRow& row = rows[r];
        Canvas canvas = background;
        canvas.right_aligned(frame_width, frame_width, fmt::format("{}", row.frame));
        canvas.text(frame_width + 1, left - 1, times[r]);
        const std::size_t a = std::min(x[row.from], x[row.to]), b = std::max(x[row.from], x[row.to]);
        const bool rightwards = x[row.to] > x[row.from];
        if (a == b) {
            canvas.text(a + 1, width, "<> " + terminal_safe_text(FlowRecorder::label(row)));
        } else {
            // A retransmission is drawn double.
            for (std::size_t c = a + 1; c < b; ++c) canvas.put(c, row.retransmission_of ? '=' : '-');
            if (rightwards)
                canvas.put(b - 1, '>');
            else
                canvas.put(a + 1, '<');
            // The label rides on the arrow, between its head and its tail.
            const std::string label = " " + terminal_safe_text(FlowRecorder::label(row)) + " ";
            const std::size_t start = a + 2, limit = b - 1;
            if (limit > start + 2) canvas.text(start, limit, label);
        }
        canvas.write(writer);
        writer.maybe_flush();
        ++drawn;
    }
    if (drawn < rows.size()) {
        // Rows, as the title counts them beside the transactions.
        writer.write(fmt::format("[interrupted: {} of {} rows drawn]\n", drawn, rows.size()));
        return;
    }

    if (legend) {
        writer.write("Lanes:\n");
        std::size_t letters = lane_letter(lanes.size() - 1).size();
        for (std::size_t i = 0; i < lanes.size(); ++i) {
            if (stop && i % 1024 == 0 && stop()) return;
            const std::string letter = lane_letter(i);
            std::string line = "  " + letter + std::string(letters - letter.size() + 2, ' ') + lanes[i].endpoint;
            if (!lanes[i].mid.empty()) line += "  " + lanes[i].mid;
            Canvas canvas(width);
            canvas.text(0, width, terminal_safe_text(line));
            canvas.write(writer);
        }
    }

    std::size_t unanswered = 0;
    for (const auto& row : rows)
        if (row.kind == analysis::TransactionKind::request && !row.retransmission_of && !row.answered) ++unanswered;
    if (!unanswered) return;
    writer.write(fmt::format("Unanswered requests ({}):\n", unanswered));
    for (const auto& row : rows) {
        if (row.kind != analysis::TransactionKind::request || row.retransmission_of || row.answered) continue;
        Canvas canvas(width);
        canvas.text(0, width,
                    terminal_safe_text(fmt::format("  frame {}: {} -> {}  {}", row.frame, lanes[row.from].endpoint,
                                                   lanes[row.to].endpoint, FlowRecorder::label(row))));
        canvas.write(writer);
    }
}

std::size_t output_width(std::optional<std::size_t> asked) {
    if (asked) return *asked;
    // COLUMNS as the shell exports it, in a pipe too; then the terminal's own.
    if (const char* columns = std::getenv("COLUMNS"); columns && *columns) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(columns, &end, 10);
        if (*end == '\0' && value >= 40 && value <= 10000) return value;
    }
    winsize size{};
    if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 40) return size.ws_col;
    return 80;
}

}  // namespace mgdump::report
