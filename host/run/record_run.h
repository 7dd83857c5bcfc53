// One pass of a capture through the program's work: the transaction
// analysis sees every record, -Y keeps or drops it, the sinks are told the
// records kept, and -w keeps the frames a kept record was read from. What
// the command line decides (which sinks, which filter, which files) comes
// in made; what the run found comes back.
#ifndef MGDUMP_HOST_RUN_RECORD_RUN_H
#define MGDUMP_HOST_RUN_RECORD_RUN_H

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

#include "host/analysis/capture_analysis.h"
#include "host/capture/capture_run.h"
#include "host/capture/capture_source.h"
#include "host/capture/live_capture.h"
#include "host/core/expected.h"
#include "host/core/host.h"
#include "host/filter/display_filter.h"
#include "host/output/capture_ring.h"
#include "host/output/record_sink.h"
#include "host/output/writer.h"

namespace mgdump::run {

struct RecordRun {
    analysis::CaptureAnalysis* analysis = nullptr;    // null when transactions are not followed
    filter::DisplayFilter* display_filter = nullptr;  // -Y; null for none
    RecordSinks* sinks = nullptr;                     // told each record kept
    OutputWriter* writer = nullptr;                   // where the sinks print
    CaptureRing* capture_file = nullptr;              // -w; null for none
    bool line_buffered = false;                       // -l: flush after every record
    // -w under -Y: the frames that wait for their record's verdict hold at
    // most this much.
    std::size_t held_frame_bytes = std::size_t{64} << 20;
    const std::atomic<bool>* stop = nullptr;
    // One finished line for stderr, naming the source (and the frame).
    std::function<void(const std::string&)> report;
};

struct RecordRunResult {
    capture::RunStatus status = capture::RunStatus::complete;
    capture::DropCounts drops;
};

// Whether the run's output can no longer be written.
bool output_failed(const RecordRun& run);

RecordRunResult run_records(Host& host, capture::CaptureSource& source, const capture::CaptureRunOptions& options,
                            const RecordRun& run);

// The first of two passes over a capture file: only the analysis is fed,
// nothing is printed or reported (the second pass reports). The reason when
// the file cannot be read again.
Failure run_first_pass(Host& host, const std::string& path, const capture::CaptureRunOptions& options,
                       const std::atomic<bool>* stop, analysis::CaptureAnalysis& analysis);

// What the capture lost, for the statistics and the report: what
// reassembly dropped and, for a live capture, what the kernel did.
analysis::CaptureLoss capture_loss(const capture::DropCounts& drops, const capture::LiveStatistics* live);

}  // namespace mgdump::run

#endif
