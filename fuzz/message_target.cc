// One message through the real host and plug-in. The input's last byte
// chooses how it is dissected; the bytes before it are the message, so a
// message file taken as it is (its last line feed becoming the choice) is a
// good seed.
//
// Checked for every input: the item spans (fuzz_support), that the JSON
// output parses and holds every item, that the text output is terminal safe,
// and that dissecting the same message again gives the same result.
#include <cstddef>
#include <cstdint>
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

std::size_t count_items(const mg_item* item) {
    std::size_t count = 0;
    for (; item; item = item->next) count += 1 + count_items(item->first_child);
    return count;
}

std::size_t count_json_items(const nlohmann::json& items) {
    std::size_t count = 0;
    for (const auto& item : items) count += 1 + count_json_items(item.at("children"));
    return count;
}

// Dissects the message as one packet and returns its JSON output, having
// checked everything else about it.
std::string dissect_and_check(Host& host, const Choice& choice, const uint8_t* message, int length) {
    mg_dissector_handle* handle = host.tables().lookup(choice.table, choice.key);
    if (!handle) breach(std::string("nothing bound to ") + choice.table + " " + std::to_string(choice.key));

    host.begin_packet();
    PacketRecord packet;
    packet.frame.number = 1;
    packet.frame.length = static_cast<uint32_t>(length);
    MessageResult& result = packet.next_message();
    host.dissect(handle, message, length, choice.transport, choice.with_tree, result);
    check_message(host, result);
    if (choice.with_tree != (result.tree != nullptr)) breach("a tree was made without being asked for, or lost");

    const std::string json = json_of(host, {&packet});
    const nlohmann::json parsed = parse_json(json);
    if (!parsed.is_array() || parsed.size() != 1) breach("JSON output is not an array of one packet");
    const std::size_t items = result.tree ? count_items(result.tree->first_child) : 0;
    if (count_json_items(parsed[0].at("tree")) != items) breach("JSON output lost items");
    if (parsed[0].at("malformed").get<bool>() != result.malformed) breach("JSON output lost the malformed flag");

    check_terminal_safe(text_of(host, packet, ListStyle::message, false), false);
    if (result.tree) check_terminal_safe(text_of(host, packet, ListStyle::message, true), false);
    return json;
}

}  // namespace
}  // namespace mgdump::fuzz

// The plug-in is loaded before fuzzing starts, so its coverage counts.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mgdump::fuzz::fuzz_host();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace mgdump::fuzz;
    mgdump::Host& host = fuzz_host();
    const uint8_t bits = size ? data[size - 1] : 0;
    const int length = size ? static_cast<int>(size - 1) : 0;
    const Choice choice = apply_choice(host, bits);
    const std::string first = dissect_and_check(host, choice, data, length);
    // The dissection keeps nothing from one message to the next.
    if (dissect_and_check(host, choice, data, length) != first) breach("the same message dissected differently");
    return 0;
}
