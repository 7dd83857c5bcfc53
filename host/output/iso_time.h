// Frame times as ISO 8601 text in UTC, worked out without a time zone or
// locale, for any time a capture file may claim.
#ifndef MGDUMP_HOST_OUTPUT_ISO_TIME_H
#define MGDUMP_HOST_OUTPUT_ISO_TIME_H

#include <cstddef>

#include <fmt/format.h>

#include "host/core/packet.h"
#include "host/output/byte_output.h"

namespace mgdump {

// The longest time: a twelve-digit year with its sign, the rest of the
// second, and eleven characters of microseconds.
constexpr std::size_t iso_time_room = 64;

// 2012-10-25T15:23:01.123456Z into iso_time_room bytes of room.
char* write_iso_time(char* at, const FrameTime& time);

namespace piece {
struct IsoTime {
    const FrameTime& time;
    static constexpr std::size_t room() { return iso_time_room; }
    char* write(char* at) const { return write_iso_time(at, time); }
};
inline IsoTime iso_time(const FrameTime& time) { return {time}; }
}  // namespace piece

}  // namespace mgdump

#endif
