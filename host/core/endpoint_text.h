// An address and port as every table, ladder, page and message of the host
// writes them. An IPv6 address is bracketed so that its port stays readable.
#ifndef MGDUMP_HOST_CORE_ENDPOINT_TEXT_H
#define MGDUMP_HOST_CORE_ENDPOINT_TEXT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mgdump {

// "192.0.2.7:2944", "[2001:db8::1]:2944"; the address alone (bracketed when
// IPv6) without a port.
std::string endpoint_text(std::string_view address, std::optional<uint16_t> port);

}  // namespace mgdump

#endif
