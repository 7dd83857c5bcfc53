// Transactions followed across messages: each transaction a message shows is
// matched by requester, responder, transport and ID to what came before;
// the items that say so are added to the message, and each transaction is
// counted once it is forgotten (a window after its last message) or the
// input ends. Memory holds only the transactions of the last window.
#ifndef MGDUMP_HOST_ANALYSIS_TRANSACTION_TRACKER_H
#define MGDUMP_HOST_ANALYSIS_TRANSACTION_TRACKER_H

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/analysis/calls.h"
#include "host/analysis/generated_fields.h"
#include "host/analysis/message_transactions.h"
#include "host/analysis/statistics.h"
#include "host/core/arena.h"
#include "host/core/packet.h"

namespace mgdump::analysis {

// The forward items of every request and reply copy, found by a first pass
// over a capture file and added in the second. Keyed by frame, message and
// transaction position.
struct ForwardItems {
    struct Entry {
        uint64_t reply_in = 0, pending_in = 0, ack_in = 0;
        bool unanswered = false;
    };
    std::unordered_map<uint64_t, Entry> entries;
    static uint64_t position(uint64_t frame, std::size_t message, std::size_t transaction);
};

// What the tracker could not follow, said under the tables and in the
// statistics file.
struct TrackingLoss {
    uint64_t forgotten_early = 0;       // transactions forgotten before their window ended, at the memory limit
    uint64_t first_window_dropped = 0;  // first-window records a merge would need, not kept at the limit
    uint64_t forward_dropped = 0;       // copies the first of two passes kept no look-ahead items for
    uint64_t invalid_ids = 0;           // requests and replies whose ID is no number up to 4294967295
    bool any() const { return forgotten_early || first_window_dropped || forward_dropped || invalid_ids; }
};

// Far more than the transactions of a busy link's window (about 600 bytes
// each), far less than a flood of requests that are never answered.
constexpr std::size_t default_tracker_memory = std::size_t{64} << 20;

// What a transaction's messages name, for the consumers that list
// transactions one by one (--transactions); gathered only when one asks.
struct TransactionDetails {
    std::string requester_mid, responder_mid;  // as the messages' headers write them
    std::vector<std::string> commands;         // of the request's first copy, in order
    std::vector<std::string> contexts;         // each context of the request once, in order
    std::vector<std::string> termination_ids;  // each once, in order
};

// Told of each transaction once it is counted (forgotten or at the end).
// passed: the filtered statistics it counts in, a bit each; details only
// when the consumer was added wanting them; settled: no merge of files
// could take it back (see Statistics::count).
using TransactionConsumer = std::function<void(const TransactionRecord& record, const TransactionDetails* details,
                                               uint64_t passed, bool settled)>;

struct TrackerOptions {
    Nanoseconds window = 30'000'000'000;
    // Most memory the transactions held, the records kept for a merge and a
    // first pass's look-ahead items may take together (counted as malloc
    // hands it out); past it the least recently active transaction is
    // forgotten early.
    std::size_t max_held_bytes = default_tracker_memory;
    bool nanosecond_precision = false;        // response times with nine decimals, else six
    bool add_items = true;                    // add the backward items (and forward ones from `forward`)
    ForwardItems* collect_forward = nullptr;  // first pass: filled at the end
    const ForwardItems* forward = nullptr;    // second pass: added to requests and replies
    // Keep the first window's requests and unmatched messages, which a
    // statistics file carries for a merge with the file before; nothing
    // else reads them, and over a busy first window they are most of the
    // tracker's memory.
    bool keep_for_merge = true;
    bool calls = false;          // follow calls (CallTracker)
    std::size_t calls_kept = 0;  // calls kept whole (CallTracker's kept; 0: all)
};

// A transaction's key as a message names it: views of the record's
// addresses, so that finding what is held copies nothing. A key is made of
// it only for a transaction that is kept.
struct TransactionKeyView {
    std::string_view requester_address, responder_address, transport;
    uint16_t requester_port = 0, responder_port = 0;
    uint32_t id = 0;
    TransactionKey key() const;
    bool same_peers(const PeerKey& peers) const;
};

// The held transactions' index hashes and compares either form.
struct HeldKeyHash {
    using is_transparent = void;
    std::size_t operator()(const TransactionKeyView& key) const;
    std::size_t operator()(const TransactionKey& key) const;
};
struct HeldKeyEqual {
    using is_transparent = void;
    bool operator()(const TransactionKeyView& a, const TransactionKey& b) const {
        return a.id == b.id && a.same_peers(b.peers);
    }
    bool operator()(const TransactionKey& a, const TransactionKeyView& b) const { return (*this)(b, a); }
    bool operator()(const TransactionKey& a, const TransactionKey& b) const { return a == b; }
};

// What glibc's malloc takes for a block of n bytes: the block and the
// 8-byte size before it, in steps of 16 bytes, at least 32 (a block too big
// for the heap is mapped in pages, a rounding left out).
constexpr std::size_t malloc_bytes(std::size_t n) {
    return n == 0 ? 0 : n + 8 <= 32 ? 32 : (n + 8 + 15) & ~std::size_t{15};
}

// Adds what each block it hands out takes from malloc to a count, and takes
// it off when the block goes back: a container's nodes and buckets counted
// as they are, not estimated.
template <typename T>
struct CountingAllocator {
    using value_type = T;
    std::size_t* bytes;
    explicit CountingAllocator(std::size_t* count) : bytes(count) {}
    template <typename U>
    CountingAllocator(const CountingAllocator<U>& other) : bytes(other.bytes) {}
    T* allocate(std::size_t n) {
        T* block = std::allocator<T>().allocate(n);
        *bytes += malloc_bytes(n * sizeof(T));
        return block;
    }
    void deallocate(T* block, std::size_t n) {
        *bytes -= malloc_bytes(n * sizeof(T));
        std::allocator<T>().deallocate(block, n);
    }
    template <typename U>
    bool operator==(const CountingAllocator<U>& other) const {
        return bytes == other.bytes;
    }
};

// What the tracker made of one transaction of the record it last observed.
struct TransactionOutcome {
    std::size_t message = 0;                   // its message's place in the record
    uint64_t request_in = 0;                   // the request's first copy, for what answers or acknowledges it
    uint64_t retransmission_of = 0;            // the first copy, for a request or final reply seen before
    std::optional<Nanoseconds> response_time;  // since the request's first copy, for replies and pendings
};

class TransactionTracker {
public:
    // Reads the messages' models; generated items go into their trees.
    TransactionTracker(const GeneratedFields& fields, Arena& arena, TrackerOptions options);
    TransactionTracker(const TransactionTracker&) = delete;
    TransactionTracker& operator=(const TransactionTracker&) = delete;

    // One record of the capture, in order; items go into its trees (made in
    // arena, which must be the one the record's trees were made in).
    void observe(const PacketRecord& record);
    // The transactions of the record last observed, as read from its
    // models, and what became of each: the one reading the call flow shares.
    std::size_t observed() const { return observed_; }
    const MessageTransaction& observed_transaction(std::size_t i) const { return scratch_[i]; }
    const TransactionOutcome& outcome(std::size_t i) const { return outcomes_[i]; }
    // The input ended: every transaction still held is counted.
    void finish();

    const Statistics& statistics() const { return statistics_; }

    // Statistics of the transactions with a message in a packet the test
    // passes (tested once the packet's items are all added), and of the
    // unmatched messages of such packets. Its index for statistics(index).
    using PacketTest = std::function<bool(const PacketRecord&)>;
    static constexpr std::size_t max_filtered = 64;
    std::size_t add_filtered_statistics(PacketTest test);
    const Statistics& statistics(std::size_t filtered) const { return filtered_[filtered].statistics; }
    // Told of every transaction as it is counted (the report groups them its own way).
    using CountedObserver = std::function<void(const TransactionRecord&)>;
    void observe_counted(CountedObserver observer) { counted_observer_ = std::move(observer); }
    // A consumer of every transaction counted from now on; with details, it
    // is handed what the transaction's messages name too.
    void add_consumer(TransactionConsumer consumer, bool details = false);
    // Capture span of the frames that carried a message.
    std::optional<Nanoseconds> first_time() const { return first_time_; }
    std::optional<Nanoseconds> last_time() const { return last_time_; }
    // The earliest frame's time, before the first when frames are out of order.
    std::optional<Nanoseconds> earliest_time() const { return earliest_time_; }
    uint64_t frames() const { return frames_; }
    Nanoseconds window() const { return options_.window; }
    // The calls, when followed; complete after finish().
    std::vector<Call> calls() const { return calls_.calls(); }
    const CallTracker& call_tracker() const { return calls_; }
    bool nanosecond_precision() const { return options_.nanosecond_precision; }

    // What a merge with neighbouring files needs (see docs/stats-json.md);
    // complete after finish().
    const std::vector<TransactionRecord>& held() const { return held_; }
    const std::vector<TransactionRecord>& first_window_requests() const { return first_window_requests_; }
    const std::vector<UnmatchedMessage>& first_window_unmatched() const { return first_window_unmatched_; }
    std::size_t transactions_held() const { return index_.size(); }
    const TrackingLoss& loss() const { return loss_; }
    // What the analysis holds, as malloc counts it: the held transactions'
    // nodes, index and what they point to, the records kept for a merge and
    // the look-ahead items.
    std::size_t held_bytes() const { return held_bytes_ + container_bytes_; }
    std::size_t max_held_bytes() const { return options_.max_held_bytes; }
    // A first pass's losses, carried into the second pass's tracker.
    void add_first_pass_loss(const TrackingLoss& first) { loss_.forward_dropped += first.forward_dropped; }

private:
    struct Transaction {
        TransactionRecord record;
        uint64_t first_pending_frame = 0;
        uint64_t ack_frame = 0;
        bool first_window = false;
        uint64_t passed = 0;  // the filtered statistics it counts in, a bit each
        // Positions of the request and reply copies, for the forward items.
        std::vector<uint64_t> request_positions, reply_positions;
        std::size_t charged = 0;                      // its part of held_bytes_
        CallFacts request;                            // what the calls need of the request, when followed
        std::unique_ptr<TransactionDetails> details;  // when a consumer wants them
        std::list<Transaction, CountingAllocator<Transaction>>::iterator at;  // its place in by_age_
    };
    using List = std::list<Transaction, CountingAllocator<Transaction>>;
    using Index = std::unordered_map<TransactionKey, List::iterator, HeldKeyHash, HeldKeyEqual,
                                     CountingAllocator<std::pair<const TransactionKey, List::iterator>>>;

    struct Context;  // the message being read
    static bool carries_model(const PacketRecord& record);
    void expire(Nanoseconds now);
    void forget(List::iterator transaction);
    Transaction* find(const TransactionKeyView& key);
    void touch(Transaction& transaction, Nanoseconds now);
    // Brings held_bytes_ up to date with what the transaction holds now.
    void charge(Transaction& transaction);
    void keep_within_memory();
    // Whether one more record, holding heap bytes beyond itself, fits the
    // first window's share; makes room in kept for it when it does.
    template <typename Kept>
    bool keep_in_first_window(std::vector<Kept>& kept, std::size_t heap);

    void on_request(Context& context, const MessageTransaction& transaction);
    void on_response(Context& context, const MessageTransaction& transaction);
    void on_response_ack(Context& context, const MessageTransaction& transaction);
    void on_segment_reply(Context& context, const MessageTransaction& transaction);
    void unmatched(Context& context, const MessageTransaction& transaction, bool pending);

    // A generated item after `after` among the protocol item's children,
    // with the transaction item's span; the next one goes after it.
    void add_item(Context& context, int field, std::string_view value);
    void add_frame_item(Context& context, int field, uint64_t frame);
    void add_error_items(Context& context, const MessageTransaction& transaction);
    void read_details(const Context& context, const MessageTransaction& message, TransactionDetails& details,
                      bool request) const;
    std::string duration_text(Nanoseconds elapsed) const;

    GeneratedFields fields_;
    Arena& arena_;
    TrackerOptions options_;
    Statistics statistics_;
    CallTracker calls_;
    struct Filtered {
        PacketTest test;
        Statistics statistics;
    };
    std::vector<Filtered> filtered_;
    CountedObserver counted_observer_;
    std::vector<TransactionConsumer> consumers_;
    bool details_wanted_ = false;
    // This packet's transactions and unmatched messages, for the filters.
    std::vector<Transaction*> touched_;
    std::vector<UnmatchedMessage> unmatched_;
    std::size_t container_bytes_ = 0;  // by_age_'s and index_'s, counted by their allocator
    List by_age_;                      // least recently active first
    Index index_;
    std::optional<Nanoseconds> first_time_, last_time_, earliest_time_;
    uint64_t frames_ = 0;
    std::vector<TransactionRecord> held_, first_window_requests_;
    std::vector<UnmatchedMessage> first_window_unmatched_;
    std::vector<MessageTransaction> scratch_;  // the record's transactions
    std::vector<TransactionOutcome> outcomes_;
    std::size_t observed_ = 0;
    std::size_t held_bytes_ = 0, first_window_bytes_ = 0, first_window_heap_ = 0, forward_bytes_ = 0;
    TrackingLoss loss_;
};

}  // namespace mgdump::analysis

#endif
