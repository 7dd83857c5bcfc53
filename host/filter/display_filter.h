// -Y: a display filter compiled against the registered fields and the frame
// fields, then tested against each packet record.
//
// A frame passes when any of its messages passes. Within a message a field
// may occur several times: ==, in, contains, matches and the orderings hold
// when any occurrence does; != holds when no occurrence equals.
#ifndef MGDUMP_HOST_FILTER_DISPLAY_FILTER_H
#define MGDUMP_HOST_FILTER_DISPLAY_FILTER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "host/core/packet.h"
#include "host/core/registry.h"
#include "host/filter/regex.h"
#include "host/filter/syntax.h"
#include "host/filter/values.h"
#include "host/output/frame_fields.h"

namespace mgdump::filter {

class DisplayFilter {
public:
    // Why a registered field may not be tested here (by id), or nothing.
    using FieldCheck = std::function<std::optional<std::string>(int id)>;

    // Null with error set when the text is no filter, names a field that is
    // neither registered nor a frame field, or one check refuses.
    static std::unique_ptr<DisplayFilter> compile(std::string_view text, const Registry& registry,
                                                  FilterError& error, const FieldCheck& check = {});

    bool passes(const PacketRecord& packet);

    // The registered fields and protocols it tests, by id.
    const std::vector<int>& registered_fields() const { return registered_; }

    struct Made {};
    explicit DisplayFilter(Made, const Registry& registry) : registry_(registry) {}

private:
    // One field the filter tests: registered (id) or of the frame.
    struct Slot {
        int id = -1;
        std::optional<FrameField> frame;
    };
    struct Value {
        std::string text;
        bool quoted = false;
        std::optional<Decimal> number;         // views into text
        std::optional<AddressPattern> address;
        std::unique_ptr<Value> high;  // a set's a..b: this is a, high b
    };
    struct Test {
        std::size_t slot = 0;
        Relation relation = Relation::present;
        std::vector<std::unique_ptr<Value>> values;
        std::unique_ptr<Regex> regex;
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

    bool evaluate(const Node& node) const;
    bool evaluate(const Test& test) const;
    void collect(const mg_item* item);
    void add_occurrence(std::size_t slot, const mg_item& item);
    std::string_view occurrence(const Span& span) const {
        return std::string_view(values_.data() + span.offset, span.length);
    }

    const Registry& registry_;
    Node root_;
    std::vector<Slot> slots_;
    std::vector<int> registered_;
    bool any_registered_ = false;
    // By field id: its slot plus one, or 0 when the filter does not test it.
    std::vector<uint32_t> slot_of_id_;
    // This message's occurrences, by slot; the frame's slots are made once a packet.
    std::vector<std::vector<Span>> spans_;
    fmt::memory_buffer values_;
    std::size_t frame_values_size_ = 0;
    fmt::memory_buffer scratch_;
};

// The lines that tell a user what is wrong with a filter: what was expected,
// the filter, and a caret under the place. The filter is shown
// terminal-safe, the caret still under the right byte.
std::string describe_filter_error(std::string_view filter, const FilterError& error);

}  // namespace mgdump::filter

#endif
