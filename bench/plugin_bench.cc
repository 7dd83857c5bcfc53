// Per-message cost of the plug-in through the real host, over the message
// mix of the synthetic capture: with a tree, without one, and with the tree
// written as JSON or as detail text (so the share of formatting shows).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/core/host.h"
#include "host/core/packet.h"
#include "host/output/sinks.h"
#include "host/output/writer.h"
#include "host/sdp/byte_map.h"
#include "host/sdp/sdp.h"
#include "tools/bench_message_mix.h"

namespace {

using mgdump::bench::message_mix;

// Keeps the host and the handle together: the handle was looked up in this host's tables and is
// used with this host.
struct Loaded {
    mgdump::Host host;
    mg_dissector_handle* handle = nullptr;
};

// Builds the host on the first call and returns the same one afterwards. The benchmark library may
// call a function several times while it settles the iteration count, and the static keeps those
// calls from loading the plug-in again. Callers fetch it before their timed loop, so loading is
// not measured. A failure throws, and no benchmark here catches it.
Loaded& loaded() {
    static std::unique_ptr<Loaded> instance = [] {
        auto made = std::make_unique<Loaded>();
        mgdump::register_sdp_dissector(made->host);
        std::vector<std::string> warnings;
        made->host.load_plugins({mgdump::PluginDirectory{MGDUMP_BENCH_PLUGIN_DIR, true}}, warnings);
        // Any warning ends the run, so no figures come from a plug-in that loaded with complaints;
        // the exception carries the first one.
        if (!warnings.empty()) throw std::runtime_error("plug-in load: " + warnings.front());
        made->handle = made->host.tables().lookup("udp.port", 2944);
        if (!made->handle) throw std::runtime_error("nothing bound to udp.port 2944");
        return made;
    }();
    return *instance;
}

// Counts message text alone, without frame headers, so the byte rate is one of MEGACO text.
std::size_t mix_bytes() {
    std::size_t total = 0;
    for (const auto& message : message_mix) total += message.text.size();
    return total;
}

// One iteration dissects every message of the mix once.
void set_rates(benchmark::State& state) {
    const auto messages = static_cast<double>(message_mix.size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * message_mix.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mix_bytes()));
    // The library multiplies the value by the iterations, divides by the time and inverts the
    // result. With 10 messages and 1000 iterations in 0.02 s: 10e-9 * 1000 / 0.02 = 0.0005,
    // inverted 2000 ns per message.
    state.counters["ns_per_message"] = benchmark::Counter(
        messages * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void dissect_mix(benchmark::State& state, bool with_tree) {
    Loaded& bench = loaded();
    // One result serves every message, so constructing it stays outside the timing.
    mgdump::MessageResult result;
    for (auto _ : state) {
        for (const auto& message : message_mix) {
            bench.host.begin_packet();
            bench.host.dissect(bench.handle, reinterpret_cast<const uint8_t*>(message.text.data()),
                               static_cast<int>(message.text.size()), "UDP", with_tree, result);
            // Marks the tree and the info text as used, so the compiler cannot drop the work that
            // made them.
            benchmark::DoNotOptimize(result.tree);
            benchmark::DoNotOptimize(result.columns.info.data());
        }
    }
    set_rates(state);
}

void BM_dissect_with_tree(benchmark::State& state) { dissect_mix(state, true); }
void BM_dissect_without_tree(benchmark::State& state) { dissect_mix(state, false); }

enum class Output { json, detail };

// Times dissection and writing together; set against BM_dissect_with_tree, the difference shows
// what the output adds.
void dissect_and_write(benchmark::State& state, Output output) {
    Loaded& bench = loaded();
    // Declared before the writer and the sinks, so it is destroyed after them and the stream
    // outlives its users.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> null(std::fopen("/dev/null", "wb"), std::fclose);
    if (!null) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    mgdump::OutputWriter writer(null.get());
    mgdump::JsonSink json(writer, bench.host.registry());
    mgdump::TextSink text(writer, bench.host.registry(), mgdump::ListStyle::capture, true);
    mgdump::PacketRecord packet;
    packet.frame.src = "192.0.2.1";
    packet.frame.dst = "198.51.100.2";
    packet.frame.srcport = 2944;
    packet.frame.dstport = 2944;
    packet.frame.summary = "Ethernet, IPv4 192.0.2.1 -> 198.51.100.2, UDP 2944 -> 2944";
    uint64_t number = 0;
    for (auto _ : state) {
        for (const auto& message : message_mix) {
            bench.host.begin_packet();
            packet.clear();
            packet.frame.number = ++number;
            // 42 is what an Ethernet header (14), an IPv4 header without options (20) and a UDP
            // header (8) take together.
            packet.frame.length = static_cast<uint32_t>(message.text.size() + 42);
            // Number 2500 gives 1704067202 and 500000000. The second value stays at or below
            // 999000000, which fits its 32 bits.
            packet.frame.time = mgdump::FrameTime{1704067200 + static_cast<int64_t>(number / 1000),
                                                  static_cast<int32_t>(number % 1000 * 1000000)};
            mgdump::MessageResult& result = packet.next_message();
            bench.host.dissect(bench.handle, reinterpret_cast<const uint8_t*>(message.text.data()),
                               static_cast<int>(message.text.size()), "UDP", true, result);
            if (output == Output::json)
                json.write(packet);
            else
                text.write(packet);
        }
    }
    // Runs after the timed loop in both modes, while the stream is still open.
    json.finish();
    set_rates(state);
}

void BM_dissect_and_write_json(benchmark::State& state) { dissect_and_write(state, Output::json); }
void BM_dissect_and_write_detail(benchmark::State& state) { dissect_and_write(state, Output::detail); }

// The SDP byte map over every description of the mix, built both ways, so
// the wide path's keep-or-drop figure is measured rather than assumed.
std::vector<std::string> mix_descriptions() {
    std::vector<std::string> out;
    for (const auto& message : message_mix) {
        std::size_t at = 0;
        while ((at = message.text.find("v=0", at)) != std::string::npos) {
            // Without a closing brace end is npos: substr then takes the rest of the text, and the
            // next find ends the loop.
            const std::size_t end = message.text.find('}', at);
            // The 16 zero bytes keep memory past the text readable; byte_map takes them off the
            // length again.
            out.push_back(std::string(message.text.substr(at, end - at)) + std::string(16, '\0'));
            at = end;
        }
    }
    return out;
}

template <void (*map)(const char*, int, const mgdump::sdp::ByteRows&)>
void byte_map(benchmark::State& state) {
    const auto descriptions = mix_descriptions();
    std::vector<uint64_t> rows(3 * 64);
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& text : descriptions) {
            const int length = static_cast<int>(text.size() - 16);
            // One bit per byte, in 64-bit words: 130 bytes need 3 words, 128 also get 3, and an
            // empty text gets 1.
            const std::size_t words = static_cast<std::size_t>(length) / 64 + 1;
            // Must come before the row pointers are taken, since resize may move the storage.
            if (rows.size() < 3 * words) rows.resize(3 * words);
            map(text.data(), length, {rows.data(), rows.data() + words, rows.data() + 2 * words, words});
            benchmark::DoNotOptimize(rows.data());
            // Summed inside the loop, so the total already covers every iteration and is not
            // multiplied again below.
            bytes += static_cast<std::size_t>(length);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["ns_per_description"] =
        benchmark::Counter(static_cast<double>(descriptions.size()) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_sdp_byte_map_plain(benchmark::State& state) { byte_map<mgdump::sdp::map_bytes_plain>(state); }
void BM_sdp_byte_map_wide(benchmark::State& state) { byte_map<mgdump::sdp::map_bytes_wide>(state); }

}  // namespace

BENCHMARK(BM_dissect_with_tree);
BENCHMARK(BM_dissect_without_tree);
BENCHMARK(BM_dissect_and_write_json);
BENCHMARK(BM_dissect_and_write_detail);
BENCHMARK(BM_sdp_byte_map_plain);
BENCHMARK(BM_sdp_byte_map_wide);

BENCHMARK_MAIN();
