/*
 * Turns the times of a frame into the text of a time column. A format word is parsed once into a
 * TimeFormat, which the constructor keeps, and each write then takes one of two paths: a signed
 * count of seconds, or a clock time in local time or UTC. Both end in the same Fraction piece for
 * the digits after the point. Two things last between writes: the time of the frame last shown, so
 * delta_displayed depends on frames being written in display order, and the text of the last clock
 * second.
 */
#include "host/output/time_column.h"

#include <ctime>
#include <iterator>

#include "host/core/time_text.h"
#include "host/output/byte_output.h"
#include "host/output/iso_time.h"

namespace mgdump {

using namespace piece;

// The match is exact and case-sensitive; an unknown or empty word gives nullopt.
std::optional<TimeFormat> parse_time_format(std::string_view word) {
    static constexpr std::pair<std::string_view, TimeFormat> words[] = {
        {"r", TimeFormat::relative},         {"a", TimeFormat::absolute},
        {"ad", TimeFormat::absolute_date},   {"u", TimeFormat::utc},
        {"ud", TimeFormat::utc_date},        {"d", TimeFormat::delta},
        {"dd", TimeFormat::delta_displayed}, {"e", TimeFormat::epoch},
    };
    for (const auto& [name, format] : words)
        if (word == name) return format;
    return std::nullopt;
}

TimeColumn::TimeColumn(TimeFormat format, bool nanoseconds) : format_(format), nanoseconds_(nanoseconds) {
    // localtime_r need not load the time zone itself, so it is loaded here before the first local
    // time is written.
    if (format == TimeFormat::absolute || format == TimeFormat::absolute_date) tzset();
}

namespace {
// The fraction of a second in six or nine digits; a fraction out of range
// (a hostile record) as its plain number.
struct Fraction {
    uint64_t nanoseconds;
    bool nine_digits;
    static constexpr std::size_t room() { return decimal_room; }
    char* write(char* at) const {
        // With six digits, 1500000000 goes out as 1500000.
        if (nanoseconds > 999999999) return write_decimal(at, nine_digits ? nanoseconds : nanoseconds / 1000);
        // Cut, not rounded: 999999999 gives 999999, so nothing ever has to carry into the seconds.
        if (!nine_digits) return write_six_digits(at, static_cast<uint32_t>(nanoseconds / 1000));
        // The first three digits (the last three of six), then the last six.
        const auto value = static_cast<uint32_t>(nanoseconds);
        // For 123456789 this holds 000123, of which 123 is copied, and 456789 follows.
        char first[6];
        write_six_digits(first, value / 1000000);
        std::memcpy(at, first + 3, 3);
        return write_six_digits(at + 3, value % 1000000);
    }
};

// The UTC time of day of `seconds`, after its date when with_date.
void append_utc_fields(fmt::memory_buffer& out, int64_t seconds, bool with_date) {
    const UtcFields t = utc_fields(seconds);
    const auto put = std::back_inserter(out);
    if (with_date) fmt::format_to(put, "{:04}-{:02}-{:02} ", t.year, t.month, t.day);
    fmt::format_to(put, "{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
}
}  // namespace

void TimeColumn::write(BufferCursor& out, const FrameSummary& frame) {
    const FrameTime zero{0, 0};
    // A frame without a time counts as second 0, which the clock formats show as 00:00:00.
    const FrameTime now = frame.time.value_or(zero);
    switch (format_) {
        case TimeFormat::relative: return append_span(out, frame.relative_time.value_or(zero));
        case TimeFormat::delta: return append_span(out, frame.delta_time.value_or(zero));
        case TimeFormat::delta_displayed: {
            // The first frame has nothing before it and shows zero.
            const FrameTime span = last_shown_ ? span_between(*last_shown_, now) : zero;
            last_shown_ = now;
            return append_span(out, span);
        }
        case TimeFormat::epoch: {
            // A time before 1970 (a floored second and a positive fraction)
            // is shown as the span to it, with its minus sign.
            const FrameTime span = span_between(zero, now);
            // Both parts are tested because half a second before 1970 has 0 seconds and only its
            // nanoseconds are negative.
            if (span.seconds < 0 || span.nanoseconds < 0) append(out, character('-'));
            return append(out, decimal(magnitude(span.seconds)), character('.'),
                          Fraction{magnitude(span.nanoseconds), nanoseconds_});
        }
        case TimeFormat::absolute:
        case TimeFormat::absolute_date:
        case TimeFormat::utc:
        case TimeFormat::utc_date: return append_clock(out, now);
    }
}

void TimeColumn::append_span(BufferCursor& out, const FrameTime& span) {
    // Seconds and nanoseconds of a negative span are both negative.
    const bool negative = span.seconds < 0 || span.nanoseconds < 0;
    // The sign goes in apart from the magnitude, or -0.25 would lose its minus with its zero
    // seconds.
    append(out, PaddedDecimal{magnitude(span.seconds), negative, 4}, character('.'),
           Fraction{magnitude(span.nanoseconds), nanoseconds_});
}

void TimeColumn::append_clock(BufferCursor& out, const FrameTime& time) {
    // Frames within one second reuse the text; an empty cache means none was made yet, whatever
    // cached_second_ holds.
    if (cached_.size() == 0 || cached_second_ != time.seconds) {
        cached_.clear();
        const bool local = format_ == TimeFormat::absolute || format_ == TimeFormat::absolute_date;
        const bool with_date = format_ == TimeFormat::absolute_date || format_ == TimeFormat::utc_date;
        std::tm fields{};
        const auto seconds = static_cast<std::time_t>(time.seconds);
        // The cast back catches a time_t too narrow for the value; localtime_r returns null when
        // the year does not fit.
        if (local && static_cast<int64_t>(seconds) == time.seconds && localtime_r(&seconds, &fields)) {
            // tm_year counts from 1900 and is widened before the addition so that a huge year
            // cannot overflow an int; tm_mon counts from 0.
            const auto put = std::back_inserter(cached_);
            if (with_date)
                fmt::format_to(put, "{:04}-{:02}-{:02} ", int64_t{fields.tm_year} + 1900, fields.tm_mon + 1,
                               fields.tm_mday);
            fmt::format_to(put, "{:02}:{:02}:{:02}", fields.tm_hour, fields.tm_min, fields.tm_sec);
        } else {
            // UTC, and local times the C library cannot represent.
            append_utc_fields(cached_, time.seconds, with_date);
        }
        cached_second_ = time.seconds;
    }
    // A negative fraction becomes 0, as the cast alone would turn it into a huge number.
    const uint64_t fraction = time.nanoseconds < 0 ? 0 : static_cast<uint64_t>(time.nanoseconds);
    append(out, text(std::string_view(cached_.data(), cached_.size())), character('.'),
           Fraction{fraction, nanoseconds_});
}

}  // namespace mgdump
