/*
 * Turns two kinds of message text into model facts: decimal numbers and command names. Both
 * readers test the span with within, copy it into a fixed local array and then work on the copy.
 * Failure comes back as a value, an invalid number or MG_COMMAND_OTHER, so the caller can carry
 * on.
 */
#include "plugin/model.h"

#include <cstring>

mg_model* megaco_model = nullptr;

namespace {

// Whether a span lies in the buffer: model facts are read only where the
// read cannot fail, so filling the model never ends a dissection.
bool within(mg_buffer* buffer, int start, int length) {
    // Subtracting start instead of adding it to length keeps a huge length from overflowing int;
    // start >= 0 must be tested first.
    return start >= 0 && length >= 0 && length <= host_buffer_length(buffer) - start;
}

}  // namespace

megaco_number megaco_read_number(mg_buffer* buffer, int start, int length) {
    // Twenty digits hold every 64-bit number; one copy reads them all.
    char digits[24];
    megaco_number number{0, length > 0 && length <= 20 && within(buffer, start, length)};
    if (!number.valid) return number;
    if (host_copy_string(buffer, start, length + 1, digits) != length) return megaco_number{0, false};
    for (int i = 0; i < length; ++i) {
        const uint64_t digit = static_cast<uint64_t>(digits[i] - '0');
        // Tests for a digit before using it, then for overflow before multiplying. With
        // 1844674407370955161 read so far, a final 5 gives exactly UINT64_MAX and passes; a final
        // 6 lowers the limit to 1844674407370955160 and is refused.
        if (digits[i] < '0' || digits[i] > '9' || number.value > (UINT64_MAX - digit) / 10)
            return megaco_number{0, false};
        number.value = number.value * 10 + digit;
    }
    return number;
}

mg_command_kind megaco_command_kind(mg_buffer* buffer, int start, int length) {
    // The longest name, AuditCapability, has fifteen letters.
    char word[16];
    if (length <= 0 || length > 15 || !within(buffer, start, length)) return MG_COMMAND_OTHER;
    if (host_copy_string(buffer, start, length + 1, word) != length) return MG_COMMAND_OTHER;
    // The table is in lower case, so the copy is folded to match, ASCII letters only.
    for (int i = 0; i < length; ++i)
        if (word[i] >= 'A' && word[i] <= 'Z') word[i] = static_cast<char>(word[i] - 'A' + 'a');
    struct name {
        const char* text;
        mg_command_kind kind;
    };
    static const name names[] = {
        {"add", MG_COMMAND_ADD},
        {"a", MG_COMMAND_ADD},
        {"modify", MG_COMMAND_MODIFY},
        {"mf", MG_COMMAND_MODIFY},
        {"subtract", MG_COMMAND_SUBTRACT},
        {"s", MG_COMMAND_SUBTRACT},
        {"move", MG_COMMAND_MOVE},
        {"mv", MG_COMMAND_MOVE},
        {"auditvalue", MG_COMMAND_AUDIT_VALUE},
        {"av", MG_COMMAND_AUDIT_VALUE},
        {"auditcapability", MG_COMMAND_AUDIT_CAPABILITY},
        {"ac", MG_COMMAND_AUDIT_CAPABILITY},
        {"notify", MG_COMMAND_NOTIFY},
        {"n", MG_COMMAND_NOTIFY},
        {"servicechange", MG_COMMAND_SERVICE_CHANGE},
        {"sc", MG_COMMAND_SERVICE_CHANGE},
    };
    // Length and bytes must both match, so "au" or "adds" finds nothing.
    for (const name& entry : names)
        if (entry.text[0] == word[0] && std::strlen(entry.text) == static_cast<std::size_t>(length) &&
            std::memcmp(entry.text, word, static_cast<std::size_t>(length)) == 0)
            return entry.kind;
    return MG_COMMAND_OTHER;
}
