#include "host/report/html_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "host/analysis/stats_tables.h"
#include "host/output/json_text.h"
#include "host/output/writer.h"
#include "host/report/page_files.h"

namespace mgdump::report {

namespace {

using analysis::TransactionKind;

std::string escaped(std::string_view text) {
    std::string out;
    append_html_escaped(out, text);
    return out;
}

// The page's template with each {{name}} replaced by its text.
std::string filled_template(std::string_view page, const std::vector<std::pair<std::string_view, std::string>>& parts) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t open = page.find("{{"); open != std::string_view::npos; open = page.find("{{", at)) {
        const std::size_t close = page.find("}}", open);
        if (close == std::string_view::npos) break;
        out.append(page.substr(at, open - at));
        const std::string_view name = page.substr(open + 2, close - open - 2);
        for (const auto& [part, text] : parts)
            if (part == name) out += text;
        at = close + 2;
    }
    out.append(page.substr(at));
    return out;
}

std::string time_text(std::optional<Nanoseconds> time) {
    return time ? analysis::capture_time_text(*time) + " UTC" : std::string("-");
}

std::string duration_text(Nanoseconds ns) {
    if (ns < 1'000'000'000) return fmt::format("{:.1f} ms", ns / 1e6);
    return fmt::format("{:.3f} s", ns / 1e9);
}

// Response times of one command as bars on a log scale.
void write_histogram(std::string& out, std::string_view name, const analysis::Histogram& histogram) {
    constexpr int bins = 24, width = 480, height = 90;
    const auto buckets = histogram.buckets();
    if (buckets.empty()) return;
    const double low = std::max<double>(1.0, static_cast<double>(*histogram.min()));
    const double high = std::max(low * 1.0001, static_cast<double>(*histogram.max()));
    std::vector<uint64_t> counts(bins, 0);
    for (const auto& [index, count] : buckets) {
        const double value = std::max<double>(1.0, static_cast<double>(analysis::Histogram::bucket_lower(index)));
        int bin = static_cast<int>((std::log(value) - std::log(low)) / (std::log(high) - std::log(low)) * bins);
        counts[static_cast<std::size_t>(std::clamp(bin, 0, bins - 1))] += count;
    }
    const uint64_t most = *std::max_element(counts.begin(), counts.end());
    out += fmt::format("<figure><figcaption>{} ({} replies)</figcaption><svg class=\"histogram\" width=\"{}\" "
                       "height=\"{}\" role=\"img\">",
                       escaped(name), histogram.count(), width, height + 16);
    for (int i = 0; i < bins; ++i) {
        const double h = most ? static_cast<double>(counts[i]) / static_cast<double>(most) * height : 0;
        out += fmt::format("<rect x=\"{}\" y=\"{:.1f}\" width=\"{}\" height=\"{:.1f}\"><title>{}</title></rect>",
                           i * width / bins, height - h, width / bins - 2, h, counts[i]);
    }
    out += fmt::format("<text x=\"0\" y=\"{}\">{}</text><text x=\"{}\" y=\"{}\" text-anchor=\"end\">{} ms</text>",
                       height + 13, analysis::milliseconds_text(static_cast<uint64_t>(low)), width, height + 13,
                       analysis::milliseconds_text(static_cast<uint64_t>(high)));
    out += "</svg></figure>\n";
}

void write_ladder_svg(std::string& out, const FlowRecorder& flow) {
    const auto& lanes = flow.lanes();
    const auto& rows = flow.rows();
    constexpr int left = 130, spacing = 260, top = 56, step = 22;
    const int width = left + static_cast<int>(lanes.empty() ? 1 : lanes.size() - 1) * spacing + 140;
    const int height = top + static_cast<int>(rows.size() + 1) * step;
    out += fmt::format("<svg id=\"ladder\" width=\"{}\" height=\"{}\" data-top=\"{}\" data-step=\"{}\">", width,
                       height, top, step);
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        const int x = left + static_cast<int>(i) * spacing;
        out += fmt::format("<text x=\"{}\" y=\"16\" text-anchor=\"middle\">{}</text>", x, escaped(lanes[i].endpoint));
        if (!lanes[i].mid.empty())
            out += fmt::format("<text x=\"{}\" y=\"30\" text-anchor=\"middle\">{}</text>", x, escaped(lanes[i].mid));
        out += fmt::format("<line class=\"lane\" x1=\"{0}\" y1=\"38\" x2=\"{0}\" y2=\"100%\"/>", x);
    }
    int y = top;
    for (const auto& row : rows) {
        const int x1 = left + static_cast<int>(row.from) * spacing, x2 = left + static_cast<int>(row.to) * spacing;
        const int direction = x2 >= x1 ? 1 : -1;
        const std::string label = FlowRecorder::label(row);
        // Room on the arrow at about 6.6 px a character.
        const std::size_t room = static_cast<std::size_t>(std::max(8, std::abs(x2 - x1) / 7));
        std::string shown = label.size() > room ? label.substr(0, room - 1) + "…" : label;
        std::string keys = row.id + " " + row.context;
        for (const auto& command : row.commands) keys += " " + command.termination;
        std::string classes = "row";
        if (!row.error_codes.empty()) classes += " error";
        if (row.retransmission_of) classes += " retransmission";
        out += fmt::format("<g class=\"{}\" data-message=\"{}\" data-keys=\"{}\" data-label=\"{}\" "
                           "transform=\"translate(0,{})\">",
                           classes, row.message, escaped(keys), escaped(label), y);
        out += fmt::format("<text x=\"8\" y=\"4\">{}</text>", escaped(fmt::format(
                                                                  "{}.{:06}", row.relative / 1'000'000'000,
                                                                  row.relative % 1'000'000'000 / 1000)));
        out += fmt::format("<line x1=\"{}\" y1=\"0\" x2=\"{}\" y2=\"0\"/>", x1, x2 - direction * 6);
        out += fmt::format("<polygon points=\"{},0 {},-4 {},4\"/>", x2, x2 - direction * 7, x2 - direction * 7);
        out += fmt::format("<text x=\"{}\" y=\"-4\" text-anchor=\"middle\">{}</text>", (x1 + x2) / 2, escaped(shown));
        out += fmt::format("<rect class=\"hit\" x=\"{}\" y=\"-11\" width=\"{}\" height=\"{}\"/></g>",
                           std::min(x1, x2), std::max(std::abs(x2 - x1), 12), step - 2);
        y += step;
    }
    out += "</svg>";
}

void write_calls(std::string& out, const FlowRecorder& flow) {
    const auto calls = flow.calls();
    if (calls.empty()) {
        out += "<p>No context was created.</p>\n";
        return;
    }
    out += "<table><tr><th>Gateway</th><th>Context</th><th>First frame</th><th>Start</th><th>Duration</th>"
           "<th>Transactions</th><th>Commands</th><th>Ended by Subtract</th></tr>\n";
    for (const auto& call : calls) {
        std::string commands;
        for (const auto& command : call.commands) commands += (commands.empty() ? "" : " ") + command;
        out += fmt::format("<tr><td>{}</td><td>{}</td><td class=\"n\">{}</td><td>{}</td><td class=\"n\">{}</td>"
                           "<td class=\"n\">{}</td><td>{}</td><td>{}</td></tr>\n",
                           escaped(call.gateway), escaped(call.context), call.first_frame,
                           escaped(analysis::capture_time_text(call.first)), escaped(duration_text(call.last - call.first)),
                           call.transactions, escaped(commands), call.subtracted ? "yes" : "no");
    }
    out += "</table>\n";
}

}  // namespace

std::string text_written_by(const std::function<void(OutputWriter&)>& write) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&data, &size);
    if (!file) return {};
    {
        OutputWriter writer(file);
        write(writer);
        writer.flush();
    }
    std::fclose(file);
    const std::unique_ptr<char, decltype(&std::free)> owned(data, &std::free);
    return std::string(data, size);
}

void append_html_escaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
}

std::string html_report(const ReportInput& input) {
    const FlowRecorder& flow = *input.flow;
    const analysis::TransactionTracker& tracker = *input.tracker;
    std::string out;
    out += "<h1>MEGACO report</h1>\n<p>" + escaped(input.capture_name) + "</p>\n";
    for (const std::string& notice : input.notices) out += "<p class=\"note\">" + escaped(notice) + "</p>\n";

    // Summary.
    const auto kinds = flow.kinds();
    const auto kind_count = [&](TransactionKind kind) {
        const auto found = kinds.find(kind);
        return found == kinds.end() ? uint64_t{0} : found->second;
    };
    out += "<h2>Summary</h2>\n<table>\n";
    out += fmt::format("<tr><td>Capture</td><td>{}</td></tr>\n", escaped(input.capture_name));
    out += fmt::format("<tr><td>Time span</td><td>{} to {}</td></tr>\n", escaped(time_text(flow.first_time())),
                       escaped(time_text(flow.last_time())));
    out += fmt::format("<tr><td>Frames with messages</td><td class=\"n\">{}</td></tr>\n", flow.frames());
    out += fmt::format("<tr><td>Messages</td><td class=\"n\">{}</td></tr>\n", flow.messages_seen());
    out += fmt::format("<tr><td>Transactions</td><td>{} requests, {} replies, {} pendings, {} acknowledgements, "
                       "{} segment replies</td></tr>\n",
                       kind_count(TransactionKind::request), kind_count(TransactionKind::reply),
                       kind_count(TransactionKind::pending), kind_count(TransactionKind::response_ack),
                       kind_count(TransactionKind::segment_reply));
    std::string endpoints;
    for (const auto& lane : flow.lanes())
        endpoints += (endpoints.empty() ? "" : ", ") + lane.endpoint + (lane.mid.empty() ? "" : " " + lane.mid);
    out += fmt::format("<tr><td>Endpoints</td><td>{} ({})</td></tr>\n</table>\n", flow.lanes().size(),
                       escaped(endpoints));

    // The statistics, as mgdump prints them.
    for (const auto& [kind, title] : {std::pair{analysis::StatisticKind::srt, "Service response time"},
                                      std::pair{analysis::StatisticKind::errors, "Errors"},
                                      std::pair{analysis::StatisticKind::peers, "Peers"}}) {
        analysis::StatisticRequest request;
        request.kind = kind;
        const std::string table = text_written_by([&](OutputWriter& writer) { analysis::write_table(request, tracker, writer); });
        out += fmt::format("<h2>{}</h2>\n<pre>{}</pre>\n", title, escaped(table));
        if (kind == analysis::StatisticKind::srt) {
            const auto& by_command = tracker.statistics().by_command();
            for (std::size_t i = 0; i < analysis::command_groups; ++i)
                write_histogram(out, analysis::command_group_name(static_cast<analysis::CommandGroup>(i)),
                                by_command[i].response_time);
        }
    }

    // The ladder.
    out += "<h2>Call flow</h2>\n";
    if (flow.messages_left_out())
        out += fmt::format("<p class=\"note\">The ladder shows the first {} of {} messages (--report-limit); the "
                           "tables above count them all.</p>\n",
                           input.message_limit, flow.messages_seen());
    out += fmt::format("<p><input id=\"narrow\" type=\"search\" placeholder=\"Context, termination ID or transaction "
                       "ID\" aria-label=\"Narrow the ladder\"> <span id=\"shown\">{}</span> of {} transactions shown. "
                       "Click an arrow for its message.</p>\n",
                       flow.rows().size(), flow.rows().size());
    out += "<div id=\"ladder-box\">";
    write_ladder_svg(out, flow);
    out += "</div>\n<div id=\"message\"><h3 id=\"message-title\">No message chosen</h3>"
           "<pre id=\"message-text\"></pre><pre id=\"message-detail\"></pre></div>\n";

    out += "<h2>Calls: contexts by gateway</h2>\n";
    write_calls(out, flow);

    // The messages of the ladder, for the script: JSON inside the element,
    // escaped so that nothing in it can end the element.
    out += "<script type=\"application/json\" id=\"messages\">[";
    bool first = true;
    for (const auto& message : flow.messages()) {
        if (!first) out += ',';
        first = false;
        out += fmt::format("{{\"frame\":{},\"text\":\"", message.frame);
        append_json_string(out, message.text, JsonPlace::html_script);
        out += "\",\"detail\":\"";
        append_json_string(out, message.detail, JsonPlace::html_script);
        out += "\"}";
    }
    out += "]</script>\n";
    return filled_template(page::report_html(), {{"title", escaped(input.capture_name)},
                                                 {"style", std::string(page::report_css())},
                                                 {"script", std::string(page::report_js())},
                                                 {"body", out}});
}

}  // namespace mgdump::report
