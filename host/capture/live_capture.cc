#include "host/capture/live_capture.h"

#include <poll.h>
#include <pcap/pcap.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "host/capture/packet_filter.h"

namespace mgdump::capture {

namespace {

constexpr int live_snapshot = 262144;
constexpr int read_timeout_ms = 100;  // how long the kernel may gather packets before handing them over
constexpr int wait_ms = 100;          // how often a quiet capture looks at the stop flag and the deadline

struct PcapCloser {
    void operator()(pcap_t* handle) const { pcap_close(handle); }
};
using PcapHandle = std::unique_ptr<pcap_t, PcapCloser>;

class LiveCapture final : public CaptureSource {
public:
    LiveCapture(PcapHandle handle, const LiveOptions& options, bool nanosecond)
        : handle_(std::move(handle)), name_(options.interface), stop_(options.stop), nanosecond_(nanosecond) {
        if (options.duration_seconds)
            deadline_ = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(*options.duration_seconds));
        link_type_ = static_cast<uint32_t>(pcap_datalink(handle_.get()));
    }

    ReadStatus next(CaptureFrame& frame, std::string& problem) override {
        for (;;) {
            if (stopping()) return ReadStatus::end;
            pcap_pkthdr* header = nullptr;
            const u_char* data = nullptr;
            const int status = pcap_next_ex(handle_.get(), &header, &data);
            if (status == 0) {
                wait_for_packets();
                continue;
            }
            if (status == PCAP_ERROR_BREAK) return ReadStatus::end;
            if (status < 0) {
                frame = CaptureFrame{};
                problem = std::string("capture failed: ") + pcap_geterr(handle_.get());
                return ReadStatus::failed;
            }
            frame = CaptureFrame{};
            frame.number = ++frames_;
            frame.link_type = link_type_;
            frame.data = data;
            frame.captured = header->caplen;
            frame.original = std::max(header->len, header->caplen);
            const int64_t fraction = header->ts.tv_usec;
            frame.time = Timestamp{static_cast<int64_t>(header->ts.tv_sec),
                                   static_cast<uint32_t>(nanosecond_ ? fraction : fraction * 1000)};
            return ReadStatus::frame;
        }
    }
    const std::string& name() const override { return name_; }
    bool nanosecond_precision() const override { return nanosecond_; }
    bool live() const override { return true; }

private:
    // libpcap's own blocking read waits for packets however long it takes
    // (its time-out only batches them), so the handle is non-blocking and
    // the wait is ours: short, so that a stop request or the deadline is
    // seen, and cut short by a signal.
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
    uint32_t link_type_ = 0;
    uint64_t frames_ = 0;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

}  // namespace

std::unique_ptr<CaptureSource> open_live_capture(const LiveOptions& options, std::string& error,
                                                 std::vector<std::string>& warnings) {
    char message[PCAP_ERRBUF_SIZE] = "";
    PcapHandle handle(pcap_create(options.interface.c_str(), message));
    if (!handle) {
        error = message;
        return nullptr;
    }
    pcap_set_snaplen(handle.get(), live_snapshot);
    pcap_set_promisc(handle.get(), options.promiscuous ? 1 : 0);
    pcap_set_timeout(handle.get(), read_timeout_ms);
    pcap_set_immediate_mode(handle.get(), 1);
    const bool nanosecond = pcap_set_tstamp_precision(handle.get(), PCAP_TSTAMP_PRECISION_NANO) == 0;
    const int activated = pcap_activate(handle.get());
    if (activated < 0) {
        // The detail often repeats the status; say it once.
        const std::string status = pcap_statustostr(activated);
        const std::string detail = pcap_geterr(handle.get());
        error = detail.empty() || detail == status ? status : status + ": " + detail;
        return nullptr;
    }
    if (activated > 0) warnings.push_back(fmt::format("{}: {}", options.interface, pcap_statustostr(activated)));
    if (pcap_setnonblock(handle.get(), 1, message) != 0) {
        error = message;
        return nullptr;
    }
    if (!options.filter.empty()) {
        bpf_u_int32 network = 0, netmask = PCAP_NETMASK_UNKNOWN;
        if (pcap_lookupnet(options.interface.c_str(), &network, &netmask, message) != 0) netmask = PCAP_NETMASK_UNKNOWN;
        bpf_program program{};
        if (pcap_compile(handle.get(), &program, options.filter.c_str(), 1, netmask) != 0) {
            error = fmt::format("bad capture filter '{}': {}", options.filter, pcap_geterr(handle.get()));
            return nullptr;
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
        if (set != 0) {
            error = fmt::format("cannot set the capture filter: {}", pcap_geterr(handle.get()));
            return nullptr;
        }
    }
    return std::make_unique<LiveCapture>(std::move(handle), options, nanosecond);
}

bool list_interfaces(std::vector<InterfaceDescription>& interfaces, std::string& error) {
    char message[PCAP_ERRBUF_SIZE] = "";
    pcap_if_t* all = nullptr;
    if (pcap_findalldevs(&all, message) != 0) {
        error = message;
        return false;
    }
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
    return true;
}

}  // namespace mgdump::capture
