// Small captures of MEGACO exchanges for the transaction analysis tests:
// each message one frame (UDP, TCP with TPKT, or SCTP) at a time in
// milliseconds, written to a temporary file mgdump reads; and what mgdump
// then shows of its analysis.
#ifndef MGDUMP_TESTS_ANALYSIS_CAPTURES_H
#define MGDUMP_TESTS_ANALYSIS_CAPTURES_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/capture_builders.h"
#include "tests/support/run_program.h"

namespace mgdump::analysis_test {

using namespace mgdump::capture_test;

enum class Transport { udp, tcp, sctp };

struct Peer {
    const char* address;
    uint16_t port;
};

inline const Peer mgc{"10.0.0.1", 2944};
inline const Peer mg1{"10.0.0.2", 2944};
inline const Peer mg2{"10.0.0.3", 2944};

struct Sent {
    uint64_t at_us;  // capture time after the first frame, in microseconds (nanoseconds in a nanosecond capture)
    Peer from, to;
    std::vector<std::string> texts;  // one message each; several share a TCP segment
    Transport transport = Transport::udp;
};

// MEGACO text from `peer`, long form: "MEGACO/1 [10.0.0.1]:2944\n" + body.
inline std::string megaco(const Peer& peer, const std::string& body) {
    return std::string("MEGACO/1 [") + peer.address + "]:" + std::to_string(peer.port) + "\n" + body;
}

inline Bytes capture_of(const std::vector<Sent>& frames, bool nanosecond = false) {
    std::vector<Record> records;
    std::map<std::tuple<std::string, uint16_t, std::string, uint16_t>, uint32_t> next_seq;
    uint32_t tsn = 1;
    for (const Sent& sent : frames) {
        Bytes payload;
        Bytes ip;
        if (sent.transport == Transport::udp) {
            for (const auto& t : sent.texts) payload = payload + text(t);
            ip = ipv4(sent.from.address, sent.to.address, 17, udp(sent.from.port, sent.to.port, payload));
        } else if (sent.transport == Transport::tcp) {
            for (const auto& t : sent.texts) payload = payload + tpkt(text(t));
            uint32_t& seq = next_seq[{sent.from.address, sent.from.port, sent.to.address, sent.to.port}];
            if (seq == 0) seq = 1000;
            ip =
                ipv4(sent.from.address, sent.to.address, 6, tcp(sent.from.port, sent.to.port, seq, PSH | ACK, payload));
            seq += static_cast<uint32_t>(payload.size());
        } else {
            for (const auto& t : sent.texts) payload = payload + text(t);
            ip = ipv4(sent.from.address, sent.to.address, 132,
                      sctp(sent.from.port, sent.to.port, 0x11223344, {sctp_data(tsn++, 0, 7, payload)}));
        }
        Record record;
        record.data = ethernet(ip);
        const uint64_t unit = nanosecond ? 1'000'000'000 : 1'000'000;
        record.seconds = static_cast<uint32_t>(1700000000 + sent.at_us / unit);
        record.fraction = static_cast<uint32_t>(sent.at_us % unit);
        records.push_back(record);
    }
    PcapOptions options;
    options.nanosecond = nanosecond;
    return pcap_file(records, options);
}

class TempFile {
public:
    TempFile() {
        char name[] = "/tmp/mgdump_analysis_XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path_ = name;
    }
    explicit TempFile(const Bytes& bytes) : TempFile() {
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }
    std::string read() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string path_;
};

// Each frame's generated items, "3: request_in=1 response_time=0.012000",
// frames without any left out. Every generated item must carry the span of
// the transaction item it follows.
inline std::vector<std::string> generated_items(const std::string& json_output) {
    std::vector<std::string> out;
    const auto packets = nlohmann::json::parse(json_output);
    for (const auto& packet : packets) {
        std::string line;
        const nlohmann::json* transaction = nullptr;
        std::vector<const nlohmann::json*> stack;
        for (const auto& item : packet["tree"]) stack.push_back(&item);
        std::reverse(stack.begin(), stack.end());
        while (!stack.empty()) {
            const nlohmann::json& item = *stack.back();
            stack.pop_back();
            if (item["field"] == "megaco.transaction") transaction = &item;
            if (item["kind"] == "generated") {
                EXPECT_NE(transaction, nullptr);
                if (transaction) {
                    EXPECT_EQ(item["start"], (*transaction)["start"]);
                    EXPECT_EQ(item["length"], (*transaction)["length"]);
                }
                EXPECT_TRUE(item["children"].empty());
                line += " " + item["field"].get<std::string>().substr(7) + "=" + item["value"].get<std::string>();
            }
            const auto& children = item["children"];
            for (auto child = children.rbegin(); child != children.rend(); ++child) stack.push_back(&*child);
        }
        if (!line.empty()) out.push_back(std::to_string(packet["frame"]["number"].get<uint64_t>()) + ":" + line);
    }
    return out;
}

// The counts of an srt or peers object, "requests=1 replies=1 ...".
inline std::string counts_text(const nlohmann::json& row) {
    std::string out;
    for (const char* name : {"requests", "replies", "errors", "unanswered", "request_retransmissions",
                             "reply_retransmissions", "pendings"})
        out += std::string(out.empty() ? "" : " ") + name + "=" + std::to_string(row[name].get<uint64_t>());
    return out;
}

// The document the report's script draws, as the page holds it.
inline nlohmann::json report_data_of(const std::string& html) {
    const std::string open = "<script type=\"application/json\" id=\"report-data\">";
    const std::size_t start = html.find(open);
    if (start == std::string::npos) return nullptr;
    const std::size_t end = html.find("</script>", start);
    return nlohmann::json::parse(html.substr(start + open.size(), end - start - open.size()));
}

}  // namespace mgdump::analysis_test

#endif
