/*
 * Builds an item's value and a packet's info column as strings; only field bytes go through
 * append_printable, other text is copied unchanged.
 */
#include "host/output/record_text.h"

namespace mgdump {

void append_item_value(std::string& out, const mg_item& item) {
    switch (item.kind) {
        case mg_item_kind::field: append_printable(out, item.bytes, static_cast<std::size_t>(item.length)); break;
        case mg_item_kind::string:
        case mg_item_kind::text:
        case mg_item_kind::generated: out.append(item.text ? item.text : ""); break;
        case mg_item_kind::protocol:
        case mg_item_kind::root: break;
    }
}

std::string packet_info_column(const PacketRecord& packet) {
    std::string info;
    for (std::size_t i = 0; i < packet.count; ++i) {
        // No separator before the first, so zero messages give an empty string.
        if (i) info += " | ";
        info += packet.messages[i].columns.info;
    }
    return info;
}

}  // namespace mgdump
