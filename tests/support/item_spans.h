// The rule every item of a dissected message keeps: it lies inside the
// message and its bytes are the message's bytes at its start.
#ifndef MGDUMP_TESTS_SUPPORT_ITEM_SPANS_H
#define MGDUMP_TESTS_SUPPORT_ITEM_SPANS_H

#include <string>

#include "host/core/host.h"

namespace mgdump::testing {

// What is wrong with the item's span in the message; empty when nothing is.
std::string span_problem(const MessageResult& message, const mg_item& item);

// The problem of the first item of the message's tree, depth first, whose
// span breaks the rule; empty when none does or there is no tree.
std::string first_span_problem(const MessageResult& message);

}  // namespace mgdump::testing

#endif
