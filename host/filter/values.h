// How a display filter reads a value's text: as a decimal number, as an
// IPv4 or IPv6 address, or as plain bytes.
#ifndef MGDUMP_HOST_FILTER_VALUES_H
#define MGDUMP_HOST_FILTER_VALUES_H

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace mgdump::filter {

// A decimal number as written, compared exactly at any length: 039 equals
// 39, 1.50 equals 1.5, -0 equals 0.
struct Decimal {
    bool negative = false;
    std::string_view whole;     // no leading zeros
    std::string_view fraction;  // no trailing zeros
};

// [+-]digits[.digits], nothing else.
std::optional<Decimal> read_decimal(std::string_view text);
// Negative, zero or positive as a is below, equal to or above b.
int compare(const Decimal& a, const Decimal& b);

struct Address {
    int family = 0;  // 4 or 6
    std::array<uint8_t, 16> bytes{};
};

// An IPv4 or IPv6 address in its usual text (IPv6 in brackets too).
std::optional<Address> read_address(std::string_view text);

// An address literal: the address and how many leading bits must match.
struct AddressPattern {
    Address address;
    int prefix = 0;  // 32 or 128 when none was written
    bool prefixed = false;
};

enum class AddressPatternStatus { not_an_address, bad_prefix, ok };
AddressPatternStatus read_address_pattern(std::string_view text, AddressPattern& pattern);

// Whether address lies in the pattern's network.
bool within(const Address& address, const AddressPattern& pattern);
// Orders addresses of one family by their bytes.
int compare(const Address& a, const Address& b);

// Seconds as a decimal, from a number with an optional unit: 0.5, 500ms,
// 500000us, 2s, 7ns. Nothing when the text is no such thing.
std::optional<std::string> read_seconds(std::string_view text);

// An absolute time, as seconds since 1970 UTC with nine digits of fraction:
// ISO 8601 (2025-12-21T08:01:00, with a space for the T, seconds and their
// fraction optional, a zone of Z or +hh:mm, +hhmm, +hh) or the month-name
// form "Dec 21, 2025 08:01:00" (a zone may follow it, or UTC). Without a
// zone the time is local, as the C library's TZ says. A date alone is its
// midnight.
std::optional<std::string> read_time(std::string_view text);

// Bytes in order, a shorter text first when it is a prefix of the longer.
int compare_bytes(std::string_view a, std::string_view b);

}  // namespace mgdump::filter

#endif
