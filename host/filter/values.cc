#include "host/filter/values.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

namespace mgdump::filter {

namespace {
bool digit(char c) { return c >= '0' && c <= '9'; }
bool all_digits(std::string_view text) {
    for (char c : text)
        if (!digit(c)) return false;
    return true;
}
}  // namespace

std::optional<Decimal> read_decimal(std::string_view text) {
    Decimal number;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        number.negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const auto point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (whole.empty() || !all_digits(whole)) return std::nullopt;
    if (point != std::string_view::npos && (fraction.empty() || !all_digits(fraction))) return std::nullopt;
    while (!whole.empty() && whole[0] == '0') whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    number.whole = whole;
    number.fraction = fraction;
    if (whole.empty() && fraction.empty()) number.negative = false;
    return number;
}

int compare(const Decimal& a, const Decimal& b) {
    if (a.negative != b.negative) return a.negative ? -1 : 1;
    int magnitude;
    if (a.whole.size() != b.whole.size()) {
        magnitude = a.whole.size() < b.whole.size() ? -1 : 1;
    } else if (int whole = a.whole.compare(b.whole); whole != 0) {
        magnitude = whole;
    } else {
        // Fractions without trailing zeros order as their digits do.
        magnitude = a.fraction.compare(b.fraction);
    }
    magnitude = magnitude < 0 ? -1 : magnitude > 0 ? 1 : 0;
    return a.negative ? -magnitude : magnitude;
}

std::optional<Address> read_address(std::string_view text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    if (text.empty() || text.size() > 45) return std::nullopt;
    const std::string terminated(text);
    Address address;
    if (terminated.find(':') == std::string::npos) {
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
    if (length.empty() || length.size() > 3 || !all_digits(length)) return AddressPatternStatus::bad_prefix;
    const int prefix = std::stoi(std::string(length));
    if (prefix > bits) return AddressPatternStatus::bad_prefix;
    pattern.prefix = prefix;
    return AddressPatternStatus::ok;
}

bool within(const Address& address, const AddressPattern& pattern) {
    if (address.family != pattern.address.family) return false;
    const int whole = pattern.prefix / 8, rest = pattern.prefix % 8;
    if (std::memcmp(address.bytes.data(), pattern.address.bytes.data(), static_cast<std::size_t>(whole)) != 0)
        return false;
    if (rest == 0) return true;
    const auto mask = static_cast<uint8_t>(0xff00 >> rest);
    return (address.bytes[static_cast<std::size_t>(whole)] & mask) ==
           (pattern.address.bytes[static_cast<std::size_t>(whole)] & mask);
}

int compare(const Address& a, const Address& b) {
    const int order = std::memcmp(a.bytes.data(), b.bytes.data(), a.family == 4 ? 4 : 16);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

int compare_bytes(std::string_view a, std::string_view b) {
    const int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}  // namespace mgdump::filter
