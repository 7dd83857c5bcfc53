// Frame times as ISO 8601 text in UTC, worked out without a time zone or
// locale, for any time a capture file may claim.
#ifndef MGDUMP_HOST_OUTPUT_ISO_TIME_H
#define MGDUMP_HOST_OUTPUT_ISO_TIME_H

#include <cstddef>
#include <cstdint>

#include <fmt/format.h>

#include "host/core/packet.h"
#include "host/output/byte_output.h"

namespace mgdump {

// The UTC date and time of a second since 1970, for any second.
struct UtcFields {
    int64_t year;
    int month, day, hour, minute, second;
};
UtcFields utc_fields(int64_t seconds);

// The longest time: a twelve-digit year with its sign, the rest of the
// second, and eleven characters of microseconds (from nanoseconds out of range).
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
