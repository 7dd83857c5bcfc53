// One message through the real host and plug-in. The input's last byte
// chooses how it is dissected; the bytes before it are the message, so a
// message file taken as it is (its last line feed becoming the choice) is a
// good seed.
//
// Checked for every input: the item spans (fuzz_support), that dissecting
// the same message again gives the same result, that the JSON output parses
// and that the text output is terminal safe. Whether the JSON holds every
// item as built is the JSON target's part.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace mgdump::fuzz {
namespace {

// Bits of the choice byte.
constexpr uint8_t no_tree = 1 << 0;
constexpr uint8_t dissect_tree_off = 1 << 1;
constexpr uint8_t raw_text_off = 1 << 2;
constexpr int transport_shift = 3;  // two bits: UDP, TCP, SCTP, UDP
constexpr uint8_t ports_moved = 1 << 5;

constexpr uint32_t moved_port = 3000;

struct Choice {
    bool with_tree;
    const char* transport;
    const char* table;
    uint32_t key;
};

Choice apply_choice(Host& host, uint8_t bits) {
    const uint32_t port = bits & ports_moved ? moved_port : 2944;
    const std::string port_text = std::to_string(port);
    const std::vector<std::string> settings{
        std::string("megaco.display_dissect_tree:") + (bits & dissect_tree_off ? "FALSE" : "TRUE"),
        std::string("megaco.display_raw_text:") + (bits & raw_text_off ? "FALSE" : "TRUE"),
        "megaco.tcp.txt_port:" + port_text,
        "megaco.udp.txt_port:" + port_text,
    };
    if (auto error = host.apply_preferences(settings)) breach("preferences refused: " + *error);
    switch ((bits >> transport_shift) & 3) {
        case 1: return {!(bits & no_tree), "TCP", "tcp.port", port};
        case 2: return {!(bits & no_tree), "SCTP", "sctp.ppi", 7};
        default: return {!(bits & no_tree), "UDP", "udp.port", port};
    }
}

bool same_items(const mg_item* a, const mg_item* b) {
    for (; a && b; a = a->next, b = b->next) {
        if (a->kind != b->kind || a->field != b->field || a->start != b->start || a->length != b->length ||
            a->hidden != b->hidden || (a->text == nullptr) != (b->text == nullptr) ||
            (a->text && std::strcmp(a->text, b->text) != 0) || !same_items(a->first_child, b->first_child))
            return false;
    }
    return a == b;
}

void dissect(Host& host, const Choice& choice, const uint8_t* message, int length, MessageResult& result) {
    dissect_bound(host, choice.table, choice.key, message, length, choice.transport, choice.with_tree, result);
    if (choice.with_tree != (result.tree != nullptr)) breach("a tree was made without being asked for, or lost");
}

}  // namespace
}  // namespace mgdump::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace mgdump;
    using namespace mgdump::fuzz;
    Host& host = megaco_host();
    const uint8_t bits = size ? data[size - 1] : 0;
    const int length = size ? static_cast<int>(size - 1) : 0;
    const Choice choice = apply_choice(host, bits);

    PacketRecord packet;
    MessageResult& result = begin_one_message(host, packet, length);
    dissect(host, choice, data, length, result);
    // The dissection keeps nothing from one message to the next.
    MessageResult again;
    dissect(host, choice, data, length, again);
    if (again.columns.protocol != result.columns.protocol || again.columns.info != result.columns.info ||
        again.malformed != result.malformed || again.problem != result.problem ||
        !same_items(again.tree ? again.tree->first_child : nullptr, result.tree ? result.tree->first_child : nullptr))
        breach("the same message dissected differently");

    check_message_outputs(host, packet);
    return 0;
}
