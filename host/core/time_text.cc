/*
 * Turns capture times and spans into decimal text in integer arithmetic, so no digit is lost to a
 * double. Span text ends up in append_time, which works on one 128-bit count of nanoseconds; the
 * string functions wrap it in a local buffer, and the int64_t overloads first split their count
 * into a FrameTime. Calendar text takes its own path through gmtime_r.
 */
#include "host/core/time_text.h"

#include <algorithm>
#include <ctime>
#include <iterator>

namespace mgdump {

// The two subtractions can leave parts of opposite signs; one second then moves between them. From
// 3.900000000 to 5.000000100 gives 2 and -899999900, which becomes 1 and 100000100. With a second
// count of zero the nanoseconds carry the sign alone.
FrameTime span_between(const FrameTime& earlier, const FrameTime& later) {
    int64_t seconds = later.seconds - earlier.seconds;
    int64_t nanoseconds = int64_t{later.nanoseconds} - earlier.nanoseconds;
    if (seconds > 0 && nanoseconds < 0) {
        --seconds;
        nanoseconds += 1000000000;
    } else if (seconds < 0 && nanoseconds > 0) {
        ++seconds;
        nanoseconds -= 1000000000;
    }
    return FrameTime{seconds, static_cast<int32_t>(nanoseconds)};
}

// Division and remainder both truncate toward zero, so -1500000000 gives -1 and -500000000, one
// sign for both.
FrameTime span_of_nanoseconds(int64_t nanoseconds) {
    return FrameTime{nanoseconds / 1000000000, static_cast<int32_t>(nanoseconds % 1000000000)};
}

void append_time(fmt::memory_buffer& out, const FrameTime& time, TimeStyle format) {
    // In 128 bits both shapes are one number, and no second count overflows.
    const __int128 total = static_cast<__int128>(time.seconds) * 1000000000 + time.nanoseconds;
    unsigned __int128 magnitude =
        total < 0 ? -static_cast<unsigned __int128>(total) : static_cast<unsigned __int128>(total);
    const bool seconds = format.unit == TimeStyle::Unit::seconds;
    const int digits = std::max(0, std::min(format.digits, seconds ? 9 : 6));
    const uint64_t per_unit = seconds ? 1000000000 : 1000000;
    // The nanoseconds one unit of the last shown digit stands for: milliseconds with three digits
    // give 1000. 1234567800 ns, rounded to nearest, becomes 1234568300, is cut to 1234568000 and
    // shows as 1234.568.
    uint64_t step = per_unit;
    for (int i = 0; i < digits; ++i) step /= 10;
    if (format.rounding == TimeStyle::Rounding::nearest) magnitude += step / 2;
    magnitude -= magnitude % step;
    const unsigned __int128 whole = magnitude / per_unit;
    const auto fraction = static_cast<uint64_t>(magnitude % per_unit / step);
    const auto put = std::back_inserter(out);
    // Tested after rounding: -400000 ns in seconds with three digits has a magnitude of 0 by now
    // and shows as 0.000.
    if (total < 0 && magnitude) out.push_back('-');
    // A whole part past 64 bits (only a hostile record has one) in two halves.
    if (whole > UINT64_MAX)
        fmt::format_to(put, "{}{:019}", static_cast<uint64_t>(whole / 10000000000000000000ull),
                       static_cast<uint64_t>(whole % 10000000000000000000ull));
    else
        fmt::format_to(put, "{}", static_cast<uint64_t>(whole));
    if (digits) fmt::format_to(put, ".{:0{}}", fraction, digits);
}

std::string time_text(const FrameTime& time, TimeStyle format) {
    fmt::memory_buffer out;
    append_time(out, time, format);
    return std::string(out.data(), out.size());
}

std::string time_text(int64_t nanoseconds, TimeStyle format) {
    return time_text(span_of_nanoseconds(nanoseconds), format);
}

void append_seconds(fmt::memory_buffer& out, const FrameTime& time, int digits) {
    append_time(out, time, TimeStyle{TimeStyle::Unit::seconds, digits == 9 ? 9 : 6, TimeStyle::Rounding::cut});
}

std::string seconds_text(const FrameTime& time, int digits) {
    fmt::memory_buffer out;
    append_seconds(out, time, digits);
    return std::string(out.data(), out.size());
}

std::string seconds_text(int64_t nanoseconds, int digits) {
    return seconds_text(span_of_nanoseconds(nanoseconds), digits);
}

std::string utc_time_text(int64_t nanoseconds) {
    int64_t seconds = nanoseconds / 1000000000;
    int64_t fraction = nanoseconds % 1000000000;
    // Floors the second, so a time before 1970 keeps a positive fraction: -1 ns shows as
    // 1969-12-31 23:59:59.999.
    if (fraction < 0) {
        fraction += 1000000000;
        --seconds;
    }
    const auto whole = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (!gmtime_r(&whole, &parts)) return std::to_string(seconds);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", parts.tm_year + 1900, parts.tm_mon + 1,
                       parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, fraction / 1000000);
}

}  // namespace mgdump
