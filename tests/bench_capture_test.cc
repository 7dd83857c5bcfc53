// The benchmarks' synthetic capture: a file libpcap and the plug-in take as
// real traffic, so what the benchmarks time is the ordinary path.
#include <arpa/inet.h>
#include <pcap/pcap.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/support/megaco_fixture.h"
#include "tools/bench_capture.h"

namespace {

using mgdump::bench::message_mix;

uint16_t get16(const u_char* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }

bool in_documentation_range(uint32_t address) {
    return (address >> 8) == 0xc00002 || (address >> 8) == 0xc63364;  // 192.0.2.0/24, 198.51.100.0/24
}

class BenchCapture : public ::testing::Test {
protected:
    void SetUp() override {
        // mkstemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/bench_capture_XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        // Set before the later assertions, so that TearDown still removes the file when one of
        // them ends SetUp early; it stays empty if mkstemp failed.
        path_ = name;
        std::FILE* file = fdopen(fd, "wb");
        ASSERT_NE(file, nullptr);
        mgdump::bench::BenchCaptureWriter(file).write_capture(frames);
        ASSERT_EQ(std::fclose(file), 0);
    }
    void TearDown() override {
        if (!path_.empty()) std::remove(path_.c_str());
    }

    // Two full rounds of the mix and three frames more, so the writer has to start the mix over.
    static constexpr uint64_t frames = 2 * message_mix.size() + 3;
    std::string path_;
};

TEST_F(BenchCapture, EveryFrameIsWellFormedUdpOnTheMegacoPort) {
    char error[PCAP_ERRBUF_SIZE];
    pcap_t* capture = pcap_open_offline(path_.c_str(), error);
    ASSERT_NE(capture, nullptr) << error;
    ASSERT_EQ(pcap_datalink(capture), DLT_EN10MB);
    pcap_pkthdr* header;
    const u_char* data;
    uint64_t count = 0;
    // The loop ends on a read error as well as at the end of the file; the frame count checked
    // after it catches a capture that stopped early.
    while (pcap_next_ex(capture, &header, &data) == 1) {
        SCOPED_TRACE("frame " + std::to_string(count));
        ASSERT_EQ(header->caplen, header->len);
        ASSERT_GE(header->caplen, mgdump::bench::frame_headers);
        const uint64_t micros = count * mgdump::bench::frame_spacing_us;
        EXPECT_EQ(header->ts.tv_sec, mgdump::bench::capture_start_seconds + static_cast<int64_t>(micros / 1000000));
        EXPECT_EQ(header->ts.tv_usec, static_cast<long>(micros % 1000000));
        EXPECT_EQ(get16(data + 12), 0x0800);

        const u_char* ip = data + 14;
        // Version 4 and five 32-bit words of header: 20 octets without options, which the fixed
        // offset to the UDP header below relies on.
        EXPECT_EQ(ip[0], 0x45);
        EXPECT_EQ(ip[9], 17);
        EXPECT_EQ(get16(ip + 2), header->caplen - 14);
        // The sum takes in the stored checksum, so an intact header folds to 0.
        EXPECT_EQ(mgdump::bench::detail::fold(mgdump::bench::detail::sum16(ip, 20)), 0) << "IPv4 header checksum";
        const uint32_t source = static_cast<uint32_t>(get16(ip + 12)) << 16 | get16(ip + 14);
        const uint32_t destination = static_cast<uint32_t>(get16(ip + 16)) << 16 | get16(ip + 18);
        EXPECT_TRUE(in_documentation_range(source));
        EXPECT_TRUE(in_documentation_range(destination));

        const u_char* udp = ip + 20;
        const std::size_t udp_length = header->caplen - 34;
        EXPECT_EQ(get16(udp), mgdump::bench::megaco_port);
        EXPECT_EQ(get16(udp + 2), mgdump::bench::megaco_port);
        EXPECT_EQ(get16(udp + 4), udp_length);
        // UDP's checksum also covers a pseudo-header: both addresses (8 octets), protocol 17 and
        // the UDP length. Their sum seeds the one over the datagram.
        uint32_t pseudo = mgdump::bench::detail::sum16(ip + 12, 8) + 17 + static_cast<uint32_t>(udp_length);
        EXPECT_EQ(mgdump::bench::detail::fold(mgdump::bench::detail::sum16(udp, udp_length, pseudo)), 0)
            << "UDP checksum";

        const std::string_view payload(reinterpret_cast<const char*>(udp + 8), udp_length - 8);
        EXPECT_EQ(payload, message_mix[count % message_mix.size()].text);
        ++count;
    }
    pcap_close(capture);
    EXPECT_EQ(count, frames);
}

TEST(BenchMessageMix, HoldsBothFormsAndDissectsWithoutAbandoning) {
    bool long_form = false, short_form = false;
    for (const auto& message : message_mix) {
        SCOPED_TRACE(message.what);
        // The long form opens with the word MEGACO, the short one with an exclamation mark. The
        // flags gather over the loop, so one message of each form is enough.
        long_form |= message.text.substr(0, 6) == "MEGACO";
        short_form |= message.text.substr(0, 1) == "!";
        const auto dissected = mgdump::testing::dissect(message.text);
        EXPECT_EQ(dissected.protocol, "MEGACO");
        EXPECT_FALSE(dissected.malformed) << dissected.problem;
    }
    EXPECT_TRUE(long_form);
    EXPECT_TRUE(short_form);
}

}  // namespace
