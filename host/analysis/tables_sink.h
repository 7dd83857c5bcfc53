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
    // prints: some -z table was asked for.
    TablesSink(CaptureAnalysis& analysis, OutputWriter& writer, bool prints)
        : analysis_(analysis), writer_(writer), prints_(prints) {}
    // The analysis reads every item and each message's model.
    DissectionNeeds needs() const override {
        DissectionNeeds needs;
        needs.tree = needs.every_field = needs.model = true;
        return needs;
    }
    void write(const PacketRecord&) override {}
    Failure finish(bool after_output) override { return analysis_.finish(writer_, after_output); }
    bool prints() const override { return prints_; }

private:
    CaptureAnalysis& analysis_;
    OutputWriter& writer_;
    bool prints_;
};

}  // namespace mgdump::analysis

#endif
