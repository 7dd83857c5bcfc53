// -Y: a display filter compiled against the registered fields and the frame
// fields, then tested against each packet record.
//
// A frame passes when any of its messages passes. Within a message a field
// may occur several times: ==, in, contains, matches and the orderings hold
// when any occurrence does; != holds when no occurrence equals.
//
// A regular expression that hits one of PCRE2's limits on a value neither
// matches nor fails to: that test is undecided, and stays so through !,
// && and || unless the other side decides (false && x, true || x). A
// frame the filter cannot decide passes, so that nothing is left out of a
// written capture on a guess, and is counted (undecided()).
#ifndef MGDUMP_HOST_FILTER_DISPLAY_FILTER_H
#define MGDUMP_HOST_FILTER_DISPLAY_FILTER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "host/core/expected.h"
#include "host/core/packet.h"
#include "host/core/registry.h"
#include "host/filter/model_fields.h"
#include "host/filter/regex.h"
#include "host/filter/syntax.h"
#include "host/filter/values.h"
#include "host/output/frame_fields.h"

namespace mgdump::filter {

class DisplayFilter {
public:
    // Why a registered field may not be tested here (by id), or nothing.
    using FieldCheck = std::function<std::optional<std::string>(int id)>;

    // Where and why it cannot be when the text is no filter, names a field
    // that is neither registered nor a frame field, or one check refuses.
    static Expected<std::unique_ptr<DisplayFilter>, FilterError> compile(std::string_view text,
                                                                         const Registry& registry,
                                                                         const FieldCheck& check = {});

    bool passes(const PacketRecord& packet);

    // Frames passed because the filter could not decide them, and the first.
    uint64_t undecided() const { return undecided_; }
    uint64_t first_undecided_frame() const { return first_undecided_frame_; }

    // The registered fields and protocols it tests, by id.
    const std::vector<int>& registered_fields() const { return registered_; }
    // Whether it tests a field read from the message model (megaco.mid):
    // the run must then have models made.
    bool reads_model() const { return any_model_; }

    struct Made {};
    explicit DisplayFilter(Made, const Registry& registry) : registry_(registry) {}

private:
    // One field the filter tests: registered (id), of the frame or of the model.
    struct Slot {
        int id = -1;
        std::optional<FrameField> frame;
        std::optional<ModelField> model;
        bool operator==(const Slot&) const = default;
    };
    struct Value {
        std::string text;
        bool quoted = false;
        std::optional<Decimal> number;  // views into text
        std::optional<AddressPattern> address;
        std::unique_ptr<Value> high;  // a set's a..b: this is a, high b
    };
    // The values of a long `in` set by the way each compares, so that an
    // occurrence is looked up instead of compared with each in turn; it
    // gives the answers the comparisons give.
    struct ValueSet {
        std::unordered_set<std::string> addresses;  // the family's digit and the address bytes
        std::unordered_set<std::string> numbers;    // sign, whole digits, '.', fraction digits
        // The texts of address, number and other values: compared as bytes
        // with an occurrence that is no address (no number) itself.
        std::unordered_set<std::string> address_texts, number_texts, texts;
        std::vector<const Value*> one_by_one;  // a range a..b or a network with a /prefix
    };
    struct Test {
        std::size_t slot = 0;
        Relation relation = Relation::present;
        std::vector<std::unique_ptr<Value>> values;
        std::unique_ptr<Regex> regex;
        std::unique_ptr<ValueSet> set;  // `in` with many values
    };
    struct Node {
        Expression::Kind kind = Expression::Kind::test;
        Test test;
        std::vector<Node> operands;
    };
    struct Span {
        uint32_t offset, length;
    };

    bool build(const Expression& expression, Node& node, FilterError& error, const FieldCheck& check);
    bool build_test(const filter::Test& written, Test& test, FilterError& error, const FieldCheck& check);
    enum class Reading { any, number, seconds, time, address };
    std::unique_ptr<Value> build_value(const Literal& literal, Reading reading, std::string_view field,
                                       Relation relation, FilterError& error);
    std::size_t slot_of(const Slot& slot);

    enum class Truth : uint8_t { no, yes, undecided };
    Truth evaluate(const Node& node) const;
    Truth evaluate(const Test& test) const;
    bool in_set(std::string_view text, const ValueSet& set) const;
    void collect(const mg_item* item);
    void collect(const MessageModel& model);
    void add_occurrence(std::size_t slot, const mg_item& item);
    std::string_view occurrence(const Span& span) const {
        return std::string_view(values_.data() + span.offset, span.length);
    }

    const Registry& registry_;
    Node root_;
    std::vector<Slot> slots_;
    std::vector<int> registered_;
    bool any_registered_ = false;
    bool any_model_ = false;
    // By field id: its slot plus one, or 0 when the filter does not test it.
    std::vector<uint32_t> slot_of_id_;
    // This message's occurrences, by slot; the frame's slots are made once a packet.
    std::vector<std::vector<Span>> spans_;
    fmt::memory_buffer values_;
    std::size_t frame_values_size_ = 0;
    fmt::memory_buffer scratch_;
    uint64_t undecided_ = 0, first_undecided_frame_ = 0;
};

// The lines that tell a user what is wrong with a filter: what was expected,
// the filter, and a caret under the place. The filter is shown
// terminal-safe, the caret still under the right byte.
std::string describe_filter_error(std::string_view filter, const FilterError& error);

}  // namespace mgdump::filter

#endif
