// The one formatter of times and spans: its sign, its rounding and carry,
// each unit, and values no real capture has.
#include "host/core/time_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace mgdump {
namespace {

using Unit = TimeStyle::Unit;
using Rounding = TimeStyle::Rounding;

struct Case {
    FrameTime time;
    TimeStyle format;
    const char* text;
};

TEST(TimeText, EachUnitRoundingAndSign) {
    const TimeStyle cut6{Unit::seconds, 6, Rounding::cut};
    const TimeStyle cut9{Unit::seconds, 9, Rounding::cut};
    const TimeStyle near6{Unit::seconds, 6, Rounding::nearest};
    const TimeStyle whole{Unit::seconds, 0, Rounding::nearest};
    const TimeStyle ms0{Unit::milliseconds, 0, Rounding::nearest};
    const Case cases[] = {
        {{0, 0}, cut6, "0.000000"},
        {{0, 0}, table_milliseconds, "0.000"},
        {{0, 0}, whole, "0"},
        // A span's parts share its sign; a time's fraction follows its floored second.
        {{0, -250000000}, cut6, "-0.250000"},
        {{-1, 750000000}, cut6, "-0.250000"},
        {{-3, -5}, cut9, "-3.000000005"},
        // Cut drops the finer digits; nearest carries through every digit.
        {{0, 999999500}, cut6, "0.999999"},
        {{0, 999999500}, near6, "1.000000"},
        {{0, 999999499}, near6, "0.999999"},
        {{-1, 500}, near6, "-1.000000"},
        {{9, 999500000}, table_seconds, "10.000"},
        {{0, 1999500}, table_milliseconds, "2.000"},
        {{0, 1999499}, table_milliseconds, "1.999"},
        {{0, 499999}, ms0, "0"},
        {{0, 500000}, ms0, "1"},
        {{0, 500000000}, whole, "1"},
        // What shows as zero has no sign.
        {{0, -1}, cut6, "0.000000"},
        {{0, -400}, table_milliseconds, "0.000"},
        {{0, -1}, cut9, "-0.000000001"},
        // Over a day, and past any calendar.
        {{90061, 5000000}, table_milliseconds, "90061005.000"},
        {{INT64_MAX, 999999999}, cut9, "9223372036854775807.999999999"},
        {{INT64_MIN, 0}, cut6, "-9223372036854775808.000000"},
        {{INT64_MAX, 999999999}, table_milliseconds, "9223372036854775808000.000"},
        {{INT64_MAX, 999999999}, near6, "9223372036854775808.000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(time_text(c.time, c.format), c.text)
            << c.time.seconds << " s " << c.time.nanoseconds << " ns, digits " << c.format.digits;
}

TEST(TimeText, SecondsOfTheColumnsAndSpansOfNanoseconds) {
    EXPECT_EQ(seconds_text(int64_t{-250000000}), "-0.250000");
    EXPECT_EQ(seconds_text(int64_t{1500}, 9), "0.000001500");
    EXPECT_EQ(seconds_text(FrameTime{1, 999999999}), "1.999999");
    EXPECT_EQ(seconds_text(span_between(FrameTime{5, 100}, FrameTime{4, 900}), 9), "-0.999999200");
    EXPECT_EQ(seconds_text(span_between(FrameTime{4, 900}, FrameTime{5, 100}), 9), "0.999999200");
}

TEST(TimeText, UtcTimes) {
    EXPECT_EQ(utc_time_text(0), "1970-01-01 00:00:00.000");
    EXPECT_EQ(utc_time_text(int64_t{1709632800} * 1000000000 + 1999999), "2024-03-05 10:00:00.001");
    // Before 1970 the fraction still counts forward from its second.
    EXPECT_EQ(utc_time_text(-1), "1969-12-31 23:59:59.999");
}

}  // namespace
}  // namespace mgdump
