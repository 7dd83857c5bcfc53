// What the fuzz targets share: the host with the real plug-in loaded, the
// invariants checked after every input, and the sinks' output in memory.
// A breached invariant aborts, so the fuzzer keeps the input that did it.
#ifndef MGDUMP_FUZZ_FUZZ_SUPPORT_H
#define MGDUMP_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/core/host.h"
#include "host/core/packet.h"
#include "host/output/sinks.h"
#include "tests/support/build_host.h"
#include "tests/support/memory_file.h"

namespace mgdump::fuzz {

// The one host of the process (tests/support/build_host.h); a plug-in that
// fails to load ends the run.
using testing::megaco_host;
using testing::MemoryFile;

// What a target sets up once, before the first input, on the host with the
// plug-in loaded (fuzz_initialize.cc); nothing unless the target defines it.
void prepare_target(Host& host);

[[noreturn]] void breach(std::string_view what);

// Every item of the message's tree lies inside the message, points at its
// bytes there, and carries a registered field of its kind; the tree's depth
// stays bounded whatever the nesting of the text. A message that was
// abandoned was abandoned by the bounds rules, nothing else.
void check_message(const Host& host, const MessageResult& message);

// The JSON sink's whole output for these packets, in memory.
std::string json_of(const Host& host, const std::vector<const PacketRecord*>& packets);

// The text sink's output for one packet, in memory.
std::string text_of(const Host& host, const PacketRecord& packet, ListStyle style, bool detail);

// The packet of a target that dissects one message: one frame of `length`
// bytes, the host's arena begun afresh. Returns the message to fill.
MessageResult& begin_one_message(Host& host, PacketRecord& packet, int length);

// Dissects through the handle the plug-in bound to table and key, then
// checks the message.
void dissect_bound(Host& host, const char* table, uint32_t key, const uint8_t* data, int length, const char* transport,
                   bool with_tree, MessageResult& result);

// The packet's JSON parses, and its list line and (when it has a tree) its
// detail are terminal-safe.
void check_message_outputs(const Host& host, const PacketRecord& packet);

nlohmann::json parse_json(const std::string& text);
// The same check without building the document: faster, for big outputs.
void check_json_parses(const std::string& text);

// Text output holds printable ASCII and line feeds only; the packet list of
// captures also holds the arrow between addresses.
void check_terminal_safe(std::string_view text, bool arrows_allowed);

// A problem reported to the user is one line of printable text (arrows
// between addresses included).
void check_report_line(std::string_view line);

// Reads the fuzzer's bytes as the choices a target makes; reads past the
// end give zeros, so every input is a valid program.
class ByteReader {
public:
    ByteReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return position_ >= size_; }
    std::size_t remaining() const { return empty() ? 0 : size_ - position_; }
    uint8_t byte() { return empty() ? 0 : data_[position_++]; }
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    // Up to max_length bytes, their count given by the next byte.
    std::string_view text(std::size_t max_length = 255);

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

}  // namespace mgdump::fuzz

#endif
