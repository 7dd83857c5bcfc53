// Fields a display filter reads from a message's model rather than from its
// tree: what the tree shows as a line of text only (the MID, a NULL
// context), so that the filter can test it without the dissectors adding
// items every output would then show.
#ifndef MGDUMP_HOST_FILTER_MODEL_FIELDS_H
#define MGDUMP_HOST_FILTER_MODEL_FIELDS_H

#include <functional>
#include <string_view>

#include <fmt/format.h>

#include "host/core/message_model.h"

namespace mgdump::filter {

enum class ModelField {
    mid,      // the sender's message ID, as written
    context,  // each action's context: its number, or "-", "$", "*" and their names
};

struct ModelFieldInfo {
    std::string_view name;
    ModelField field;
};

// The model fields, by filter name.
const ModelFieldInfo* find_model_field(std::string_view name);

// Calls add with each of the field's values in the model, in document
// order; scratch holds a value's text until add returns.
void for_each_model_field_value(ModelField field, const MessageModel& model, fmt::memory_buffer& scratch,
                                const std::function<void(std::string_view)>& add);

}  // namespace mgdump::filter

#endif
