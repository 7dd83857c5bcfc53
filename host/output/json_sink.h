// The JSON sink: every packet record as one object, with its frame, its
// columns and its item trees; the objects make one JSON array, or with
// JsonLayout::lines one line each (JSON Lines), for tools that read a
// stream object by object.
#ifndef MGDUMP_HOST_OUTPUT_JSON_SINK_H
#define MGDUMP_HOST_OUTPUT_JSON_SINK_H

#include <string_view>
#include <vector>

#include "host/core/packet.h"
#include "host/core/registry.h"
#include "host/output/field_text_cache.h"
#include "host/output/writer.h"

namespace mgdump {

enum class JsonLayout { array, lines };

class JsonSink {
public:
    JsonSink(OutputWriter& writer, const Registry& registry, JsonLayout layout = JsonLayout::array)
        : writer_(writer), registry_(registry), layout_(layout) {}
    ~JsonSink() { finish(); }
    void write(const PacketRecord& packet);
    // Closes the array; safe to call more than once. An empty run prints []
    // as an array and nothing as lines.
    void finish();

private:
    // The objects of first, its siblings and their children; first: no ", "
    // before the first of them.
    void write_items(const mg_item* item, bool first, BufferCursor& out);
    // The item's object up to its start offset.
    std::string_view item_head(const mg_item& item);

    OutputWriter& writer_;
    const Registry& registry_;
    JsonLayout layout_;
    bool opened_ = false;
    bool finished_ = false;
    // JSON heads run to a hundred bytes and more.
    FieldTextCache<128> heads_;
    std::vector<const mg_item*> parents_;
};

}  // namespace mgdump

#endif
