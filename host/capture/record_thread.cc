/*
 * Passes batches of records in a circle between the reading thread and a worker. The reading
 * thread takes a batch from free_, fills it through next_record() and commit(), and queues it on
 * full_; the worker shows the oldest queued batch and returns it to free_. mutex_ guards the two
 * lists, the flags and failure_, but not a batch's contents, which belong to whichever thread has
 * the batch at the time.
 */
#include "host/capture/record_thread.h"

#include <utility>

namespace mgdump::capture {

RecordThread::RecordThread(Host& host, Show show) : host_(host), show_(std::move(show)) {
    for (std::size_t i = 0; i < kBatches; ++i) {
        batches_.push_back(std::make_unique<Batch>());
        free_.push_back(batches_.back().get());
    }
    thread_ = std::thread(&RecordThread::show_batches, this);
}

RecordThread::~RecordThread() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Set before stop(), so that the worker empties full_ without showing it.
        discarding_ = true;
    }
    stop();
    host_.use_packet_arena(nullptr);
}

PacketRecord& RecordThread::next_record() {
    if (current_) {
        if (current_->committed == current_->shown) {
            // Nothing made in the arena is waiting to be shown: the frames
            // since were shown by drain() or showed nothing.
            current_->arena.reset();
            current_->committed = current_->shown = 0;
        } else if (current_->committed == kRecordsPerBatch || current_->arena.bytes_held() > kArenaBytesPerBatch) {
            hand_over_current();
        }
    }
    if (!current_) take_free_batch();
    return current_->records[current_->committed];
}

void RecordThread::commit() { ++current_->committed; }

void RecordThread::drain() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        batch_free_.wait(lock, [this] { return (full_.empty() && !showing_) || failure_; });
    }
    rethrow_failure();
    // The other thread is idle, so the output is this thread's for now.
    if (!current_) return;
    for (; current_->shown < current_->committed; ++current_->shown) show_(current_->records[current_->shown]);
}

void RecordThread::finish() {
    if (current_ && current_->committed > current_->shown) hand_over_current();
    current_ = nullptr;
    host_.use_packet_arena(nullptr);
    stop();
    rethrow_failure();
}

void RecordThread::take_free_batch() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        batch_free_.wait(lock, [this] { return !free_.empty() || failure_; });
        if (!failure_) {
            current_ = free_.back();
            free_.pop_back();
        }
    }
    // On a failure no batch was taken and current_ is still null; throwing here keeps the lines
    // below from using it.
    rethrow_failure();
    current_->arena.reset();
    current_->committed = current_->shown = 0;
    host_.use_packet_arena(&current_->arena);
}

void RecordThread::hand_over_current() {
    // Nothing of the next packet may go into a batch the other thread reads.
    host_.use_packet_arena(nullptr);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        full_.push_back(current_);
    }
    current_ = nullptr;
    batch_full_.notify_one();
}

void RecordThread::show_batches() {
    for (;;) {
        Batch* batch = nullptr;
        bool discarding = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            batch_full_.wait(lock, [this] { return !full_.empty() || stopping_; });
            // A stop takes effect once full_ is empty, so what finish() queued last is still
            // shown.
            if (full_.empty()) return;
            batch = full_.front();
            showing_ = true;
            discarding = discarding_ || failure_;
        }
        std::exception_ptr failed;
        if (!discarding) {
            try {
                // Starts past what drain() showed: with 10 committed and 4 shown, records 4 to 9
                // are written. No lock is held, so another batch can be filled meanwhile.
                for (std::size_t i = batch->shown; i < batch->committed; ++i) show_(batch->records[i]);
            } catch (...) {
                failed = std::current_exception();
            }
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // The batch stays at the front of full_ while it is shown and leaves in the same
            // locked step that frees it, so drain() cannot find the queue empty too early.
            full_.pop_front();
            free_.push_back(batch);
            showing_ = false;
            // The first failure is kept and not cleared: later calls that check rethrow it, and
            // later batches are recycled unshown.
            if (failed && !failure_) failure_ = failed;
        }
        batch_free_.notify_all();
    }
}

void RecordThread::rethrow_failure() {
    std::exception_ptr failure;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        failure = failure_;
    }
    if (failure) std::rethrow_exception(failure);
}

void RecordThread::stop() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    batch_full_.notify_all();
    thread_.join();
}

}  // namespace mgdump::capture
