// The text plug-in's model says what its items show: over every message of
// tests/data/messages, the facts read back from the display tree (the way
// the analysis once read them) equal the facts of the model. Each side is
// flattened into one line a fact, in document order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/host.h"
#include "host/output/record_text.h"
#include "tests/support/megaco_fixture.h"

namespace mgdump {
namespace {

// Binary mode keeps CR LF and every other byte as stored, since the facts compare offsets and
// lengths. A file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The field numbers are looked up by name once, so that the walk over the items can compare plain
// integers.
struct Fields {
    int protocol, transaction, transid, context, command, termid, error;
    explicit Fields(const Registry& registry)
        : protocol(registry.find("megaco")),
          transaction(registry.find("megaco.transaction")),
          transid(registry.find("megaco.transid")),
          context(registry.find("megaco.context")),
          command(registry.find("megaco.command")),
          termid(registry.find("megaco.termid")),
          error(registry.find("megaco.error")) {}
};

// Uses the output code's own writer, so a fact is compared in the form a user would see.
std::string value_of(const mg_item& item) {
    std::string value;
    append_item_value(value, item);
    return value;
}

// Exactly three ASCII digits: "430" passes, "43" and "4300" do not. It keeps out items that show
// no error code, as has_code() does on the model's side.
bool three_digits(const std::string& text) {
    return text.size() == 3 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Both overloads must give the same form, such as "@21+1", because positions from items and from
// model spans are compared as text.
std::string at(const mg_item& item) { return "@" + std::to_string(item.start) + "+" + std::to_string(item.length); }
std::string at(const ModelSpan& span) { return "@" + std::to_string(span.start) + "+" + std::to_string(span.length); }

// Depth first through the items: the facts they show.
void item_facts(const Fields& f, const mg_item* item, std::vector<std::string>& out) {
    for (; item; item = item->next) {
        const std::string value = value_of(*item);
        // Text items are told apart by their wording alone, so a change to one of these phrases in
        // the plug-in must be repeated here.
        if (item->kind == mg_item_kind::text) {
            if (value == "Context: NULL") out.push_back("context NULL " + at(*item));
            // The prefix is 16 characters long, hence substr(16): "Segment number: 2" becomes
            // "segment 2".
            if (value.rfind("Segment number: ", 0) == 0) out.push_back("segment " + value.substr(16));
            if (value == "Segmentation complete") out.push_back("last segment");
        } else if (item->field == f.transaction) {
            // The display shows a message level error as a transaction of the value "Error". The
            // model has no transaction for it, so the fact is a plain "message error" without a
            // position.
            out.push_back(value == "Error" ? "message error" : "transaction " + value + " " + at(*item));
        } else if (item->field == f.transid) {
            // Takes the raw bytes and not the printed value, because the model's side reads the ID
            // straight from the message.
            out.push_back("id " + std::string(reinterpret_cast<const char*>(item->bytes), item->length));
        } else if (item->field == f.context) {
            // The display's words "Choose one" and "All" are turned into the names model_facts
            // uses; a context number passes through unchanged.
            out.push_back("context " +
                          std::string(value == "Choose one" ? "CHOOSE"
                                      : value == "All"      ? "ALL"
                                                            : value) +
                          " " + at(*item));
        } else if (item->field == f.command) {
            out.push_back("command " + value);
        } else if (item->field == f.termid) {
            // Terminations are compared by position only, not by their text.
            out.push_back("termination " + at(*item));
        } else if (item->field == f.error && item->hidden) {
            // The hidden item over an error descriptor's code.
            if (three_digits(value)) out.push_back("error " + value);
        }
        // Children follow their parent and come before its next sibling, which gives document
        // order. The descent goes through every item, also those that yield no fact themselves.
        item_facts(f, item->first_child, out);
    }
}

// Errors without a code are passed over, to match the three_digits test on the items.
void error_facts(const ModelList<ModelError>& errors, std::vector<std::string>& out) {
    for (const ModelError& error : errors)
        if (error.has_code()) out.push_back("error " + std::to_string(error.code));
}

// The words must be exactly those the transaction item shows, since they become part of lines
// compared as text.
const char* kind_name(mg_transaction_kind kind) {
    switch (kind) {
        case MG_TRANSACTION_REQUEST: return "Request";
        case MG_TRANSACTION_REPLY: return "Reply";
        case MG_TRANSACTION_PENDING: return "Pending";
        case MG_TRANSACTION_RESPONSE_ACK: return "ResponseAck";
        case MG_TRANSACTION_SEGMENT_REPLY: return "SegmentReply";
    }
    return "?";
}

// The header "!/1": the '!' two before the version.
bool short_form(const MessageModel& model) {
    // In "!/1" the version starts at 2, so the byte looked at is 0, the '!'. In "MEGACO/1" it
    // starts at 7 and byte 5 is 'O'. The first test keeps the offset from going negative.
    return model.version_span.start >= 2 && model.text(ModelSpan{model.version_span.start - 2, 1}) == "!";
}

// The same facts from the model. A transaction's item spans its keyword,
// the model's the whole transaction: they share the start.
std::vector<std::string> model_facts(const MessageModel& model, const std::vector<std::string>& items) {
    // `items` serves only to complete the transaction lines below; every other fact comes from the
    // model alone. The lines must come out in the order item_facts gives them, since the two lists
    // are compared as sequences.
    std::vector<std::string> out;
    // One line however many errors the message holds; their codes follow as separate facts.
    if (!model.errors.empty()) out.push_back("message error");
    error_facts(model.errors, out);
    for (const ModelTransaction& transaction : model.transactions) {
        // The transaction item spans its keyword: take its length from the items' line.
        std::string line = std::string("transaction ") + kind_name(transaction.kind) + " @" +
                           std::to_string(transaction.span.start) + "+";
        for (const auto& fact : items)
            if (fact.rfind(line, 0) == 0) line = fact;
        out.push_back(line);
        // Acknowledged ranges are written as "id" facts, as written in the message, since the
        // display shows them with the transaction ID field.
        for (const ModelAckedRange& range : transaction.acked)
            out.push_back("id " + std::string(model.text(range.span)));
        if (transaction.id_span.present()) out.push_back("id " + std::string(model.text(transaction.id_span)));
        if (transaction.segmented) {
            out.push_back("segment " + std::string(model.text(transaction.segment_span)));
            if (transaction.last_segment) out.push_back("last segment");
        }
        error_facts(transaction.errors, out);
        for (const ModelAction& action : transaction.actions) {
            switch (action.context) {
                case MG_CONTEXT_NULL: out.push_back("context NULL " + at(action.context_span)); break;
                case MG_CONTEXT_CHOOSE: out.push_back("context CHOOSE " + at(action.context_span)); break;
                case MG_CONTEXT_ALL: out.push_back("context ALL " + at(action.context_span)); break;
                case MG_CONTEXT_NUMBER:
                    out.push_back("context " + std::string(model.text(action.context_span)) + " " +
                                  at(action.context_span));
                    break;
                // An action made only to hold commands outside any context has no item, so it adds
                // no line; its commands still do.
                case MG_CONTEXT_NONE: break;
            }
            for (const ModelCommand& command : action.commands) {
                // The long form shows the name as written, the short form the
                // long name of a command it knows, and no item for others.
                if (!short_form(model))
                    out.push_back("command " + std::string(model.text(command.name)));
                else if (!command_name(command.command).empty())
                    out.push_back("command " + std::string(command_name(command.command)));
                for (const ModelTermination& termination : command.terminations)
                    out.push_back("termination " + at(termination.span));
                error_facts(command.errors, out);
            }
            // The model keeps errors in a list apart from the commands, so the action's own come
            // after its last command.
            error_facts(action.errors, out);
        }
    }
    return out;
}

// One fact a line lets a failed EXPECT_EQ print a line by line difference.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

TEST(ModelAgreement, EveryMessageOfTheTestDataSaysInItsModelWhatItsItemsShow) {
    Host& host = testing::megaco_host();
    // Must be on before the first dissection, as a host makes no model unless one is wanted.
    host.set_model_wanted(true);
    // Taken from the port table, so the messages go through the dissector the plug-in registered.
    mg_dissector_handle* handle = host.tables().lookup("udp.port", 2944);
    ASSERT_NE(handle, nullptr);
    const Fields fields(host.registry());
    std::size_t messages = 0, with_transactions = 0;
    for (const auto& entry : std::filesystem::directory_iterator(MGDUMP_TEST_CORPUS "/messages")) {
        const std::string bytes = read_file(entry.path());
        host.begin_packet();
        MessageResult result;
        host.dissect(handle, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), "UDP",
                     true, result);
        // Holds for abandoned messages too: `malformed` is not looked at here, so what was
        // recorded before the bad offset has to agree as well.
        ASSERT_NE(result.model, nullptr);
        std::vector<std::string> items;
        for (const mg_item* top = result.tree->first_child; top; top = top->next)
            if (top->field == fields.protocol) item_facts(fields, top->first_child, items);
        EXPECT_EQ(joined(model_facts(*result.model, items)), joined(items)) << entry.path().filename();
        ++messages;
        // Counted apart because two empty lists of facts also agree; the lower limit below makes
        // sure most comparisons had something to compare.
        if (!result.model->transactions.empty()) ++with_transactions;
    }
    host.set_model_wanted(false);
    EXPECT_GT(messages, 500u);
    EXPECT_GT(with_transactions, 450u);
}

// Every fact of a model but its SDP ones, one line each, in document order.
void number_line(std::string& out, const char* name, const ModelNumber& number) {
    // The value of an invalid number is left out, so two invalid numbers count as equal whatever
    // they hold. A valid one reads, for example, " id=5".
    out += std::string(" ") + name + "=" + (number.valid ? std::to_string(number.value) : "invalid");
}

std::string span_line(const ModelSpan& span) { return " " + at(span); }

// Lists errors without a code too, unlike error_facts. A missing meaning is written "-", because a
// null pointer must not be appended to a std::string.
void error_lines(std::string& out, const MessageModel& model, const ModelList<ModelError>& errors) {
    for (const ModelError& error : errors)
        out += "error" + span_line(error.span) + " " + std::to_string(error.code) + " " +
               (error.meaning ? error.meaning : "-") + " " + std::string(model.text(error.text)) + "\n";
}

// Unlike model_facts it leaves out no kind of record except SDP, and writes enum values as
// numbers: the text is compared only with another run's, never with the display, so it needs no
// display names.
std::string whole_model(const MessageModel& model) {
    std::string out = "message" + span_line(model.version_span) + " " + std::to_string(model.version) +
                      span_line(model.mid) + " " + (model.mid_text ? model.mid_text : "-") + "\n";
    error_lines(out, model, model.errors);
    for (const ModelTransaction& transaction : model.transactions) {
        out += std::string("transaction ") + kind_name(transaction.kind) + span_line(transaction.span) +
               span_line(transaction.id_span);
        number_line(out, "id", transaction.id);
        // The three flags run together as digits: "011" is a segmented reply that is its last
        // segment, with no immediate acknowledgement asked for.
        out += " " + std::to_string(transaction.immediate_ack) + std::to_string(transaction.segmented) +
               std::to_string(transaction.last_segment) + " " + std::to_string(transaction.segment) +
               span_line(transaction.segment_span) + "\n";
        for (const ModelAckedRange& range : transaction.acked)
            out += "acked" + span_line(range.span) + " " + std::to_string(range.first) + "-" +
                   std::to_string(range.last) + " " + std::to_string(range.valid) + "\n";
        error_lines(out, model, transaction.errors);
        for (const ModelAction& action : transaction.actions) {
            out += "action" + span_line(action.span) + " " + std::to_string(action.context) +
                   span_line(action.context_span);
            // Written for every action, also those whose context is not a number, so a stray value
            // left there by one of the two runs would show.
            number_line(out, "context", action.number);
            out += "\n";
            for (const ModelContextProperty& property : action.properties)
                out += "property" + span_line(property.span) + " " + std::to_string(property.property) + "\n";
            for (const ModelCommand& command : action.commands) {
                out += "command" + span_line(command.span) + " " + std::to_string(command.command) +
                       span_line(command.name) + " " + std::to_string(command.optional) +
                       std::to_string(command.wildcard_response) + " " + std::to_string(command.descriptors) + "\n";
                for (const ModelTermination& termination : command.terminations)
                    out += "termination" + span_line(termination.span) + " " +
                           (termination.text ? termination.text : "-") + "\n";
                error_lines(out, model, command.errors);
            }
            error_lines(out, model, action.errors);
        }
    }
    return out;
}

// An analysis that prints nothing has the messages dissected with a tree
// of no items: the model must not depend on which items are made.
TEST(ModelAgreement, AModelIsTheSameWhateverItemsAreMade) {
    Host& host = testing::megaco_host();
    host.set_model_wanted(true);
    std::size_t messages = 0;
    // Each folder goes to the dissector registered on its own port, so both are held to the same
    // rule.
    for (const auto& [folder, port] : {std::pair{"/messages", 2944}, std::pair{"/ber_messages", 2945}}) {
        mg_dissector_handle* handle = host.tables().lookup("udp.port", static_cast<uint32_t>(port));
        ASSERT_NE(handle, nullptr) << port;
        for (const auto& entry : std::filesystem::directory_iterator(std::string(MGDUMP_TEST_CORPUS) + folder)) {
            const std::string bytes = read_file(entry.path());
            // Indexed by `every_item`: 1 holds the model made with all items, 0 the one made with
            // none.
            std::string models[2];
            for (const bool every_item : {true, false}) {
                if (every_item)
                    host.want_every_field();
                else
                    host.set_wanted_fields({});
                // whole_model copies everything into a string before the pass ends, so the
                // comparison below never reads a model from an earlier packet.
                host.begin_packet();
                MessageResult result;
                host.dissect(handle, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                             "UDP", true, result);
                ASSERT_NE(result.model, nullptr);
                // The reason for abandoning is part of the comparison: a run that gave up
                // elsewhere or for another reason counts as different even if its model is equal.
                models[every_item] =
                    whole_model(*result.model) + (result.malformed ? "malformed: " + result.problem : "");
            }
            EXPECT_EQ(models[false], models[true]) << entry.path().filename();
            ++messages;
        }
    }
    // The last pass left the host wanting no fields; other tests on the same host need their items
    // back.
    host.want_every_field();
    host.set_model_wanted(false);
    EXPECT_GT(messages, 800u);
}

}  // namespace
}  // namespace mgdump
