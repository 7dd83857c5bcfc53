// One binary (BER) message through the real host and plug-in: the whole
// input is the message, dissected as the binary port's dissector and as
// SCTP's, which takes either encoding.
//
// Checked for every input: the item spans and the bounds rule
// (fuzz_support), that the second dissection gives what the first gave, that
// the JSON output parses and that the text output is terminal safe.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"

namespace mgdump::fuzz {
namespace {

void dissect(Host& host, const char* table, uint32_t key, const uint8_t* data, int length, MessageResult& result) {
    mg_dissector_handle* handle = host.tables().lookup(table, key);
    if (!handle) breach(std::string("nothing bound to ") + table);
    host.dissect(handle, data, length, "UDP", true, result);
    check_message(host, result);
}

}  // namespace
}  // namespace mgdump::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mgdump::fuzz::megaco_host();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace mgdump;
    using namespace mgdump::fuzz;
    Host& host = megaco_host();
    const int length = static_cast<int>(size);
    host.begin_packet();
    PacketRecord packet;
    packet.frame.number = 1;
    packet.frame.length = static_cast<uint32_t>(length);
    MessageResult& result = packet.next_message();
    dissect(host, "udp.port", 2945, data, length, result);
    MessageResult shared;
    dissect(host, "sctp.ppi", 7, data, length, shared);
    if (shared.columns.protocol == "MEGACO/BER" &&
        (shared.malformed != result.malformed || shared.problem != result.problem ||
         shared.columns.info != result.columns.info))
        breach("the binary port and SCTP read the same message differently");
    check_json_parses(json_of(host, {&packet}));
    check_terminal_safe(text_of(host, packet, ListStyle::message, true), false);
    return 0;
}
