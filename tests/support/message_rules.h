// Rules every dissected message keeps, whatever its bytes: each item lies
// inside the message and its bytes are the message's bytes at its start, and
// a dissection ends early only by the host's bounds rules (or the plug-in's
// own malformed verdict, which ends it the same way).
#ifndef MGDUMP_TESTS_SUPPORT_MESSAGE_RULES_H
#define MGDUMP_TESTS_SUPPORT_MESSAGE_RULES_H

#include <string>

#include "host/core/host.h"

namespace mgdump::testing {

// What is wrong with the item's span in the message; empty when nothing is.
std::string span_problem(const MessageResult& message, const mg_item& item);

// The problem of the first item of the message's tree, depth first, whose
// span breaks the rule; empty when none does or there is no tree.
std::string first_span_problem(const MessageResult& message);

// False when the message was abandoned other than by the bounds rules: by a
// service the host does not provide or an unregistered field, which both
// name themselves in the problem text.
bool ended_only_by_bounds_rules(const MessageResult& message);

}  // namespace mgdump::testing

#endif
