/*
 * Folds the needs of a run's sinks into one set of settings for the host, and at the end finishes
 * the sinks in order, gathering their failures.
 */
#include "host/output/record_sink.h"

namespace mgdump {

void DissectionNeeds::add(const DissectionNeeds& other) {
    tree = tree || other.tree;
    columns = columns || other.columns;
    frame_summary = frame_summary || other.frame_summary;
    model = model || other.model;
    generated = generated || other.generated;
    every_field = every_field || other.every_field;
    malformed = malformed || other.malformed;
    // Duplicates stay: two sinks reading field 7 leave it in the list twice.
    fields.insert(fields.end(), other.fields.begin(), other.fields.end());
}

void DissectionNeeds::apply_to(Host& host) const {
    host.set_columns_shown(columns || malformed);
    // The analysis asks for models itself when it is made; this only adds.
    if (model) host.set_model_wanted(true);
    if (every_field)
        host.want_every_field();
    else
        host.set_wanted_fields(fields);
}

DissectionNeeds RecordSinks::needs() const {
    DissectionNeeds needs;
    for (const auto& sink : sinks_) needs.add(sink->needs());
    return needs;
}

std::vector<std::string> RecordSinks::finish() {
    std::vector<std::string> failures;
    bool after_output = false;
    for (const auto& sink : sinks_) {
        if (auto failed = sink->finish(after_output)) failures.push_back(std::move(*failed));
        // Updated after the call, so a sink never counts its own output: with prints() false,
        // true, true, the sinks get false, false, true.
        after_output = after_output || sink->prints();
    }
    return failures;
}

}  // namespace mgdump
