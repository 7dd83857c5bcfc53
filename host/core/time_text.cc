#include "host/core/time_text.h"

#include <iterator>

namespace mgdump {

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

FrameTime span_of_nanoseconds(int64_t nanoseconds) {
    return FrameTime{nanoseconds / 1000000000, static_cast<int32_t>(nanoseconds % 1000000000)};
}

void append_seconds(fmt::memory_buffer& out, const FrameTime& time, int digits) {
    // In 128 bits both shapes are one number, and no second count overflows.
    const __int128 total = static_cast<__int128>(time.seconds) * 1000000000 + time.nanoseconds;
    const bool negative = total < 0;
    const unsigned __int128 magnitude =
        negative ? -static_cast<unsigned __int128>(total) : static_cast<unsigned __int128>(total);
    const unsigned __int128 whole = magnitude / 1000000000;
    auto fraction = static_cast<uint32_t>(magnitude % 1000000000);
    const auto put = std::back_inserter(out);
    if (negative) out.push_back('-');
    // A whole part past 64 bits (only a hostile record has one) in two halves.
    if (whole > UINT64_MAX)
        fmt::format_to(put, "{}{:019}", static_cast<uint64_t>(whole / 10000000000000000000ull),
                       static_cast<uint64_t>(whole % 10000000000000000000ull));
    else
        fmt::format_to(put, "{}", static_cast<uint64_t>(whole));
    if (digits == 9)
        fmt::format_to(put, ".{:09}", fraction);
    else
        fmt::format_to(put, ".{:06}", fraction / 1000);
}

std::string seconds_text(const FrameTime& time, int digits) {
    fmt::memory_buffer out;
    append_seconds(out, time, digits);
    return std::string(out.data(), out.size());
}

std::string seconds_text(int64_t nanoseconds, int digits) {
    return seconds_text(span_of_nanoseconds(nanoseconds), digits);
}

}  // namespace mgdump
