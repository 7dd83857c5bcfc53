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
