/*
 * Builds the transaction tracker for a capture, connects the tables, interval series and
 * transaction rows to it, and writes the results at the end. In a single pass the tracker made by
 * the constructor sees every record. With two passes, end_first_pass replaces it with one that
 * reads the forward items gathered in forward_. The tracker's consumers point into this object and
 * are lost with the tracker, so each new one is made by make_tracker. A failure to write
 * transaction rows is held until finish returns it.
 */
#include "host/analysis/capture_analysis.h"

#include <algorithm>

#include "host/analysis/stats_json.h"
#include "host/core/interrupt.h"
#include "host/output/whole_file.h"

namespace mgdump::analysis {

std::unique_ptr<CaptureAnalysis> CaptureAnalysis::create(Host& host, const GeneratedFields& generated,
                                                         AnalysisOptions options) {
    if (host.registry().find("megaco") < 0) return nullptr;
    // Everything the analysis knows of a message it reads from its model.
    host.set_model_wanted(true);
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<CaptureAnalysis>(new CaptureAnalysis(host, generated, std::move(options)));
}

CaptureAnalysis::CaptureAnalysis(Host& host, const GeneratedFields& generated, AnalysisOptions options)
    : host_(host), generated_(generated), options_(std::move(options)) {
    TrackerOptions tracker;
    tracker.window = options_.window;
    tracker.max_held_bytes = options_.max_held_bytes;
    tracker.nanosecond_precision = options_.nanosecond_precision;
    // What a merge needs is kept only when a statistics file will be written.
    tracker.keep_for_merge = !options_.stats_json.empty();
    tracker.calls = calls_wanted();
    tracker.calls_kept = calls_kept();
    // Made before make_tracker runs, which adds the row consumer only if the table exists. The
    // callback holds this, so the object must stay where it was created.
    if (!options_.transactions.empty()) {
        // The format was checked with the options; a name without one gets CSV.
        transactions_ = std::make_unique<TransactionTable>(
            table_format_of(options_.transactions).value_or(TableFormat::csv), options_.nanosecond_precision,
            [this](std::string_view text) { write_transactions(text); });
    }
    make_tracker(tracker);
}

// Opened with the first rows, not before: a run that ends before it has any
// leaves every kind of path (a FIFO with no reader yet) as it was.
void CaptureAnalysis::write_transactions(std::string_view text) {
    // The first failure stands: another append would overwrite it with its own result.
    if (transactions_failure_) return;
    if (!transactions_file_) {
        transactions_file_ = std::make_unique<WholeFileWriter>(options_.transactions);
        if ((transactions_failure_ = transactions_file_->open())) return;
    }
    transactions_failure_ = transactions_file_->append(text);
}

// Kept as well as passed on, so that the tracker of a second pass gets it too.
void CaptureAnalysis::observe_counted(TransactionTracker::CountedObserver observer) {
    counted_observer_ = std::move(observer);
    tracker_->observe_counted(counted_observer_);
}

bool CaptureAnalysis::calls_table_wanted() const {
    return std::any_of(options_.statistics.begin(), options_.statistics.end(),
                       [](const StatisticRequest& r) { return r.kind->reads_calls(); });
}

bool CaptureAnalysis::calls_wanted() const { return options_.calls || calls_table_wanted(); }

// The table lists every call; the report alone shows its first ones.
std::size_t CaptureAnalysis::calls_kept() const { return calls_table_wanted() ? 0 : options_.calls_kept; }

// Attaches everything afresh, because observers, filters and consumers belong to the tracker being
// replaced.
void CaptureAnalysis::make_tracker(const TrackerOptions& options) {
    tracker_ = std::make_unique<TransactionTracker>(generated_, host_.arena(), options);
    if (counted_observer_) tracker_->observe_counted(counted_observer_);
    for (std::size_t i = 0; i < options_.statistics.size(); ++i) {
        // filters may be shorter than statistics or hold empty tests; those requests stay
        // unfiltered and take each transaction.
        if (i < options_.filters.size() && options_.filters[i])
            options_.statistics[i].filtered = tracker_->add_filtered_statistics(options_.filters[i]);
    }
    // Runs after the loop above because it copies request.filtered, which that loop sets.
    for (StatisticRequest& request : options_.statistics) {
        if (!request.interval) continue;
        // A second pass starts the series afresh.
        request.series = std::make_shared<IntervalSeries>(*request.interval);
        // The request owns the series. options_ is declared before tracker_ and so destroyed after
        // it, which keeps this pointer good for the tracker's life.
        IntervalSeries* series = request.series.get();
        const std::optional<std::size_t> filtered = request.filtered;
        tracker_->add_consumer([series, filtered](const TransactionRecord& record, const TransactionDetails*,
                                                  uint64_t passed, bool settled) {
            // passed holds one bit for each filter. For filter 2 and passed 5 (binary 101), the
            // shift gives 1 and the transaction is added; for filter 1 it gives 2, whose low bit
            // is 0, and it is not.
            if (!filtered || (passed >> *filtered & 1)) series->add(record, settled);
        });
    }
    if (transactions_) {
        tracker_->add_consumer(
            [this](const TransactionRecord& record, const TransactionDetails* details, uint64_t, bool) {
                if (!transactions_failure_) transactions_->add(record, details);
            },
            true);
    }
}

// Made on first use, so end_first_pass also works after a pass that saw no record.
TransactionTracker* CaptureAnalysis::first_pass() {
    if (!first_pass_) {
        TrackerOptions tracker;
        tracker.window = options_.window;
        tracker.max_held_bytes = options_.max_held_bytes;
        tracker.add_items = false;
        tracker.keep_for_merge = false;
        tracker.collect_forward = &forward_;
        first_pass_ = std::make_unique<TransactionTracker>(generated_, host_.arena(), tracker);
    }
    return first_pass_.get();
}

// Call this between the passes: it discards the tracker made by the constructor, with anything
// that one counted.
void CaptureAnalysis::end_first_pass() {
    first_pass()->finish();
    // Copied out before the reset below destroys the tracker, and taken after finish so that it
    // covers the whole pass.
    const TrackingLoss first_loss = first_pass()->loss();
    first_pass_.reset();
    TrackerOptions tracker;
    tracker.window = options_.window;
    tracker.max_held_bytes = options_.max_held_bytes;
    tracker.nanosecond_precision = options_.nanosecond_precision;
    tracker.keep_for_merge = !options_.stats_json.empty();
    // forward_ belongs to this object, so what the first pass gathered outlives its tracker.
    tracker.forward = &forward_;
    tracker.calls = calls_wanted();
    tracker.calls_kept = calls_kept();
    make_tracker(tracker);
    tracker_->add_first_pass_loss(first_loss);
}

std::optional<std::string> CaptureAnalysis::finish(OutputWriter& writer, bool after_output) {
    // Comes before any output, so that the tables and rows include what the tracker settles only
    // at the end of the input.
    tracker_->finish();
    for (std::size_t i = 0; i < options_.statistics.size(); ++i) {
        check_interrupt();
        // Blank lines separate tables: two tables with after_output false get one, before the
        // second.
        if (i || after_output) writer.put('\n');
        write_table(options_.statistics[i], *tracker_, writer);
    }
    if (transactions_) {
        // Hands over the rows still buffered, so it has to come before the commit.
        transactions_->flush();
        write_transactions({});  // a table of no rows is a file too
        // Also reports a failure from an earlier batch of rows. Returning here leaves the file
        // uncommitted and the JSON unwritten.
        if (transactions_failure_) return transactions_failure_;
        if (auto problem = transactions_file_->commit()) return problem;
    }
    if (options_.stats_json.empty()) return std::nullopt;
    check_interrupt();
    return write_whole_file(options_.stats_json,
                            stats_json(options_.statistics, *tracker_, options_.source, frames_read_, &loss_));
}

}  // namespace mgdump::analysis
