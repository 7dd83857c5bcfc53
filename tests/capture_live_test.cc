// Live captures on the loopback interface: mgdump -i lo sees MEGACO
// messages sent to 127.0.0.1 while it runs, keeps a burst whole and counts
// what the kernel dropped, and stops when its output is gone. Needs root
// (or capture rights); skipped otherwise. Bounded: each test sends at most
// 10,000 datagrams, within a second, and mgdump stops itself within 15 s.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_program.h"

namespace mgdump::testing {
namespace {

// A port of its own for each run: test runs of other checkouts may send
// to 127.0.0.1 at the same time.
uint16_t port_of_this_run() {
    std::random_device random;
    return static_cast<uint16_t>(20000 + random() % 12000);  // below the ephemeral ports
}

TEST(LiveCapture, SeesMessagesSentOverLoopback) {
    if (geteuid() != 0) GTEST_SKIP() << "live capture needs root; run the tests as root to include it";

    const uint16_t port = port_of_this_run();
    const std::string port_text = std::to_string(port);
    std::atomic<bool> finished{false};
    std::thread sender([&] {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0) return;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < 200 && !finished.load(); ++i) {
            const std::string message =
                "MEGACO/1 [127.0.0.1]:" + port_text + " Transaction = " + std::to_string(1000 + i) + " { }";
            sendto(fd, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        close(fd);
    });
    const auto result = run_mgdump({"-i",         "lo",
                                    "-f",         "udp and dst host 127.0.0.1 and dst port " + port_text,
                                    "-o",         "megaco.udp.txt_port:" + port_text,
                                    "-c",         "3",
                                    "--duration", "15",
                                    "-T",         "fields",
                                    "-e",         "ip.src",
                                    "-e",         "dstport",
                                    "-e",         "transport",
                                    "-e",         "megaco.transid"});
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
        ASSERT_EQ(line.rfind("127.0.0.1\t" + port_text + "\tudp\t", 0), 0u) << line;
        const int id = std::stoi(line.substr(line.rfind('\t') + 1));
        EXPECT_GT(id, previous);
        previous = id;
    }
    EXPECT_NE(result.err.find("capturing on lo"), std::string::npos) << result.err;
}

TEST(LiveCapture, DurationEndsAQuietCaptureCleanly) {
    if (geteuid() != 0) GTEST_SKIP() << "live capture needs root; run the tests as root to include it";
    const auto result = run_mgdump(
        {"-i", "lo", "-f", "udp and dst port 9 and dst host 127.0.0.254", "--duration", "0.5", "-T", "json"});
    if (result.exit_code == 1 && result.err.find("cannot capture on lo") != std::string::npos)
        GTEST_SKIP() << "no capture rights here: " << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "[]\n");
    // As tcpdump ends: what was captured, what the filter passed, what the
    // kernel dropped. (Fragments of other tests' datagrams pass the kernel's
    // filter, to be judged by their datagram, so the counts need not be 0.)
    EXPECT_TRUE(std::regex_match(result.err.substr(result.err.find('\n') + 1),
                                 std::regex("[0-9]+ packets? captured\n[0-9]+ packets? received by filter\n"
                                            "0 packets dropped by kernel\n")))
        << result.err;
}

// Sends count datagrams to 127.0.0.1:port, spaced to about rate a second,
// after a delay that lets the capture start; stops early once finished is set.
void send_burst(uint16_t port, int count, int rate, std::chrono::milliseconds delay,
                const std::atomic<bool>* finished = nullptr) {
    std::this_thread::sleep_for(delay);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count && !(finished && finished->load()); ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t{i} * 1000000 / rate));
        const std::string message = "MEGACO/1 [127.0.0.1]:" + std::to_string(port) +
                                    " Transaction = " + std::to_string(1000 + i) + " { Context = 1 { Add = t1 } }";
        sendto(fd, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    close(fd);
}

// N of the closing line "N packets WHAT" ("1 packet WHAT").
uint64_t summary_count(const std::string& err, const std::string& what) {
    auto at = err.find(" packets " + what + "\n");
    if (at == std::string::npos) at = err.find(" packet " + what + "\n");
    if (at == std::string::npos) return UINT64_MAX;
    const auto line = err.rfind('\n', at);
    return std::stoull(err.substr(line == std::string::npos ? 0 : line + 1, at));
}

TEST(LiveCapture, ABurstIsDissectedWholeAndItsCountsAdded) {
    if (geteuid() != 0) GTEST_SKIP() << "live capture needs root; run the tests as root to include it";
    constexpr int count = 10000;  // at 50,000 a second: 0.2 s of traffic
    const uint16_t port = port_of_this_run();
    const std::string port_text = std::to_string(port);
    std::thread sender(send_burst, port, count, 50000, std::chrono::milliseconds(1000), nullptr);
    // The capture thread keeps the kernel's buffer empty while JSON is slow
    // to write; the deadline lets what is queued be dissected.
    const auto result =
        run_mgdump({"-i", "lo", "-f", "udp and dst host 127.0.0.1 and dst port " + port_text, "-o",
                    "megaco.udp.txt_port:" + port_text, "-B", "16384", "--duration", "2.5", "-T", "json"});
    sender.join();
    if (result.exit_code == 1 && result.err.find("cannot capture on lo") != std::string::npos)
        GTEST_SKIP() << "no capture rights here: " << result.err;
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::size_t records = 0;
    for (std::size_t at = 0; (at = result.out.find("\n{\"frame\"", at)) != std::string::npos; ++at) ++records;
    EXPECT_EQ(summary_count(result.err, "dropped by kernel"), 0u) << result.err;
    EXPECT_GE(summary_count(result.err, "captured"), uint64_t{count}) << result.err;
    EXPECT_EQ(records, std::size_t{count}) << result.err;
}

TEST(LiveCapture, ADeadOutputEndsTheCapture) {
    if (geteuid() != 0) GTEST_SKIP() << "live capture needs root; run the tests as root to include it";
    const uint16_t port = port_of_this_run();
    const std::string port_text = std::to_string(port);
    std::atomic<bool> finished{false};
    std::thread sender(send_burst, port, 300, 100, std::chrono::milliseconds(300), &finished);
    // The tests ignore SIGPIPE, and so does mgdump then: the closed pipe is a write error.
    const auto result =
        run_program("/bin/bash", {"-c", "\"$0\" \"$@\" | true; exit ${PIPESTATUS[0]}", MGDUMP_TEST_PROGRAM, "-i", "lo",
                                  "-f", "udp and dst host 127.0.0.1 and dst port " + port_text, "-o",
                                  "megaco.udp.txt_port:" + port_text, "--duration", "10"});
    finished = true;
    sender.join();
    if (result.exit_code == 1 && result.err.find("cannot capture on lo") != std::string::npos)
        GTEST_SKIP() << "no capture rights here: " << result.err;
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("mgdump: cannot write the output: Broken pipe\n"), std::string::npos) << result.err;
    // It stopped at the first message it could not print, not at the deadline
    // (by which it would have had all 300; fragments of other tests' datagrams
    // may come too).
    EXPECT_LT(summary_count(result.err, "captured"), 150u) << result.err;
}

}  // namespace
}  // namespace mgdump::testing

namespace mgdump::testing {
namespace {

// Later fragments carry no port, so the kernel's filter must let them
// through for the datagram to be whole. Sent through a raw socket as two
// fragments each, at most 100 of them 50 ms apart, to a port of their own
// (the tests run at once), and with IP IDs of their own so that another
// run's fragments never join theirs.
TEST(LiveCapture, FragmentedMessagesPassAPortFilter) {
    if (geteuid() != 0) GTEST_SKIP() << "live capture needs root; run the tests as root to include it";
    const uint16_t fragments_port = port_of_this_run();
    const std::string port_text = std::to_string(fragments_port);
    const char id_high = static_cast<char>(std::random_device{}());
    std::atomic<bool> finished{false};
    std::thread sender([&] {
        const int fd = socket(AF_INET, SOCK_RAW, IPPROTO_RAW);  // the IP header is ours
        if (fd < 0) return;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < 100 && !finished.load(); ++i) {
            const std::string message =
                "MEGACO/1 [127.0.0.1]:" + port_text + " Transaction = " + std::to_string(2000 + i) + " { }";
            std::string datagram(8, '\0');
            datagram[0] = static_cast<char>(40000 >> 8), datagram[1] = static_cast<char>(40000 & 0xff);
            datagram[2] = static_cast<char>(fragments_port >> 8),
            datagram[3] = static_cast<char>(fragments_port & 0xff);
            const std::size_t length = 8 + message.size();
            datagram[4] = static_cast<char>(length >> 8), datagram[5] = static_cast<char>(length & 0xff);
            datagram += message;
            for (const bool first : {true, false}) {
                const std::size_t from = first ? 0 : 24, to_byte = first ? 24 : datagram.size();
                std::string packet(20, '\0');
                packet[0] = 0x45;
                const std::size_t total = 20 + to_byte - from;
                packet[2] = static_cast<char>(total >> 8), packet[3] = static_cast<char>(total & 0xff);
                packet[4] = id_high, packet[5] = static_cast<char>(i);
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
    const auto result =
        run_mgdump({"-i", "lo", "-f", "udp and dst port " + port_text, "-o", "megaco.udp.txt_port:" + port_text, "-c",
                    "3", "--duration", "15", "-T", "fields", "-e", "megaco.transid"});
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
