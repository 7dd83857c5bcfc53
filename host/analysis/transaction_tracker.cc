/*
 * Follows Megaco transactions through a capture and accounts for each one when it is done. observe
 * takes the packets in capture order: it first forgets what has been idle too long or exceeds the
 * memory limit, then passes each transaction in the packet to the handler of its kind, which looks
 * up the held entry by its key. by_age_ owns the entries, the least recently active first, and
 * index_ finds them. Entries leave through forget, which feeds the statistics, consumers, calls
 * and look-ahead items. finish has to follow the last packet, since it forgets the entries still
 * held.
 */
#include "host/analysis/transaction_tracker.h"

#include "host/core/time_text.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

#include "host/core/operations.h"
#include "host/core/printable.h"

namespace mgdump::analysis {

uint64_t ForwardItems::position(uint64_t frame, std::size_t message, std::size_t transaction) {
    // More than 1023 messages in a frame or transactions in a message share
    // the last slot; no capture seen comes near.
    const auto clip = [](std::size_t n) { return static_cast<uint64_t>(std::min<std::size_t>(n, 1023)); };
    // The frame sits above two fields of ten bits: frame 5, message 1, transaction 2 gives 5242880
    // + 1024 + 2 = 5243906.
    return (frame << 20) | (clip(message) << 10) | clip(transaction);
}

// What the handlers share about the transaction being read. It refers to the packet's own text and
// items, so it lasts for one observe; what outlives the packet has to be copied, as the view's
// key() does.
struct TransactionTracker::Context {
    uint64_t frame = 0;
    Nanoseconds now = 0;
    std::size_t message = 0, index = 0;  // positions of the message and the transaction
    mg_item* protocol = nullptr;         // parent of the transaction's items; null without a tree
    mg_item* span = nullptr;             // the transaction's first item, whose span generated items take
    mg_item* after = nullptr;            // where the next generated item goes
    mg_item* last = nullptr;             // the transaction's last item
    TransactionOutcome* outcome = nullptr;
    const MessageModel* model = nullptr;
    std::string_view source, destination, transport;  // the record's frame's
    uint16_t source_port = 0, destination_port = 0;

    // Gives both directions of an exchange the same key. A request from A port 2944 to B port 2945
    // and its reply from B port 2945 to A port 2944 both name A as requester, as the reply is
    // looked up with from_requester false.
    TransactionKeyView key(bool from_requester, uint32_t id) const {
        return from_requester ? TransactionKeyView{source, destination, transport, source_port, destination_port, id}
                              : TransactionKeyView{destination, source, transport, destination_port, source_port, id};
    }
    uint64_t position() const { return ForwardItems::position(frame, message, index); }
};

TransactionKey TransactionKeyView::key() const {
    return TransactionKey{PeerKey{Endpoint{std::string(requester_address), requester_port},
                                  Endpoint{std::string(responder_address), responder_port}, std::string(transport)},
                          id};
}

bool TransactionKeyView::same_peers(const PeerKey& peers) const {
    return requester_port == peers.requester.port && responder_port == peers.responder.port &&
           requester_address == peers.requester.address && responder_address == peers.responder.address &&
           transport == peers.transport;
}

namespace {

// Eight bytes a step, then the rest a byte at a time: addresses are short,
// and a hash of the whole text through the library costs more than the
// rest of a lookup.
uint64_t mix_text(uint64_t hash, std::string_view text) {
    constexpr uint64_t multiplier = 0x9e3779b97f4a7c15ULL;
    const char* at = text.data();
    std::size_t left = text.size();
    for (; left >= 8; left -= 8, at += 8) {
        uint64_t word;
        // Copied out because the text need not lie on an eight-byte boundary. The result depends
        // on the machine's byte order, so it is not a value to store in a file.
        std::memcpy(&word, at, 8);
        hash = (hash ^ word) * multiplier;
        hash ^= hash >> 29;
    }
    uint64_t tail = text.size();
    for (std::size_t i = 0; i < left; ++i) tail = tail << 8 | static_cast<uint8_t>(at[i]);
    hash = (hash ^ tail) * multiplier;
    return hash ^ hash >> 29;
}

std::size_t held_key_hash(std::string_view requester, std::string_view responder, std::string_view transport,
                          uint16_t requester_port, uint16_t responder_port, uint32_t id) {
    uint64_t hash = mix_text(mix_text(mix_text(id, requester), responder), transport);
    hash = (hash ^ (uint64_t{requester_port} << 16 | responder_port)) * 0xff51afd7ed558ccdULL;
    // Folds the high half down, because multiplication spreads bits upward and a hash table may
    // pick its bucket by the low ones.
    return static_cast<std::size_t>(hash ^ hash >> 32);
}

}  // namespace

// Both overloads have to give the same hash for equal keys, or a lookup by view would miss an
// entry stored under its owning key.
std::size_t HeldKeyHash::operator()(const TransactionKeyView& key) const {
    return held_key_hash(key.requester_address, key.responder_address, key.transport, key.requester_port,
                         key.responder_port, key.id);
}

std::size_t HeldKeyHash::operator()(const TransactionKey& key) const {
    return held_key_hash(key.peers.requester.address, key.peers.responder.address, key.peers.transport,
                         key.peers.requester.port, key.peers.responder.port, key.id);
}

namespace {

// What a string takes from malloc beyond itself (a short one is kept inside).
std::size_t heap_bytes(const std::string& text) { return text.capacity() > 15 ? malloc_bytes(text.capacity() + 1) : 0; }

std::size_t heap_bytes(const TransactionKey& key) {
    return heap_bytes(key.peers.requester.address) + heap_bytes(key.peers.responder.address) +
           heap_bytes(key.peers.transport);
}

template <typename T>
std::size_t storage_bytes(const std::vector<T>& elements) {
    // By capacity, not size: room reserved but unused takes memory as well.
    return malloc_bytes(elements.capacity() * sizeof(T));
}

std::size_t heap_bytes(const std::vector<ErrorCode>& errors) {
    std::size_t bytes = storage_bytes(errors);
    for (const ErrorCode& error : errors) bytes += heap_bytes(error.code) + heap_bytes(error.meaning);
    return bytes;
}

std::size_t heap_bytes(const std::vector<std::string>& texts) {
    std::size_t bytes = storage_bytes(texts);
    for (const std::string& text : texts) bytes += heap_bytes(text);
    return bytes;
}

std::size_t heap_bytes(const TransactionDetails& details) {
    return malloc_bytes(sizeof(TransactionDetails)) + heap_bytes(details.requester_mid) +
           heap_bytes(details.responder_mid) + heap_bytes(details.commands) + heap_bytes(details.contexts) +
           heap_bytes(details.termination_ids);
}

std::size_t heap_bytes(const CallFacts& facts) {
    std::size_t bytes = storage_bytes(facts.actions);
    for (const CallAction& action : facts.actions) {
        bytes += storage_bytes(action.commands);
        for (const CallCommand& command : action.commands) bytes += heap_bytes(command.terminations);
    }
    return bytes;
}

// What a record holds beyond itself.
std::size_t heap_bytes(const TransactionRecord& record) {
    return heap_bytes(record.key) + (record.reply ? heap_bytes(record.reply->errors) : 0);
}

std::size_t heap_bytes(const UnmatchedMessage& message) { return heap_bytes(message.key) + heap_bytes(message.errors); }

// A node of the unordered map of look-ahead items: its link, key and entry
// (the hash of a number is not kept).
constexpr std::size_t forward_node_bytes =
    malloc_bytes(sizeof(void*) + sizeof(std::pair<const uint64_t, ForwardItems::Entry>));

// Seconds far outside any capture saturate instead of overflowing.
Nanoseconds capture_nanoseconds(const FrameSummary& frame) {
    // 9'000'000'000 seconds are 9.0e18 ns, below the 9.22e18 an int64_t holds, with room left for
    // the nanoseconds added. The frame must have a time, which observe checks first.
    constexpr int64_t limit = 9'000'000'000;
    const int64_t seconds = std::clamp<int64_t>(frame.time->seconds, -limit, limit);
    return seconds * 1'000'000'000 + frame.time->nanoseconds;
}

}  // namespace

// The top item of the dissector that made the model, whose children the
// transactions' items are; null without a tree.
mg_item* protocol_item(const MessageResult& message) {
    if (!message.tree) return nullptr;
    for (mg_item* top = message.tree->first_child; top; top = top->next)
        if (top->kind == mg_item_kind::protocol && top->field == message.model->protocol) return top;
    return nullptr;
}

// Where the items of a stretch of the message lie among the protocol
// item's children: the first and the last that start in it. Items are in
// the order of their spans, so a search resumes where the one before ended.
struct ItemRun {
    mg_item* first = nullptr;
    mg_item* last = nullptr;
};

// An item's start alone decides. With items starting at 10, 14, 20 and 30 and a span from 14 up to
// 30, first is the one at 14 and last the one at 20. A null from or a span without items gives an
// empty run.
ItemRun items_in(mg_item* from, const ModelSpan& span) {
    ItemRun run;
    for (mg_item* item = from; item && item->start < span.end(); item = item->next) {
        if (item->start < span.start) continue;
        if (!run.first) run.first = item;
        run.last = item;
    }
    return run;
}

// The list and the index add what they allocate to container_bytes_ through their allocators,
// which is why charge leaves their nodes out.
TransactionTracker::TransactionTracker(const GeneratedFields& fields, Arena& arena, TrackerOptions options)
    : fields_(fields),
      arena_(arena),
      options_(options),
      calls_(options.calls_kept),
      by_age_(CountingAllocator<Transaction>(&container_bytes_)),
      index_(0, HeldKeyHash{}, HeldKeyEqual{}, Index::allocator_type(&container_bytes_)) {}

bool TransactionTracker::carries_model(const PacketRecord& record) {
    for (std::size_t m = 0; m < record.count; ++m)
        if (record.messages[m].model && claimed(*record.messages[m].model)) return true;
    return false;
}

void TransactionTracker::observe(const PacketRecord& record) {
    // Cleared before the early returns, so a packet that is skipped does not show the outcomes of
    // the one before.
    observed_ = 0;
    if (!record.frame.time) return;  // a message without a capture around it
    // Frames listed with --all, or that the dissector turned down, are not
    // part of the span the statistics cover.
    if (!carries_model(record)) return;
    const Nanoseconds now = capture_nanoseconds(record.frame);
    ++frames_;
    if (!first_time_) first_time_ = now;
    // A capture written out of order spans from its earliest frame, which a
    // table's title and dates need; times are still counted from the first.
    earliest_time_ = std::min(earliest_time_.value_or(now), now);
    last_time_ = std::max(last_time_.value_or(now), now);
    // Before the packet is read: an ID used again after the window then starts a new transaction
    // instead of passing for a retransmission of the old one.
    expire(now);
    // Between packets: no transaction of this packet is pointed at yet.
    keep_within_memory();

    Context context;
    context.frame = record.frame.number;
    context.now = now;
    context.source = record.frame.src;
    context.destination = record.frame.dst;
    context.transport = record.frame.transport;
    context.source_port = record.frame.srcport.value_or(0);
    context.destination_port = record.frame.dstport.value_or(0);
    // What this packet touches, gathered for the filters below. The pointers hold until then
    // because list nodes stay in place and nothing is forgotten while a packet is read.
    touched_.clear();
    unmatched_.clear();
    for (std::size_t m = 0; m < record.count; ++m) {
        const MessageResult& message = record.messages[m];
        if (!message.model) continue;
        context.message = m;
        context.model = message.model;
        context.protocol = options_.add_items ? protocol_item(message) : nullptr;
        mg_item* search = context.protocol ? context.protocol->first_child : nullptr;
        const std::size_t first = observed_;
        // The transactions of all the packet's messages lie one after the other in scratch_, and
        // outcomes_ uses the same indexes: with two in the first message, the second message
        // starts at 2.
        observed_ = first + read_transactions(*message.model, scratch_, first);
        // Done before the loop, since context.outcome points into the vector and growing it would
        // move the elements. Slots are reused from packet to packet, so each is reset below.
        if (outcomes_.size() < observed_) outcomes_.resize(observed_);
        for (std::size_t t = first; t < observed_; ++t) {
            const MessageTransaction& transaction = scratch_[t];
            outcomes_[t] = TransactionOutcome{m, 0, 0, std::nullopt};
            context.outcome = &outcomes_[t];
            context.index = t - first;
            const ItemRun items = items_in(search, transaction.model->span);
            context.span = items.first;
            context.after = context.last = items.last;
            // The next search goes on from here instead of starting over. Items added for this
            // transaction carry its start, so that search passes over them as too early.
            if (items.last) search = items.last;
            switch (transaction.kind) {
                case TransactionKind::request: on_request(context, transaction); break;
                case TransactionKind::reply:
                case TransactionKind::pending: on_response(context, transaction); break;
                case TransactionKind::response_ack: on_response_ack(context, transaction); break;
                case TransactionKind::segment_reply: on_segment_reply(context, transaction); break;
                case TransactionKind::other: break;
            }
        }
    }
    if (filtered_.empty()) return;
    // Filters are tested after the handlers, so they can see the items just added to the tree.
    // Each has one bit: if filters 0 and 2 pass, passed is 5.
    uint64_t passed = 0;
    for (std::size_t i = 0; i < filtered_.size(); ++i)
        if (filtered_[i].test(record)) passed |= uint64_t{1} << i;
    if (!passed) return;
    // The bits add up over a transaction's packets, so one passing packet is enough for forget to
    // count it for that filter. Unmatched messages are not held and are counted here at once.
    for (Transaction* transaction : touched_) transaction->passed |= passed;
    for (const UnmatchedMessage& message : unmatched_)
        for (std::size_t i = 0; i < filtered_.size(); ++i)
            if (passed >> i & 1) filtered_[i].statistics.count_unmatched(message);
}

// Details are gathered when a request is first seen, so a consumer that wants them has to be added
// before the packets; an entry made earlier may have none and hands over a null pointer.
void TransactionTracker::add_consumer(TransactionConsumer consumer, bool details) {
    consumers_.push_back(std::move(consumer));
    details_wanted_ = details_wanted_ || details;
}

std::size_t TransactionTracker::add_filtered_statistics(PacketTest test) {
    // The index returned is also the filter's bit in passed, a 64-bit mask, so max_filtered must
    // not go beyond 64.
    if (filtered_.size() == max_filtered) throw std::length_error("too many filtered statistics");
    filtered_.push_back(Filtered{std::move(test), {}});
    return filtered_.size() - 1;
}

// Idle time counts, not age, as touch renews an entry. With a window of 30 s, one last active at
// 10 s is still held at 40 s and goes with the first packet after that.
void TransactionTracker::expire(Nanoseconds now) {
    // The list is in order of last activity, which is capture order unless
    // the capture's clock stepped back.
    while (!by_age_.empty() && now - by_age_.front().record.last_time > options_.window) forget(by_age_.begin());
}

// The one way out for an entry, whether it expired, was pushed out for memory or was left at the
// end. The steps below read it in place, so what consumers are given ends with the call, and the
// erasing comes last.
void TransactionTracker::forget(List::iterator at) {
    Transaction& transaction = *at;
    const TransactionRecord& record = transaction.record;
    statistics_.count(record, !transaction.first_window);
    if (counted_observer_) counted_observer_(record);
    for (std::size_t i = 0; i < filtered_.size(); ++i)
        if (transaction.passed >> i & 1) filtered_[i].statistics.count(record, !transaction.first_window);
    held_bytes_ -= transaction.charged;
    // The records a merge needs and the look-ahead items stay to the end:
    // each may take half of the memory at most.
    const std::size_t share = options_.max_held_bytes / 2;
    if (transaction.first_window && options_.keep_for_merge) {
        if (keep_in_first_window(first_window_requests_, heap_bytes(record)))
            first_window_requests_.push_back(record);
        else
            ++loss_.first_window_dropped;
    }
    // An answered transaction went to the call tracker when its reply came in on_response, so the
    // unanswered alone are passed here, with no reply frame, time or facts.
    if (options_.calls && !record.reply)
        calls_.exchange(CallTracker::Exchange{record.key.peers.requester, record.key.peers.responder,
                                              record.first_frame, record.first_time, 0, 0, &transaction.request,
                                              nullptr});
    for (const TransactionConsumer& consumer : consumers_)
        consumer(record, transaction.details.get(), transaction.passed, !transaction.first_window);
    if (options_.collect_forward) {
        auto& entries = options_.collect_forward->entries;
        // An entry made before is already paid for and is used again. Null means the limit leaves
        // no room for a new one, and the position then gets no look-ahead items.
        const auto entry_at = [&](uint64_t position) -> ForwardItems::Entry* {
            const auto found = entries.find(position);
            if (found != entries.end()) return &found->second;
            // A node, and its part of the buckets the index grows by doubling.
            if (forward_bytes_ + forward_node_bytes + 2 * sizeof(void*) > share) {
                ++loss_.forward_dropped;
                return nullptr;
            }
            ForwardItems::Entry* entry = &entries[position];
            // Reckoned anew in full, because adding a node may have grown the buckets; just the
            // difference goes to the total.
            const std::size_t bytes =
                entries.size() * forward_node_bytes + malloc_bytes(entries.bucket_count() * sizeof(void*));
            held_bytes_ += bytes - forward_bytes_;
            forward_bytes_ = bytes;
            return entry;
        };
        // Each copy of the request has its own position and gets the same answer. A frame of 0
        // means there was none, and on_request then makes no item.
        for (uint64_t position : transaction.request_positions) {
            if (ForwardItems::Entry* entry = entry_at(position)) {
                entry->reply_in = record.reply ? record.reply->frame : 0;
                entry->pending_in = transaction.first_pending_frame;
                entry->unanswered = !record.reply;
            }
        }
        for (uint64_t position : transaction.reply_positions)
            if (ForwardItems::Entry* entry = entry_at(position)) entry->ack_in = transaction.ack_frame;
    }
    // The index goes first: record refers into the list node, so its key is gone once that is
    // erased.
    index_.erase(record.key);
    by_age_.erase(at);
}

// Reckons the whole sum again and books the difference, so it can be called repeatedly. It has to
// be called when something the entry points to has grown, or the memory limit works with too low a
// figure.
void TransactionTracker::charge(Transaction& transaction) {
    // What the transaction points to; its list node and index node are
    // counted by their allocator. The index's copy of the key holds its
    // own strings. With a statistics file, the copy of its record that
    // finish lists (and a pointer or two to sort them) is counted now.
    const std::size_t listed =
        options_.keep_for_merge ? sizeof(TransactionRecord) + heap_bytes(transaction.record) + 2 * sizeof(void*) : 0;
    const std::size_t bytes = listed + 2 * heap_bytes(transaction.record.key) +
                              (transaction.record.reply ? heap_bytes(transaction.record.reply->errors) : 0) +
                              storage_bytes(transaction.request_positions) +
                              storage_bytes(transaction.reply_positions) + heap_bytes(transaction.request) +
                              (transaction.details ? heap_bytes(*transaction.details) : 0);
    held_bytes_ += bytes - transaction.charged;
    transaction.charged = bytes;
}

// Books one more element, with heap bytes behind it, and says whether the caller may push it. On
// true the vector already has the space, so the push does not reallocate; on false nothing has
// changed.
template <typename Kept>
bool TransactionTracker::keep_in_first_window(std::vector<Kept>& kept, std::size_t heap) {
    // The records a merge needs stay to the end, within half the memory;
    // their vectors grow by at most doubling, to what that half leaves.
    const std::size_t share = options_.max_held_bytes / 2;
    const std::size_t others = first_window_bytes_ - storage_bytes(kept);
    if (kept.size() == kept.capacity()) {
        // With a share of 1000, others 300, heap 100 and elements of 100 bytes, room is 6, so a
        // first reservation of 16 is cut to 6. Once those are full, grown is no more than the size
        // and the element is refused.
        const std::size_t room = share > others + heap ? (share - others - heap) / sizeof(Kept) : 0;
        const std::size_t grown = std::min(std::max<std::size_t>(2 * kept.capacity(), 16), room);
        if (grown <= kept.size()) return false;
        kept.reserve(grown);
    } else if (others + storage_bytes(kept) + heap > share) {
        return false;
    }
    first_window_heap_ += heap;
    const std::size_t bytes =
        first_window_heap_ + storage_bytes(first_window_requests_) + storage_bytes(first_window_unmatched_);
    held_bytes_ += bytes - first_window_bytes_;
    first_window_bytes_ = bytes;
    return true;
}

// Runs between packets because the handlers and touched_ hold pointers to entries. One pushed out
// before its reply counts as unanswered, and the reply, if it comes, as unmatched.
void TransactionTracker::keep_within_memory() {
    // The least recently active go first: in a flood of requests never
    // answered, the oldest of them.
    while (held_bytes() > options_.max_held_bytes && !by_age_.empty()) {
        forget(by_age_.begin());
        ++loss_.forgotten_early;
    }
}

// The pointer stays good until the entry is forgotten: list nodes do not move in memory, not even
// when touch reorders them.
TransactionTracker::Transaction* TransactionTracker::find(const TransactionKeyView& key) {
    const auto found = index_.find(key);
    return found == index_.end() ? nullptr : &*found->second;
}

void TransactionTracker::touch(Transaction& transaction, Nanoseconds now) {
    if (!filtered_.empty()) touched_.push_back(&transaction);
    // A packet from a clock that stepped back does not make the entry look older.
    transaction.record.last_time = std::max(transaction.record.last_time, now);
    // Relinks the node without copying it, so the iterator kept in the index stays valid.
    by_age_.splice(by_age_.end(), by_age_, transaction.at);
}

// The held records are listed before forgetting destroys them. calls_ is finished after that, as
// forgetting still reports unanswered requests. The first window's requests were gathered in the
// order they were done, hence the sort by first frame.
void TransactionTracker::finish() {
    held_.clear();
    const auto by_first_copy = [](const TransactionRecord& a, const TransactionRecord& b) {
        return a.first_frame < b.first_frame;
    };
    // A statistics file lists what is still held, nothing else reads it.
    // Sorted through pointers, so that only one copy of the records is
    // made, in one block (charge counts it in advance).
    if (options_.keep_for_merge) {
        std::vector<const TransactionRecord*> order;
        order.reserve(by_age_.size());
        for (const Transaction& transaction : by_age_) order.push_back(&transaction.record);
        std::stable_sort(order.begin(), order.end(),
                         [&](const TransactionRecord* a, const TransactionRecord* b) { return by_first_copy(*a, *b); });
        held_.reserve(order.size());
        for (const TransactionRecord* record : order) held_.push_back(*record);
    }
    while (!by_age_.empty()) forget(by_age_.begin());
    calls_.finish();
    std::stable_sort(first_window_requests_.begin(), first_window_requests_.end(), by_first_copy);
}

// Finds the entry or starts one. Requests with the same key in frames 10 and 14 make one record
// with first_frame 10 and 2 copies, and the outcome in frame 14 has retransmission_of 10.
void TransactionTracker::on_request(Context& context, const MessageTransaction& message) {
    if (message.ids.empty()) {
        ++loss_.invalid_ids;
        return;
    }
    const TransactionKeyView key = context.key(true, message.ids.front().first);
    Transaction* transaction = find(key);
    if (!transaction) {
        Transaction fresh;
        fresh.record.key = key.key();
        fresh.record.command = message.command;
        fresh.record.first_frame = context.frame;
        fresh.record.first_time = fresh.record.last_time = context.now;
        fresh.record.copies = 1;
        // Set by the first copy and left alone: a later retransmission does not move the
        // transaction out of the first window.
        fresh.first_window = context.now - *first_time_ <= options_.window;
        if (options_.calls) fresh.request = call_facts(*context.model, *message.model);
        by_age_.push_back(std::move(fresh));
        transaction = &by_age_.back();
        transaction->at = std::prev(by_age_.end());
        index_.emplace(transaction->record.key, transaction->at);
        if (details_wanted_) {
            transaction->details = std::make_unique<TransactionDetails>();
            read_details(context, message, *transaction->details, true);
        }
        charge(*transaction);
        if (!filtered_.empty()) touched_.push_back(transaction);
    } else {
        ++transaction->record.copies;
        touch(*transaction, context.now);
        context.outcome->retransmission_of = transaction->record.first_frame;
        add_frame_item(context, fields_.retransmission, transaction->record.first_frame);
    }
    if (options_.collect_forward) {
        transaction->request_positions.push_back(context.position());
        charge(*transaction);
    }
    // Entries gathered by an earlier reading are found by the same position; they tell what lies
    // ahead of this frame, which this tracker has yet to read.
    if (options_.forward) {
        const auto found = options_.forward->entries.find(context.position());
        if (found != options_.forward->entries.end()) {
            const ForwardItems::Entry& entry = found->second;
            if (entry.reply_in) add_frame_item(context, fields_.reply_in, entry.reply_in);
            if (entry.pending_in) add_frame_item(context, fields_.pending_in, entry.pending_in);
            if (entry.unanswered) add_item(context, fields_.unanswered, "true");
        }
    }
}

// A response travels from responder to requester, hence the key with from_requester false. Replies
// and pendings share the lookup and the link to the request; a pending then returns early and
// leaves the transaction unanswered.
void TransactionTracker::on_response(Context& context, const MessageTransaction& message) {
    if (message.ids.empty()) {
        ++loss_.invalid_ids;
        return;
    }
    const bool pending = message.kind == TransactionKind::pending;
    Transaction* transaction = find(context.key(false, message.ids.front().first));
    if (!transaction) {
        unmatched(context, message, pending);
        add_error_items(context, message);
        return;
    }
    touch(*transaction, context.now);
    TransactionRecord& record = transaction->record;
    context.outcome->request_in = record.first_frame;
    // Counted from the first copy of the request: sent at 1.0 s and again at 1.5 s, answered at
    // 1.7 s, it gives 0.7 s. Not clamped, so a clock that stepped back can make it negative.
    context.outcome->response_time = context.now - record.first_time;
    add_frame_item(context, fields_.request_in, record.first_frame);
    // The text only for an item that is made.
    if (options_.add_items && context.span)
        add_item(context, fields_.response_time, duration_text(*context.outcome->response_time));
    if (pending) {
        ++record.pendings;
        if (!transaction->first_pending_frame) transaction->first_pending_frame = context.frame;
        return;
    }
    // Segments before the last one answer in part; the last is the final reply.
    if (!message.segment_incomplete) {
        // The first final reply fixes the frame, time and errors of the record; later ones add to
        // copies and refer back to it.
        if (!record.reply) {
            record.reply = ReplyInfo{context.frame, context.now, 1, message.errors};
            if (transaction->details) read_details(context, message, *transaction->details, false);
            charge(*transaction);
            // Reported as the reply comes, so forget leaves it out. The reply's facts are a local,
            // so the pointer to them is good for this call alone.
            if (options_.calls) {
                const CallFacts reply = call_facts(*context.model, *message.model);
                calls_.exchange(CallTracker::Exchange{record.key.peers.requester, record.key.peers.responder,
                                                      record.first_frame, record.first_time, context.frame, context.now,
                                                      &transaction->request, &reply});
            }
        } else {
            ++record.reply->copies;
            context.outcome->retransmission_of = record.reply->frame;
            add_frame_item(context, fields_.retransmission, record.reply->frame);
        }
    }
    add_error_items(context, message);
    // An earlier segment keeps the transaction active and links to its request, but has no
    // position recorded and gets no acknowledgement item.
    if (message.segment_incomplete) return;
    if (options_.collect_forward) {
        transaction->reply_positions.push_back(context.position());
        charge(*transaction);
    }
    if (options_.forward) {
        const auto found = options_.forward->entries.find(context.position());
        if (found != options_.forward->entries.end() && found->second.ack_in)
            add_frame_item(context, fields_.ack_in, found->second.ack_in);
    }
}

// The requester sends these, so keys are built as for a request. An entry covers the IDs from
// first to last inclusive, and IDs that are not held are passed over.
void TransactionTracker::on_response_ack(Context& context, const MessageTransaction& message) {
    for (const TransactionIds& entry : message.ids) {
        // Each entry's items follow its ID.
        const ItemRun items = items_in(context.span, entry.span);
        context.after = items.last ? items.last : context.last;
        // Gathered first and touched afterwards: touch moves nodes to the end of by_age_, which
        // would upset the walk over that list below.
        std::vector<Transaction*> acknowledged;
        // Takes the cheaper way: with ten entries held, IDs 5 to 8 are four lookups, while a range
        // of a million is one walk over the ten. A last below first wraps to a huge 64-bit
        // difference and ends in the walk, where no ID fits.
        if (uint64_t{entry.last} - entry.first < index_.size()) {
            // A 64-bit counter, as a 32-bit one could not pass a last of 4294967295 and the loop
            // would not end.
            for (uint64_t id = entry.first; id <= entry.last; ++id)
                if (Transaction* found = find(context.key(true, static_cast<uint32_t>(id))))
                    acknowledged.push_back(found);
        } else {
            // A range wider than what is held: look through what is held.
            const TransactionKeyView peers = context.key(true, 0);
            for (Transaction& held : by_age_) {
                const TransactionKey& key = held.record.key;
                if (key.id >= entry.first && key.id <= entry.last && peers.same_peers(key.peers))
                    acknowledged.push_back(&held);
            }
            // The walk finds them by activity; sorting gives the items the same order by ID as the
            // lookups do.
            std::sort(acknowledged.begin(), acknowledged.end(),
                      [](const Transaction* a, const Transaction* b) { return a->record.key.id < b->record.key.id; });
        }
        for (Transaction* transaction : acknowledged) {
            if (transaction->record.reply && !transaction->ack_frame) transaction->ack_frame = context.frame;
            touch(*transaction, context.now);
            // With several IDs the outcome keeps the last one's request, while each gets an item
            // of its own.
            context.outcome->request_in = transaction->record.first_frame;
            add_frame_item(context, fields_.request_in, transaction->record.first_frame);
        }
    }
}

// Keeps the transaction from expiring while the segments of a long reply are being confirmed. One
// that matches nothing is passed over without being counted.
void TransactionTracker::on_segment_reply(Context& context, const MessageTransaction& message) {
    // The receiver of a segmented reply, the requester, confirms each segment.
    if (message.ids.empty()) return;
    Transaction* transaction = find(context.key(true, message.ids.front().first));
    if (!transaction) return;
    touch(*transaction, context.now);
    context.outcome->request_in = transaction->record.first_frame;
    add_frame_item(context, fields_.request_in, transaction->record.first_frame);
}

void TransactionTracker::unmatched(Context& context, const MessageTransaction& message, bool pending) {
    UnmatchedMessage unmatched{context.key(false, message.ids.front().first).key(), pending, context.frame, context.now,
                               pending ? std::vector<ErrorCode>{} : message.errors};
    statistics_.count_unmatched(unmatched);
    if (!filtered_.empty()) unmatched_.push_back(unmatched);
    // Near the start a response may answer a request sent before the capture began, so it is kept
    // for a merge; past the window, such a request would as a rule have expired.
    if (options_.keep_for_merge && context.now - *first_time_ <= options_.window) {
        if (keep_in_first_window(first_window_unmatched_, heap_bytes(unmatched)))
            first_window_unmatched_.push_back(std::move(unmatched));
        else
            ++loss_.first_window_dropped;
    }
}

namespace {

// Text from the message as the host shows bytes.
std::string printable(std::string_view text) {
    std::string out;
    append_printable(out, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return out;
}

void add_once(std::vector<std::string>& list, std::string value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

}  // namespace

// Copies text out of the packet's model, as the details outlast it. A request fills requester_mid
// and the lists; a final reply adds responder_mid and leaves the lists as they are.
void TransactionTracker::read_details(const Context& context, const MessageTransaction& message,
                                      TransactionDetails& details, bool request) const {
    const MessageModel* model = context.model;
    if (!model) return;
    (request ? details.requester_mid : details.responder_mid) = printable(model->text(model->mid));
    if (!request || !message.model) return;
    for (const ModelAction& action : message.model->actions) {
        if (action.context != MG_CONTEXT_NONE) add_once(details.contexts, printable(model->text(action.context_span)));
        for (const ModelCommand& command : action.commands) {
            // Commands are listed one for one, repeats included, while contexts and terminations
            // are listed once each.
            details.commands.push_back(printable(model->text(command.name)));
            for (const ModelTermination& termination : command.terminations)
                add_once(details.termination_ids, termination.span.present()
                                                      ? printable(model->text(termination.span))
                                                      : std::string(termination.text ? termination.text : ""));
        }
    }
}

// Does nothing when items are off or the transaction has none in the tree. The value is copied
// into the arena, so a caller may pass text that ends with the call. Moving context.after on keeps
// several items in the order they were added.
void TransactionTracker::add_item(Context& context, int field, std::string_view value) {
    if (!options_.add_items || !context.span) return;
    const mg_item& span = *context.span;
    mg_item* item = ops::make_item(arena_, mg_item_kind::generated, field, span.start, span.length, span.bytes,
                                   arena_.copy(value), span.hidden);
    link_after(context.protocol, context.after, item);
    context.after = item;
}

void TransactionTracker::add_frame_item(Context& context, int field, uint64_t frame) {
    if (!options_.add_items || !context.span) return;
    // A 64-bit number has at most 20 digits, so 24 bytes hold it.
    char digits[24];
    const auto end = fmt::format_to(digits, "{}", frame);
    add_item(context, field, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void TransactionTracker::add_error_items(Context& context, const MessageTransaction& message) {
    // An unmatched pending is passed here too, and gets no error items.
    if (message.kind != TransactionKind::reply) return;
    for (const ErrorCode& error : message.errors) add_item(context, fields_.error_code, error.code);
}

std::string TransactionTracker::duration_text(Nanoseconds elapsed) const {
    return seconds_text(elapsed, options_.nanosecond_precision ? 9 : 6);
}

}  // namespace mgdump::analysis
