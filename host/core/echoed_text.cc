#include "host/core/echoed_text.h"

#include <cstdint>

#include "host/core/printable.h"

namespace mgdump {

std::string echoed_text(std::string_view text, std::size_t limit) {
    std::string shown;
    // Each byte shows as one to four, so limit + 1 bytes always pass the limit.
    const std::size_t take = text.size() < limit + 1 ? text.size() : limit + 1;
    for (std::size_t i = 0; i < take; ++i) {
        char scratch[5];
        const std::size_t length = write_printable(reinterpret_cast<const uint8_t*>(text.data() + i), 1, scratch);
        if (shown.size() + length > limit) {
            shown += "...";
            return shown;
        }
        shown.append(scratch, length);
    }
    return shown;
}

}  // namespace mgdump
