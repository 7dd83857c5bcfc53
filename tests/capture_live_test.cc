// A live capture on the loopback interface: mgdump -i lo sees MEGACO
// messages sent to 127.0.0.1 while it runs. Needs root (or capture
// rights); skipped otherwise. Bounded: at most 200 datagrams, 50 ms apart,
// and mgdump stops itself after three messages or 15 seconds.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_program.h"

namespace mgdump::testing {
namespace {

constexpr uint16_t test_port = 29440;  // not 2944: leave real MEGACO traffic alone

TEST(LiveCapture, SeesMessagesSentOverLoopback) {
    if (geteuid() != 0) GTEST_SKIP() << "live capture needs root; run the tests as root to include it";

    std::atomic<bool> finished{false};
    std::thread sender([&] {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0) return;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(test_port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < 200 && !finished.load(); ++i) {
            const std::string message =
                "MEGACO/1 [127.0.0.1]:29440 Transaction = " + std::to_string(1000 + i) + " { }";
            sendto(fd, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        close(fd);
    });
    const auto result = run_mgdump({"-i", "lo", "-f", "udp and dst host 127.0.0.1 and dst port 29440", "-o",
                                    "megaco.udp.txt_port:29440", "-c", "3", "--duration", "15", "-T", "fields", "-e",
                                    "ip.src", "-e", "dstport", "-e", "transport", "-e", "megaco.transid"});
    finished = true;
    sender.join();

    // Root without the capture capability (some containers) cannot open it either.
    if (result.exit_code == 1 && result.err.find("cannot capture on lo") != std::string::npos &&
        (result.err.find("ermission") != std::string::npos || result.err.find("not permitted") != std::string::npos))
        GTEST_SKIP() << "no capture rights here: " << result.err;
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> lines;
    std::istringstream out(result.out);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u) << result.out << result.err;
    int previous = 0;
    for (const auto& line : lines) {
        ASSERT_EQ(line.rfind("127.0.0.1\t29440\tudp\t", 0), 0u) << line;
        const int id = std::stoi(line.substr(line.rfind('\t') + 1));
        EXPECT_GT(id, previous);
        previous = id;
    }
    EXPECT_NE(result.err.find("capturing on lo"), std::string::npos) << result.err;
}

TEST(LiveCapture, DurationEndsAQuietCaptureCleanly) {
    if (geteuid() != 0) GTEST_SKIP() << "live capture needs root; run the tests as root to include it";
    const auto result = run_mgdump({"-i", "lo", "-f", "udp and dst port 9 and dst host 127.0.0.254", "--duration",
                                    "0.5", "-T", "json"});
    if (result.exit_code == 1 && result.err.find("cannot capture on lo") != std::string::npos)
        GTEST_SKIP() << "no capture rights here: " << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "[]\n");
}

}  // namespace
}  // namespace mgdump::testing

namespace mgdump::testing {
namespace {

// Later fragments carry no port, so the kernel's filter must let them
// through for the datagram to be whole. Sent through a raw socket as two
// fragments each, at most 100 of them 50 ms apart, to a port of their own
// (the tests run at once).
constexpr uint16_t fragments_port = 29442;

TEST(LiveCapture, FragmentedMessagesPassAPortFilter) {
    if (geteuid() != 0) GTEST_SKIP() << "live capture needs root; run the tests as root to include it";
    std::atomic<bool> finished{false};
    std::thread sender([&] {
        const int fd = socket(AF_INET, SOCK_RAW, IPPROTO_RAW);  // the IP header is ours
        if (fd < 0) return;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < 100 && !finished.load(); ++i) {
            const std::string message =
                "MEGACO/1 [127.0.0.1]:29442 Transaction = " + std::to_string(2000 + i) + " { }";
            std::string datagram(8, '\0');
            datagram[0] = static_cast<char>(40000 >> 8), datagram[1] = static_cast<char>(40000 & 0xff);
            datagram[2] = static_cast<char>(fragments_port >> 8), datagram[3] = static_cast<char>(fragments_port & 0xff);
            const std::size_t length = 8 + message.size();
            datagram[4] = static_cast<char>(length >> 8), datagram[5] = static_cast<char>(length & 0xff);
            datagram += message;
            for (const bool first : {true, false}) {
                const std::size_t from = first ? 0 : 24, to_byte = first ? 24 : datagram.size();
                std::string packet(20, '\0');
                packet[0] = 0x45;
                const std::size_t total = 20 + to_byte - from;
                packet[2] = static_cast<char>(total >> 8), packet[3] = static_cast<char>(total & 0xff);
                packet[4] = 0x5e, packet[5] = static_cast<char>(i);
                const unsigned flags_offset = (first ? 0x2000u : 0u) | static_cast<unsigned>(from / 8);
                packet[6] = static_cast<char>(flags_offset >> 8), packet[7] = static_cast<char>(flags_offset & 0xff);
                packet[8] = 64, packet[9] = IPPROTO_UDP;
                const uint32_t loopback = htonl(INADDR_LOOPBACK);
                std::memcpy(&packet[12], &loopback, 4);
                std::memcpy(&packet[16], &loopback, 4);
                packet += datagram.substr(from, to_byte - from);
                sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        close(fd);
    });
    const auto result = run_mgdump({"-i", "lo", "-f", "udp and dst port 29442", "-o", "megaco.udp.txt_port:29442",
                                    "-c", "3", "--duration", "15", "-T", "fields", "-e", "megaco.transid"});
    finished = true;
    sender.join();
    if (result.exit_code == 1 && result.err.find("cannot capture on lo") != std::string::npos)
        GTEST_SKIP() << "no capture rights here: " << result.err;
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::istringstream out(result.out);
    int lines = 0;
    for (std::string line; std::getline(out, line); ++lines) EXPECT_GE(std::stoi(line), 2000) << line;
    EXPECT_EQ(lines, 3) << result.out << result.err;
}

}  // namespace
}  // namespace mgdump::testing
