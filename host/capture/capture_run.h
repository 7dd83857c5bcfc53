// One whole capture: frames from a source, through the capture filter and
// the pipeline, to whoever prints the records; problems reported as they
// come and what reassembly dropped reported once at the end.
#ifndef MGDUMP_HOST_CAPTURE_CAPTURE_RUN_H
#define MGDUMP_HOST_CAPTURE_CAPTURE_RUN_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "host/capture/capture_pipeline.h"
#include "host/capture/capture_source.h"
#include "host/core/host.h"
#include "host/core/packet.h"

namespace mgdump::capture {

struct CaptureRunOptions {
    PipelineOptions pipeline;
    std::string filter;  // applied here to file sources; a live source filters in the kernel
    // Stop after this many records shown (0: no limit). Whole frames are
    // counted, so a frame's messages are never cut apart.
    uint64_t max_frames = 0;
};

struct CaptureRunHooks {
    // Whether a record is kept: shown, and counted by max_frames. Every
    // record is when empty. Called for each record before `record`.
    std::function<bool(const PacketRecord&)> keep;
    std::function<void(const PacketRecord&)> record;  // each record to show
    // Each frame that gave no record to show (its summary only); may be empty.
    std::function<void(const PacketRecord&)> unshown;
    // One finished line for stderr, naming the source (and the frame).
    std::function<void(const std::string&)> report;
    CapturePipeline::ClaimedHook claimed;     // for -w; may be empty
    const std::atomic<bool>* stop = nullptr;  // set to end the run early
    // Whether the output can no longer be written; the run then stops at
    // once rather than reading on for nothing.
    std::function<bool()> output_failed;
    // Filled at the end with what reassembly dropped, when given.
    DropCounts* drops = nullptr;
};

enum class RunStatus {
    complete,
    failed,         // the source failed; reported
    output_failed,  // stopped because output_failed said so; the caller says why
};

RunStatus run_capture(Host& host, CaptureSource& source, const CaptureRunOptions& options,
                      const CaptureRunHooks& hooks);

}  // namespace mgdump::capture

#endif
