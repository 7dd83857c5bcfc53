// A message's own bytes under its list line or its tree: as text (-A) or
// as a hex dump (-x, -X with the bytes as ASCII beside).
#ifndef MGDUMP_HOST_OUTPUT_MESSAGE_DUMP_H
#define MGDUMP_HOST_OUTPUT_MESSAGE_DUMP_H

#include <cstddef>
#include <cstdint>

#include "host/output/writer.h"

namespace mgdump {

// The text line by line as it was sent: each line end (LF, or CR LF) ends
// an output line, tabs stay, every other byte outside 0x20..0x7e is shown
// as the detail view shows it (\r, \xNN). Ends with a line end.
void append_message_text(BufferCursor& out, const uint8_t* bytes, std::size_t size);

// Sixteen bytes a line: "\t0x0000:  4d45 4741 ...", with_ascii adding the
// bytes as ASCII ('.' for any outside 0x20..0x7e).
void append_hex_dump(BufferCursor& out, const uint8_t* bytes, std::size_t size, bool with_ascii);

}  // namespace mgdump

#endif
