// The one output format a run prints its records in, as a record sink:
// the packet list or detail (text), JSON or JSON Lines, or fields.
#ifndef MGDUMP_HOST_OUTPUT_OUTPUT_SINKS_H
#define MGDUMP_HOST_OUTPUT_OUTPUT_SINKS_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/expected.h"
#include "host/core/registry.h"
#include "host/output/record_sink.h"
#include "host/output/text_sink.h"
#include "host/output/writer.h"

namespace mgdump {

enum class OutputFormat { text, json, json_lines, fields };

struct OutputRequest {
    OutputFormat format = OutputFormat::text;
    ListStyle style = ListStyle::capture;
    bool detail = false;  // -V: the item tree (text only)
    TextOptions text;
    std::vector<std::string> fields;           // -e, in order
    std::vector<std::string> fields_settings;  // -E, as given
};

// The sink, or the reason its settings are refused (a bad -E, an unknown
// -e field).
Expected<std::unique_ptr<RecordSink>> make_output_sink(const OutputRequest& request, const Registry& registry,
                                                       OutputWriter& writer);

}  // namespace mgdump

#endif
