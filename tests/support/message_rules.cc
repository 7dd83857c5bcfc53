/*
 * Checks a finished dissection: span_problem judges one item, and first_in applies it to an item,
 * then its children, then its next sibling, stopping at the first problem.
 */
#include "tests/support/message_rules.h"

#include <string_view>

namespace mgdump::testing {

namespace {

std::string first_in(const MessageResult& message, const mg_item* item) {
    for (; item; item = item->next) {
        if (std::string problem = span_problem(message, *item); !problem.empty()) return problem;
        if (std::string problem = first_in(message, item->first_child); !problem.empty()) return problem;
    }
    return {};
}

}  // namespace

std::string span_problem(const MessageResult& message, const mg_item& item) {
    // Subtracting avoids the int overflow that start + length could cause. In a message of 10
    // bytes, start 8 with length 3 fails (3 > 2), while start 10 with length 0 passes.
    if (item.start < 0 || item.length < 0 || item.start > message.length || item.length > message.length - item.start)
        return "item [" + std::to_string(item.start) + "," + std::to_string(item.length) + "] outside a message of " +
               std::to_string(message.length) + " bytes";
    if (item.bytes != message.data + item.start) return "item bytes do not lie at its start in the message";
    return {};
}

std::string first_span_problem(const MessageResult& message) {
    return message.tree ? first_in(message, message.tree->first_child) : std::string();
}

bool ended_only_by_bounds_rules(const MessageResult& message) {
    if (!message.malformed) return true;
    const std::string_view problem = message.problem;
    // This relies on the wording of the problem text, so the phrases must change together with it.
    return problem.find("unsupported host service") == std::string_view::npos &&
           problem.find("unregistered field") == std::string_view::npos;
}

}  // namespace mgdump::testing
