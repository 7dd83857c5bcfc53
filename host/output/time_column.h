// The time column of the packet list, in the forms tcpdump users know (-t).
#ifndef MGDUMP_HOST_OUTPUT_TIME_COLUMN_H
#define MGDUMP_HOST_OUTPUT_TIME_COLUMN_H

#include <cstdint>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "host/core/packet.h"
#include "host/output/writer.h"

namespace mgdump {

enum class TimeFormat {
    relative,         // r: since the first frame (the default)
    absolute,         // a: local time of day
    absolute_date,    // ad: local date and time
    utc,              // u: UTC time of day
    utc_date,         // ud: UTC date and time
    delta,            // d: since the frame captured before
    delta_displayed,  // dd: since the frame shown before
    epoch,            // e: seconds since 1970-01-01 UTC
};

// The format a -t word names (a, ad, u, ud, r, d, dd, e), if any.
std::optional<TimeFormat> parse_time_format(std::string_view word);

class TimeColumn {
public:
    // nanoseconds: the capture's times are finer than microseconds, so
    // nine digits of a second are shown instead of six.
    TimeColumn(TimeFormat format, bool nanoseconds);

    // The frame's time in the column's form; spans are right-aligned as the
    // relative time always was.
    void write(BufferCursor& out, const FrameSummary& frame);

private:
    void append_span(BufferCursor& out, const FrameTime& span);
    void append_clock(BufferCursor& out, const FrameTime& time);

    TimeFormat format_;
    bool nanoseconds_;
    std::optional<FrameTime> last_shown_;
    // The date and time of one second, worked out once a second.
    int64_t cached_second_ = 0;
    fmt::memory_buffer cached_;
};

}  // namespace mgdump

#endif
