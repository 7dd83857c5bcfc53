// The address texts the pipeline keeps from frame to frame: whatever the
// endpoints, their order, their number (more than the table holds) and
// whatever the record's strings say between frames, each frame's strings
// must say exactly what the addresses' own texts say.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "host/capture/ip.h"

namespace mgdump::capture {
namespace {

IpAddress v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    IpAddress address;
    address.version = 4;
    address.bytes[0] = a;
    address.bytes[1] = b;
    address.bytes[2] = c;
    address.bytes[3] = d;
    return address;
}

IpAddress v6(uint8_t last, uint8_t first = 0x20) {
    IpAddress address;
    address.version = 6;
    address.bytes[0] = first;
    address.bytes[1] = 0x01;
    address.bytes[15] = last;
    return address;
}

TEST(IpAddressTexts, EveryFrameSaysItsOwnAddresses) {
    std::vector<IpAddress> pool;
    // Texts of every length from 7 to 15 bytes, and more addresses than the table has room for.
    for (unsigned i = 0; i < 150; ++i)
        pool.push_back(
            v4(static_cast<uint8_t>(i % 3 ? 192 : 1), static_cast<uint8_t>(i * 7), 0, static_cast<uint8_t>(i)));
    for (unsigned i = 0; i < 20; ++i) pool.push_back(v6(static_cast<uint8_t>(i)));
    // The same bytes as an IPv4 address in the pool, told apart by the version alone.
    IpAddress same_bytes = pool[1];
    same_bytes.version = 6;
    pool.push_back(same_bytes);
    pool.push_back(v6(1, 0));

    IpAddressTexts texts;
    std::string src_out, dst_out;
    std::mt19937 random(7);
    std::size_t src = 0, dst = 1;
    for (int frame = 0; frame < 20000; ++frame) {
        switch (random() % 6) {
            case 0: std::swap(src, dst); break;  // the reply
            case 1: src = random() % pool.size(); break;
            case 2: dst = random() % pool.size(); break;
            case 3:
                src = random() % 4;
                dst = 4 + random() % 4;
                break;      // a few endpoints, over and over
            case 4: break;  // the same again
            case 5:
                // Someone else wrote the strings: they are not to be trusted to hold the last texts.
                if (random() % 2)
                    src_out = pool[dst].text();
                else
                    dst_out.assign(src_out.size(), '9');
                break;
        }
        texts.assign(pool[src], pool[dst], src_out, dst_out);
        ASSERT_EQ(src_out, pool[src].text()) << "frame " << frame;
        ASSERT_EQ(dst_out, pool[dst].text()) << "frame " << frame;
    }
}

TEST(IpAddressTexts, TextsAreThoseOfTheFormat) {
    IpAddressTexts texts;
    std::string src_out, dst_out;
    texts.assign(v4(0, 0, 0, 0), v4(255, 255, 255, 255), src_out, dst_out);
    EXPECT_EQ(src_out, "0.0.0.0");
    EXPECT_EQ(dst_out, "255.255.255.255");
    texts.assign(v6(1), v6(0xff, 0xfe), src_out, dst_out);
    EXPECT_EQ(src_out, "2001::1");
    EXPECT_EQ(dst_out, "fe01::ff");
}

}  // namespace
}  // namespace mgdump::capture
