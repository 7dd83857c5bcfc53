#include "host/capture/capture_run.h"

#include <memory>

#include <fmt/format.h>

#include "host/capture/packet_filter.h"
#include "host/output/sinks.h"

namespace mgdump::capture {

RunStatus run_capture(Host& host, CaptureSource& source, const CaptureRunOptions& options,
                      const CaptureRunHooks& hooks) {
    const auto report = [&](uint64_t frame, const std::string& text) {
        if (!hooks.report) return;
        if (frame)
            hooks.report(fmt::format("{}, frame {}: {}", source.name(), frame, text));
        else
            hooks.report(fmt::format("{}: {}", source.name(), text));
    };
    CapturePipeline pipeline(host, options.pipeline, report, hooks.claimed);
    std::unique_ptr<PacketFilter> filter;
    if (!options.filter.empty() && !source.live()) filter = std::make_unique<PacketFilter>(options.filter);

    PacketRecord record;
    CaptureFrame frame;
    std::string problem;
    RunStatus status = RunStatus::complete;
    while (!pipeline.done() && !(hooks.stop && hooks.stop->load())) {
        problem.clear();
        const ReadStatus read = source.next(frame, problem);
        if (read == ReadStatus::end) break;
        if (read == ReadStatus::failed) {
            if (hooks.stop && hooks.stop->load()) break;  // interrupted on purpose: not a fault of the file
            report(frame.number, problem);
            status = RunStatus::failed;
            break;
        }
        if (read == ReadStatus::damaged) {
            report(frame.number, problem);
            continue;
        }
        if (filter) {
            std::string filter_problem;
            const bool passes = filter->matches(frame, filter_problem);
            if (!filter_problem.empty()) report(0, filter_problem);
            if (!passes) continue;
        }
        if (pipeline.process(frame, record) && hooks.record) hooks.record(record);
        if (hooks.output_failed && hooks.output_failed()) return RunStatus::output_failed;
    }
    pipeline.finish();
    const std::string dropped = pipeline.drops().describe();
    if (!dropped.empty()) report(0, "not dissected: " + dropped);
    return status;
}

bool dissect_capture_bytes(Host& host, const uint8_t* data, std::size_t size, OutputWriter& writer,
                           const CaptureRunOptions& options) {
    std::string error;
    auto source = open_capture_bytes(data, size, "input", error);
    if (!source) return false;
    CaptureRunOptions run = options;
    run.pipeline.with_tree = true;
    JsonSink sink(writer, host.registry());
    CaptureRunHooks hooks;
    hooks.record = [&](const PacketRecord& record) { sink.write(record); };
    run_capture(host, *source, run, hooks);
    sink.finish();
    return true;
}

}  // namespace mgdump::capture
