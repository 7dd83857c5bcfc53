// The analysis of one capture as the program runs it: a tracker fed every
// record before it is printed, then the -z tables and the --stats-json file.
// With two passes, a first tracker finds the forward items the second adds.
#ifndef MGDUMP_HOST_ANALYSIS_CAPTURE_ANALYSIS_H
#define MGDUMP_HOST_ANALYSIS_CAPTURE_ANALYSIS_H

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/analysis/intervals.h"
#include "host/analysis/stats_tables.h"
#include "host/analysis/transaction_table.h"
#include "host/analysis/transaction_tracker.h"
#include "host/core/host.h"
#include "host/output/whole_file.h"
#include "host/output/writer.h"

namespace mgdump::analysis {

// What the capture lost before the analysis saw it, and whether it was read
// to its end: merged statistics would undercount without a word otherwise.
struct CaptureLoss {
    struct Kernel {
        uint64_t received = 0, dropped = 0, interface_dropped = 0;
    };
    std::optional<Kernel> kernel;                              // a live capture whose kernel counts are known
    uint64_t not_dissected = 0;                                // captured, still queued when a live capture stopped
    std::vector<std::pair<std::string, uint64_t>> reassembly;  // each count of what reassembly dropped
    std::string interrupted;         // the signal ("SIGINT") that cut a capture file's reading short
    std::vector<std::string> notes;  // the same as sentences, as said on stderr
};

struct AnalysisOptions {
    std::vector<StatisticRequest> statistics;  // -z, in order
    // A test for each request with a filter, in the same order (empty for those without).
    std::vector<TransactionTracker::PacketTest> filters;
    std::string stats_json;                               // --stats-json FILE
    std::string transactions;                             // --transactions FILE (.csv or .jsonl)
    Nanoseconds window = 30'000'000'000;                  // --analysis-window
    std::size_t max_held_bytes = default_tracker_memory;  // --analysis-memory
    bool nanosecond_precision = false;
    std::string source;  // the capture's name, for the JSON
    bool calls = false;  // follow calls (the report's); -z megaco,calls asks by itself
    // Calls the report keeps whole of those with an error and of those
    // without (0: all); -z megaco,calls keeps every one.
    std::size_t calls_kept = 0;
};

class CaptureAnalysis {
public:
    // Null when the MEGACO protocol is not registered (no plug-in): there is
    // nothing to track then. generated: as registered in host's registry.
    // Asks host for message models, which the analysis reads.
    static std::unique_ptr<CaptureAnalysis> create(Host& host, const GeneratedFields& generated,
                                                   AnalysisOptions options);

    // The first of two passes: only forward items are gathered, nothing is
    // added to records and nothing counted for the output.
    void observe_first_pass(const PacketRecord& record) { first_pass()->observe(record); }
    void end_first_pass();

    // Every record of the (second) pass, before it is printed.
    void observe(const PacketRecord& record) { tracker_->observe(record); }
    // The input ended; tables go to writer (after a blank line when
    // after_output), the JSON file is written. An error message when the
    // file could not be.
    std::optional<std::string> finish(OutputWriter& writer, bool after_output);
    // Every frame the capture held, for the JSON file; set before finish.
    void set_frames_read(uint64_t frames) { frames_read_ = frames; }
    void set_loss(CaptureLoss loss) { loss_ = std::move(loss); }

    const TransactionTracker& tracker() const { return *tracker_; }
    // Whether a table's filter tests each packet (and so reads its items).
    bool tests_packets() const {
        return std::any_of(options_.filters.begin(), options_.filters.end(),
                           [](const TransactionTracker::PacketTest& test) { return static_cast<bool>(test); });
    }
    const CaptureLoss& loss() const { return loss_; }
    // Every transaction the (second pass's) tracker counts, as it counts it.
    void observe_counted(TransactionTracker::CountedObserver observer);

private:
    CaptureAnalysis(Host& host, const GeneratedFields& generated, AnalysisOptions options);
    TransactionTracker* first_pass();
    bool calls_wanted() const;
    bool calls_table_wanted() const;
    std::size_t calls_kept() const;
    void make_tracker(const TrackerOptions& options);
    void write_transactions(std::string_view text);

    Host& host_;
    GeneratedFields generated_;
    AnalysisOptions options_;
    ForwardItems forward_;
    std::unique_ptr<TransactionTracker> first_pass_;
    std::unique_ptr<TransactionTracker> tracker_;
    // --transactions: rows go out as they are counted, into a file that
    // takes the path only when the run ends well.
    std::unique_ptr<TransactionTable> transactions_;
    std::unique_ptr<WholeFileWriter> transactions_file_;
    Failure transactions_failure_;
    std::optional<uint64_t> frames_read_;
    CaptureLoss loss_;
    TransactionTracker::CountedObserver counted_observer_;
};

}  // namespace mgdump::analysis

#endif
