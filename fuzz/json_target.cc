// Any tree the host can hold, built from the input through the host's own
// operations, then written by the JSON and text sinks.
//
// The input is a program: frame fields, column and problem texts, message
// bytes, then one operation per byte (add an item of some kind and span,
// open or close a subtree, move to a sub-buffer). Checked for every input:
// each span is refused exactly when it lies outside its buffer, and what is
// accepted is kept as given; the JSON output parses and holds every packet
// and item as built; the text and fields output is terminal safe.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/core/errors.h"
#include "host/core/operations.h"
#include "host/output/fields_sink.h"
#include "host/output/writer.h"

namespace mgdump::fuzz {
namespace {

// Dissectors bound their nesting; the sinks may recurse this deep.
constexpr std::size_t max_depth = 64;
// A message length is read as a 16-bit value modulo this plus one, so 0 and 4096 can both occur.
constexpr int max_message_length = 4096;

// Names no dissector should pick, registered so that the sinks meet them.
int odd_protocol = -1;
int odd_field = -1;

// Called for every input, but the host lives as long as the process, so the id test lets only the
// first call register.
void register_odd_names(Host& host) {
    if (odd_protocol >= 0) return;
    odd_protocol = host.registry().register_protocol("Odd\x01\xff\"\\ protocol", "ODD\t", "odd\x7f\xc3\x28");
    // Static, so the records outlive this call whatever the registry keeps of them. Their texts
    // mix quotes, control characters and bytes that are not valid UTF-8, which a sink cannot copy
    // unchanged into JSON or a terminal.
    static mg_field_record records[] = {
        {&odd_field, "Field \xe2\x82\xac\n\x1b[31m", "odd.field\"", MG_FIELD_TYPE_STRING, MG_FIELD_DISPLAY_DEFAULT, 0,
         0, "\xed\xa0\x80 surrogate", 0, 0, 0, 0, 0},
    };
    host.registry().register_fields(odd_protocol, records, 1);
}

// The 64-bit parameters keep the sum from overflowing: two ints of 2147483647 add up to
// 4294967294. An empty span at the very end counts as inside, so offset 10 with length 0 fits a
// buffer of 10 bytes and length 1 does not.
bool inside(int64_t offset, int64_t length, int64_t buffer_length) {
    return offset >= 0 && length >= 0 && offset + length <= buffer_length;
}

// Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
// unsigned they fail the second. The checks below compare text exactly only when this holds, since
// a sink may have to write other bytes differently.
bool printable_ascii(std::string_view text) {
    for (char c : text)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

// Interprets operation bytes against two independent pieces of state: the current buffer and the
// stack of open trees. An item can therefore take its bytes from a sub-buffer while hanging under
// a parent made from another one.
class TreeBuilder {
public:
    TreeBuilder(Host& host, ByteReader& in, MessageResult& message, bool with_tree) : host_(host), in_(in) {
        message_buffer_ = host.arena().make<mg_buffer>(mg_buffer{message.data, message.length, message.length, 0});
        buffer_ = message_buffer_;
        // Without a tree the stack stays empty and tree() gives null, so the same operations also
        // test that spans are still checked when no item is to be made.
        if (with_tree) {
            message.tree = host.arena().make<mg_item>();
            message.tree->kind = mg_item_kind::root;
            message.tree->field = -1;
            // The tree points back at its item, which is how the steps below reach the newest
            // child through owner->last_child.
            message.tree->tree = mg_tree{message.tree, -1};
            trees_.push_back(&message.tree->tree);
        }
    }

    // Operations take their arguments from the same reader, so the input may run out before the
    // count is reached; the loop then stops early.
    void run(int operations) {
        for (int i = 0; i < operations && !in_.empty(); ++i) step(in_.byte());
    }

private:
    mg_tree* tree() const { return trees_.empty() ? nullptr : trees_.back(); }

    // Small spans mostly, a byte or two past the end now and then; or any
    // 32-bit values.
    std::pair<int, int> span(bool any) {
        // The casts make negative values possible: 0xffffffff becomes -1.
        if (any) {
            const int offset = static_cast<int>(in_.u32());
            return {offset, static_cast<int>(in_.u32())};
        }
        // For a buffer of 10 bytes the values run from 0 to 12. The added 3 also keeps the divisor
        // above zero when the buffer is empty.
        const uint32_t range = static_cast<uint32_t>(buffer_->length) + 3;
        const int offset = static_cast<int>(in_.u16() % range);
        const int length = static_cast<int>(in_.u16() % range);
        return {offset, length};
    }

    int field() {
        const auto& entries = host_.registry().entries();
        return static_cast<int>(in_.byte() % entries.size());
    }

    // The low three bits choose the operation, 0x08 asks for unrestricted spans and 0x10 matters
    // to text lines only. For example, 0x1b is operation 3, a text line, with an unrestricted span
    // and sent through the service table.
    void step(uint8_t operation) {
        const bool any_span = operation & 0x08;
        switch (operation & 7) {
            case 0: add_item(operation, any_span); break;
            case 1: add_item(operation, any_span); break;
            case 2: add_item(operation, any_span); break;
            case 3: add_item(operation, any_span); break;
            case 4:
                // A subtree opens under the newest item of the innermost tree, so there must be
                // one. The stack includes the root and stops at max_depth. Opening the same item
                // again after closing it must give the same tree, and new items then join the
                // earlier children.
                if (tree() && tree()->owner->last_child && trees_.size() < max_depth) {
                    mg_item* item = tree()->owner->last_child;
                    mg_tree* opened = ops::open_subtree(item, static_cast<int>(in_.byte()));
                    if (opened != &item->tree) breach("open_subtree gave another item's tree");
                    trees_.push_back(opened);
                }
                break;
            case 5:
                // The root is never popped, so a null tree() means that no tree was asked for.
                if (trees_.size() > 1) trees_.pop_back();
                break;
            case 6: subset(any_span); break;
            // Sub-buffers only narrow and no stack of them is kept, so this is the one way back to
            // the whole message.
            case 7: buffer_ = message_buffer_; break;
        }
    }

    void add_item(uint8_t operation, bool any_span) {
        const int kind = operation & 7;
        const int field_id = kind == 3 ? -1 : field();
        const std::string text(kind == 0 ? std::string_view() : in_.text());
        const auto [start, length] = span(any_span);
        // Remembered so that a refused item can be shown to have left the parent's children as
        // they were.
        mg_item* const last_before = tree() ? tree()->owner->last_child : nullptr;
        mg_item* item = nullptr;
        bool refused = false;
        try {
            switch (kind) {
                case 0: item = ops::add_field_item(tree(), field_id, buffer_, start, length, 0); break;
                case 1: item = ops::add_string_item(tree(), field_id, buffer_, start, length, text.c_str()); break;
                case 2:
                    item = ops::add_hidden_string_item(tree(), field_id, buffer_, start, length, text.c_str());
                    break;
                default:
                    if (operation & 0x10) {
                        // Through the table, as a plug-in formats a text line.
                        auto add_text =
                            reinterpret_cast<mg_add_text_item_fn>(host_.service_table()[MG_SLOT_ADD_TEXT_ITEM]);
                        // The text goes in as an argument, not as the format, so percent signs in
                        // it stay plain characters.
                        item = add_text(tree(), buffer_, start, length, "%s", text.c_str());
                    } else {
                        item = ops::add_text_line(tree(), buffer_, start, length, text.c_str());
                    }
                    break;
            }
        } catch (const BoundsError&) {
            // Only a bounds refusal is an expected outcome; another exception type passes through
            // and ends the run.
            refused = true;
        }
        // Equality is the failure here, in both directions. On 10 bytes, [8,2] is inside and must
        // not be refused, while [8,3] is outside and must be.
        if (refused == inside(start, length, buffer_->length))
            breach("span [" + std::to_string(start) + "," + std::to_string(length) + "] on a buffer of " +
                   std::to_string(buffer_->length) + (refused ? " bytes refused" : " bytes accepted"));
        // With no tree even a good span must yield no item, so it shares this path with refusals.
        if (refused || !tree()) {
            if (item || (tree() && tree()->owner->last_child != last_before)) breach("a refused item was kept");
            return;
        }
        if (!item || tree()->owner->last_child != item) breach("an accepted item is not its parent's last child");
        // An item's start counts from the message, not from the buffer: start 3 in a sub-buffer of
        // origin 4 must be stored as 7.
        if (item->start != buffer_->origin + start || item->length != length || item->bytes != buffer_->data + start)
            breach("an item's span was changed");
        // The text was passed as a C string, which ends at the first zero byte, so text containing
        // one cannot be compared whole.
        if (kind != 0 && text.find('\0') == std::string::npos && item->text != text)
            breach("an item's text was changed");
    }

    void subset(bool any_span) {
        const auto [offset, length] = span(any_span);
        // The reported length may be any 32-bit value, negative ones included; whether the
        // sub-buffer is made must depend on offset and length alone.
        const int reported = static_cast<int>(in_.u32());
        mg_buffer* made = nullptr;
        try {
            made = ops::buffer_subset(buffer_, offset, length, reported);
        } catch (const BoundsError&) {
            // After a rightful refusal the current buffer stays in place for the operations that
            // follow.
            if (inside(offset, length, buffer_->length)) breach("a sub-buffer inside its buffer was refused");
            return;
        }
        if (!inside(offset, length, buffer_->length)) breach("a sub-buffer outside its buffer was made");
        // Origins add up through nesting: offset 3 inside a sub-buffer of origin 4 gives origin 7.
        if (made->length != length || made->data != buffer_->data + offset || made->origin != buffer_->origin + offset)
            breach("a sub-buffer does not map back to its message");
        buffer_ = made;
    }

    Host& host_;
    ByteReader& in_;
    mg_buffer* message_buffer_;
    mg_buffer* buffer_;
    std::vector<mg_tree*> trees_;
};

// The order of reads is the input format, so changing it gives existing seeds another meaning. Bit
// 0x01 of the flags is left to the caller, which uses it for the packet count.
void read_frame(ByteReader& in, uint8_t flags, FrameSummary& frame) {
    frame.number = in.u64();
    frame.length = in.u32();
    frame.transport = std::string(in.text(16));
    // Braced initialisers are evaluated left to right, so the 64-bit part is read first. The
    // remainder is at most 999999999, which fits a signed 32-bit integer.
    const auto time = [&] {
        return FrameTime{static_cast<int64_t>(in.u64()), static_cast<int32_t>(in.u32() % 1000000000)};
    };
    frame.time.reset();
    frame.relative_time.reset();
    if (flags & 0x02) frame.time = time();
    if (flags & 0x04) frame.relative_time = time();
    frame.src = std::string(in.text(64));
    frame.dst = std::string(in.text(64));
    frame.srcport.reset();
    frame.dstport.reset();
    // Four bytes are consumed, but only the low 16 bits are kept.
    if (flags & 0x08) frame.srcport = static_cast<uint16_t>(in.u32());
    if (flags & 0x10) frame.dstport = static_cast<uint16_t>(in.u32());
    // The summary is the capture layer's own text of numbers, addresses and
    // arrows; the sinks write it as it is.
    frame.summary.clear();
    for (const char c : in.text()) {
        if (c == '>') {
            frame.summary += "\xe2\x86\x92";
        } else {
            // The remainder is 0 to 94, giving 0x20 to 0x7e: 'A' (0x41) becomes 'a' (0x61). The
            // cast to uint8_t keeps the remainder from being negative where char is signed.
            frame.summary += static_cast<char>(0x20 + static_cast<uint8_t>(c) % 0x5f);
        }
    }
}

// These flags are the message's own, apart from the frame's. The malformed mark and the problem
// text are chosen independently, so the sinks also meet one without the other.
void read_message(Host& host, ByteReader& in, const uint8_t* data, std::size_t size, MessageResult& message) {
    const uint8_t flags = in.byte();
    message.columns.protocol = std::string(in.text(32));
    message.columns.info = std::string(in.text());
    message.malformed = flags & 0x01;
    message.problem = std::string(in.text());
    message.tree = nullptr;
    // The message's bytes are the rest of the input, so the operations
    // that follow read them as well.
    int length = static_cast<int>(in.u16() % (max_message_length + 1));
    const std::size_t offset = size - in.remaining();
    // With 100 bytes of input and 20 left, the offset is 80 and a length of 50 is cut to 20. The
    // data is not copied, so the input must outlive the message.
    if (static_cast<std::size_t>(length) > size - offset) length = static_cast<int>(size - offset);
    message.data = data + offset;
    message.length = length;
    TreeBuilder builder(host, in, message, flags & 0x02);
    // Taking the message bytes did not advance the reader, so the next message starts where these
    // operations stop and may overlap this one.
    builder.run(in.byte());
}

// -T fields with every frame field and every registered field, ';' apart.
std::string fields_of(const Host& host, const PacketRecord& packet) {
    FieldsOptions options;
    for (const auto& frame : frame_fields()) options.fields.push_back(frame.name);
    for (const auto& entry : host.registry().entries()) options.fields.push_back(entry.filter);
    options.separator = ";";
    MemoryFile memory;
    {
        OutputWriter writer(memory.file());
        FieldsSink sink(writer, host.registry(), options);
        // Every name comes from the frame fields or the registry, so the sink has no reason to
        // call one unknown.
        if (auto unknown = sink.check()) breach("fields sink refused a registered field: " + *unknown);
        sink.write(packet);
        // Flushed, and the writer destroyed, before the memory is read back.
        writer.flush();
    }
    return memory.contents();
}

// The items from first on against items[from, to) of the JSON output.
void compare_items(const mg_item* item, const nlohmann::json& items, std::size_t from, std::size_t to) {
    // Walks the list and the array in step. The range lets several messages share one array, while
    // children always fill theirs from 0.
    std::size_t i = from;
    for (; item; item = item->next, ++i) {
        // Must come before the indexing, because reading a const JSON array past its end is
        // undefined.
        if (i >= to) breach("JSON output lost items");
        const nlohmann::json& shown = items[i];
        // A missing key or a wrong type makes the JSON library throw; nothing here catches that,
        // so it ends the run too.
        if (shown.at("start").get<int>() != item->start || shown.at("length").get<int>() != item->length ||
            shown.at("hidden").get<bool>() != item->hidden)
            breach("JSON output changed an item");
        if (item->kind == mg_item_kind::string || item->kind == mg_item_kind::text) {
            if (printable_ascii(item->text) && shown.at("value").get<std::string>() != item->text)
                breach("JSON output changed an item's text");
        }
        const nlohmann::json& children = shown.at("children");
        // The recursion is bounded because TreeBuilder limits how deep trees open.
        compare_items(item->first_child, children, 0, children.size());
    }
    if (i != to) breach("JSON output made up items");
}

}  // namespace
}  // namespace mgdump::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace mgdump;
    using namespace mgdump::fuzz;
    Host& host = megaco_host();
    register_odd_names(host);
    // Once per input, not per packet: the trees of all packets live in the arena together until
    // the sinks have written them.
    host.begin_packet();

    ByteReader in(data, size);
    const uint8_t flags = in.byte();
    std::vector<PacketRecord> packets(flags & 0x01 ? 2 : 1);
    for (PacketRecord& packet : packets) {
        read_frame(in, flags, packet.frame);
        const int messages = 1 + in.byte() % 3;
        for (int i = 0; i < messages; ++i) read_message(host, in, data, size, packet.next_message());
    }

    // Pointers are taken once the vector has its final size, so they stay valid.
    std::vector<const PacketRecord*> records;
    for (const PacketRecord& packet : packets) records.push_back(&packet);
    const nlohmann::json parsed = parse_json(json_of(host, records));
    if (!parsed.is_array() || parsed.size() != packets.size()) breach("JSON output lost packets");
    for (std::size_t p = 0; p < packets.size(); ++p) {
        const PacketRecord& packet = packets[p];
        const nlohmann::json& shown = parsed[p];
        if (shown.at("malformed").get<bool>() != packet.malformed()) breach("JSON output changed the malformed flag");
        if (shown.at("frame").at("number").get<uint64_t>() != packet.frame.number)
            breach("JSON output changed the frame number");
        const std::string info = packet_info_column(packet);
        if (printable_ascii(info) && shown.at("columns").at("info").get<std::string>() != info)
            breach("JSON output changed the info column");
        // The packet's tree is the top-level items of its messages in turn.
        const nlohmann::json& tree = shown.at("tree");
        // Index of the first top-level item not yet matched. Messages with 2 and 3 items take
        // [0,2) and [2,5); one without a tree takes nothing.
        std::size_t next = 0;
        for (std::size_t m = 0; m < packet.count; ++m) {
            const MessageResult& message = packet.messages[m];
            if (!message.tree) continue;
            std::size_t count = 0;
            for (const mg_item* item = message.tree->first_child; item; item = item->next) ++count;
            if (next + count > tree.size()) breach("JSON output lost items");
            compare_items(message.tree->first_child, tree, next, next + count);
            next += count;
        }
        // Each message matched its own range, so only this total can reveal surplus items at the
        // end.
        if (next != tree.size()) breach("JSON output made up items");

        // Four outputs for each packet; the arrow is accepted only in the capture style, whose
        // list line carries addresses.
        for (const ListStyle style : {ListStyle::message, ListStyle::capture})
            for (const bool detail : {false, true})
                check_terminal_safe(text_of(host, packet, style, detail), style == ListStyle::capture);
        check_terminal_safe(fields_of(host, packet), false);
    }
    return 0;
}
