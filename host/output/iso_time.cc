#include "host/output/iso_time.h"

#include <iterator>
#include <string_view>

#include "host/output/byte_output.h"

namespace mgdump {

UtcFields utc_fields(int64_t seconds) {
    // Floor division that cannot overflow, whatever a capture file claims.
    int64_t days_since_epoch = seconds / 86400;
    int64_t second_of_day = seconds % 86400;
    if (second_of_day < 0) {
        second_of_day += 86400;
        --days_since_epoch;
    }
    // Civil date from days (Howard Hinnant's algorithm).
    int64_t z = days_since_epoch + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t year = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    if (month <= 2) ++year;
    return UtcFields{year,
                     static_cast<int>(month),
                     static_cast<int>(day),
                     static_cast<int>(second_of_day / 3600),
                     static_cast<int>(second_of_day / 60 % 60),
                     static_cast<int>(second_of_day % 60)};
}

namespace {
// The date and time of one second, "YYYY-MM-DDTHH:MM:SS".
void append_iso_second(fmt::memory_buffer& out, int64_t seconds) {
    const UtcFields t = utc_fields(seconds);
    fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour,
                   t.minute, t.second);
}
}  // namespace

char* write_iso_time(char* at, const FrameTime& time) {
    // Frames come many to a second: the date and time are worked out once a
    // second, only the fraction every time.
    thread_local int64_t cached_second = 0;
    thread_local fmt::memory_buffer cached;
    if (cached.size() == 0 || cached_second != time.seconds) {
        cached.clear();
        append_iso_second(cached, time.seconds);
        cached_second = time.seconds;
    }
    std::memcpy(at, cached.data(), cached.size());
    at += cached.size();
    *at++ = '.';
    if (time.nanoseconds >= 0 && time.nanoseconds <= 999999999) {
        at = write_six_digits(at, static_cast<uint32_t>(time.nanoseconds / 1000));
    } else {
        const auto digits = fmt::format("{:06}", time.nanoseconds / 1000);
        std::memcpy(at, digits.data(), digits.size());
        at += digits.size();
    }
    *at++ = 'Z';
    return at;
}

}  // namespace mgdump
