// Capture times and the spans between them as text, the one way every
// output writes them: seconds, a point, six or nine digits of fraction, and
// one minus sign for the whole (-0.250000, never 0.-250000).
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

// Either shape of FrameTime (a time with its floored second and positive
// fraction, or a span with one sign), any value a capture may claim, with
// `digits` (6 or 9) digits of fraction; a fraction finer than that is cut.
void append_seconds(fmt::memory_buffer& out, const FrameTime& time, int digits = 6);
std::string seconds_text(const FrameTime& time, int digits = 6);
std::string seconds_text(int64_t nanoseconds, int digits = 6);

}  // namespace mgdump

#endif
