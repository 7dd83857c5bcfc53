/*
 * Turns literal text into forms that compare exactly: decimals stay strings of digits, addresses
 * become bytes in network order, and times and durations become decimal text in seconds. A Decimal
 * only views the text it was read from, so that text must outlive it. For times, two grammars fill
 * a CivilTime by cutting pieces off the front of a view; the ranges are checked after that, and
 * the conversion uses the calendar arithmetic here when a zone was written, the C library when
 * none was.
 */
#include "host/filter/values.h"

#include <arpa/inet.h>

#include <cstring>
#include <ctime>
#include <string>

#include "host/core/time_text.h"

namespace mgdump::filter {

namespace {
bool digit(char c) { return c >= '0' && c <= '9'; }
// True for empty text as well, so callers test for that themselves.
bool all_digits(std::string_view text) {
    for (char c : text)
        if (!digit(c)) return false;
    return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t year, int month, int day) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    year -= month <= 2;
    // Rounds down for negative years too: -1 falls in era -1, as its year 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t of_era = year - era * 400;
    // With March as 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April, 61
    // for May.
    const int64_t of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t of_the_era = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
    // 400 years have 146097 days, and 719468 is the day number of 1970-01-01 counted from
    // 0000-03-01, so that date gives 0.
    return era * 146097 + of_the_era - 719468;
}

// The month indexes the table, so it must already be known to be 1 to 12.
int days_in_month(int64_t year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Reads exactly `count` digits at text's front into value.
bool take_digits(std::string_view& text, std::size_t count, int& value) {
    // On failure text is left uncut, but value may already be changed.
    if (text.size() < count) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!digit(text[i])) return false;
        value = value * 10 + (text[i] - '0');
    }
    text.remove_prefix(count);
    return true;
}

bool take(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

struct CivilTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int32_t nanoseconds = 0;
    std::optional<int> offset_minutes;  // east of UTC; none for local time
};

// HH:MM[:SS[.fraction]]
bool take_clock(std::string_view& text, CivilTime& t) {
    if (!take_digits(text, 2, t.hour) || !take(text, ':') || !take_digits(text, 2, t.minute)) return false;
    if (!take(text, ':')) return true;
    if (!take_digits(text, 2, t.second)) return false;
    if (!take(text, '.') && !take(text, ',')) return true;
    std::size_t digits = 0;
    int32_t fraction = 0;
    while (!text.empty() && digit(text.front())) {
        // Digits past the ninth are read but dropped, so the fraction is cut, not rounded, and
        // cannot overflow.
        if (digits < 9) fraction = fraction * 10 + (text.front() - '0');
        ++digits;
        text.remove_prefix(1);
    }
    if (digits == 0) return false;
    // Scales a short fraction to nanoseconds: .5 becomes 500000000.
    for (std::size_t i = digits; i < 9; ++i) fraction *= 10;
    t.nanoseconds = fraction;
    return true;
}

// Z, UTC, GMT, +hh, +hhmm, +hh:mm (or -), the whole rest of the text.
bool take_zone(std::string_view text, CivilTime& t) {
    // No zone leaves offset_minutes unset, which read_time takes as local time.
    if (text.empty()) return true;
    if (text == "Z" || text == "z" || text == "UTC" || text == "GMT") {
        t.offset_minutes = 0;
        return true;
    }
    const bool east = text.front() == '+';
    if (!east && text.front() != '-') return false;
    text.remove_prefix(1);
    int hours = 0, minutes = 0;
    if (!take_digits(text, 2, hours)) return false;
    take(text, ':');
    if (!text.empty() && !take_digits(text, 2, minutes)) return false;
    if (!text.empty() || hours > 23 || minutes > 59) return false;
    // The sign covers the minutes too: -03:30 is -210.
    t.offset_minutes = (east ? 1 : -1) * (hours * 60 + minutes);
    return true;
}

// Dec 21, 2025 08:01:00[.fraction][ zone]
bool take_month_name_form(std::string_view text, CivilTime& t) {
    static const char* const months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    if (text.size() < 4) return false;
    for (int m = 0; m < 12; ++m) {
        bool same = true;
        // Setting bit 0x20 lowers ASCII letters, so DEC and dec both match.
        for (int i = 0; i < 3; ++i) same = same && (text[static_cast<std::size_t>(i)] | 0x20) == months[m][i];
        if (same) t.month = m + 1;
    }
    if (t.month == 0 || text[3] != ' ') return false;
    text.remove_prefix(4);
    // More than one space may stand before the day, as in a day padded to two columns.
    while (take(text, ' ')) {}
    std::size_t day_digits = !text.empty() && digit(text.front()) ? (text.size() > 1 && digit(text[1]) ? 2 : 1) : 0;
    if (day_digits == 0 || !take_digits(text, day_digits, t.day) || !take(text, ',') || !take(text, ' ') ||
        !take_digits(text, 4, t.year) || !take(text, ' ') || !take_clock(text, t))
        return false;
    // A space after the clock promises a zone, so one with nothing behind it is refused.
    if (take(text, ' ')) return !text.empty() && take_zone(text, t);
    return text.empty();
}

// YYYY-MM-DD[(T| )HH:MM[:SS[.fraction]][zone]]
bool take_iso_form(std::string_view text, CivilTime& t) {
    if (!take_digits(text, 4, t.year) || !take(text, '-') || !take_digits(text, 2, t.month) || !take(text, '-') ||
        !take_digits(text, 2, t.day))
        return false;
    // The clock fields are still zero here, which makes a bare date its midnight.
    if (text.empty()) return true;
    if (!take(text, 'T') && !take(text, 't') && !take(text, ' ')) return false;
    if (!take_clock(text, t)) return false;
    take(text, ' ');
    return take_zone(text, t);
}

}  // namespace

std::optional<std::string> read_time(std::string_view text) {
    CivilTime t;
    // The second form gets a fresh CivilTime because it reads month 0 as "no name matched".
    if (!take_iso_form(text, t) && !take_month_name_form(text, (t = CivilTime{}))) return std::nullopt;
    // The month is tested before days_in_month uses it. Second 60 is let through for leap seconds;
    // with a zone written, 23:59:60 comes out as the next day's 00:00:00.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(t.year, t.month) || t.hour > 23 ||
        t.minute > 59 || t.second > 60)
        return std::nullopt;
    int64_t seconds;
    if (t.offset_minutes) {
        // East of UTC is ahead of it, so the offset is subtracted: 08:01+01:00 is 07:01 UTC.
        seconds = days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second -
                  int64_t{*t.offset_minutes} * 60;
    } else {
        std::tm fields{};
        fields.tm_year = t.year - 1900;
        fields.tm_mon = t.month - 1;
        fields.tm_mday = t.day;
        fields.tm_hour = t.hour;
        fields.tm_min = t.minute;
        fields.tm_sec = t.second;
        // Lets the C library work out whether daylight saving time holds at that date.
        fields.tm_isdst = -1;
        tzset();
        const std::time_t local = std::mktime(&fields);
        if (local == static_cast<std::time_t>(-1) && fields.tm_year != 69) return std::nullopt;
        seconds = static_cast<int64_t>(local);
    }
    fmt::memory_buffer out;
    append_seconds(out, FrameTime{seconds, t.nanoseconds}, 9);
    return std::string(out.data(), out.size());
}

std::optional<std::string> read_seconds(std::string_view text) {
    // The bare "s" must come last: tried first, it would cut 5ms to "5m", which is no number.
    static constexpr std::pair<std::string_view, std::size_t> units[] = {{"ms", 3}, {"us", 6}, {"ns", 9}, {"s", 0}};
    std::size_t shift = 0;
    for (const auto& [unit, digits] : units) {
        if (text.size() > unit.size() && text.substr(text.size() - unit.size()) == unit) {
            text.remove_suffix(unit.size());
            shift = digits;
            break;
        }
    }
    const auto number = read_decimal(text);
    if (!number) return std::nullopt;
    // Move the decimal point `shift` digits to the left.
    std::string digits = std::string(number->whole) + std::string(number->fraction);
    std::size_t point = number->whole.size();
    // Zeros in front keep the point inside the digits: 5ms has "5" with the point at 1, becomes
    // "005" with the point at 3, then 0, and reads 0.005.
    if (point < shift) {
        digits.insert(0, shift - point, '0');
        point = shift;
    }
    point -= shift;
    std::string out = number->negative ? "-" : "";
    // Zeros at the end may remain, as in 1.500 for 1500ms; read_decimal strips them when the
    // result is read as a number.
    out += point == 0 ? "0" : digits.substr(0, point);
    if (point < digits.size()) out += "." + digits.substr(point);
    return out;
}

std::optional<Decimal> read_decimal(std::string_view text) {
    Decimal number;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        number.negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const auto point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // Tested before the zeros are stripped, so "0" passes though its whole part ends up empty,
    // while ".5" is refused.
    if (whole.empty() || !all_digits(whole)) return std::nullopt;
    if (point != std::string_view::npos && (fraction.empty() || !all_digits(fraction))) return std::nullopt;
    while (!whole.empty() && whole[0] == '0') whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    number.whole = whole;
    number.fraction = fraction;
    // Zero never keeps a minus sign, so compare() can decide on the signs alone when they differ.
    if (whole.empty() && fraction.empty()) number.negative = false;
    return number;
}

int compare(const Decimal& a, const Decimal& b) {
    if (a.negative != b.negative) return a.negative ? -1 : 1;
    int magnitude;
    // Without leading zeros the longer whole part is the larger: 100 is above 99.
    if (a.whole.size() != b.whole.size()) {
        magnitude = a.whole.size() < b.whole.size() ? -1 : 1;
    } else if (int whole = a.whole.compare(b.whole); whole != 0) {
        magnitude = whole;
    } else {
        // Fractions without trailing zeros order as their digits do.
        magnitude = a.fraction.compare(b.fraction);
    }
    magnitude = magnitude < 0 ? -1 : magnitude > 0 ? 1 : 0;
    // Below zero the larger magnitude is the smaller number.
    return a.negative ? -magnitude : magnitude;
}

std::optional<Address> read_address(std::string_view text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    if (text.empty() || text.size() > 45) return std::nullopt;
    // inet_pton needs a terminating NUL, which a view does not promise.
    const std::string terminated(text);
    Address address;
    if (terminated.find(':') == std::string::npos) {
        // An IPv4 address fills the first four bytes; the other twelve stay zero.
        if (inet_pton(AF_INET, terminated.c_str(), address.bytes.data()) != 1) return std::nullopt;
        address.family = 4;
    } else {
        if (inet_pton(AF_INET6, terminated.c_str(), address.bytes.data()) != 1) return std::nullopt;
        address.family = 6;
    }
    return address;
}

AddressPatternStatus read_address_pattern(std::string_view text, AddressPattern& pattern) {
    const auto slash = text.find('/');
    const auto address = read_address(text.substr(0, slash));
    if (!address) return AddressPatternStatus::not_an_address;
    pattern.address = *address;
    const int bits = address->family == 4 ? 32 : 128;
    pattern.prefix = bits;
    pattern.prefixed = slash != std::string_view::npos;
    if (!pattern.prefixed) return AddressPatternStatus::ok;
    const std::string_view length = text.substr(slash + 1);
    // Three digits at most, so std::stoi cannot go out of range and throw.
    if (length.empty() || length.size() > 3 || !all_digits(length)) return AddressPatternStatus::bad_prefix;
    const int prefix = std::stoi(std::string(length));
    if (prefix > bits) return AddressPatternStatus::bad_prefix;
    pattern.prefix = prefix;
    return AddressPatternStatus::ok;
}

bool within(const Address& address, const AddressPattern& pattern) {
    if (address.family != pattern.address.family) return false;
    // Whole bytes are compared first, then the leftover bits: /20 gives 2 bytes and 4 bits, with
    // mask 0xf0. A prefix of 0 compares nothing and accepts every address of the family.
    const int whole = pattern.prefix / 8, rest = pattern.prefix % 8;
    if (std::memcmp(address.bytes.data(), pattern.address.bytes.data(), static_cast<std::size_t>(whole)) != 0)
        return false;
    // Also keeps a /128 from reading a seventeenth byte.
    if (rest == 0) return true;
    const auto mask = static_cast<uint8_t>(0xff00 >> rest);
    return (address.bytes[static_cast<std::size_t>(whole)] & mask) ==
           (pattern.address.bytes[static_cast<std::size_t>(whole)] & mask);
}

int compare(const Address& a, const Address& b) {
    // Takes the length from a alone, so both must be of one family.
    const int order = std::memcmp(a.bytes.data(), b.bytes.data(), a.family == 4 ? 4 : 16);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

int compare_bytes(std::string_view a, std::string_view b) {
    // char_traits<char> compares as unsigned char, so 0x80 sorts above 0x7f.
    const int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}  // namespace mgdump::filter
