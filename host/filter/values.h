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

// Bytes in order, a shorter text first when it is a prefix of the longer.
int compare_bytes(std::string_view a, std::string_view b);

}  // namespace mgdump::filter

#endif
