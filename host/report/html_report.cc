#include "host/report/html_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "host/analysis/stats_tables.h"
#include "host/output/writer.h"

namespace mgdump::report {

namespace {

using analysis::TransactionKind;

std::string escaped(std::string_view text) {
    std::string out;
    append_html_escaped(out, text);
    return out;
}

constexpr const char* page_style = R"(
body{font:14px/1.4 system-ui,sans-serif;margin:0 auto;max-width:1200px;padding:0 16px 48px;color:#1b1f24}
h1{font-size:22px;margin:20px 0 4px}h2{font-size:17px;margin:28px 0 8px;border-bottom:1px solid #ccd;padding-bottom:4px}
pre{background:#f5f6f8;padding:8px;overflow-x:auto;font:12px/1.35 ui-monospace,monospace;white-space:pre}
table{border-collapse:collapse}td,th{padding:2px 10px;text-align:left;border-bottom:1px solid #e3e5e8}
td.n{text-align:right;font-variant-numeric:tabular-nums}.note{color:#6a4c00;background:#fff6d6;padding:4px 8px}
#ladder-box{overflow:auto;max-height:75vh;border:1px solid #ccd}#ladder text{font:11px ui-monospace,monospace}
#ladder .lane{stroke:#99a}#ladder .row line{stroke:#246;stroke-width:1.2}#ladder .row polygon{fill:#246}
#ladder .row.error line{stroke:#b00}#ladder .row.error polygon{fill:#b00}#ladder .row.error text{fill:#b00}
#ladder .row.retransmission line{stroke-dasharray:4 3}#ladder .row:hover text,#ladder .row.open text{font-weight:bold}
#ladder .hit{fill:transparent;cursor:pointer}#narrow{width:340px;padding:4px}
#message{margin-top:12px}.histogram rect{fill:#4a78b0}.histogram text{font:10px sans-serif;fill:#333}
)";

constexpr const char* page_script = R"(
(function(){
  var data = JSON.parse(document.getElementById('messages').textContent);
  var rows = Array.prototype.slice.call(document.querySelectorAll('#ladder .row'));
  var svg = document.getElementById('ladder');
  var top = Number(svg.getAttribute('data-top')), step = Number(svg.getAttribute('data-step'));
  function show(row){
    rows.forEach(function(r){ r.classList.remove('open'); });
    row.classList.add('open');
    var m = data[Number(row.getAttribute('data-message'))];
    document.getElementById('message-title').textContent = 'Frame ' + m.frame + ': ' + row.getAttribute('data-label');
    document.getElementById('message-text').textContent = m.text;
    document.getElementById('message-detail').textContent = m.detail;
  }
  rows.forEach(function(row){ row.addEventListener('click', function(){ show(row); }); });
  var box = document.getElementById('narrow');
  box.addEventListener('input', function(){
    var words = box.value.trim().toLowerCase().split(/\s+/).filter(Boolean);
    var y = top, shown = 0;
    rows.forEach(function(row){
      var keys = (row.getAttribute('data-keys') || '').toLowerCase().split(' ');
      var pass = words.every(function(w){ return keys.indexOf(w) >= 0; });
      row.style.display = pass ? '' : 'none';
      if (pass) { row.setAttribute('transform', 'translate(0,' + y + ')'); y += step; shown++; }
    });
    svg.setAttribute('height', String(y + step));
    document.getElementById('shown').textContent = String(shown);
  });
})();
)";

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

void append_script_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == '<' || byte == '>' || byte == '&' || byte >= 0x7f) {
            // Every byte beyond ASCII too: the capture's text need not be
            // UTF-8, and each byte shows as the character of its value.
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        } else {
            out += static_cast<char>(byte);
        }
    }
}

std::string html_report(const ReportInput& input) {
    const FlowRecorder& flow = *input.flow;
    const analysis::TransactionTracker& tracker = *input.tracker;
    std::string out;
    out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
           "script-src 'unsafe-inline'; img-src data:\">\n";
    out += "<title>MEGACO report: " + escaped(input.capture_name) + "</title>\n<style>" + page_style +
           "</style></head><body>\n";
    out += "<h1>MEGACO report</h1>\n<p>" + escaped(input.capture_name) + "</p>\n";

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
        append_script_json_string(out, message.text);
        out += "\",\"detail\":\"";
        append_script_json_string(out, message.detail);
        out += "\"}";
    }
    out += "]</script>\n<script>";
    out += page_script;
    out += "</script>\n</body></html>\n";
    return out;
}

}  // namespace mgdump::report
