// The real host with the real plug-in loaded, shared by every test of one
// test program, and a canonical text form of item trees for whole-subtree
// comparisons.
#ifndef MGDUMP_TESTS_SUPPORT_MEGACO_FIXTURE_H
#define MGDUMP_TESTS_SUPPORT_MEGACO_FIXTURE_H

#include <string>
#include <string_view>
#include <vector>

#include "host/core/host.h"
#include "tests/support/build_host.h"

namespace mgdump::testing {

struct Dissected {
    std::string protocol;  // protocol column
    std::string info;      // info column
    bool malformed = false;
    std::string problem;
    bool recognised = false;  // the protocol column was changed from the transport's name
    std::string tree;         // canonical form, see render_tree
};

// Dissects text as one UDP message through the dissector bound to udp.port 2944.
Dissected dissect(std::string_view text, bool with_tree = true);

// One line per item, children indented by two spaces:
//   kind field [start,length] "value"  (+ " hidden" for hidden items)
// kind is protocol, field, string or text; text lines have no field. Values
// are the shown values (printable text for field items).
std::string render_tree(const mg_item* root);

// The rendering of the first item (and its subtree) whose field is filter,
// searched depth-first; empty when there is none.
std::string render_subtree(const Dissected& dissected, std::string_view filter);

// The rendering below the message subtree without the version, transaction
// and transaction ID items, one level shallower: what the body walk added.
std::string body_items(const std::string& tree);

}  // namespace mgdump::testing

#endif
