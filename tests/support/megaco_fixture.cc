/*
 * Dissects text through the shared host and flattens the item tree into indented lines that tests
 * can compare. The tree is rendered before dissect returns, so a Dissected holds only strings and
 * flags, with no pointer into the result. The two filters, render_subtree and body_items, work on
 * those lines alone and so depend on the exact layout that render writes.
 */
#include "tests/support/megaco_fixture.h"

#include <sstream>
#include <stdexcept>

#include "host/output/sinks.h"

namespace mgdump::testing {

namespace {

// Siblings are taken by the loop and children by recursion, which puts each item's line directly
// before those of its children.
void render(const Registry& registry, const mg_item* item, int depth, std::string& out) {
    for (; item; item = item->next) {
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
        switch (item->kind) {
            case mg_item_kind::protocol: out += "protocol "; break;
            case mg_item_kind::field: out += "field "; break;
            case mg_item_kind::string: out += "string "; break;
            case mg_item_kind::text: out += "text "; break;
            case mg_item_kind::generated: out += "generated "; break;
            case mg_item_kind::root: out += "root "; break;
        }
        // A negative field means there is no registry entry to look up; the span then follows the
        // kind directly.
        if (item->field >= 0) out += registry.entry(item->field).filter + " ";
        out += "[" + std::to_string(item->start) + "," + std::to_string(item->length) + "]";
        if (item->kind != mg_item_kind::protocol) {
            std::string value;
            append_item_value(value, *item);
            out += " \"" + value + "\"";
        }
        if (item->hidden) out += " hidden";
        out += "\n";
        render(registry, item->first_child, depth + 1, out);
    }
}

}  // namespace

// The root gets no line of its own: its children are at depth 0, and a null root gives an empty
// string.
std::string render_tree(const mg_item* root) {
    std::string out;
    if (root) render(megaco_host().registry(), root->first_child, 0, out);
    return out;
}

Dissected dissect(std::string_view text, bool with_tree) {
    Host& host = megaco_host();
    mg_dissector_handle* handle = host.tables().lookup("udp.port", 2944);
    if (!handle) throw std::runtime_error("nothing bound to udp.port 2944");
    host.begin_packet();
    MessageResult result;
    host.dissect(handle, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()), "UDP", with_tree,
                 result);
    Dissected out;
    out.protocol = result.columns.protocol;
    out.info = result.columns.info;
    out.malformed = result.malformed;
    out.problem = result.problem;
    out.recognised = out.protocol != "UDP";
    out.tree = render_tree(result.tree);
    return out;
}

std::string render_subtree(const Dissected& dissected, std::string_view filter) {
    // Work on the rendered text: find the first line naming the field and
    // keep it with the lines indented deeper below it.
    std::istringstream lines(dissected.tree);
    std::string line, out;
    std::size_t indent = std::string::npos;
    // The leading space and the bracket force a match on the whole name, so megaco.trans does not
    // find megaco.transid.
    const std::string needle = " " + std::string(filter) + " [";
    while (std::getline(lines, line)) {
        const std::size_t depth = line.find_first_not_of(' ');
        if (indent == std::string::npos) {
            if (line.find(needle) != std::string::npos) {
                indent = depth;
                out += line.substr(depth) + "\n";
            }
        } else if (depth > indent) {
            // The match's own indent is cut from each deeper line: with the match at 4 spaces, a
            // child at 6 keeps 2.
            out += line.substr(indent) + "\n";
        } else {
            break;
        }
    }
    return out;
}

std::string body_items(const std::string& tree) {
    std::istringstream lines(tree);
    std::string line, out;
    while (std::getline(lines, line)) {
        if (line.rfind("protocol ", 0) == 0) continue;
        // The two leading spaces tie these patterns to depth 1, so an item of the same field
        // further down is kept.
        if (line.rfind("  string megaco.version ", 0) == 0 || line.rfind("  string megaco.transaction ", 0) == 0 ||
            line.rfind("  string megaco.transid ", 0) == 0)
            continue;
        out += line.substr(2) + "\n";
    }
    return out;
}

}  // namespace mgdump::testing
