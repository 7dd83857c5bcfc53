/*
 * Looks up the names of fields read from a message's model and hands out their values as text. The
 * name found in the table gives an enumerator, which picks the branch that walks the model. Values
 * reach the caller's callback one at a time, some through the shared scratch buffer that the next
 * value overwrites, so the callback must take what it needs before it returns.
 */
#include "host/filter/model_fields.h"

#include <algorithm>
#include <iterator>

#include "host/core/printable.h"

namespace mgdump::filter {

namespace {

constexpr ModelFieldInfo model_field_table[] = {
    {"megaco.mid", ModelField::mid},
    {"megaco.context", ModelField::context},
};

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Names match exactly, case included. The result points into the static table, so nobody frees it;
// null means the name is no model field.
const ModelFieldInfo* find_model_field(std::string_view name) {
    for (const auto& info : model_field_table)
        if (info.name == name) return &info;
    return nullptr;
}

void for_each_model_field_value(ModelField field, const MessageModel& model, fmt::memory_buffer& scratch,
                                const std::function<void(std::string_view)>& add) {
    const auto printable = [&](std::string_view text) {
        // resize may move the storage, so data() is read only after it. The view passed on covers
        // the length written, not the capacity.
        scratch.resize(printable_capacity(text.size()));
        const std::size_t length =
            write_printable(reinterpret_cast<const uint8_t*>(text.data()), text.size(), scratch.data());
        add(std::string_view(scratch.data(), length));
    };
    switch (field) {
        case ModelField::mid:
            // A binary encoding's mId is given as its text form, made printable already.
            if (model.mid_text)
                add(model.mid_text);
            else if (model.mid.present())
                printable(model.text(model.mid));
            return;
        case ModelField::context:
            for (const ModelTransaction& transaction : model.transactions) {
                for (const ModelAction& action : transaction.actions) {
                    // Both the symbol a text message writes and the word the
                    // tree shows, whatever the encoding.
                    switch (action.context) {
                        // Either spelling finds a NULL context with ==, and != fails for both,
                        // since it needs every value to differ.
                        case MG_CONTEXT_NULL:
                            add("-");
                            add("NULL");
                            break;
                        case MG_CONTEXT_CHOOSE:
                            add("$");
                            add("Choose one");
                            break;
                        case MG_CONTEXT_ALL:
                            add("*");
                            add("All");
                            break;
                        case MG_CONTEXT_NUMBER: {
                            // As written in text (a leading zero kept); a binary ID by its value.
                            const std::string_view written = model.text(action.context_span);
                            // A span of digits such as 007 is given as 007. Other bytes give the
                            // number when it is valid, and are made printable when it is not.
                            if (all_digits(written) || !action.number.valid) {
                                printable(written);
                            } else {
                                // format_to appends, so what an earlier value left must go first.
                                scratch.clear();
                                fmt::format_to(std::back_inserter(scratch), "{}", action.number.value);
                                add(std::string_view(scratch.data(), scratch.size()));
                            }
                            break;
                        }
                        default: break;
                    }
                }
            }
            return;
    }
}

}  // namespace mgdump::filter
