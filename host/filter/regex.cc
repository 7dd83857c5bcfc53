/*
 * Compiles a pattern together with the one match block that every search on it reuses, and frees
 * both with the object. Since search() writes to that block despite being const, two threads must
 * not search one Regex at the same time.
 */
#include "host/filter/regex.h"

namespace mgdump::filter {

std::unique_ptr<Regex> Regex::compile(std::string_view pattern, std::string& message, std::size_t& offset) {
    int error = 0;
    PCRE2_SIZE error_offset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &error, &error_offset, nullptr);
    if (!code) {
        PCRE2_UCHAR text[256];
        pcre2_get_error_message(error, text, sizeof text);
        message = reinterpret_cast<const char*>(text);
        offset = error_offset;
        return nullptr;
    }
    // A failure here is no error: search() then runs the interpreter instead.
    const bool jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(code, nullptr);
    if (!match) {
        // No Regex owns the code yet, so it is freed by hand.
        pcre2_code_free(code);
        message = "out of memory";
        offset = 0;
        return nullptr;
    }
    return std::make_unique<Regex>(Made{}, code, match, jit);
}

Regex::~Regex() {
    pcre2_match_data_free(match_);
    pcre2_code_free(code_);
}

Regex::Found Regex::search(std::string_view text) const {
    // A default string_view has a null data pointer; the literal gives PCRE2 a real one.
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.empty() ? "" : text.data());
    const int found = jit_ ? pcre2_jit_match(code_, subject, text.size(), 0, 0, match_, nullptr)
                           : pcre2_match(code_, subject, text.size(), 0, 0, match_, nullptr);
    if (found >= 0) return Found::yes;
    return found == PCRE2_ERROR_NOMATCH ? Found::no : Found::undecided;
}

}  // namespace mgdump::filter
