// The text sink: the packet list, one line a packet, or with detail the
// item tree of every message, one line an item.
#ifndef MGDUMP_HOST_OUTPUT_TEXT_SINK_H
#define MGDUMP_HOST_OUTPUT_TEXT_SINK_H

#include <optional>
#include <string_view>
#include <vector>

#include "host/core/packet.h"
#include "host/core/registry.h"
#include "host/output/field_text_cache.h"
#include "host/output/time_column.h"
#include "host/output/writer.h"

namespace mgdump {

enum class ListStyle { message, capture };

enum class HexDump { none, hex, hex_and_ascii };

// What the text output shows beside the list line or the tree.
struct TextOptions {
    // -t: the list's time column, and the time of a frame's detail header
    // (ISO 8601 UTC when not given).
    std::optional<TimeFormat> time;
    // The capture's times have nanoseconds: nine digits of a second shown.
    bool nanoseconds = false;
    // -VV: values that span lines shown whole, not as their first line and " …".
    bool whole_values = false;
    // -v: the list line adds each message's commands and their termination
    // IDs, and its error code.
    bool list_commands = false;
    // -A: each message's text under its line or tree; -x / -X: a hex dump.
    bool message_text = false;
    HexDump hex = HexDump::none;
};

class TextSink {
public:
    TextSink(OutputWriter& writer, const Registry& registry, ListStyle style, bool detail, TextOptions options = {});
    void write(const PacketRecord& packet);

private:
    void write_list_line(const PacketRecord& packet);
    // Detail in capture style: number, time, length and the link/IP/transport summary.
    void write_frame_header(const FrameSummary& frame, BufferCursor& out);
    // Every line of the tree from first and its siblings down.
    void write_items(const mg_item* first, BufferCursor& out);
    // What goes before an item's value: its field's name, terminal-safe.
    std::string_view label(const mg_item& item);
    // -v: "  Modify=AL9  Error=430" for the message, from its model.
    void append_commands(BufferCursor& out, const MessageResult& message);
    // -A, -x, -X: the messages' bytes.
    void write_message_bytes(const PacketRecord& packet, BufferCursor& out);

    OutputWriter& writer_;
    const Registry& registry_;
    ListStyle style_;
    bool detail_;
    TextOptions options_;
    TimeColumn time_column_;
    // Detail labels ("name: ") are short.
    FieldTextCache<48> labels_;
    std::vector<const mg_item*> parents_;
};

}  // namespace mgdump

#endif
