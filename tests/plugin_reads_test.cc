// The plug-in's reads in place give what the host's checked reads give, for
// every offset and length in and around a buffer, and leave what they would
// refuse to the host, which unwinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/errors.h"
#include "host/core/host.h"
#include "host/core/operations.h"
#include "plugin/services.h"

namespace mgdump {
namespace {

Host& host() {
    static Host instance;
    return instance;
}

// The plug-in's table, as the host would hand it over.
struct PluginTable {
    PluginTable() {
        const mg_service_fn* table = host().service_table();
        for (int slot = 0; slot < MG_SERVICE_SLOTS; ++slot) megaco_services[slot] = table[slot];
        megaco_forget_views();
    }
};

mg_buffer buffer_of(const std::string& bytes, int length) {
    return mg_buffer{reinterpret_cast<const uint8_t*>(bytes.data()), length, length, 0};
}

// Lengths below, at and above the sixteen bytes the in-place search loads.
const int lengths[] = {0, 1, 5, 15, 16, 17, 31, 32, 33, 47, 70};

TEST(PluginReads, SearchesAndReadsAgreeWithTheHostsEverywhere) {
    PluginTable table;
    for (const int n : lengths) {
        // Buffers cut from a longer text: bytes past the end are there but
        // must not be found.
        std::string bytes(static_cast<std::size_t>(n) + 20, 'x');
        for (int i = 0; i < n + 20; ++i) {
            if (i % 7 == 3 || i % 11 == 0) bytes[static_cast<std::size_t>(i)] = '}';
        }
        mg_buffer buffer = buffer_of(bytes, n);
        megaco_forget_views();
        EXPECT_EQ(host_buffer_length(&buffer), n);
        for (int offset = 0; offset <= n; ++offset) {
            if (offset < n) {
                EXPECT_EQ(host_byte_at(&buffer, offset), ops::buffer_byte_at(&buffer, offset));
            }
            for (int length = 0; length <= n - offset + 2; ++length) {
                for (const uint8_t value : {uint8_t('}'), uint8_t('x'), uint8_t('q')}) {
                    ASSERT_EQ(host_find_byte(&buffer, offset, length, value),
                              ops::buffer_find_byte(&buffer, offset, length, value))
                        << "buffer of " << n << ", offset " << offset << ", length " << length << ", " << value;
                }
            }
            char mine[24], theirs[24];
            for (const int size : {0, 1, 8, 24})
                ASSERT_EQ(host_copy_string(&buffer, offset, size, mine),
                          ops::buffer_copy_string(&buffer, offset, size, theirs));
        }
    }
}

TEST(PluginReads, WhatTheHostWouldRefuseStillUnwindsThroughIt) {
    PluginTable table;
    const std::string bytes = "abc}def";
    mg_buffer buffer = buffer_of(bytes, 4);
    char copy[8];
    EXPECT_THROW(host_byte_at(&buffer, 4), BoundsError);
    EXPECT_THROW(host_byte_at(&buffer, -1), BoundsError);
    EXPECT_THROW(host_find_byte(&buffer, 5, 1, 'd'), BoundsError);
    EXPECT_THROW(host_find_byte(&buffer, -1, 3, 'a'), BoundsError);
    EXPECT_THROW(host_find_byte(&buffer, 0, -1, 'a'), BoundsError);
    EXPECT_THROW(host_copy_string(&buffer, 5, 2, copy), BoundsError);
    EXPECT_THROW(host_buffer_length(nullptr), BoundsError);
    EXPECT_THROW(host_byte_at(nullptr, 0), BoundsError);
}

TEST(PluginReads, ViewsFollowTheBufferReadAndAreForgottenBetweenMessages) {
    PluginTable table;
    const std::string first = "0123456789", second = "abcdefghij";
    mg_buffer a = buffer_of(first, 10), b = buffer_of(second, 4), c = buffer_of(first, 2);
    // Three buffers through two kept views, in turn.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(host_byte_at(&a, 9), '9');
        EXPECT_EQ(host_byte_at(&b, 3), 'd');
        EXPECT_EQ(host_find_byte(&c, 0, 10, '5'), -1);
        EXPECT_THROW(host_byte_at(&c, 2), BoundsError);
    }
    // The same buffer object over other bytes, as the next message may reuse it.
    a = buffer_of(second, 3);
    megaco_forget_views();
    EXPECT_EQ(host_buffer_length(&a), 3);
    EXPECT_EQ(host_byte_at(&a, 0), 'a');
    EXPECT_THROW(host_byte_at(&a, 9), BoundsError);
}

// The in-place count of a byte and the in-place search for a closing brace
// agree with their byte-at-a-time twins over every stretch of texts of
// braces, quotes and other bytes, near and away from the end the
// sixteen-byte loads may not cross.
TEST(PluginReads, BraceCountsInPlaceAgreeWithTheirTwins) {
    const std::string patterns[] = {"{a}b{{c}}d}", "}}}{{{", "x{", "{x}}{y}{{z}", "{", "{\"}\"}}", "\"{\"}{}\"}"};
    for (const int n : lengths) {
        for (const std::string& pattern : patterns) {
            // Bytes past the end are braces too: they must not count.
            std::string bytes(static_cast<std::size_t>(n) + 20, '{');
            for (int i = 0; i < n; ++i)
                bytes[static_cast<std::size_t>(i)] = pattern[static_cast<std::size_t>(i * 7 % 11) % pattern.size()];
            const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
            for (int open = -1; open < n; ++open)
                ASSERT_EQ(megaco_close_in_view(data, n, open), megaco_close_in_view_plain(data, n, open))
                    << pattern << " of " << n << ", open " << open;
            for (int from = 0; from <= n; ++from) {
                for (int limit = from; limit <= n; ++limit) {
                    for (const uint8_t value : {uint8_t('{'), uint8_t('}')}) {
                        const megaco_occurrences fast = megaco_count_in_view(data, n, from, limit, value);
                        const megaco_occurrences plain = megaco_count_in_view_plain(data, from, limit, value);
                        ASSERT_EQ(fast.count, plain.count)
                            << pattern << " of " << n << " [" << from << "," << limit << ")";
                        ASSERT_EQ(fast.first, plain.first)
                            << pattern << " of " << n << " [" << from << "," << limit << ")";
                        ASSERT_EQ(fast.last, plain.last)
                            << pattern << " of " << n << " [" << from << "," << limit << ")";
                    }
                }
            }
        }
    }
    // The twins themselves, on one text.
    const std::string text = "A{b{c}d}e}";
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    const megaco_occurrences closes = megaco_count_in_view_plain(data, 0, 10, '}');
    EXPECT_EQ(closes.count, 3);
    EXPECT_EQ(closes.first, 5);
    EXPECT_EQ(closes.last, 9);
    EXPECT_EQ(megaco_close_in_view_plain(data, 10, 1), 7);
    const std::string quoted = "{\"}\"{}}";
    EXPECT_EQ(megaco_close_in_view_plain(reinterpret_cast<const uint8_t*>(quoted.data()), 7, 0), 6);
    EXPECT_EQ(megaco_close_in_view_plain(reinterpret_cast<const uint8_t*>(quoted.data()), 6, 0), -1);
}

}  // namespace
}  // namespace mgdump
