/*
 * Reads frames one at a time from a source, leaves out those the capture filter refuses, runs the
 * rest through the pipeline and hands the kept records to the caller's hooks. Parts of a large
 * frame reach the hooks from inside process, the closing record after it returns; both paths share
 * part_kept, so a frame adds at most one to the count that max_frames bounds. Problems from
 * source, filter and pipeline meet in one log, which prints new ones at once and folds repeats
 * into totals, printed after the loop.
 */
#include "host/capture/capture_run.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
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

    // The text alone is the key, so the same problem in another frame is a repeat. It is looked up
    // whole first, then by its kind with the stream's name taken out.
    void report(uint64_t frame, const std::string& text) {
        if (!out_) return;
        auto [seen, added] = seen_.try_emplace(text);
        if (!added) {
            ++seen->second.repeats;
            seen->second.last_frame = frame;
            return;
        }
        // The same problem of another stream is the problem already said:
        // counted with a few examples, not said again.
        if (const auto subject = subject_of(text)) {
            auto [group, first] = groups_.try_emplace(subject->kind);
            if (!first) {
                // Only texts that were printed stay in seen_. The same text from this stream
                // therefore comes through here again and adds to times.
                seen_.erase(seen);
                Group& same = group->second;
                if (same.subjects.size() < max_subjects) same.subjects.insert(subject->who);
                ++same.times;
                same.last_frame = frame;
                if (same.examples.size() < 4 &&
                    std::find(same.examples.begin(), same.examples.end(), subject->who) == same.examples.end())
                    same.examples.push_back(subject->who);
                return;
            }
            group->second.noun = subject->noun;
            group->second.what = subject->what;
            group->second.subjects.insert(subject->who);
            group->second.examples.push_back(subject->who);
            group_order_.push_back(&*group);
        }
        // The new text is already inserted, so the 1001st is the first to be taken out again;
        // seen_ stays bounded.
        if (seen_.size() > max_shown) {
            seen_.erase(seen);
            ++not_shown_;
            return;
        }
        order_.push_back(&*seen);
        say(frame ? fmt::format("{}, frame {}: {}", source_, frame, text) : fmt::format("{}: {}", source_, text));
    }

    // Without an output function report() stores nothing, so nothing here reaches say().
    void finish() {
        for (const auto* problem : order_) {
            const Seen& seen = problem->second;
            if (seen.repeats == 0) continue;
            // Frame 0 stands for the capture as a whole, so no frame is named.
            if (seen.last_frame)
                say(fmt::format("{}: {} more times, the last in frame {}: {}", source_, seen.repeats, seen.last_frame,
                                problem->first));
            else
                say(fmt::format("{}: {} more times: {}", source_, seen.repeats, problem->first));
        }
        for (const auto* entry : group_order_) {
            const Group& group = entry->second;
            // The first subject was printed in full when it came, so it is left out of the number.
            // Five streams failing once each give one line at once and "4 more" here.
            const std::size_t others = group.subjects.size() - 1;
            if (!group.times) continue;
            std::string examples;
            // Starts at 1 because example 0 is the subject already printed; at most three are
            // listed.
            for (std::size_t i = 1; i < group.examples.size(); ++i) examples += (i > 1 ? ", " : "") + group.examples[i];
            say(fmt::format("{}: {}{} more {}{}, {} times, the last in frame {} (such as {}): {}", source_,
                            group.subjects.size() == max_subjects ? "at least " : "", others, group.noun,
                            others == 1 ? "" : "s", group.times, group.last_frame, examples, group.what));
        }
        if (not_shown_) say(fmt::format("{}: {} more problems of other kinds not shown", source_, not_shown_));
    }

private:
    struct Seen {
        uint64_t repeats = 0;
        uint64_t last_frame = 0;
    };
    // "TCP stream A:1 → B:2: what": noun "TCP stream", who "A:1 → B:2".
    struct Subject {
        std::string kind, noun, who, what;
    };
    // For "TCP stream A:1 → B:2: no room" the last space before the arrow ends the noun, and the
    // first ": " after it ends who, leaving "no room" as what. Searching for a colon with a space
    // passes over the one in "B:2". Texts without this shape give nullopt and are matched only
    // whole.
    static std::optional<Subject> subject_of(const std::string& text) {
        const auto arrow = text.find(" \xe2\x86\x92 ");
        if (arrow == std::string::npos) return std::nullopt;
        const auto colon = text.find(": ", arrow);
        const auto space = text.rfind(' ', arrow - 1);
        if (colon == std::string::npos || space == std::string::npos || space == 0) return std::nullopt;
        Subject subject;
        subject.noun = text.substr(0, space);
        subject.who = text.substr(space + 1, colon - space - 1);
        subject.what = text.substr(colon + 2);
        // Noun and text together make the group, so the same fault under another noun is told
        // separately.
        subject.kind = subject.noun + '\n' + subject.what;
        return subject;
    }
    // Bounds the memory of one group; once it is reached the total is given as "at least".
    static constexpr std::size_t max_subjects = 100000;
    struct Group {
        std::string noun, what;
        std::unordered_set<std::string> subjects;  // counted up to max_subjects
        uint64_t times = 0;                        // after the first
        uint64_t last_frame = 0;
        std::vector<std::string> examples;
    };

    void say(const std::string& line) {
        std::string shown;
        append_printable(shown, reinterpret_cast<const uint8_t*>(line.data()), line.size());
        out_(shown);
    }

    const std::string& source_;
    const std::function<void(const std::string&)>& out_;
    std::unordered_map<std::string, Seen> seen_;
    // Pointers to map elements survive rehashing, and an entry is only ever erased before it would
    // be added here.
    std::vector<const std::pair<const std::string, Seen>*> order_;  // as first seen
    std::unordered_map<std::string, Group> groups_;
    std::vector<const std::pair<const std::string, Group>*> group_order_;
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
        // Owned by this run; the pipeline only borrows the pointer.
        filter = std::make_unique<PacketFilter>(options.filter);
        pipeline.set_fragment_filter(filter.get());
    }

    bool part_kept = false;  // some earlier part of this frame was kept
    // Called while process is still running, before the frame's remaining messages are dissected.
    // Parts do not raise shown, since the frame is counted once, after process returns.
    pipeline.set_part_hook([&](const PacketRecord& part) {
        if (!hooks.keep || hooks.keep(part)) {
            part_kept = true;
            if (hooks.record) hooks.record(part);
        }
    });
    PacketRecord record;
    CaptureFrame frame;
    std::string problem;
    RunStatus status = RunStatus::complete;
    uint64_t shown = 0;
    // Both limits are tested between frames, so a frame once begun is finished.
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
        // Only this frame is lost; reading goes on with the next.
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
                // A fragment that fails the filter still goes on, marked unmatched: the datagram
                // it belongs to may match once it is whole, and it could not be rebuilt without
                // this piece.
                if (!passes && !fragment) continue;
                unmatched = !passes;
            }
        }
        part_kept = false;
        if (pipeline.process(frame, record, unmatched)) {
            if (!hooks.keep || hooks.keep(record)) {
                ++shown;
                if (hooks.record) hooks.record(record);
            } else if (part_kept) {
                ++shown;
            }
        } else if (hooks.unshown) {
            hooks.unshown(record);
        }
        // Returns past the closing steps: no totals are printed and hooks.drops is left as it was.
        if (hooks.output_failed && hooks.output_failed()) return RunStatus::output_failed;
    }
    // Reached after a failed read too. It must come before drops() is read, because pieces still
    // waiting in reassembly are counted as dropped only here.
    pipeline.finish();
    problems.finish();
    if (hooks.drops) *hooks.drops = pipeline.drops();
    const std::string dropped = pipeline.drops().describe();
    if (!dropped.empty()) report(0, "not dissected: " + dropped);
    return status;
}

}  // namespace mgdump::capture
