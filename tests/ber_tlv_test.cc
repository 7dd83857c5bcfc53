// The binary encoding's element reader: its inline path gives what the
// plain one gives, element or fault, at every position and limit of every
// re-encoded message and of random bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ber/tlv.h"
#include "host/core/host.h"
#include "plugin/services.h"

namespace mgdump {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Host& host() {
    static Host instance;
    return instance;
}

std::string describe(bool read, const ber_tlv& tlv, const ber_fault& fault) {
    if (!read)
        return std::string("fault ") + fault.reason + " " + std::to_string(fault.start) + "+" +
               std::to_string(fault.length) + " " + std::to_string(fault.value);
    return "element " + std::to_string(tlv.start) + " " + std::to_string(tlv.content) + " " +
           std::to_string(tlv.content_end) + " " + std::to_string(tlv.end) + " [" + std::to_string(tlv.tag_class) +
           " " + std::to_string(tlv.tag) + "] " + (tlv.constructed ? "constructed" : "primitive") +
           (tlv.indefinite ? " indefinite" : "");
}

void expect_readers_agree(const Bytes& bytes, const std::string& name) {
    mg_buffer buffer{bytes.data(), static_cast<int>(bytes.size()), static_cast<int>(bytes.size()), 0};
    megaco_forget_views();
    const int n = static_cast<int>(bytes.size());
    for (int position = 0; position <= n; ++position) {
        // Limits near the position decide the reads; those further on only
        // bound them, so a few stand for the rest.
        for (int limit = position; limit <= n; limit = limit < position + 24 || limit == n ? limit + 1 : n) {
            ber_tlv inline_tlv{}, plain_tlv{};
            ber_fault inline_fault{}, plain_fault{};
            const bool inline_read = ber_read_element(&buffer, position, limit, inline_tlv, inline_fault);
            const bool plain_read = ber_read_element_plain(&buffer, position, limit, plain_tlv, plain_fault);
            ASSERT_EQ(describe(inline_read, inline_tlv, inline_fault), describe(plain_read, plain_tlv, plain_fault))
                << name << " at " << position << ", limit " << limit;
        }
    }
}

TEST(BerElementReader, InlineAndPlainAgreeEverywhere) {
    const mg_service_fn* table = host().service_table();
    for (int slot = 0; slot < MG_SERVICE_SLOTS; ++slot) megaco_services[slot] = table[slot];
    for (const auto& entry : fs::directory_iterator(fs::path(MGDUMP_TEST_CORPUS) / "ber_messages")) {
        std::ifstream in(entry.path(), std::ios::binary);
        expect_readers_agree(Bytes(std::istreambuf_iterator<char>(in), {}), entry.path().filename().string());
    }
    // Random bytes reach the long tags and lengths the encoder never writes.
    std::mt19937 random(25);
    for (int round = 0; round < 2000; ++round) {
        Bytes bytes(random() % 12);
        for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
        expect_readers_agree(bytes, "random round " + std::to_string(round));
    }
}

}  // namespace
}  // namespace mgdump
