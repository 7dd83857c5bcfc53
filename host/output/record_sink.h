// What every consumer of a run's records is: an output format (list,
// detail, JSON, fields), the -z tables, the ladder and the report. The run
// asks each what it needs of the dissection before the first frame, hands
// each the records it shows, and ends them in order.
#ifndef MGDUMP_HOST_OUTPUT_RECORD_SINK_H
#define MGDUMP_HOST_OUTPUT_RECORD_SINK_H

#include <memory>
#include <vector>

#include "host/core/expected.h"
#include "host/core/host.h"
#include "host/core/packet.h"

namespace mgdump {

// What a sink (or the analysis, or a display filter) reads of each
// dissected record. The run dissects for the union of them, and no more:
// a tree only when something reads one, the text of only the fields read.
struct DissectionNeeds {
    bool tree = false;           // the item tree, not only the columns
    bool columns = false;        // the list line's columns
    bool frame_summary = false;  // each frame's link/IP/transport line
    bool model = false;          // each message's model (host/core/message_model.h)
    bool generated = false;      // the items the transaction analysis adds
    bool every_field = false;    // every item's text; else only that of `fields`
    bool malformed = false;      // whether each message was abandoned, and why
    std::vector<int> fields;     // the registered fields read, when not every one

    void add(const DissectionNeeds& other);
    // Tells the host: columns, models, which fields get their text. A run
    // that reads whether messages were abandoned is shown columns too: a
    // dissector shown none may leave undone what decides only that.
    void apply_to(Host& host) const;
};

class RecordSink {
public:
    virtual ~RecordSink() = default;
    virtual DissectionNeeds needs() const = 0;
    // Each record the run shows (it passed -Y), in order.
    virtual void write(const PacketRecord& record) = 0;
    // After the last record. after_output: a sink before it printed, so
    // what this one prints begins with a blank line. The reason when what
    // it writes could not be written.
    virtual Failure finish(bool after_output) = 0;
    // Whether finish prints to the run's output.
    virtual bool prints() const = 0;
};

// The sinks of one run, in the order they end.
class RecordSinks {
public:
    void add(std::unique_ptr<RecordSink> sink) { sinks_.push_back(std::move(sink)); }
    bool empty() const { return sinks_.empty(); }
    DissectionNeeds needs() const;
    void write(const PacketRecord& record) {
        for (const auto& sink : sinks_) sink->write(record);
    }
    // Ends every sink, in order; the failures, each said once. An exception
    // from a sink (an interrupt) leaves those after it unended.
    std::vector<std::string> finish();

private:
    std::vector<std::unique_ptr<RecordSink>> sinks_;
};

}  // namespace mgdump

#endif
