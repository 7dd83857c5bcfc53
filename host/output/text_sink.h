// The text sink: the packet list, one line a packet, or with detail the
// item tree of every message, one line an item.
#ifndef MGDUMP_HOST_OUTPUT_TEXT_SINK_H
#define MGDUMP_HOST_OUTPUT_TEXT_SINK_H

#include <string_view>
#include <vector>

#include "host/core/packet.h"
#include "host/core/registry.h"
#include "host/output/field_text_cache.h"
#include "host/output/writer.h"

namespace mgdump {

enum class ListStyle { message, capture };

class TextSink {
public:
    TextSink(OutputWriter& writer, const Registry& registry, ListStyle style, bool detail)
        : writer_(writer), registry_(registry), style_(style), detail_(detail) {}
    void write(const PacketRecord& packet);

private:
    void write_list_line(const PacketRecord& packet);
    // Detail in capture style: number, time, length and the link/IP/transport summary.
    void write_frame_header(const FrameSummary& frame, BufferCursor& out);
    // Every line of the tree from first and its siblings down.
    void write_items(const mg_item* first, BufferCursor& out);
    // What goes before an item's value: its field's name, terminal-safe.
    std::string_view label(const mg_item& item);

    OutputWriter& writer_;
    const Registry& registry_;
    ListStyle style_;
    bool detail_;
    // Detail labels ("name: ") are short.
    FieldTextCache<48> labels_;
    std::vector<const mg_item*> parents_;
};

}  // namespace mgdump

#endif
