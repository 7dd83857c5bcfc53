// Sinks: they read packet records and print them; they never call back into
// dissection.
#ifndef MGDUMP_HOST_OUTPUT_SINKS_H
#define MGDUMP_HOST_OUTPUT_SINKS_H

#include <string>
#include <string_view>
#include <vector>

#include "host/core/packet.h"
#include "host/core/registry.h"
#include "host/output/writer.h"

namespace mgdump {

// The value an item shows: a field item's span as printable text, a string
// item's text, a text line's text; nothing for protocol items.
void append_item_value(std::string& out, const mg_item& item);

// Escapes for JSON: quotes, backslashes, every control byte and every byte
// that is not part of valid UTF-8 (as \u00NN), so the output always parses.
void append_json_string(fmt::memory_buffer& out, std::string_view text);

// Bytes no terminal should be handed raw are written as \xNN.
void append_terminal_safe(fmt::memory_buffer& out, std::string_view text);

// ISO 8601 in UTC with microseconds: 2012-10-25T15:23:01.123456Z.
void append_iso_time(fmt::memory_buffer& out, const FrameTime& time);

// The protocol and info columns of a packet: the first message's protocol,
// every message's info joined with " | ".
std::string packet_protocol_column(const PacketRecord& packet);
std::string packet_info_column(const PacketRecord& packet);

enum class ListStyle { message, capture };

class TextSink {
public:
    TextSink(OutputWriter& writer, const Registry& registry, ListStyle style, bool detail)
        : writer_(writer), registry_(registry), style_(style), detail_(detail) {}
    void write(const PacketRecord& packet);

private:
    void write_list_line(const PacketRecord& packet);
    // -V in capture style: number, time, length and the link/IP/transport summary.
    void write_frame_header(const FrameSummary& frame);
    void write_items(const mg_item* first, int depth);

    OutputWriter& writer_;
    const Registry& registry_;
    ListStyle style_;
    bool detail_;
    std::string scratch_;
};

class JsonSink {
public:
    JsonSink(OutputWriter& writer, const Registry& registry) : writer_(writer), registry_(registry) {}
    ~JsonSink() { finish(); }
    void write(const PacketRecord& packet);
    // Closes the array; safe to call more than once. An empty run prints [].
    void finish();

private:
    void write_item(const mg_item& item);
    const std::string& field_names(int field);

    OutputWriter& writer_;
    const Registry& registry_;
    bool opened_ = false;
    bool finished_ = false;
    std::string scratch_;
    std::vector<std::string> field_names_;  // by field id: its JSON "field" and "name" values
};

}  // namespace mgdump

#endif
