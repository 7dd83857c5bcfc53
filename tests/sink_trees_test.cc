// The JSON and detail sinks walk item trees without recursion and make each
// field's name once: whatever the tree's shape, they give what a plain
// recursive walk gives. Field values are written in their printable form
// straight from their bytes, escaped for JSON in the same pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>

#include <nlohmann/json.hpp>

#include "host/core/printable.h"
#include "host/output/sinks.h"
#include "tests/support/sink_output.h"

namespace mgdump {
namespace {

using testing::output_of;

// A registry of one protocol and fields whose names need escaping in JSON
// and on a terminal, or are longer than the block names are copied in.
struct TestFields {
    Registry registry;
    int protocol = -1;
    int plain = -1;
    int odd = -1;
    int long_named = -1;
    const std::string long_name = std::string(300, 'n');

    TestFields() {
        protocol = registry.register_protocol("Test \"Proto\"", "TP", "tp");
        mg_field_record records[] = {
            {&plain, "Plain", "tp.plain", 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0},
            {&odd, "Odd \"name\" \\ \x01\x7f", "tp.odd\x02", 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0},
            {&long_named, long_name.c_str(), "tp.long", 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0},
        };
        registry.register_fields(protocol, records, 3);
    }
};

// Items linked into trees; they live as long as the builder.
class TreeBuilder {
public:
    mg_item* root() { return add(nullptr, mg_item_kind::root, -1); }
    mg_item* add(mg_item* parent, mg_item_kind kind, int field, const char* text = nullptr, bool hidden = false) {
        mg_item& item = items_.emplace_back();
        item.kind = kind;
        item.field = field;
        item.hidden = hidden;
        item.start = static_cast<int>(items_.size()) * 37;
        item.length = static_cast<int>(items_.size()) * 1013;
        item.text = text;
        if (parent) {
            (parent->last_child ? parent->last_child->next : parent->first_child) = &item;
            parent->last_child = &item;
        }
        return &item;
    }
    mg_item* add_field(mg_item* parent, int field, const std::string& bytes) {
        const std::string& kept = bytes_.emplace_back(bytes);
        mg_item* item = add(parent, mg_item_kind::field, field);
        item->bytes = reinterpret_cast<const uint8_t*>(kept.data());
        item->length = static_cast<int>(kept.size());
        return item;
    }

private:
    std::deque<mg_item> items_;
    std::deque<std::string> bytes_;
};

std::string item_value(const mg_item& item) {
    std::string value;
    append_item_value(value, item);
    return value;
}

// What the JSON tree holds, made by recursion and the JSON library.
nlohmann::json reference_json(const Registry& registry, const mg_item* item) {
    nlohmann::json items = nlohmann::json::array();
    for (; item; item = item->next) {
        nlohmann::json object;
        object["kind"] = item->kind == mg_item_kind::protocol ? "protocol"
                         : item->kind == mg_item_kind::field  ? "field"
                         : item->kind == mg_item_kind::string ? "string"
                                                              : "text";
        const bool named = item->kind != mg_item_kind::text;
        object["field"] = named ? nlohmann::json(registry.entry(item->field).filter) : nlohmann::json();
        object["name"] = named ? nlohmann::json(registry.entry(item->field).name) : nlohmann::json();
        object["start"] = item->start;
        object["length"] = item->length;
        object["value"] = item->kind == mg_item_kind::protocol ? nlohmann::json() : nlohmann::json(item_value(*item));
        object["hidden"] = item->hidden;
        object["children"] = reference_json(registry, item->first_child);
        items.push_back(object);
    }
    return items;
}

std::string terminal_safe(const std::string& text) {
    fmt::memory_buffer out;
    append_terminal_safe(out, text);
    return std::string(out.data(), out.size());
}

// The detail lines, made by recursion; a hidden item hides its children.
void reference_detail(const Registry& registry, const mg_item* item, int depth, std::string& out) {
    for (; item; item = item->next) {
        if (item->hidden) continue;
        out.append(static_cast<std::size_t>(depth) * 4, ' ');
        if (item->kind != mg_item_kind::text) out += terminal_safe(registry.entry(item->field).name);
        if (item->kind != mg_item_kind::protocol && item->kind != mg_item_kind::text) out += ": ";
        out += terminal_safe(item_value(*item));
        out += '\n';
        reference_detail(registry, item->first_child, depth + 1, out);
    }
}

class SinkTrees : public ::testing::Test {
protected:
    // Detail values whole (-VV): these tests are about the walk and the
    // printable form, not the cut to a first line.
    static TextOptions whole_values() {
        TextOptions options;
        options.whole_values = true;
        return options;
    }
    const TextOptions whole = whole_values();

    mg_item* add_message(mg_item* root) {
        MessageResult& message = packet_.next_message();
        message.tree = root;
        return root;
    }
    std::string json() {
        return output_of([&](OutputWriter& writer) { JsonSink(writer, fields_.registry).write(packet_); });
    }
    std::string detail() {
        return output_of([&](OutputWriter& writer) {
            TextSink(writer, fields_.registry, ListStyle::message, true, whole).write(packet_);
        });
    }

    TestFields fields_;
    TreeBuilder tree_;
    PacketRecord packet_;
};

TEST_F(SinkTrees, AnyShapeComesOutAsARecursiveWalkGivesIt) {
    // A chain deeper than the others closed at once before a top-level
    // sibling, a name longer than a block, a hidden item with children, several children with children of
    // their own, an empty message and a message without a tree between two
    // with items.
    mg_item* first = add_message(tree_.root());
    mg_item* chain = tree_.add(first, mg_item_kind::protocol, fields_.protocol);
    for (int depth = 0; depth < 6; ++depth)
        chain = tree_.add(chain, mg_item_kind::string, depth % 2 ? fields_.odd : fields_.plain, "link");
    tree_.add(chain, mg_item_kind::string, fields_.long_named, "long");
    mg_item* hidden = tree_.add(first, mg_item_kind::string, fields_.plain, "hidden", true);
    tree_.add(tree_.add(hidden, mg_item_kind::text, -1, "under hidden"), mg_item_kind::text, -1, "deeper");
    mg_item* wide = tree_.add(first, mg_item_kind::text, -1, "wide \"text\"\n");
    for (int child = 0; child < 3; ++child) {
        mg_item* parent = tree_.add_field(wide, fields_.odd, "child\t" + std::to_string(child));
        tree_.add(parent, mg_item_kind::string, fields_.plain, "");
        tree_.add(parent, mg_item_kind::string, fields_.plain, nullptr);
    }
    add_message(tree_.root());
    add_message(nullptr);
    mg_item* last = add_message(tree_.root());
    tree_.add(tree_.add(last, mg_item_kind::protocol, fields_.protocol), mg_item_kind::text, -1, "end");

    nlohmann::json expected = nlohmann::json::array();
    std::string expected_detail = "Message 0: 0 bytes\n";
    for (std::size_t i = 0; i < packet_.count; ++i) {
        const mg_item* root = packet_.messages[i].tree;
        if (!root) continue;
        for (auto& item : reference_json(fields_.registry, root->first_child)) expected.push_back(item);
        reference_detail(fields_.registry, root->first_child, 0, expected_detail);
    }
    expected_detail += '\n';
    const auto parsed = nlohmann::json::parse(json());
    EXPECT_EQ(parsed.at(0).at("tree"), expected);
    EXPECT_EQ(detail(), expected_detail);
}

TEST_F(SinkTrees, FieldValuesShowTheirPrintableFormWithAnOddByteAnywhere) {
    // Runs of odd bytes as well as single ones, at every place of every
    // length around the block size.
    const std::string odd[] = {"\"",         "\\",   std::string(1, '\0'), "\x01", "\n",
                               "\r\n\t\t\t", "\x7f", "\xc3\xa9",           "\xff"};
    for (const auto& special : odd) {
        for (std::size_t length = 0; length <= 40; ++length) {
            for (std::size_t at = 0; at <= length; ++at) {
                std::string bytes(length, 'a');
                bytes.insert(at, special);
                packet_.clear();
                mg_item* root = add_message(tree_.root());
                const mg_item* field = tree_.add_field(root, fields_.plain, bytes);
                const auto parsed = nlohmann::json::parse(json());
                ASSERT_EQ(parsed.at(0).at("tree").at(0).at("value"), item_value(*field))
                    << "length " << length << ", at " << at;
                ASSERT_EQ(detail(), "Message 0: 0 bytes\nPlain: " + item_value(*field) + "\n\n")
                    << "length " << length << ", at " << at;
            }
        }
    }
}

// Output written to a stream that keeps only the length of its largest
// single write: how much the writer held at once.
struct LargestWrite {
    std::size_t largest = 0;
    std::size_t total = 0;
    std::string head;  // the first bytes, to check they are what was meant

    template <typename Write>
    void run(Write write) {
        cookie_io_functions_t functions{};
        functions.write = [](void* cookie, const char* data, std::size_t size) -> ssize_t {
            auto& self = *static_cast<LargestWrite*>(cookie);
            self.largest = std::max(self.largest, size);
            self.total += size;
            if (self.head.size() < 64) self.head.append(data, std::min<std::size_t>(size, 64));
            return static_cast<ssize_t>(size);
        };
        std::FILE* file = fopencookie(this, "w", functions);
        std::setvbuf(file, nullptr, _IONBF, 0);
        {
            OutputWriter writer(file);
            write(writer);
        }
        std::fclose(file);
    }
};

TEST_F(SinkTrees, ARecordOfAnySizeIsWrittenOutAsItIsMadeNotHeldWhole) {
    // A message of 200,000 items, and values of a megabyte each: a field
    // with odd bytes and a text of multi-byte characters, so that pieces of
    // a value end where a character may not be split.
    mg_item* root = add_message(tree_.root());
    for (int i = 0; i < 200000; ++i) tree_.add(root, mg_item_kind::string, fields_.plain, "value");
    std::string bytes;
    while (bytes.size() < (1u << 20)) bytes += "line\r\n\tsp\"ace\x01";
    const mg_item* field = tree_.add_field(root, fields_.plain, bytes);
    std::string characters;
    while (characters.size() < (1u << 20)) characters += std::string(997, 'x') + "âÃ©";
    tree_.add(root, mg_item_kind::string, fields_.odd, characters.c_str());

    LargestWrite json_out;
    json_out.run([&](OutputWriter& writer) { JsonSink(writer, fields_.registry).write(packet_); });
    LargestWrite detail_out;
    detail_out.run([&](OutputWriter& writer) {
        TextSink(writer, fields_.registry, ListStyle::message, true, whole).write(packet_);
    });
    for (const auto* out : {&json_out, &detail_out}) {
        EXPECT_GT(out->total, std::size_t{4} << 20);
        EXPECT_LT(out->largest, std::size_t{1} << 20);
    }
    EXPECT_EQ(json_out.head.substr(0, 10), "[\n{\"frame\"");

    // The pieces join up to what one whole value gives.
    const auto parsed = nlohmann::json::parse(json());
    const auto& tree = parsed.at(0).at("tree");
    EXPECT_EQ(tree.at(200000).at("value"), item_value(*field));
    EXPECT_EQ(tree.at(200001).at("value"), characters);
    const std::string text = detail();
    EXPECT_NE(text.find("\nPlain: " + terminal_safe(item_value(*field)) + "\n"), std::string::npos);
    EXPECT_NE(text.find(": " + terminal_safe(characters) + "\n"), std::string::npos);
}

}  // namespace
}  // namespace mgdump
