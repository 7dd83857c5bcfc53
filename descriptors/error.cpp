// Error descriptors: the code, the descriptor as written, and the code's meaning.
#include <cstring>

#include "descriptors/descriptors.h"
#include "dissect/scan.h"
#include "plugin/model.h"
#include "plugin/services.h"

namespace {

// One row of the lookup table, pairing a code as it is written in the message with the text shown
// for it.
struct error_code {
    // Three characters and the literal's terminator; the lookup compares just the first three.
    char code[4];
    const char* meaning;
};

// Meanings as they have always been shown, spelling included.
constexpr error_code error_codes[] = {
    {"400", "Bad Request"},
    {"401", "Protocol Error"},
    {"402", "Unauthorized"},
    {"403", "Syntax Error in Transaction"},
    {"406", "Version Not Supported"},
    {"410", "Incorrect identifier"},
    {"411", "The Transaction refers to an unkown ContextID"},
    {"412", "No ContextIDs available"},
    {"421", "Unkown action or illegal combination of actions"},
    {"422", "Syntax Error in Action"},
    {"430", "Unknown TerminationID"},
    {"431", "No TertminationID matched a Wildcard"},
    {"432", "Out of TerminationIDs or no TerminationID available"},
    {"433", "TerminationID is already in Context"},
    {"440", "Unsupported or unknown Package"},
    {"441", "Missing RemoteDascriptor"},
    {"442", "Syntax Error in Command"},
    {"443", "Unsupported or Unknown Command"},
    {"444", "Unsupported or Unknown Descriptor"},
    {"445", "Unsupported or Unknown Property"},
    {"446", "Unsupported or Unknown Parameter"},
    {"447", "Descriptor not legal in this command"},
    {"448", "Descriptor appears twice in this command"},
    {"450", "No such property in this package"},
    {"451", "No such event in this package"},
    {"452", "No such signal in this package"},
    {"453", "No such statistic in this package"},
    {"454", "No such parameter value in this package"},
    {"455", "Parameter illegal in this Descriptor"},
    {"456", "Parameter or Property appears twice in this Descriptor"},
    {"471", "Implied Add for Multiplex failure"},
    {"500", "Internal Gateway Error"},
    {"501", "Not Implemented"},
    {"502", "Not ready"},
    {"503", "Service Unavailable"},
    {"504", "Command Received from unauthorized entity"},
    {"505", "Command Received before Restart response"},
    {"510", "Insufficient resources"},
    {"512", "Media Gateway unequipped to detect request Event"},
    {"513", "Media Gateway unequipped to generate requested Signals"},
    {"514", "Media Gateway cannot send the specified announcement"},
    {"515", "Unsupported Media Type"},
    {"517", "Unsupported or invalid mode"},
    {"518", "Event buffer full"},
    {"519", "Out of space to store digit map"},
    {"520", "Media Gateway does not have a digit map"},
    {"521", "Termination is ServiceChanging"},
    {"526", "insufficient bandwidth"},
    {"529", "Internal hardeware failure"},
    {"530", "Temporary Network failure"},
    {"531", "Permanent Network failure"},
    {"581", "Does Not Exist"},
};

// Exact three-character match; no conversion to a number.
const char* error_meaning(const char* code) {
    // Each code in the table starts with 4 or 5, so anything else is turned away before the scan.
    // A new entry with another first digit would never be found unless this test changes too.
    if (code[0] != '4' && code[0] != '5') return nullptr;
    // A linear scan, so the table's order does not matter. A code in the right range but not
    // listed, such as 499, falls through to null.
    for (const error_code& entry : error_codes) {
        if (std::memcmp(entry.code, code, 3) == 0) return entry.meaning;
    }
    return nullptr;
}

// The error's model fact: its code when the three bytes shown are digits,
// and the quoted text it carries, if any.
void add_model_error(mg_buffer* buffer, int end, int start, int code_start, const char* meaning) {
    // A code_start of -1 stands for no code. It becomes an invalid number, which the next call
    // records as MG_MODEL_NO_ERROR_CODE, so the error is still added.
    const megaco_number code = code_start == -1 ? megaco_number{0, false} : megaco_read_number(buffer, code_start, 3);
    model_add_error(buffer, start, end - start + 1,
                    code.valid ? static_cast<uint32_t>(code.value) : MG_MODEL_NO_ERROR_CODE, meaning);
    // The text lies between the first two quotes. With quotes at 10 and 15 it starts at 11 and is
    // 4 bytes long. Without a second quote no text is set.
    const int open = megaco_find_within(buffer, start, end, '"');
    const int close = open == -1 ? -1 : megaco_find_within(buffer, open + 1, end, '"');
    if (close != -1) model_set_error_text(buffer, open + 1, close - open - 1);
}

}  // namespace

// Puts up to three items under the same field: the bare code (hidden), the whole descriptor and
// the code's meaning. For 'Error = 442 {' starting at 0, the '=' is at 6 and the code at 8, and
// the meaning is "Syntax Error in Command".
void megaco_dissect_error(mg_buffer* buffer, mg_tree* tree, int end, int start) {
    const int equals = megaco_find_within(buffer, start, end, '=');
    const int code_start = equals == -1 ? -1 : skip_blanks_forward(buffer, equals + 1);
    // A code that would start after the descriptor's end is not the
    // descriptor's: only the descriptor is shown.
    const bool has_code = code_start != -1 && code_start <= end;

    // Zero-filled, with room for three characters and a terminator.
    char code[4] = {};
    if (has_code) {
        host_copy_string(buffer, code_start, sizeof code, code);
        host_add_hidden_string_item(tree, megaco_field_error, buffer, code_start, 3,
                                    host_printable_text(buffer, code_start, 3));
    }
    // Added even when no code was found; end is inclusive, hence the + 1.
    megaco_add_span_string(&host_add_string_item, tree, megaco_field_error, buffer, start, end - start + 1);
    // Null both without a code and for an unlisted one. The meaning item is then left out, but the
    // model still receives the error.
    const char* meaning = has_code ? error_meaning(code) : nullptr;
    if (meaning) host_add_string_item(tree, megaco_field_error, buffer, code_start, 3, meaning);
    // A code position past the descriptor's end is passed on as -1, so the model does not take
    // bytes that follow the descriptor for its code.
    if (megaco_model) add_model_error(buffer, end, start, has_code ? code_start : -1, meaning);
}
