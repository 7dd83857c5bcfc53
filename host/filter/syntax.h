// A display filter as written: the tree the parser makes of its text, with
// the offset of every part so an error can point at it.
#ifndef MGDUMP_HOST_FILTER_SYNTAX_H
#define MGDUMP_HOST_FILTER_SYNTAX_H

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mgdump::filter {

// Where in the filter text something went wrong, and what was expected there.
struct FilterError {
    std::size_t offset = 0;
    std::string what;
};

enum class Relation { present, equal, not_equal, less, less_equal, greater, greater_equal, contains, matches, in };

struct Literal {
    std::string text;     // escapes resolved
    bool quoted = false;  // a "string": always compared as text
    std::size_t offset = 0;
    // For a quoted literal, the filter offset of each byte of text, so an
    // error inside it (a regular expression's) can point at the byte.
    std::vector<std::size_t> byte_offsets;
};

struct Test {
    std::string field;
    std::size_t field_offset = 0;
    Relation relation = Relation::present;
    std::string relation_text;  // as written: "==", "eq", "in"
    std::size_t relation_offset = 0;
    std::vector<Literal> values;  // one, or a set's members
    // In a set, the member a..b: values[i] is a and ranges[i] b; members
    // that are no range have none.
    std::vector<std::optional<Literal>> range_ends;
};

// And and or hold all their operands in one list, so a long chain is no
// deeper than one level.
struct Expression {
    enum class Kind { test, all, any, negation } kind = Kind::test;
    Test test;
    std::vector<std::unique_ptr<Expression>> operands;  // all, any: two or more; negation: one
};

}  // namespace mgdump::filter

#endif
