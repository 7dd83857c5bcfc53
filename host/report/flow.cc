#include "host/report/flow.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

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

// The message identifier after "MEGACO/1 " or "!/1 ": up to the first
// blank; a word that already holds the body is no identifier.
std::string message_id(const uint8_t* data, int length) {
    std::string_view text(reinterpret_cast<const char*>(data), length > 0 ? static_cast<std::size_t>(length) : 0);
    std::size_t at = text.find('/');
    if (at == std::string_view::npos || at > 64) return {};
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
    std::size_t end = at;
    while (end < text.size() && end - at < 96 && text[end] != ' ' && text[end] != '\t' && text[end] != '\r' &&
           text[end] != '\n')
        ++end;
    const std::string_view word = text.substr(at, end - at);
    if (word.empty() || word.find_first_of("={") != std::string_view::npos) return {};
    return std::string(word);
}

// An item's own bytes; its shown value when it has none.
std::string span_text(const mg_item& item, const std::string& shown) {
    if (!item.bytes || item.length <= 0) return shown;
    return std::string(reinterpret_cast<const char*>(item.bytes), static_cast<std::size_t>(item.length));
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

std::string milliseconds(const std::string& seconds) {
    char* end = nullptr;
    const double value = std::strtod(seconds.c_str(), &end);
    if (end == seconds.c_str()) return seconds;
    return fmt::format("{:.1f} ms", value * 1000);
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

std::string relative_text(Nanoseconds ns, bool nanosecond) {
    const bool negative = ns < 0;
    const uint64_t value = static_cast<uint64_t>(negative ? -ns : ns);
    if (nanosecond) return fmt::format("{}{}.{:09}", negative ? "-" : "", value / 1'000'000'000, value % 1'000'000'000);
    return fmt::format("{}{}.{:06}", negative ? "-" : "", value / 1'000'000'000, value % 1'000'000'000 / 1000);
}

FlowRecorder::FlowRecorder(const Registry& registry, FlowOptions options) : options_(options) {
    fields_.protocol = registry.find("megaco");
    fields_.transaction = registry.find("megaco.transaction");
    fields_.transid = registry.find("megaco.transid");
    fields_.context = registry.find("megaco.context");
    fields_.command = registry.find("megaco.command");
    fields_.command_line = registry.find("megaco.command_line");
    fields_.termid = registry.find("megaco.termid");
    fields_.error = registry.find("megaco.error");
    fields_.response_time = registry.find("megaco.response_time");
    fields_.request_in = registry.find("megaco.request_in");
    fields_.retransmission = registry.find("megaco.retransmission");
}

std::size_t FlowRecorder::lane_of(const std::string& address, std::optional<uint16_t> port, const MessageResult* sent) {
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
    if (sent && lanes_[lane].mid.empty()) lanes_[lane].mid = message_id(sent->data, sent->length);
    return lane;
}

void FlowRecorder::observe(const PacketRecord& record, const DetailWriter& detail) {
    if (!record.frame.time) return;
    ++frames_;
    const Nanoseconds now = frame_nanoseconds(record.frame);
    if (!first_time_) first_time_ = now;
    last_time_ = std::max(last_time_.value_or(now), now);
    for (std::size_t m = 0; m < record.count; ++m) {
        if (!record.messages[m].tree) continue;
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
        read_message(record, m, kept, keep);
    }
}

void FlowRecorder::read_message(const PacketRecord& record, std::size_t m, std::size_t kept, bool keep) {
    const MessageResult& result = record.messages[m];
    const mg_item* protocol = nullptr;
    for (const mg_item* item = result.tree->first_child; item; item = item->next)
        if (item->field == fields_.protocol) protocol = item;
    if (!protocol) return;

    // Lanes are of what is drawn only; past the limit the calls need the
    // endpoints' text alone.
    const std::size_t from = keep ? lane_of(record.frame.src, record.frame.srcport, &result) : 0;
    const std::size_t to = keep ? lane_of(record.frame.dst, record.frame.dstport, nullptr) : 0;
    std::string sender, receiver;
    if (!keep) {
        sender = endpoint_text(record.frame.src, record.frame.srcport);
        receiver = endpoint_text(record.frame.dst, record.frame.dstport);
    }
    const Nanoseconds now = frame_nanoseconds(record.frame);
    FlowRow* row = nullptr;
    const auto finish_row = [&] {
        if (!row) return;
        ++kinds_[row->kind];
        if (keep && row->kind == TransactionKind::request && !row->retransmission_of)
            requests_[fmt::format("{}/{}", row->frame, row->id)] = rows_.size() - 1;
        if (keep && (row->kind == TransactionKind::reply || row->kind == TransactionKind::segment_reply) &&
            row->request_in) {
            const auto found = requests_.find(fmt::format("{}/{}", row->request_in, row->id));
            if (found != requests_.end() && found->second < rows_.size()) rows_[found->second].answered = true;
        }
        if (!keep) ++rows_left_out_;
        // The gateway answers for the context: it is asked (Add, Modify, ...)
        // or it asks (Notify, ServiceChange), and the reply goes the other way.
        bool to_gateway = row->kind == TransactionKind::request;
        if (!row->commands.empty()) {
            const std::string& first = row->commands.front().name;
            if (first == "Notify" || first == "N" || first == "ServiceChange" || first == "SC") to_gateway = !to_gateway;
        }
        note_call(*row, keep ? lanes_[to_gateway ? row->to : row->from].endpoint : to_gateway ? receiver : sender);
    };
    // Only these fields' values are made; past the ladder's limit only what
    // the calls need.
    const auto wanted = [&](int field) {
        if (field == fields_.context || field == fields_.command || field == fields_.retransmission ||
            field == fields_.error)
            return true;
        if (!keep) return false;
        return field == fields_.transid || field == fields_.termid ||
               field == fields_.response_time || field == fields_.request_in;
    };
    // Depth first through the protocol item: its children carry the
    // transaction items, the command lines below them the commands.
    const auto walk = [&](const mg_item* item, auto& self) -> void {
        for (; item; item = item->next) {
            const int field = item->field;
            if (field == fields_.transaction) {
                finish_row();
                // Past the limit a row is read for the counts and calls only.
                if (keep) {
                    rows_.emplace_back();
                    row = &rows_.back();
                } else {
                    spare_row_ = FlowRow{};
                    row = &spare_row_;
                }
                row->frame = record.frame.number;
                row->time = now;
                row->relative = record.frame.relative_time
                                    ? record.frame.relative_time->seconds * 1'000'000'000 +
                                          int64_t{record.frame.relative_time->nanoseconds}
                                    : 0;
                row->from = from;
                row->to = to;
                row->message = kept;
                row->kind = analysis::transaction_kind_of(analysis::item_text(*item, scratch_));
            } else if (row && field < 0 && item->kind == mg_item_kind::text && item->text && row->context.empty()) {
                // The null context is shown as a text line.
                if (std::string_view(item->text) == "Context: NULL") row->context = "-";
            } else if (row && field >= 0 && wanted(field)) {
                const std::string value(analysis::item_text(*item, scratch_));
                if (field == fields_.transid) {
                    if (row->id.empty()) row->id = value;
                    else if (row->kind == TransactionKind::response_ack) row->id += "," + value;
                } else if (field == fields_.context) {
                    if (row->context.empty()) row->context = span_text(*item, value);
                } else if (field == fields_.command) {
                    row->commands.push_back(FlowCommand{value, {}});
                } else if (field == fields_.termid) {
                    // As written ("$"), not as the dissector names it.
                    if (!row->commands.empty() && row->commands.back().termination.empty())
                        row->commands.back().termination = span_text(*item, value);
                } else if (field == fields_.error) {
                    if (!value.empty() && value.size() <= 4 &&
                        std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                        std::find(row->error_codes.begin(), row->error_codes.end(), value) == row->error_codes.end())
                        row->error_codes.push_back(value);
                } else if (field == fields_.response_time) {
                    row->response_time = value;
                } else if (field == fields_.request_in) {
                    row->request_in = std::strtoull(value.c_str(), nullptr, 10);
                } else if (field == fields_.retransmission) {
                    row->retransmission_of = std::strtoull(value.c_str(), nullptr, 10);
                }
            }
            // Descriptors hold nothing the flow shows: only command lines
            // are looked into.
            if (item->first_child && (item->field == fields_.command_line || item->field == fields_.protocol))
                self(item->first_child, self);
        }
    };
    walk(protocol->first_child, walk);
    finish_row();
}

void FlowRecorder::note_call(const FlowRow& row, const std::string& gateway) {
    // A call is a context of its gateway. Choose, null and all contexts are
    // no call.
    const bool request = row.kind == TransactionKind::request;
    if (!request && row.kind != TransactionKind::reply) return;
    if (row.context.empty() || row.context == "-" || row.context == "$" || row.context == "*" ||
        row.context == "NULL" || row.context == "CHOOSE" || row.context == "ALL")
        return;
    auto [found, added] = calls_.try_emplace({gateway, row.context});
    FlowCall& call = found->second;
    if (added) {
        call.gateway = gateway;
        call.context = row.context;
        call.first = row.time;
        call.first_frame = row.frame;
    }
    call.last = std::max(call.last, row.time);
    // Replies count the transactions: a request for a new context does not
    // know its context yet.
    if (!request && !row.retransmission_of) {
        ++call.transactions;
        for (const auto& code : row.error_codes)
            if (std::find(call.error_codes.begin(), call.error_codes.end(), code) == call.error_codes.end())
                call.error_codes.push_back(code);
        for (const auto& command : row.commands) {
            if (call.commands.empty() || call.commands.back() != command.name) call.commands.push_back(command.name);
            if (command.name == "Subtract" || command.name == "S") call.subtracted = true;
        }
    }
}

std::vector<FlowCall> FlowRecorder::calls() const {
    std::vector<FlowCall> calls;
    for (const auto& [key, call] : calls_) calls.push_back(call);
    std::sort(calls.begin(), calls.end(), [](const FlowCall& a, const FlowCall& b) {
        return a.gateway != b.gateway ? a.gateway < b.gateway : a.first < b.first;
    });
    return calls;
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
    if (!row.response_time.empty() && row.kind != TransactionKind::request)
        text += " (" + milliseconds(row.response_time) + ")";
    if (row.retransmission_of) text += fmt::format(" [retransmission of {}]", row.retransmission_of);
    return text;
}

namespace {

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
