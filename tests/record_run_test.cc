// One pass of a capture through the run: the analysis's place is taken by
// -Y here, and what the sinks are told, what -w keeps and how a sink's end
// is reported are checked whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/filter/display_filter.h"
#include "host/output/capture_ring.h"
#include "host/run/record_run.h"
#include "tests/capture_builders.h"
#include "tests/support/megaco_fixture.h"
#include "tests/support/temp_dir.h"

namespace mgdump {
namespace {

using namespace capture_test;

// Three requests over UDP; transaction IDs 1, 2 and 3.
Bytes three_requests() {
    std::vector<Record> records;
    // One request a frame, a second apart, so a frame's number in the capture is also its
    // transaction ID.
    for (int id = 1; id <= 3; ++id)
        records.push_back({ethernet(ipv4("10.1.1.1", "10.2.2.2", 17,
                                         udp(2944, 2944,
                                             text("MEGACO/1 [10.1.1.1]:2944\nTransaction = " + std::to_string(id) +
                                                  " {\n Context = - {\n  Modify = A1\n }\n}\n")))),
                           1700000000u + static_cast<uint32_t>(id), 0});
    return pcap_file(records);
}

// Remembers the frames it is told of and ends with what it is given.
class NoteSink : public RecordSink {
public:
    // The notes are held by reference: the string must outlive the sink, and sinks that share one
    // string show the order in which they were called. An empty ending means success, a text is
    // the failure to report.
    NoteSink(std::string& notes, Failure ending) : notes_(notes), ending_(std::move(ending)) {}
    DissectionNeeds needs() const override {
        // Asking for the tree here is what turns on with_tree in the first test, through the
        // combined needs of the sinks.
        DissectionNeeds needs;
        needs.tree = true;
        return needs;
    }
    void write(const PacketRecord& record) override { notes_ += std::to_string(record.frame.number) + " "; }
    Failure finish(bool after_output) override {
        // Records which value the sink was given, so the notes show that the second of two
        // printing sinks is told of output before it.
        notes_ += after_output ? "end after output; " : "end; ";
        return ending_;
    }
    bool prints() const override { return true; }

private:
    std::string& notes_;
    Failure ending_;
};

std::vector<uint64_t> frames_in(const std::string& path) {
    auto source = capture::open_capture_file(path);
    EXPECT_TRUE(source) << source.error();
    std::vector<uint64_t> numbers;
    // EXPECT_TRUE does not leave the function, so an unopened source must be caught here before it
    // is dereferenced.
    if (!source) return numbers;
    capture::CaptureFrame frame;
    std::string problem;
    while ((*source)->next(frame, problem) == capture::ReadStatus::frame) numbers.push_back(frame.number);
    return numbers;
}

TEST(RecordRunTest, SinksAndTheCaptureFileGetWhatPassesTheDisplayFilter) {
    Host& host = testing::megaco_host();
    const Bytes capture = three_requests();
    auto source = capture::open_capture_bytes(capture.data(), capture.size(), "three");
    ASSERT_TRUE(source) << source.error();
    // Drops frame 2 alone; frames 1 and 3 pass.
    auto display = filter::DisplayFilter::compile("megaco.transid != 2", host.registry());
    ASSERT_TRUE(display) << display.error().what;

    testing::TempDir dir;
    const std::string written = (dir.path / "kept.pcap").string();
    auto file = CaptureRing::open(written, false, CaptureFileFormat::pcap, RingOptions{});
    ASSERT_TRUE(file) << file.error();

    // Declared before the sinks, so it is destroyed after them.
    std::string notes;
    RecordSinks sinks;
    sinks.add(std::make_unique<NoteSink>(notes, std::nullopt));
    // Only the second sink fails, so the list of failures must hold one entry although both sinks
    // are ended.
    sinks.add(std::make_unique<NoteSink>(notes, Failure("cannot write the second")));
    run::RecordRun run;
    run.display_filter = display->get();
    run.sinks = &sinks;
    run.capture_file = file->get();
    std::vector<std::string> reported;
    run.report = [&](const std::string& line) { reported.push_back(line); };
    capture::CaptureRunOptions options;
    // The run takes its options as given; the sinks' need for a tree has to be carried over by the
    // caller.
    options.pipeline.with_tree = sinks.needs().tree;

    const run::RecordRunResult result = run::run_records(host, **source, options, run);
    EXPECT_EQ(result.status, capture::RunStatus::complete);
    // Ending the sinks is the caller's step after the run. Had the run ended them too, the notes
    // would hold their endings twice.
    EXPECT_EQ(sinks.finish(), std::vector<std::string>{"cannot write the second"});
    // Each passing frame goes to both sinks before the next is read: 1 to each, then 3 to each,
    // then the two endings in the order the sinks were added.
    EXPECT_EQ(notes, "1 1 3 3 end; end after output; ");
    // Closed before it is read back, so that frames_in sees the finished file.
    EXPECT_TRUE((*file)->close(capture::link_type::ethernet));
    EXPECT_EQ(frames_in(written), (std::vector<uint64_t>{1, 2}));  // renumbered as written
    EXPECT_TRUE(reported.empty());
}

TEST(RecordRunTest, AStopAskedForBeforehandReadsNothing) {
    Host& host = testing::megaco_host();
    const Bytes capture = three_requests();
    auto source = capture::open_capture_bytes(capture.data(), capture.size(), "three");
    ASSERT_TRUE(source) << source.error();
    std::string notes;
    RecordSinks sinks;
    sinks.add(std::make_unique<NoteSink>(notes, std::nullopt));
    // Set before the run starts, so not even the first frame may reach the sink.
    const std::atomic<bool> stop{true};
    run::RecordRun run;
    run.sinks = &sinks;
    run.stop = &stop;
    run::run_records(host, **source, capture::CaptureRunOptions{}, run);
    // No ending is noted either, since this test never calls finish on the sinks.
    EXPECT_EQ(notes, "");
}

}  // namespace
}  // namespace mgdump
