/*
 * Joins an address and an optional port, taking any colon in the address as the sign of IPv6.
 */
#include "host/core/endpoint_text.h"

namespace mgdump {

std::string endpoint_text(std::string_view address, std::optional<uint16_t> port) {
    const bool v6 = address.find(':') != std::string_view::npos;
    std::string text;
    // Eight more bytes cover two brackets, a colon and up to five port digits.
    text.reserve(address.size() + 8);
    if (v6) text += '[';
    text += address;
    if (v6) text += ']';
    if (port) text += ":" + std::to_string(*port);
    return text;
}

}  // namespace mgdump
