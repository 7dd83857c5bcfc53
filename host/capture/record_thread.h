// Records shown on a thread of their own while the next frames are read and
// dissected: writing a tree as JSON or as detail text costs about half of
// what dissecting it does, and the two need not wait for each other.
//
// Records travel in batches, each with the arena its packets were made in,
// so that a batch's items live until it has been shown; a few batches take
// turns. Only the thread that reads frames calls these members.
#ifndef MGDUMP_HOST_CAPTURE_RECORD_THREAD_H
#define MGDUMP_HOST_CAPTURE_RECORD_THREAD_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/core/arena.h"
#include "host/core/host.h"
#include "host/core/packet.h"

namespace mgdump::capture {

class RecordThread {
public:
    using Show = std::function<void(const PacketRecord&)>;

    static constexpr std::size_t kRecordsPerBatch = 256;
    static constexpr std::size_t kBatches = 3;
    // A batch is handed over early when its arena grows past this, so that
    // memory stays flat whatever the messages.
    static constexpr std::size_t kArenaBytesPerBatch = 4 * 1024 * 1024;

    // Lends the host the arena of the batch being filled while it lives.
    RecordThread(Host& host, Show show);
    // Stops the thread; what was committed and not shown is dropped. Call
    // finish() to show it.
    ~RecordThread();
    RecordThread(const RecordThread&) = delete;
    RecordThread& operator=(const RecordThread&) = delete;

    // The record the next frame is to be processed into; the host makes its
    // packet in the same batch's arena. Waits while every batch is being shown.
    PacketRecord& next_record();
    // The record from the last next_record() is to be shown.
    void commit();
    // Returns once every committed record has been shown, so that the caller
    // may write to the same output (a warning after the records before it).
    void drain();
    // Shows what is left and stops the thread. Rethrows what showing a
    // record threw, here or at any of the calls above.
    void finish();

private:
    struct Batch {
        Arena arena;
        std::vector<PacketRecord> records = std::vector<PacketRecord>(kRecordsPerBatch);
        std::size_t committed = 0;
        std::size_t shown = 0;  // records before this were shown by drain()
    };

    void take_free_batch();
    void hand_over_current();
    void show_batches();
    void rethrow_failure();
    void stop();

    Host& host_;
    Show show_;
    std::vector<std::unique_ptr<Batch>> batches_;
    Batch* current_ = nullptr;

    std::mutex mutex_;
    std::condition_variable batch_full_;
    std::condition_variable batch_free_;
    std::deque<Batch*> full_;
    std::vector<Batch*> free_;
    bool showing_ = false;
    bool stopping_ = false;
    bool discarding_ = false;  // stopping without showing what is left
    std::exception_ptr failure_;

    std::thread thread_;  // last: it starts once everything above is made
};

}  // namespace mgdump::capture

#endif
