/*
 * Wires one pass over a capture: run_records fills a set of hooks that lead each record through
 * the analysis, the display filter and the sinks, and each frame to the capture file, then hands
 * them to run_capture. With a display filter, frames go through PassingFrames, which is told the
 * verdict on each record; without one they are written as soon as they are claimed. run_first_pass
 * is a reduced form that feeds the analysis alone, and capture_loss turns the counts of a run into
 * notes.
 */
#include "host/run/record_run.h"

#include <memory>

#include <fmt/format.h>

#include "host/capture/link.h"
#include "host/filter/passing_frames.h"

namespace mgdump::run {

namespace {

// Writes the frames -w keeps, and says once of each kind of frame it
// cannot write as it is.
class FrameWriter {
public:
    FrameWriter(CaptureRing& file, const capture::CaptureSource& source, const RecordRun& run)
        : file_(file), source_(source), run_(run) {}

    void operator()(const capture::CaptureFrame& frame) {
        const auto written = file_.write(frame);
        // Nothing is said of a failed write here; output_failed asks the file itself.
        if (written == PcapWriter::Written::failed) return;
        // Each kind of problem has its own flag, so a capture with thousands of cut frames gives
        // one line, naming the first. The link type is dereferenced below, which relies on the
        // file having one whenever it answers other_link_type.
        if (written == PcapWriter::Written::other_link_type && !other_link_types_) {
            other_link_types_ = true;
            run_.report(fmt::format("{}: frames of link type {} cannot join the link type {} of {}; not written",
                                    source_.name(), capture::link_type_description(frame.link_type),
                                    capture::link_type_description(*file_.link_type()), file_.name()));
        } else if (written == PcapWriter::Written::cut && !cut_frames_) {
            cut_frames_ = true;
            run_.report(
                fmt::format("{}, frame {}: frames longer than {} bytes are cut to that length in {} "
                            "(their original length is kept)",
                            source_.name(), frame.number, PcapWriter::snapshot_length, file_.name()));
        } else if (written == PcapWriter::Written::time_out_of_range && !untimely_frames_) {
            untimely_frames_ = true;
            run_.report(file_.format() == CaptureFileFormat::pcapng
                            ? fmt::format("{}, frame {}: frames more than a day before the first one written "
                                          "before 1970, or after 2554, cannot be written to {}; not written",
                                          source_.name(), frame.number, file_.name())
                            : fmt::format("{}, frame {}: frames whose time lies outside 1970 to 2106 cannot "
                                          "be written to a pcap file; not written",
                                          source_.name(), frame.number));
        }
    }

private:
    CaptureRing& file_;
    const capture::CaptureSource& source_;
    const RecordRun& run_;
    bool other_link_types_ = false, cut_frames_ = false, untimely_frames_ = false;
};

}  // namespace

bool output_failed(const RecordRun& run) {
    return (run.writer && run.writer->failed()) || (run.capture_file && run.capture_file->failed());
}

// The hooks hold references to locals of this function and to run, so they must not be used after
// it returns.
RecordRunResult run_records(Host& host, capture::CaptureSource& source, const capture::CaptureRunOptions& options,
                            const RecordRun& run) {
    RecordRunResult result;
    capture::CaptureRunHooks hooks;
    hooks.stop = run.stop;
    hooks.drops = &result.drops;
    hooks.report = run.report;
    std::unique_ptr<filter::PassingFrames> passing_frames;
    // Every record is seen by the analysis; only those that pass -Y are
    // shown, written and counted by -c.
    hooks.keep = [&](const PacketRecord& record) {
        // The analysis comes before the filter, so a record that is then dropped still counts in
        // it.
        if (run.analysis) run.analysis->observe(record);
        const bool passes = !run.display_filter || run.display_filter->passes(record);
        // Null unless there is both a capture file and a display filter. It is captured by
        // reference, so the pointer set further down is the one seen here.
        if (passing_frames) passing_frames->decided(record, true, passes);
        return passes;
    };
    hooks.record = [&](const PacketRecord& record) {
        if (run.sinks) run.sinks->write(record);
        // A live capture flushes when it has caught up (LiveOptions::idle).
        if (run.line_buffered && run.writer) run.writer->flush();
    };
    std::unique_ptr<FrameWriter> frame_writer;
    if (run.capture_file) {
        frame_writer = std::make_unique<FrameWriter>(*run.capture_file, source, run);
        const auto write_frame = [&](const capture::CaptureFrame& frame) { (*frame_writer)(frame); };
        if (run.display_filter) {
            passing_frames = std::make_unique<filter::PassingFrames>(write_frame, run.held_frame_bytes);
            hooks.claimed = [&](const capture::CaptureFrame& frame) { passing_frames->claimed(frame); };
            // A record that never reaches keep still needs a verdict, or its frames would go on
            // waiting for one; it is given as not passing.
            hooks.unshown = [&](const PacketRecord& record) { passing_frames->decided(record, false, false); };
        } else {
            hooks.claimed = write_frame;
        }
    }
    hooks.output_failed = [&] { return output_failed(run); };
    result.status = capture::run_capture(host, source, options, hooks);
    return result;
}

Failure run_first_pass(Host& host, const std::string& path, const capture::CaptureRunOptions& options,
                       const std::atomic<bool>* stop, analysis::CaptureAnalysis& analysis) {
    auto source = capture::open_capture_file(path);
    if (!source) return source.error();
    capture::CaptureRunOptions first = options;
    // The tree is built whatever the caller's options say; the change is made on a copy, so the
    // second pass keeps its own setting.
    first.pipeline.with_tree = true;
    capture::CaptureRunHooks hooks;
    hooks.stop = stop;
    // No keep hook is set, so no display filter narrows what the analysis learns here.
    hooks.record = [&](const PacketRecord& record) { analysis.observe_first_pass(record); };
    capture::run_capture(host, **source, first, hooks);
    analysis.end_first_pass();
    return std::nullopt;
}

analysis::CaptureLoss capture_loss(const capture::DropCounts& drops, const capture::LiveStatistics* live) {
    analysis::CaptureLoss loss;
    for (const auto& [name, count] : drops.named()) loss.reassembly.emplace_back(name, count);
    if (const std::string dropped = drops.describe(); !dropped.empty())
        loss.notes.push_back("not dissected: " + dropped);
    if (live) {
        const std::vector<std::string> lines = capture::describe(*live);
        loss.not_dissected = live->not_dissected;
        // The kernel's counts are passed on even when they are all zero; the notes below are added
        // only when something was lost. With 1000 received and nothing dropped or left
        // undissected, loss.kernel is set and no live note appears.
        if (live->kernel)
            loss.kernel = analysis::CaptureLoss::Kernel{live->received, live->dropped, live->interface_dropped};
        // The first line of the description is left out, so it must hold at least one line.
        if (live->not_dissected || (live->kernel && (live->dropped || live->interface_dropped)))
            loss.notes.insert(loss.notes.end(), lines.begin() + 1, lines.end());
    }
    return loss;
}

}  // namespace mgdump::run
