// The host's SDP dissector alone, handed a sub-buffer of the message as the
// media descriptor hands it. The input's last byte chooses whether a tree is
// asked for and how far into the message the description starts; the bytes
// before it are the message, so any session description is a seed.
//
// Checked for every input: the item spans, mapped back to the message
// (fuzz_support); that the dissector never abandons the message; that the
// JSON output parses and the text output is terminal safe.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "host/core/operations.h"

namespace mgdump::fuzz {
namespace {

constexpr uint8_t no_tree = 1 << 0;
constexpr int offset_shift = 1;  // three bits: the description starts 0 to 7 bytes in

int description_offset = 0;
mg_dissector_handle* sdp = nullptr;

// Stands for the media descriptor: the description is a sub-buffer.
void dissect_description(mg_buffer* buffer, mg_packet_info* pinfo, mg_tree* tree) {
    const int length = ops::buffer_length(buffer);
    const int offset = description_offset < length ? description_offset : length;
    mg_buffer* description = ops::buffer_subset(buffer, offset, length - offset, length - offset);
    ops::column_set_text(pinfo->columns, MG_COLUMN_PROTOCOL, "MEGACO");
    const auto invoke =
        reinterpret_cast<mg_invoke_dissector_fn>(Host::active().service_table()[MG_SLOT_INVOKE_DISSECTOR]);
    invoke(sdp, description, pinfo, tree);
}

mg_dissector_handle* carrier(Host& host) {
    static mg_dissector_handle* handle = [&] {
        sdp = host.find_dissector("sdp");
        if (!sdp) breach("no dissector named sdp");
        return host.new_handle(dissect_description, -1, "sdp carrier");
    }();
    return handle;
}

}  // namespace

void prepare_target(Host& host) { carrier(host); }

}  // namespace mgdump::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace mgdump;
    using namespace mgdump::fuzz;
    Host& host = megaco_host();
    const uint8_t bits = size ? data[size - 1] : 0;
    const int length = size ? static_cast<int>(size - 1) : 0;
    description_offset = (bits >> offset_shift) & 7;

    PacketRecord packet;
    MessageResult& result = begin_one_message(host, packet, length);
    host.dissect(carrier(host), data, length, "UDP", !(bits & no_tree), result);
    check_message(host, result);
    if (result.malformed) breach("the SDP dissector abandoned its message: " + result.problem);

    check_message_outputs(host, packet);
    return 0;
}
