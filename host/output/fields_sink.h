// -T fields: one line per packet, the chosen fields separated by tabs (or
// another separator), several occurrences of one field joined by ','.
#ifndef MGDUMP_HOST_OUTPUT_FIELDS_SINK_H
#define MGDUMP_HOST_OUTPUT_FIELDS_SINK_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/core/expected.h"
#include "host/core/packet.h"
#include "host/core/registry.h"
#include "host/output/frame_fields.h"
#include "host/output/writer.h"

namespace mgdump {

struct FieldsOptions {
    std::vector<std::string> fields;  // filter names, in output order
    bool header = false;              // a first line with the field names
    std::string separator = "\t";
    std::string occurrence = ",";
    // quote=d|s: a value holding the separator, the quote or a line end is
    // put in double (d) or single (s) quotes, its quotes doubled (RFC 4180);
    // 0 (quote=n, the default) leaves values as they are.
    char quote = 0;
};

// Parses one -E setting (header=y|n, separator=/t|/s|C, occurrence=C,
// quote=d|s|n) into options; an error message when it is not one.
Failure apply_fields_setting(const std::string& setting, FieldsOptions& options);

class FieldsSink {
public:
    FieldsSink(OutputWriter& writer, const Registry& registry, FieldsOptions options);
    // An error message naming the first field that is neither a frame field
    // nor registered.
    Failure check() const;
    void write(const PacketRecord& packet);

private:
    struct Column {
        std::optional<FrameField> frame;
        int id = -1;  // registered field or protocol
    };
    void append_frame_field(FrameField field, const FrameSummary& frame);
    // One walk over the packet's trees finds the items of every registered column.
    void collect(const mg_item* item);
    void append_value(BufferCursor& out, const mg_item& item);
    // Quotes what the buffer holds from start on when it needs it.
    void quote_from(fmt::memory_buffer& out, std::size_t start);

    OutputWriter& writer_;
    const Registry& registry_;
    FieldsOptions options_;
    std::vector<Column> columns_;
    std::optional<std::string> unknown_;
    bool header_written_ = false;
    // By field id: whether some column shows it, which is all the walk asks
    // of most items.
    std::vector<uint8_t> wanted_;
    // This packet's items of those fields, in the order of the walk.
    std::vector<const mg_item*> found_;
    fmt::memory_buffer scratch_;
};

}  // namespace mgdump

#endif
