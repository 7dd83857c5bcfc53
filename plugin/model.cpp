#include "plugin/model.h"

mg_model* megaco_model = nullptr;

namespace {

// Whether a span lies in the buffer: model facts are read only where the
// read cannot fail, so filling the model never ends a dissection.
bool within(mg_buffer* buffer, int start, int length) {
    return start >= 0 && length >= 0 && length <= host_buffer_length(buffer) - start;
}

}  // namespace

megaco_number megaco_read_number(mg_buffer* buffer, int start, int length) {
    megaco_number number{0, length > 0 && within(buffer, start, length)};
    for (int i = 0; i < length && number.valid; ++i) {
        const uint8_t byte = host_byte_at(buffer, start + i);
        const uint64_t digit = static_cast<uint64_t>(byte - '0');
        if (byte < '0' || byte > '9' || number.value > (UINT64_MAX - digit) / 10) {
            number.valid = false;
            break;
        }
        number.value = number.value * 10 + digit;
    }
    if (!number.valid) number.value = 0;
    return number;
}

namespace {

char lower(uint8_t byte) { return static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte); }

bool name_is(mg_buffer* buffer, int start, int length, const char* name) {
    int i = 0;
    for (; name[i] != '\0'; ++i)
        if (i == length || lower(host_byte_at(buffer, start + i)) != name[i]) return false;
    return i == length;
}

}  // namespace

mg_command_kind megaco_command_kind(mg_buffer* buffer, int start, int length) {
    struct name {
        const char* long_form;
        const char* short_form;
        mg_command_kind kind;
    };
    static const name names[] = {
        {"add", "a", MG_COMMAND_ADD},
        {"modify", "mf", MG_COMMAND_MODIFY},
        {"subtract", "s", MG_COMMAND_SUBTRACT},
        {"move", "mv", MG_COMMAND_MOVE},
        {"auditvalue", "av", MG_COMMAND_AUDIT_VALUE},
        {"auditcapability", "ac", MG_COMMAND_AUDIT_CAPABILITY},
        {"notify", "n", MG_COMMAND_NOTIFY},
        {"servicechange", "sc", MG_COMMAND_SERVICE_CHANGE},
    };
    if (length <= 0 || !within(buffer, start, length)) return MG_COMMAND_OTHER;
    for (const name& entry : names)
        if (name_is(buffer, start, length, entry.long_form) || name_is(buffer, start, length, entry.short_form))
            return entry.kind;
    return MG_COMMAND_OTHER;
}
