/*
 * Turns drop counters into text or name-value pairs, and copies frames so that they outlive the
 * reader's buffer. Both outputs walk one table, so its row order is their order, and a counter
 * without a row would appear in neither.
 */
#include "host/capture/reassembly.h"

#include <fmt/format.h>

namespace mgdump::capture {

namespace {

struct DropKind {
    // A pointer to member, so one static table serves whichever DropCounts object is being read.
    uint64_t DropCounts::*count;
    std::string_view name;    // for files
    std::string_view phrase;  // for the line on stderr
};

constexpr DropKind drop_kinds[] = {
    {&DropCounts::ip_incomplete, "ip_incomplete", "incomplete IP datagrams"},
    {&DropCounts::ip_memory, "ip_memory", "IP datagrams dropped at the memory limit"},
    {&DropCounts::ip_invalid, "ip_invalid", "IP datagrams with inconsistent fragments"},
    {&DropCounts::tcp_gap_bytes, "tcp_gap_bytes", "TCP bytes missing from streams"},
    {&DropCounts::tcp_memory, "tcp_memory", "TCP segments dropped at the memory limit"},
    {&DropCounts::tcp_left_bytes, "tcp_left_bytes", "TCP bytes left incomplete at the end"},
    {&DropCounts::tpkt_resyncs, "tpkt_resyncs", "losses of TPKT framing"},
    {&DropCounts::sctp_incomplete, "sctp_incomplete", "incomplete SCTP user messages"},
    {&DropCounts::sctp_memory, "sctp_memory", "SCTP fragments dropped at the memory limit"},
    {&DropCounts::sctp_invalid, "sctp_invalid", "SCTP user messages too large to reassemble"},
    {&DropCounts::cut_short, "cut_short", "frames cut short by the snapshot length"},
};

}  // namespace

std::string DropCounts::describe() const {
    std::string line;
    for (const DropKind& kind : drop_kinds) {
        // Zero counts are left out: 2 in ip_incomplete and 5 in tpkt_resyncs give "2 incomplete IP
        // datagrams, 5 losses of TPKT framing".
        if (!(this->*kind.count)) continue;
        if (!line.empty()) line += ", ";
        line += fmt::format("{} {}", this->*kind.count, kind.phrase);
    }
    return line;
}

std::vector<std::pair<std::string_view, uint64_t>> DropCounts::named() const {
    std::vector<std::pair<std::string_view, uint64_t>> counts;
    // Zeros stay in, so the list has the same entries on each call; the names view string literals
    // and stay valid after this object is gone.
    for (const DropKind& kind : drop_kinds) counts.emplace_back(kind.name, this->*kind.count);
    return counts;
}

StoredFrame store_frame(const CaptureFrame& frame) {
    StoredFrame stored;
    stored.bytes.assign(frame.data, frame.data + frame.captured);
    stored.frame = frame;
    // The copied frame still points at the caller's buffer, so data is redirected once bytes has
    // its final storage.
    stored.frame.data = stored.bytes.data();
    return stored;
}

}  // namespace mgdump::capture
