// The -z tables and the --stats-json and --transactions files, as a record
// sink. The analysis counts every record before -Y decides (the run feeds
// it), so this sink is told nothing per record: it writes what was counted
// when the input has ended.
#ifndef MGDUMP_HOST_ANALYSIS_TABLES_SINK_H
#define MGDUMP_HOST_ANALYSIS_TABLES_SINK_H

#include "host/analysis/capture_analysis.h"
#include "host/output/record_sink.h"
#include "host/output/writer.h"

namespace mgdump::analysis {

class TablesSink : public RecordSink {
public:
    // prints: some -z table was asked for. items_read: something reads the
    // items the analysis adds (an output showing a generated field, a
    // filter testing one).
    TablesSink(CaptureAnalysis& analysis, OutputWriter& writer, bool prints, bool items_read)
        : analysis_(analysis), writer_(writer), prints_(prints), items_read_(items_read) {}
    // The counting reads only each message's model, which the dissector
    // fills as it walks a tree; the walk makes no item when none is read.
    // Every item only when a table's filter tests the packets or the
    // analysis's items are read: a generated item finds its place among the
    // transaction's items, so none of them may be left out.
    DissectionNeeds needs() const override {
        DissectionNeeds needs;
        needs.tree = needs.model = true;
        needs.every_field = items_read_ || analysis_.tests_packets();
        return needs;
    }
    void write(const PacketRecord&) override {}
    Failure finish(bool after_output) override { return analysis_.finish(writer_, after_output); }
    bool prints() const override { return prints_; }

private:
    CaptureAnalysis& analysis_;
    OutputWriter& writer_;
    bool prints_;
    bool items_read_;
};

}  // namespace mgdump::analysis

#endif
