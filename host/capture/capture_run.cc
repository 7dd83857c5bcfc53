#include "host/capture/capture_run.h"

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "host/capture/packet_filter.h"
#include "host/core/printable.h"

namespace mgdump::capture {

namespace {

// Problems become lines for stderr, each different one once: a stream
// out of memory fails at every later segment, and a million lines would
// bury everything else. Repeats are counted and told at the end, and
// after max_shown different problems the rest are only counted. Lines
// are in printable form: names and texts may come from the capture.
class ProblemLog {
public:
    static constexpr std::size_t max_shown = 1000;

    ProblemLog(const std::string& source, const std::function<void(const std::string&)>& out)
        : source_(source), out_(out) {}

    void report(uint64_t frame, const std::string& text) {
        if (!out_) return;
        auto [seen, added] = seen_.try_emplace(text);
        if (!added) {
            ++seen->second.repeats;
            seen->second.last_frame = frame;
            return;
        }
        if (seen_.size() > max_shown) {
            seen_.erase(seen);
            ++not_shown_;
            return;
        }
        order_.push_back(&*seen);
        say(frame ? fmt::format("{}, frame {}: {}", source_, frame, text) : fmt::format("{}: {}", source_, text));
    }

    void finish() {
        for (const auto* problem : order_) {
            const Seen& seen = problem->second;
            if (seen.repeats == 0) continue;
            if (seen.last_frame)
                say(fmt::format("{}: {} more times, the last in frame {}: {}", source_, seen.repeats, seen.last_frame,
                                problem->first));
            else
                say(fmt::format("{}: {} more times: {}", source_, seen.repeats, problem->first));
        }
        if (not_shown_) say(fmt::format("{}: {} more problems of other kinds not shown", source_, not_shown_));
    }

private:
    struct Seen {
        uint64_t repeats = 0;
        uint64_t last_frame = 0;
    };

    void say(const std::string& line) {
        std::string shown;
        append_printable(shown, reinterpret_cast<const uint8_t*>(line.data()), line.size());
        out_(shown);
    }

    const std::string& source_;
    const std::function<void(const std::string&)>& out_;
    std::unordered_map<std::string, Seen> seen_;
    std::vector<const std::pair<const std::string, Seen>*> order_;  // as first seen
    uint64_t not_shown_ = 0;
};

}  // namespace

RunStatus run_capture(Host& host, CaptureSource& source, const CaptureRunOptions& options,
                      const CaptureRunHooks& hooks) {
    ProblemLog problems(source.name(), hooks.report);
    const auto report = [&](uint64_t frame, const std::string& text) { problems.report(frame, text); };
    CapturePipeline pipeline(host, options.pipeline, report, hooks.claimed);
    // A live source's kernel has applied the filter widened by with_fragments:
    // only the fragments are judged here again.
    std::unique_ptr<PacketFilter> filter;
    if (!options.filter.empty()) {
        filter = std::make_unique<PacketFilter>(options.filter);
        pipeline.set_fragment_filter(filter.get());
    }

    PacketRecord record;
    CaptureFrame frame;
    std::string problem;
    RunStatus status = RunStatus::complete;
    uint64_t shown = 0;
    while (!(options.max_frames && shown >= options.max_frames) && !(hooks.stop && hooks.stop->load())) {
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
        bool unmatched = false;
        if (filter) {
            const bool fragment = fragment_filters_cannot_judge(frame);
            if (fragment || !source.live()) {
                std::string filter_problem;
                const bool passes = filter->matches(frame, filter_problem);
                if (!filter_problem.empty()) report(0, filter_problem);
                if (!passes && !fragment) continue;
                unmatched = !passes;
            }
        }
        if (pipeline.process(frame, record, unmatched)) {
            if (!hooks.keep || hooks.keep(record)) {
                ++shown;
                if (hooks.record) hooks.record(record);
            }
        } else if (hooks.unshown) {
            hooks.unshown(record);
        }
        if (hooks.output_failed && hooks.output_failed()) return RunStatus::output_failed;
    }
    pipeline.finish();
    problems.finish();
    if (hooks.drops) *hooks.drops = pipeline.drops();
    const std::string dropped = pipeline.drops().describe();
    if (!dropped.empty()) report(0, "not dissected: " + dropped);
    return status;
}

}  // namespace mgdump::capture
