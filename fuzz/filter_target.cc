// The display filter: any bytes as the text of -Y, compiled against the
// registered fields, then tested against two dissected messages in one
// packet record.
//
// Checked for every input: a refused filter says what was expected at an
// offset inside the text, in three terminal-safe lines; a filter that
// compiles also compiles negated, and the negation decides every packet the
// other way, or leaves it undecided as well (a regular expression that hit
// one of PCRE2's limits on the long termination ID).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "host/filter/display_filter.h"

namespace mgdump::fuzz {
namespace {

constexpr std::string_view request =
    "MEGACO/1 [10.1.1.1]:2944\nTransaction = 39 {\n Context = 1 {\n"
    "  Notify = A4444 {ObservedEvents = 1 {al/of}},\n  Add = aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab,\n  Add = A5 "
    "{Media {Stream = 1 {Local {\nv=0\n"
    "c=IN IP4 10.1.1.9\nm=audio 4000 RTP/AVP 0\n}}}}\n }\n}\n";
constexpr std::string_view reply =
    "MEGACO/1 [10.2.2.2]:2944\nReply = 039 {\n Context = 1 {\n  Notify = A4444 {Error = 430 {\"x\"}}\n }\n}\n";

// One record per message: a frame passes when any of its messages does, so
// only a one-message record is decided the other way by the negation.
struct Packets {
    PacketRecord records[2];
};

Packets& packets(Host& host) {
    static Packets made;
    static bool dissected = false;
    if (dissected) return made;
    // The messages' items point into these strings, which live as long as the process.
    static const std::string texts[] = {std::string(request), std::string(reply)};
    mg_dissector_handle* handle = host.tables().lookup("udp.port", 2944);
    if (!handle) breach("no dissector on udp.port 2944");
    for (int i = 0; i < 2; ++i) {
        PacketRecord& record = made.records[i];
        record.frame.number = 7u + static_cast<unsigned>(i);
        record.frame.length = 300;
        record.frame.time = FrameTime{1700000000, 250000000};
        record.frame.relative_time = FrameTime{1, 5000};
        record.frame.delta_time = FrameTime{0, 125000};
        record.frame.src = i ? "2001:db8::2" : "10.1.1.1";
        record.frame.dst = i ? "10.1.1.1" : "2001:db8::2";
        record.frame.srcport = 2944;
        record.frame.dstport = 40000;
        record.frame.transport = "tcp";
        MessageResult& message = record.next_message();
        host.dissect(handle, reinterpret_cast<const uint8_t*>(texts[i].data()), static_cast<int>(texts[i].size()),
                     "TCP", true, message);
    }
    dissected = true;
    return made;
}

void check_refusal(std::string_view text, const filter::FilterError& error) {
    if (error.offset > text.size()) breach("error offset past the end of the filter");
    if (error.what.empty()) breach("an error that says nothing");
    const std::string described = filter::describe_filter_error(text, error);
    check_terminal_safe(described, false);
    std::size_t lines = 1;
    for (char c : described) lines += c == '\n';
    if (lines != 3) breach("a filter error not in three lines");
}

}  // namespace
}  // namespace mgdump::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace mgdump;
    Host& host = fuzz::megaco_host();
    // The host's arena is reset by every packet begun, so the packets are
    // made once and nothing else begins one in this process.
    fuzz::Packets& packets = fuzz::packets(host);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto made = filter::DisplayFilter::compile(text, host.registry());
    if (!made) {
        fuzz::check_refusal(text, made.error());
        return 0;
    }
    const std::string negated_text = "!(" + std::string(text) + "\n)";
    auto made_negated = filter::DisplayFilter::compile(negated_text, host.registry());
    if (!made_negated) {
        if (made_negated.error().what.find("nests deeper") == std::string::npos)
            fuzz::breach("a filter fails negated: " + made_negated.error().what);
        return 0;
    }
    const auto& compiled = *made;
    const auto& negated = *made_negated;
    for (const PacketRecord& record : packets.records) {
        const uint64_t open = compiled->undecided(), negated_open = negated->undecided();
        const bool passes = compiled->passes(record), negated_passes = negated->passes(record);
        const bool undecided = compiled->undecided() != open;
        if (undecided != (negated->undecided() != negated_open))
            fuzz::breach("a filter undecided where its negation is decided");
        if (undecided && !(passes && negated_passes)) fuzz::breach("an undecided packet left out");
        if (!undecided && passes == negated_passes) fuzz::breach("a filter and its negation agree");
    }
    return 0;
}
