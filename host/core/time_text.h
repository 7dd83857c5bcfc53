// Capture times and the spans between them as text, the one way every
// output writes them: a count of seconds or milliseconds, a point, a fixed
// number of fraction digits, and one minus sign for the whole (-0.250000,
// never 0.-250000), for any value a capture may claim.
#ifndef MGDUMP_HOST_CORE_TIME_TEXT_H
#define MGDUMP_HOST_CORE_TIME_TEXT_H

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "host/core/packet.h"

namespace mgdump {

// The span from earlier to later, seconds and nanoseconds sharing its sign.
FrameTime span_between(const FrameTime& earlier, const FrameTime& later);

// A span of nanoseconds, as a FrameTime.
FrameTime span_of_nanoseconds(int64_t nanoseconds);

struct TimeStyle {
    enum class Unit : uint8_t { seconds, milliseconds };
    // cut: a finer fraction is dropped, as a capture's time column does
    // (tcpdump's); nearest: rounded half away from zero, as a table's
    // figure is, the carry reaching the whole (0.9999995 s is 1.000000).
    enum class Rounding : uint8_t { cut, nearest };
    Unit unit = Unit::seconds;
    int digits = 6;  // of fraction: 0 to 9 for seconds, 0 to 6 for milliseconds
    Rounding rounding = Rounding::cut;
};

inline constexpr TimeStyle table_milliseconds{TimeStyle::Unit::milliseconds, 3, TimeStyle::Rounding::nearest};
inline constexpr TimeStyle table_seconds{TimeStyle::Unit::seconds, 3, TimeStyle::Rounding::nearest};

// Either shape of FrameTime (a time with its floored second and positive
// fraction, or a span with one sign). A value that shows as zero has no
// sign.
void append_time(fmt::memory_buffer& out, const FrameTime& time, TimeStyle format);
std::string time_text(const FrameTime& time, TimeStyle format);
std::string time_text(int64_t nanoseconds, TimeStyle format);

// Seconds with `digits` (6 or 9) digits of fraction, cut: the time columns,
// the detail tree and the statistics file.
void append_seconds(fmt::memory_buffer& out, const FrameTime& time, int digits = 6);
std::string seconds_text(const FrameTime& time, int digits = 6);
std::string seconds_text(int64_t nanoseconds, int digits = 6);

// A capture time in UTC to the millisecond (cut), "2024-03-05 10:00:00.001";
// a time past what the calendar routines take is shown as its seconds.
std::string utc_time_text(int64_t nanoseconds);

}  // namespace mgdump

#endif
