#include "host/capture/live_capture.h"

#include <pcap/pcap.h>
#include <poll.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "host/capture/packet_filter.h"
#include "host/core/echoed_text.h"

namespace mgdump::capture {

namespace {

constexpr int live_snapshot = 262144;
constexpr int read_timeout_ms = 100;  // how long the kernel may gather packets before handing them over
constexpr int wait_ms = 100;          // how often a quiet capture looks at the stop flag and the deadline

struct PcapCloser {
    void operator()(pcap_t* handle) const { pcap_close(handle); }
};
using PcapHandle = std::unique_ptr<pcap_t, PcapCloser>;

// Frames the capture thread took from the kernel in one go, copied out of
// libpcap's buffer, which is reused as soon as the callback returns.
struct FrameBatch {
    struct Entry {
        std::size_t offset;
        uint32_t captured;
        uint32_t original;
        Timestamp time;
    };
    std::vector<Entry> entries;
    std::vector<uint8_t> bytes;
};

// A capture thread empties the kernel's buffer into a bounded queue as
// fast as packets come, so a slow output mode costs memory for a while
// instead of packets; the dissecting thread takes frames from the queue
// one at a time. Only the capture thread touches the pcap handle until
// finish() has joined it.
class LiveCapture final : public LiveCaptureSource {
public:
    LiveCapture(PcapHandle handle, const LiveOptions& options, bool nanosecond)
        : handle_(std::move(handle)),
          name_(options.interface),
          stop_(options.stop),
          nanosecond_(nanosecond),
          progress_(options.progress),
          idle_(options.idle) {
        if (options.duration_seconds)
            deadline_ =
                std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                       std::chrono::duration<double>(*options.duration_seconds));
        link_type_ = static_cast<uint32_t>(pcap_datalink(handle_.get()));
        thread_ = std::thread([this] { capture_loop(); });
    }
    ~LiveCapture() override { stop_capturing(); }
    LiveCapture(const LiveCapture&) = delete;
    LiveCapture& operator=(const LiveCapture&) = delete;

    ReadStatus next(CaptureFrame& frame, std::string& problem) override {
        while (next_entry_ == current_.entries.size()) {
            std::unique_lock lock(mutex_);
            if (queue_.empty() && idle_) {
                lock.unlock();
                if (!idle_()) return ReadStatus::end;
                lock.lock();
            }
            while (queue_.empty()) {
                if (capture_ended_) {
                    if (failure_.empty()) return ReadStatus::end;
                    frame = CaptureFrame{};
                    problem = failure_;
                    return ReadStatus::failed;
                }
                if (stop_ && stop_->load()) return ReadStatus::end;
                ready_.wait_for(lock, std::chrono::milliseconds(wait_ms));
            }
            current_ = std::move(queue_.front());
            queue_.pop_front();
            queued_bytes_ -= current_.bytes.size();
            queued_frames_ -= current_.entries.size();
            room_.notify_one();
            next_entry_ = 0;
        }
        const FrameBatch::Entry& entry = current_.entries[next_entry_++];
        frame = CaptureFrame{};
        frame.number = ++frames_;
        frame.link_type = link_type_;
        frame.data = current_.bytes.data() + entry.offset;
        frame.captured = entry.captured;
        frame.original = entry.original;
        frame.time = entry.time;
        if (progress_) show_progress();
        return ReadStatus::frame;
    }
    const std::string& name() const override { return name_; }
    bool nanosecond_precision() const override { return nanosecond_; }
    bool live() const override { return true; }

    LiveStatistics finish() override {
        stop_capturing();
        LiveStatistics statistics;
        statistics.delivered = frames_;
        {
            std::lock_guard lock(mutex_);
            statistics.not_dissected = queued_frames_ + (current_.entries.size() - next_entry_);
        }
        pcap_stat counts{};
        if (pcap_stats(handle_.get(), &counts) == 0) {
            statistics.kernel = true;
            statistics.received = counts.ps_recv;
            statistics.dropped = counts.ps_drop;
            statistics.interface_dropped = counts.ps_ifdrop;
        }
        if (progress_ && shown_) progress_(frames_, true);
        return statistics;
    }

private:
    // Far more than a burst needs at any rate the dissector falls behind;
    // when it is full the capture thread waits and the kernel counts what
    // it drops.
    static constexpr std::size_t queue_limit = std::size_t{64} << 20;
    static constexpr std::size_t batch_limit = std::size_t{1} << 20;

    void capture_loop() {
        // Signals are for the dissecting thread, whose waits they cut short.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        std::string failure;
        while (!quit_.load() && !stopping()) {
            const int got = pcap_dispatch(handle_.get(), -1, &LiveCapture::take, reinterpret_cast<u_char*>(this));
            if (got == PCAP_ERROR_BREAK) break;
            if (got < 0) {
                failure = std::string("capture failed: ") + pcap_geterr(handle_.get());
                break;
            }
            if (!batch_.entries.empty() && (got == 0 || batch_.bytes.size() >= batch_limit)) hand_over();
            if (got == 0) wait_for_packets();
        }
        if (!batch_.entries.empty()) hand_over();
        std::lock_guard lock(mutex_);
        failure_ = failure;
        capture_ended_ = true;
        ready_.notify_all();
    }

    static void take(u_char* user, const pcap_pkthdr* header, const u_char* data) {
        auto* self = reinterpret_cast<LiveCapture*>(user);
        FrameBatch& batch = self->batch_;
        const int64_t fraction = header->ts.tv_usec;
        batch.entries.push_back(
            FrameBatch::Entry{batch.bytes.size(), header->caplen, std::max(header->len, header->caplen),
                              Timestamp{static_cast<int64_t>(header->ts.tv_sec),
                                        static_cast<uint32_t>(self->nanosecond_ ? fraction : fraction * 1000)}});
        batch.bytes.insert(batch.bytes.end(), data, data + header->caplen);
    }

    void hand_over() {
        std::unique_lock lock(mutex_);
        while (queued_bytes_ >= queue_limit && !quit_.load()) room_.wait_for(lock, std::chrono::milliseconds(wait_ms));
        queued_bytes_ += batch_.bytes.size();
        queued_frames_ += batch_.entries.size();
        queue_.push_back(std::move(batch_));
        batch_ = FrameBatch{};
        ready_.notify_one();
    }

    void stop_capturing() {
        quit_.store(true);
        room_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void show_progress() {
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && now - last_shown_ < std::chrono::seconds(1)) return;
        last_shown_ = now;
        shown_ = true;
        progress_(frames_, false);
    }

    // libpcap's own blocking read waits for packets however long it takes
    // (its time-out only batches them), so the handle is non-blocking and
    // the wait is ours: short, so that a stop request or the deadline is seen.
    void wait_for_packets() const {
        const int fd = pcap_get_selectable_fd(handle_.get());
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
            return;
        }
        pollfd ready{fd, POLLIN, 0};
        poll(&ready, 1, wait_ms);
    }

    bool stopping() const {
        if (stop_ && stop_->load()) return true;
        return deadline_ && std::chrono::steady_clock::now() >= *deadline_;
    }

    PcapHandle handle_;
    std::string name_;
    const std::atomic<bool>* stop_;
    bool nanosecond_;
    std::function<void(uint64_t, bool)> progress_;
    std::function<bool()> idle_;
    uint32_t link_type_ = 0;
    std::optional<std::chrono::steady_clock::time_point> deadline_;

    // The capture thread's own.
    FrameBatch batch_;

    // Shared, under mutex_.
    mutable std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<FrameBatch> queue_;
    std::size_t queued_bytes_ = 0;
    uint64_t queued_frames_ = 0;
    bool capture_ended_ = false;
    std::string failure_;
    std::atomic<bool> quit_{false};

    // The dissecting thread's own.
    FrameBatch current_;
    std::size_t next_entry_ = 0;
    uint64_t frames_ = 0;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_shown_;

    std::thread thread_;  // last: started once everything it uses is made
};

}  // namespace

std::vector<std::string> describe(const LiveStatistics& statistics) {
    std::vector<std::string> lines;
    const auto packets = [](uint64_t count) { return fmt::format("{} packet{}", count, count == 1 ? "" : "s"); };
    lines.push_back(packets(statistics.delivered) + " captured");
    if (statistics.not_dissected)
        lines.push_back(packets(statistics.not_dissected) + " captured but not dissected (stopped)");
    if (statistics.kernel) {
        lines.push_back(packets(statistics.received) + " received by filter");
        lines.push_back(packets(statistics.dropped) + " dropped by kernel");
        if (statistics.interface_dropped)
            lines.push_back(packets(statistics.interface_dropped) + " dropped by interface");
    }
    return lines;
}

Expected<std::unique_ptr<LiveCaptureSource>> open_live_capture(const LiveOptions& options,
                                                               std::vector<std::string>& warnings) {
    char message[PCAP_ERRBUF_SIZE] = "";
    PcapHandle handle(pcap_create(options.interface.c_str(), message));
    if (!handle) return unexpected(std::string(message));
    pcap_set_snaplen(handle.get(), live_snapshot);
    pcap_set_promisc(handle.get(), options.promiscuous ? 1 : 0);
    pcap_set_timeout(handle.get(), read_timeout_ms);
    // Not immediate mode: on Linux that means a ring of slots each the
    // size of the snapshot length, only a handful in the default buffer,
    // and a burst is dropped. Blocks packed by the kernel, handed over
    // when full or after read_timeout_ms, hold thousands.
    if (options.buffer_kib) pcap_set_buffer_size(handle.get(), *options.buffer_kib * 1024);
    const bool nanosecond = pcap_set_tstamp_precision(handle.get(), PCAP_TSTAMP_PRECISION_NANO) == 0;
    const int activated = pcap_activate(handle.get());
    if (activated < 0) {
        // The detail often repeats the status; say it once.
        const std::string status = pcap_statustostr(activated);
        const std::string detail = pcap_geterr(handle.get());
        return unexpected(detail.empty() || detail == status ? status : status + ": " + detail);
    }
    if (activated > 0) warnings.push_back(fmt::format("{}: {}", options.interface, pcap_statustostr(activated)));
    if (pcap_setnonblock(handle.get(), 1, message) != 0) return unexpected(std::string(message));
    if (!options.filter.empty()) {
        bpf_u_int32 network = 0, netmask = PCAP_NETMASK_UNKNOWN;
        if (pcap_lookupnet(options.interface.c_str(), &network, &netmask, message) != 0) netmask = PCAP_NETMASK_UNKNOWN;
        bpf_program program{};
        if (pcap_compile(handle.get(), &program, options.filter.c_str(), 1, netmask) != 0) {
            return unexpected(fmt::format("bad capture filter '{}': {}", echoed_text(options.filter, 240),
                                          echoed_text(pcap_geterr(handle.get()), 240)));
        }
        // The fragments the filter cannot judge go through too; the capture
        // run judges them by their datagram.
        bpf_program widened{};
        if (pcap_compile(handle.get(), &widened, with_fragments(options.filter).c_str(), 1, netmask) == 0) {
            pcap_freecode(&program);
            program = widened;
        }
        const int set = pcap_setfilter(handle.get(), &program);
        pcap_freecode(&program);
        if (set != 0) return unexpected(fmt::format("cannot set the capture filter: {}", pcap_geterr(handle.get())));
    }
    return std::unique_ptr<LiveCaptureSource>(std::make_unique<LiveCapture>(std::move(handle), options, nanosecond));
}

Expected<std::vector<InterfaceDescription>> list_interfaces() {
    char message[PCAP_ERRBUF_SIZE] = "";
    pcap_if_t* all = nullptr;
    if (pcap_findalldevs(&all, message) != 0) return unexpected(std::string(message));
    std::vector<InterfaceDescription> interfaces;
    for (const pcap_if_t* device = all; device; device = device->next) {
        InterfaceDescription interface;
        interface.name = device->name ? device->name : "";
        interface.description = device->description ? device->description : "";
        if (device->flags & PCAP_IF_UP) interface.flags.emplace_back("Up");
        if (device->flags & PCAP_IF_RUNNING) interface.flags.emplace_back("Running");
        if (device->flags & PCAP_IF_LOOPBACK) interface.flags.emplace_back("Loopback");
        if (device->flags & PCAP_IF_WIRELESS) interface.flags.emplace_back("Wireless");
        interfaces.push_back(std::move(interface));
    }
    pcap_freealldevs(all);
    return interfaces;
}

}  // namespace mgdump::capture
