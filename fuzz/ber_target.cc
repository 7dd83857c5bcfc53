// One binary (BER) message through the real host and plug-in: the whole
// input is the message, dissected as the binary port's dissector and as
// SCTP's, which takes either encoding.
//
// Checked for every input: the item spans and the bounds rule
// (fuzz_support), that the second dissection gives what the first gave, that
// a list (no tree) says what the tree says, that the JSON output parses and
// that the text output is terminal safe.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace mgdump;
    using namespace mgdump::fuzz;
    Host& host = megaco_host();
    const int length = static_cast<int>(size);
    PacketRecord packet;
    MessageResult& result = begin_one_message(host, packet, length);
    dissect_bound(host, "udp.port", 2945, data, length, "UDP", true, result);
    MessageResult shared;
    dissect_bound(host, "sctp.ppi", 7, data, length, "UDP", true, shared);
    if (shared.columns.protocol == "MEGACO/BER" &&
        (shared.malformed != result.malformed || shared.problem != result.problem ||
         shared.columns.info != result.columns.info))
        breach("the binary port and SCTP read the same message differently");
    // A binary message's list takes the quick walk where it can, and must say
    // what the tree says (a text one goes to the text dissector, whose list
    // reads less than its tree).
    MessageResult listed;
    dissect_bound(host, "udp.port", 2945, data, length, "UDP", false, listed);
    if (result.columns.protocol == "MEGACO/BER" &&
        (listed.malformed != result.malformed || listed.problem != result.problem ||
         listed.columns.info != result.columns.info || listed.columns.protocol != result.columns.protocol))
        breach("a list reads the binary message otherwise than its tree");
    check_message_outputs(host, packet);
    return 0;
}
