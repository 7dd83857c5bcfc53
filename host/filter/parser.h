// Display filter text to its syntax tree. Field names are not looked up
// here; that is the compiler's work.
#ifndef MGDUMP_HOST_FILTER_PARSER_H
#define MGDUMP_HOST_FILTER_PARSER_H

#include <memory>
#include <string_view>

#include "host/core/expected.h"
#include "host/filter/syntax.h"

namespace mgdump::filter {

// Parentheses and negations nest no deeper than this.
constexpr int max_nesting = 200;

// The tree, or where and why the text is no filter.
Expected<std::unique_ptr<Expression>, FilterError> parse_filter(std::string_view text);

}  // namespace mgdump::filter

#endif
