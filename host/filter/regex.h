// One PCRE2 regular expression, compiled once (with the JIT where PCRE2 has
// it) and matched against many values.
#ifndef MGDUMP_HOST_FILTER_REGEX_H
#define MGDUMP_HOST_FILTER_REGEX_H

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace mgdump::filter {

class Regex {
public:
    // Null with message and offset (into pattern) set when it does not compile.
    static std::unique_ptr<Regex> compile(std::string_view pattern, std::string& message, std::size_t& offset);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // Whether the pattern matches anywhere in text, matched as bytes; or
    // that PCRE2 could not tell, having hit one of its limits (steps, depth,
    // heap, the JIT's stack) on a pattern that backtracks without end.
    enum class Found { no, yes, undecided };
    Found search(std::string_view text) const;

    // Only compile() makes one.
    struct Made {};
    Regex(Made, pcre2_code* code, pcre2_match_data* match, bool jit) : code_(code), match_(match), jit_(jit) {}

private:
    pcre2_code* code_;
    pcre2_match_data* match_;
    bool jit_;
};

}  // namespace mgdump::filter

#endif
