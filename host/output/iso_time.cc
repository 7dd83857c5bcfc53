#include "host/output/iso_time.h"

#include <iterator>
#include <string_view>

#include "host/output/byte_output.h"

namespace mgdump {

namespace {
// The date and time of one second, "YYYY-MM-DDTHH:MM:SS".
void append_iso_second(fmt::memory_buffer& out, int64_t seconds) {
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
    fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", year, month, day,
                   second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60);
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
    if (time.microseconds >= 0 && time.microseconds <= 999999) {
        at = write_six_digits(at, static_cast<uint32_t>(time.microseconds));
    } else {
        const auto digits = fmt::format("{:06}", time.microseconds);
        std::memcpy(at, digits.data(), digits.size());
        at += digits.size();
    }
    *at++ = 'Z';
    return at;
}

}  // namespace mgdump
