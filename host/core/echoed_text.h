// Outside text (a value from the command line, a preferences file or a
// capture) as it may appear in a message on a terminal: control bytes and
// bytes outside ASCII escaped, and cut so that one line stays one line of
// reasonable length.
#ifndef MGDUMP_HOST_CORE_ECHOED_TEXT_H
#define MGDUMP_HOST_CORE_ECHOED_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace mgdump {

constexpr std::size_t echoed_text_limit = 80;

// The printable form of text (see printable.h); when that is longer than
// limit, its first limit bytes (never half an escape) and "...".
std::string echoed_text(std::string_view text, std::size_t limit = echoed_text_limit);

}  // namespace mgdump

#endif
