/*
 * Compiles the text of a display filter into a tree of tests and decides with it which packets
 * pass. compile resolves field names to slots and literals to typed values, so a bad name or
 * literal is reported before a packet is looked at. For a packet, passes copies the values of the
 * wanted fields into one shared buffer, notes them as spans per slot, and evaluates the tree over
 * those spans message by message. Truth has three values, because a regular expression search may
 * give up. The buffers are members reused between packets, so calls of passes on one filter must
 * not overlap.
 */
#include "host/filter/display_filter.h"

#include "host/core/echoed_text.h"

#include <algorithm>

#include "host/core/edit_distance.h"
#include "host/core/printable.h"
#include "host/filter/parser.h"

namespace mgdump::filter {

namespace {

// Suggests the closest known name by edit distance. On a tie the first candidate seen stays, so
// frame fields win over registry entries.
std::string unknown_field(std::string_view name, const Registry& registry) {
    std::string best;
    // One more than the largest distance accepted: a name of 8 bytes allows 2 edits, one of 12
    // allows 3. Anything farther off gets the pointer to the field list instead of a guess.
    std::size_t best_distance = std::max<std::size_t>(2, name.size() / 4) + 1;
    const auto consider = [&](std::string_view candidate) {
        if (candidate.empty()) return;
        const std::size_t distance = edit_distance(name, candidate);
        if (distance < best_distance) {
            best_distance = distance;
            best = std::string(candidate);
        }
    };
    for (const auto& frame : frame_fields()) consider(frame.name);
    if (registry.find("megaco") >= 0) consider(find_model_field("megaco.mid")->name);
    for (const auto& entry : registry.entries()) consider(entry.filter);
    std::string shown;
    fmt::memory_buffer safe;
    // The name is echoed from the filter text and may hold control bytes, so it is escaped before
    // it goes into the message.
    append_terminal_safe(safe, name);
    shown.assign(safe.data(), safe.size());
    if (best.empty()) return "unknown field '" + shown + "' (see mgdump -G fields)";
    return "unknown field '" + shown + "' (did you mean " + best + "?)";
}

bool is_ordering(Relation relation) {
    return relation == Relation::less || relation == Relation::less_equal || relation == Relation::greater ||
           relation == Relation::greater_equal;
}

// From this many values on, `in` looks an occurrence up in a ValueSet;
// below, comparing with each is as fast.
constexpr std::size_t hashed_set_size = 8;

// Lets a hash lookup stand in for compare() == 0, which holds as long as equal numbers arrive with
// equal parts. The point keeps whole 1 with fraction 23 apart from whole 12 with fraction 3.
std::string number_key(const Decimal& number) {
    std::string key(number.negative ? "-" : "");
    key.append(number.whole).append(".").append(number.fraction);
    return key;
}

// The family digit comes first, so addresses of two families cannot share a key. For IPv4 just the
// first 4 bytes count, and whatever the rest of the array holds has no effect.
std::string address_key(const Address& address) {
    std::string key(1, static_cast<char>('0' + address.family));
    key.append(reinterpret_cast<const char*>(address.bytes.data()), address.family == 4 ? 4 : 16);
    return key;
}

// Turns the sign of a three-way comparison (value against literal) into the answer for a relation;
// what is not an ordering asks for equality.
bool holds(Relation relation, int order) {
    switch (relation) {
        case Relation::less: return order < 0;
        case Relation::less_equal: return order <= 0;
        case Relation::greater: return order > 0;
        case Relation::greater_equal: return order >= 0;
        default: return order == 0;
    }
}

}  // namespace

Expected<std::unique_ptr<DisplayFilter>, FilterError> DisplayFilter::compile(std::string_view text,
                                                                             const Registry& registry,
                                                                             const FieldCheck& check) {
    auto expression = parse_filter(text);
    if (!expression) return unexpected(expression.error());
    auto compiled = std::make_unique<DisplayFilter>(Made{}, registry);
    FilterError error;
    // Fills the tree from the root down. On failure the half-built filter is dropped and the
    // caller gets just the error.
    if (!compiled->build(**expression, compiled->root_, error, check)) return unexpected(std::move(error));
    // The number of slots is known only once the whole tree is built; passes and evaluate index
    // spans_ by slot and need one list for each.
    compiled->spans_.resize(compiled->slots_.size());
    return compiled;
}

// Tests on the same field share a slot, so its values are collected once per message however often
// the filter names it. The search is linear, but runs at compile time only.
std::size_t DisplayFilter::slot_of(const Slot& slot) {
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i] == slot) return i;
    slots_.push_back(slot);
    const std::size_t index = slots_.size() - 1;
    any_model_ = any_model_ || slot.model;
    if (slot.id >= 0) {
        const auto id = static_cast<std::size_t>(slot.id);
        if (slot_of_id_.size() <= id) slot_of_id_.resize(id + 1);
        // Stored one higher than the index, so that the 0 that resize fills in means the field is
        // not wanted. If field 5 gets slot 0, the table grows to 6 entries and entry 5 holds 1.
        slot_of_id_[id] = static_cast<uint32_t>(index + 1);
        registered_.push_back(slot.id);
        any_registered_ = true;
    }
    return index;
}

bool DisplayFilter::build(const Expression& expression, Node& node, FilterError& error, const FieldCheck& check) {
    node.kind = expression.kind;
    if (expression.kind == Expression::Kind::test) return build_test(expression.test, node.test, error, check);
    // Sized before the recursion, which fills the operands in place through references; growing
    // the vector later would leave those dangling.
    node.operands.resize(expression.operands.size());
    for (std::size_t i = 0; i < expression.operands.size(); ++i)
        if (!build(*expression.operands[i], node.operands[i], error, check)) return false;
    return true;
}

// Reads one literal the way its field is compared. The result may hold an address, a number or
// both beside its text, and order() later tries them in that order. Returns null with error set
// when the field's reading does not accept the literal.
std::unique_ptr<DisplayFilter::Value> DisplayFilter::build_value(const Literal& literal, Reading reading,
                                                                 std::string_view field, Relation relation,
                                                                 FilterError& error) {
    const auto fail = [&](std::string what) {
        error.offset = literal.offset;
        error.what = std::move(what);
        return nullptr;
    };
    auto value = std::make_unique<Value>();
    value->text = literal.text;
    value->quoted = literal.quoted;
    // contains and matches read the text as it is.
    if (relation == Relation::contains || relation == Relation::matches) return value;
    if (reading == Reading::time) {
        auto seconds = read_time(literal.text);
        if (!seconds)
            return fail("expected a time for " + std::string(field) +
                        ", such as \"2025-12-21 08:01:00\", 2025-12-21T08:01:00Z or \"Dec 21, 2025 08:01:00\"");
        // The text is replaced by the count of seconds, because passes writes frame.time as
        // seconds too; comparing then goes through the same decimal path as for plain numbers.
        value->text = std::move(*seconds);
        value->number = read_decimal(value->text);
        return value;
    }
    if (reading == Reading::seconds) {
        auto seconds = read_seconds(literal.text);
        if (!seconds)
            return fail("expected seconds for " + std::string(field) + ", or a time with its unit: 500ms, 250us, 2s");
        // The unit is gone from here on: 500ms is kept as a decimal of seconds, so it compares
        // with a field that is written in seconds.
        value->text = std::move(*seconds);
        value->number = read_decimal(value->text);
        return value;
    }
    // An address field reads a quoted address too; other fields take quotes as text.
    if (!literal.quoted || reading == Reading::address) {
        AddressPattern pattern;
        switch (read_address_pattern(value->text, pattern)) {
            case AddressPatternStatus::ok:
                // A prefix stands for a block of addresses, which has no single place in an order.
                if (pattern.prefixed && (is_ordering(relation) || relation == Relation::contains))
                    return fail("an address with a /prefix is compared with ==, != or in only");
                value->address = pattern;
                break;
            case AddressPatternStatus::bad_prefix:
                return fail("expected an address prefix of /0 to /" +
                            std::to_string(pattern.address.family == 4 ? 32 : 128));
            // Not an error yet: the literal may still be a number or plain text, and a field that
            // needs an address refuses it below.
            case AddressPatternStatus::not_an_address: break;
        }
    }
    // Quotes keep a literal from being read as a number, so it is compared byte by byte; on a
    // number field the check below then refuses it.
    if (!literal.quoted) value->number = read_decimal(value->text);
    if (reading == Reading::address && !value->address)
        return fail("expected an IPv4 or IPv6 address for " + std::string(field));
    if (reading == Reading::number && !value->number) return fail("expected a number for " + std::string(field));
    return value;
}

// Resolves the field, picks how its literals are read, then builds the values and whatever speeds
// up or carries out the relation. The name is looked up among model fields, then frame fields,
// then the registry, and the first hit wins.
bool DisplayFilter::build_test(const filter::Test& written, Test& test, FilterError& error, const FieldCheck& check) {
    const auto fail = [&](std::size_t offset, std::string what) {
        error.offset = offset;
        error.what = std::move(what);
        return false;
    };
    Slot slot;
    Reading reading = Reading::any;
    const FrameFieldInfo* frame = find_frame_field(written.field);
    // Model fields belong to the MEGACO dissectors: without them they are unknown.
    const ModelFieldInfo* model = registry_.find("megaco") >= 0 ? find_model_field(written.field) : nullptr;
    if (model) {
        slot.model = model->field;
    } else if (frame) {
        slot.frame = frame->field;
        // The kind of the frame field decides the reading. Text stays with Reading::any, where an
        // unquoted literal may still turn out to be an address or a number.
        switch (frame->value) {
            case FrameValue::text: break;
            case FrameValue::number: reading = Reading::number; break;
            case FrameValue::seconds: reading = Reading::seconds; break;
            case FrameValue::time: reading = Reading::time; break;
            case FrameValue::address: reading = Reading::address; break;
            case FrameValue::protocol:
                if (written.relation != Relation::present)
                    return fail(written.relation_offset,
                                std::string(frame->name) + " is a protocol: it is tested alone, for presence");
                break;
        }
    } else {
        slot.id = registry_.find(written.field);
        if (slot.id < 0) return fail(written.field_offset, unknown_field(written.field, registry_));
        // The caller's optional veto. Only registered fields go through it; its text becomes the
        // error, placed at the field name.
        if (check) {
            if (auto refused = check(slot.id)) return fail(written.field_offset, std::move(*refused));
        }
        // A registered field given in seconds takes literals with units, as the frame fields of
        // that kind do.
        if (registry_.entry(slot.id).unit == "seconds") reading = Reading::seconds;
    }
    // The value searched would be a count of seconds, not the date as the user writes it, so a
    // search in its text would mislead.
    if (reading == Reading::time && (written.relation == Relation::contains || written.relation == Relation::matches))
        return fail(written.relation_offset, written.field + " is a time: compare it with ==, !=, <, <=, >, >= or in");
    test.slot = slot_of(slot);
    test.relation = written.relation;
    for (std::size_t i = 0; i < written.values.size(); ++i) {
        auto value = build_value(written.values[i], reading, written.field, test.relation, error);
        if (!value) return false;
        // range_ends may be shorter than values, and an empty entry marks a single value. The
        // upper end is read exactly like the lower one.
        if (i < written.range_ends.size() && written.range_ends[i]) {
            const Literal& end = *written.range_ends[i];
            value->high = build_value(end, reading, written.field, test.relation, error);
            if (!value->high) return false;
            // A range of numbers is numeric whether its ends were quoted or not.
            if (!value->number && !value->address) value->number = read_decimal(value->text);
            if (!value->high->number && !value->high->address) value->high->number = read_decimal(value->high->text);
            if (value->address.has_value() != value->high->address.has_value() ||
                (value->address && (value->address->prefixed || value->high->address->prefixed ||
                                    value->address->address.family != value->high->address->address.family)))
                return fail(end.offset, "expected both ends of a range to be addresses of one family, without /prefix");
        }
        test.values.push_back(std::move(value));
    }
    // The values are sorted by how order() would compare them, so that in_set gives the same
    // answer as trying them one after another.
    if (test.relation == Relation::in && test.values.size() >= hashed_set_size) {
        test.set = std::make_unique<ValueSet>();
        for (const auto& value : test.values) {
            if (value->high || (value->address && value->address->prefixed)) {
                // Ranges and prefixes cannot be found by an equal key. The pointers are borrowed
                // from test.values, whose unique_ptrs keep each Value in place even when the
                // vector moves.
                test.set->one_by_one.push_back(value.get());
            } else if (value->address) {
                // Both forms are needed: an occurrence that reads as an address is looked up by
                // key, one that does not is compared with the literal's text. Numbers below work
                // the same way.
                test.set->addresses.insert(address_key(value->address->address));
                test.set->address_texts.insert(value->text);
            } else if (value->number) {
                test.set->numbers.insert(number_key(*value->number));
                test.set->number_texts.insert(value->text);
            } else {
                test.set->texts.insert(value->text);
            }
        }
    }
    if (test.relation == Relation::matches) {
        const Literal& pattern = written.values.front();
        std::string message;
        std::size_t offset = 0;
        test.regex = Regex::compile(pattern.text, message, offset);
        if (!test.regex) {
            // Point at the pattern's byte; a bare word's bytes are where they were written.
            std::size_t at = pattern.offset + offset;
            if (pattern.quoted)
                at = offset < pattern.byte_offsets.size() ? pattern.byte_offsets[offset]
                     : pattern.byte_offsets.empty()       ? pattern.offset + 1
                                                          : pattern.byte_offsets.back() + 1;
            return fail(at, "invalid regular expression: " + message + " at offset " + std::to_string(offset));
        }
    }
    return true;
}

// True as soon as one message satisfies the filter, and also when no message does but one stayed
// undecided, so such a packet is kept. A packet without messages does not pass.
bool DisplayFilter::passes(const PacketRecord& packet) {
    values_.clear();
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        spans_[i].clear();
        if (!slots_[i].frame) continue;
        const auto add = [&](std::string_view value) {
            // Spans are offsets, not pointers, because the buffer may move as it grows. The start
            // must be taken before the append.
            spans_[i].push_back(Span{static_cast<uint32_t>(values_.size()), static_cast<uint32_t>(value.size())});
            values_.append(value.data(), value.data() + value.size());
        };
        // frame.time is compared as the instant it is, to the nanosecond.
        if (*slots_[i].frame == FrameField::time) {
            // A frame without a time adds no occurrence: a presence test is then false, and != is
            // true.
            if (packet.frame.time) {
                scratch_.clear();
                append_seconds(scratch_, *packet.frame.time, 9);
                add(std::string_view(scratch_.data(), scratch_.size()));
            }
            continue;
        }
        for_each_frame_field_value(*slots_[i].frame, packet.frame, scratch_, add);
    }
    // Frame values are the same for all messages of the packet. They stay at the front of the
    // buffer, and each message's own values are written over the previous message's from this mark
    // on.
    frame_values_size_ = values_.size();
    bool undecided = false;
    for (std::size_t m = 0; m < packet.count; ++m) {
        if (any_registered_ || any_model_) {
            values_.resize(frame_values_size_);
            for (std::size_t i = 0; i < slots_.size(); ++i)
                if (!slots_[i].frame) spans_[i].clear();
            // Starts below the root. A message without a tree leaves its registered fields with no
            // occurrence.
            if (const mg_item* tree = packet.messages[m].tree; tree && any_registered_) collect(tree->first_child);
            if (const MessageModel* model = packet.messages[m].model; model && any_model_) collect(*model);
        }
        const Truth truth = evaluate(root_);
        if (truth == Truth::yes) return true;
        undecided = undecided || truth == Truth::undecided;
    }
    // Reached only if no message gave a yes. Counts packets, not messages, and the post-increment
    // is zero just once, which keeps the number of the first such frame.
    if (undecided && !undecided_++) first_undecided_frame_ = packet.frame.number;
    return undecided;
}

// Walks siblings in a loop and children by recursion, so the stack grows with the depth of the
// tree and not with its width. Children are visited even when the item itself is not wanted.
void DisplayFilter::collect(const mg_item* item) {
    for (; item; item = item->next) {
        // Text lines and the root have no field (-1), which the unsigned test skips too.
        const auto field = static_cast<std::size_t>(static_cast<unsigned>(item->field));
        if (field < slot_of_id_.size() && slot_of_id_[field] && item->kind != mg_item_kind::text)
            add_occurrence(slot_of_id_[field] - 1, *item);
        if (item->first_child) collect(item->first_child);
    }
}

void DisplayFilter::collect(const MessageModel& model) {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (!slots_[i].model) continue;
        for_each_model_field_value(*slots_[i].model, model, scratch_, [&](std::string_view value) {
            spans_[i].push_back(Span{static_cast<uint32_t>(values_.size()), static_cast<uint32_t>(value.size())});
            values_.append(value.data(), value.data() + value.size());
        });
    }
}

void DisplayFilter::add_occurrence(std::size_t slot, const mg_item& item) {
    const std::size_t start = values_.size();
    switch (item.kind) {
        case mg_item_kind::field: {
            const auto length = static_cast<std::size_t>(item.length);
            // write_printable writes straight behind the current end, so the room for the longest
            // result must be there first; resize then takes in the bytes actually written.
            values_.reserve(start + printable_capacity(length));
            values_.resize(start + write_printable(item.bytes, length, values_.data() + start));
            break;
        }
        case mg_item_kind::protocol: {
            const std::string& name = registry_.entry(item.field).short_name;
            values_.append(name.data(), name.data() + name.size());
            break;
        }
        default: {
            // An item without text still counts as an occurrence, an empty one, so a presence test
            // on its field holds.
            const std::string_view text = item.text ? item.text : "";
            values_.append(text.data(), text.data() + text.size());
            break;
        }
    }
    spans_[slot].push_back(Span{static_cast<uint32_t>(start), static_cast<uint32_t>(values_.size() - start)});
}

DisplayFilter::Truth DisplayFilter::evaluate(const Node& node) const {
    switch (node.kind) {
        case Expression::Kind::test: return evaluate(node.test);
        case Expression::Kind::negation: {
            const Truth truth = evaluate(node.operands.front());
            // Negating an open answer leaves it open; turning it into yes or no would claim a
            // result the search did not give.
            return truth == Truth::undecided ? truth : truth == Truth::yes ? Truth::no : Truth::yes;
        }
        case Expression::Kind::all:
        case Expression::Kind::any: {
            // One operand that decides (false for &&, true for ||) decides the whole.
            const Truth decides = node.kind == Expression::Kind::all ? Truth::no : Truth::yes;
            // An undecided operand does not stop the loop, since a later one may still decide:
            // undecided && no is no, while undecided && yes stays undecided.
            bool undecided = false;
            for (const auto& operand : node.operands) {
                const Truth truth = evaluate(operand);
                if (truth == decides) return decides;
                undecided = undecided || truth == Truth::undecided;
            }
            // No operand decided, so the whole is the opposite of the deciding value unless one
            // stayed open.
            return undecided ? Truth::undecided : decides == Truth::no ? Truth::yes : Truth::no;
        }
    }
    return Truth::no;
}

// Answers for the hashed values alone; evaluate goes through one_by_one itself. Plain texts match
// by bytes, whatever the occurrence looks like.
bool DisplayFilter::in_set(std::string_view text, const ValueSet& set) const {
    const std::string key(text);
    if (set.texts.count(key)) return true;
    // An occurrence that is an address is judged by its key and not by its spelling, so two
    // spellings of one address match. The text set serves only occurrences that do not read as an
    // address, as in order().
    if (const auto address = read_address(text)) {
        if (set.addresses.count(address_key(*address))) return true;
    } else if (set.address_texts.count(key)) {
        return true;
    }
    if (const auto number = read_decimal(text)) {
        if (set.numbers.count(number_key(*number))) return true;
    } else if (set.number_texts.count(key)) {
        return true;
    }
    return false;
}

// A field may occur several times in a message. All relations but != ask whether some occurrence
// fits; != asks that none is equal.
DisplayFilter::Truth DisplayFilter::evaluate(const Test& test) const {
    const auto truth = [](bool holds) { return holds ? Truth::yes : Truth::no; };
    const auto& spans = spans_[test.slot];
    // The order of a value against a literal: by address, by number or by
    // bytes; none between addresses of two families.
    const auto order = [](std::string_view text, const Value& value) -> std::optional<int> {
        if (value.address) {
            if (const auto address = read_address(text)) {
                if (address->family != value.address->address.family) return std::nullopt;
                return compare(*address, value.address->address);
            }
        } else if (value.number) {
            if (const auto number = read_decimal(text)) return compare(*number, *value.number);
        }
        // Also reached when the literal is an address or a number but the occurrence is not: the
        // two are then compared as text.
        return compare_bytes(text, value.text);
    };
    // Both ends belong to the range, and one whose lower end is above its upper end holds nothing.
    // Between two numbers an occurrence that is no number is out, without the fallback to bytes
    // that order() has.
    const auto within_range = [&](std::string_view text, const Value& low) {
        if (low.number && low.high->number) {
            const auto number = read_decimal(text);
            return number && compare(*number, *low.number) >= 0 && compare(*number, *low.high->number) <= 0;
        }
        const auto below = order(text, low), above = order(text, *low.high);
        return below && above && *below >= 0 && *above <= 0;
    };
    const auto equal = [&](std::string_view text, const Value& value) {
        if (value.address && value.address->prefixed) {
            const auto address = read_address(text);
            return address && within(*address, *value.address);
        }
        // An order of none is not equal to 0, so an address of the other family counts as
        // different.
        return order(text, value) == 0;
    };
    switch (test.relation) {
        case Relation::present: return truth(!spans.empty());
        case Relation::not_equal:
            for (const auto& span : spans)
                if (equal(occurrence(span), *test.values.front())) return Truth::no;
            return Truth::yes;
        case Relation::equal:
        case Relation::in:
            // Only a long enough `in` has a set; == and short lists compare with each value in
            // turn.
            if (test.set) {
                for (const auto& span : spans) {
                    if (in_set(occurrence(span), *test.set)) return Truth::yes;
                    for (const Value* value : test.set->one_by_one)
                        if (value->high ? within_range(occurrence(span), *value) : equal(occurrence(span), *value))
                            return Truth::yes;
                }
                return Truth::no;
            }
            for (const auto& span : spans)
                for (const auto& value : test.values)
                    if (value->high ? within_range(occurrence(span), *value) : equal(occurrence(span), *value))
                        return Truth::yes;
            return Truth::no;
        case Relation::contains:
            // A search by bytes, so case matters; an empty literal is found in any occurrence.
            for (const auto& span : spans)
                if (occurrence(span).find(test.values.front()->text) != std::string_view::npos) return Truth::yes;
            return Truth::no;
        case Relation::matches: {
            // Any occurrence that matches decides; one PCRE2 gave up on
            // leaves the test open when no other matches.
            Truth result = Truth::no;
            for (const auto& span : spans) {
                const Regex::Found found = test.regex->search(occurrence(span));
                if (found == Regex::Found::yes) return Truth::yes;
                if (found == Regex::Found::undecided) result = Truth::undecided;
            }
            return result;
        }
        // The orderings. An occurrence that has no order against the literal is passed over and
        // does not settle the test.
        default:
            for (const auto& span : spans)
                if (const auto found = order(occurrence(span), *test.values.front());
                    found && holds(test.relation, *found))
                    return Truth::yes;
            return Truth::no;
    }
}

std::string describe_filter_error(std::string_view filter, const FilterError& error) {
    // A long filter is shown as the stretch around the error: one line of at
    // most echoed_text_limit bytes besides the "..." that mark the cuts.
    const std::size_t at = std::min<std::size_t>(error.offset, filter.size());
    // The columns a byte takes when shown: printable ASCII as itself, anything else as \x and two
    // hex digits.
    const auto width = [](unsigned char c) -> std::size_t { return c >= 0x20 && c < 0x7f ? 1 : 4; };
    std::size_t from = at, to = at, used = 0;
    // Grows the window around the error by a byte to the right, then one to the left while the
    // left is the shorter side; once one side can grow no more, the other gets the rest. If the
    // limit were 10, an error at 50 in 200 plain bytes would show bytes 45 to 54.
    while (true) {
        const bool right =
            to < filter.size() && used + width(static_cast<unsigned char>(filter[to])) <= echoed_text_limit;
        if (right) used += width(static_cast<unsigned char>(filter[to++]));
        const bool left = from > 0 &&
                          (used + width(static_cast<unsigned char>(filter[from - 1])) <= echoed_text_limit) &&
                          (to - at > at - from || to == filter.size() || !right);
        if (left) used += width(static_cast<unsigned char>(filter[--from]));
        if (!right && !left) break;
    }
    std::string shown = from ? "..." : "";
    std::string caret;
    // Runs one step past the last byte shown, so that an error at the very end of the filter still
    // gets its caret.
    for (std::size_t i = from; i <= to; ++i) {
        // Measured on the text built so far, which counts the leading dots and the four columns of
        // each escaped byte.
        if (i == at) caret = std::string(shown.size(), ' ') + "^";
        if (i == to) break;
        const auto c = static_cast<unsigned char>(filter[i]);
        if (width(c) == 1) {
            shown.push_back(static_cast<char>(c));
        } else {
            shown += "\\x";
            shown.push_back(hex_digits[c >> 4]);
            shown.push_back(hex_digits[c & 15]);
        }
    }
    if (to < filter.size()) shown += "...";
    // Text and caret get the same indent of two spaces, which keeps the caret under its byte.
    return "bad display filter: " + error.what + "\n  " + shown + "\n  " + caret;
}

}  // namespace mgdump::filter
