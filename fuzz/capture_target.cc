// A whole capture file through the reader, the link, IP and transport
// decoders, reassembly and the dissectors. The input is the file itself, so
// any capture is a seed; the seeds hold one per link type the host decodes.
//
// Checked for every input: every message of every record (fuzz_support),
// that the JSON output parses, that the text output is terminal safe, and
// that each problem reported is one line. The transaction tracker adds its
// items to every record before the checks; its tables must be terminal
// safe and its statistics JSON must parse.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/analysis/generated_fields.h"
#include "host/analysis/stats_json.h"
#include "host/analysis/stats_tables.h"
#include "host/analysis/transaction_tracker.h"
#include "host/capture/capture_run.h"
#include "host/output/writer.h"

void mgdump::fuzz::prepare_target(Host& host) { analysis::GeneratedFields::register_in(host.registry()); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace mgdump;
    using namespace mgdump::fuzz;
    Host& host = megaco_host();

    auto opened = capture::open_capture_bytes(data, size, "input");
    if (!opened) {
        check_report_line(opened.error());
        return 0;
    }
    auto& source = *opened;
    capture::CaptureRunOptions options;
    options.pipeline.with_tree = true;
    options.pipeline.list_unclaimed = true;
    // Small enough that inputs of a few kilobytes reach the limit.
    options.pipeline.limits.max_held_bytes = 256 * 1024;

    const auto generated = analysis::GeneratedFields::register_in(host.registry());
    if (!generated) breach("the MEGACO fields are not registered");
    analysis::TrackerOptions tracking;
    tracking.window = 2'000'000'000;  // short, so inputs of a few frames see transactions forgotten
    host.set_model_wanted(true);
    analysis::TransactionTracker tracker(*generated, host.arena(), tracking);

    MemoryFile memory;
    {
        OutputWriter writer(memory.file());
        JsonSink sink(writer, host.registry());
        capture::CaptureRunHooks hooks;
        hooks.record = [&](const PacketRecord& record) {
            tracker.observe(record);
            for (std::size_t i = 0; i < record.count; ++i) check_message(host, record.messages[i]);
            check_terminal_safe(text_of(host, record, ListStyle::capture, false), true);
            check_terminal_safe(text_of(host, record, ListStyle::capture, true), true);
            sink.write(record);
        };
        hooks.report = [](const std::string& line) { check_report_line(line); };
        capture::run_capture(host, *source, options, hooks);
        sink.finish();
        if (writer.failed()) breach("the JSON sink's writer failed");
    }
    check_json_parses(memory.contents());

    tracker.finish();
    std::vector<analysis::StatisticRequest> requests(3);
    requests[1].kind = analysis::find_statistic_kind("errors");
    requests[2].kind = analysis::find_statistic_kind("peers");
    MemoryFile tables;
    {
        OutputWriter writer(tables.file());
        for (const auto& request : requests) analysis::write_table(request, tracker, writer);
    }
    check_terminal_safe(tables.contents(), false);
    check_json_parses(analysis::stats_json(requests, tracker, "input"));
    return 0;
}
