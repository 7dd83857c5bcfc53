// How the host shows a stretch of bytes as text: 0x20..0x7E as they are,
// newline, carriage return and tab as \n, \r and \t, anything else as \xNN.
#ifndef MGDUMP_HOST_CORE_PRINTABLE_H
#define MGDUMP_HOST_CORE_PRINTABLE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace mgdump {

// At most four output bytes per input byte.
constexpr std::size_t printable_capacity(std::size_t length) { return length * 4 + 1; }

// Writes the printable form of bytes to out (which has printable_capacity
// room) and terminates it; returns the length written.
std::size_t write_printable(const uint8_t* bytes, std::size_t length, char* out);

void append_printable(std::string& out, const uint8_t* bytes, std::size_t length);

}  // namespace mgdump

#endif
