// The binary (BER) dissector: its reading of messages an independent
// encoder made (Erlang/OTP's megaco, tools/encode_ber.escript) against the
// text dissector's reading of the same messages, its dispatch beside the
// text one, and hostile input.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/output/sinks.h"
#include "tests/support/megaco_fixture.h"
#include "tests/support/message_rules.h"
#include "tests/support/run_program.h"

namespace mgdump::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A message's bytes and what the dissector bound to table and key made of
// them; valid until the next dissection.
struct Result {
    Bytes bytes;
    MessageResult message;
    std::string tree;
};

Result dissect_bytes(Bytes bytes, const char* table = "udp.port", uint32_t key = 2945, bool model = false,
                     bool with_tree = true) {
    Host& host = megaco_host();
    host.set_model_wanted(model);
    mg_dissector_handle* handle = host.tables().lookup(table, key);
    if (!handle) throw std::runtime_error(std::string("nothing bound to ") + table);
    host.begin_packet();
    Result result;
    result.bytes = std::move(bytes);
    host.dissect(handle, result.bytes.data(), static_cast<int>(result.bytes.size()), "UDP", with_tree, result.message);
    result.tree = render_tree(result.message.tree);
    host.set_model_wanted(false);
    return result;
}

// The facts both encodings carry, one line each in the order of the tree:
// transactions, their IDs, contexts, commands, termination IDs and error codes.
// The text dissector shows an audit's list of IDs as one item "[a,b]" and
// the root termination as written; the facts take each ID, and ROOT in capitals.
std::string termination_facts(std::string value) {
    if (value == "WildCard any") return "termid $\n";
    if (value == "WildCard all") return "termid *\n";
    // ... and keeps the blanks of a list written over several lines.
    for (const char* blank : {" ", "\n", "\t", "\r", "\\n", "\\t", "\\r"})
        for (std::size_t at; (at = value.find(blank)) != std::string::npos;) value.erase(at, std::strlen(blank));
    if (value == "root" || value == "Root") return "termid ROOT\n";
    if (value.size() < 2 || value.front() != '[' || value.back() != ']') return "termid " + value + "\n";
    std::string out;
    std::size_t from = 1;
    for (std::size_t comma; (comma = value.find(',', from)) != std::string::npos; from = comma + 1)
        out += "termid " + value.substr(from, comma - from) + "\n";
    return out + "termid " + value.substr(from, value.size() - 1 - from) + "\n";
}

// Errors come after the rest of their transaction: the text encoding writes
// an action's error after its commands, the binary one before.
void collect_facts(const Registry& registry, const mg_item* item, std::string& out, std::string& errors) {
    for (; item; item = item->next) {
        std::string value;
        append_item_value(value, *item);
        const std::string field = item->field >= 0 ? registry.entry(item->field).filter : "";
        if (item->field >= 0 && registry.entry(item->field).filter == "megaco.transaction") {
            out += errors;
            errors.clear();
        }
        if (item->kind == mg_item_kind::text && value == "Context: NULL") {
            out += "context NULL\n";
        } else if (field == "megaco.transaction") {
            out += "transaction " + value + "\n";
        } else if (field == "megaco.transid") {
            out += "id " + value + "\n";
        } else if (field == "megaco.context") {
            out += "context " + value + "\n";
        } else if (field == "megaco.command") {
            out += "command " + value + "\n";
        } else if (field == "megaco.termid") {
            out += termination_facts(value);
        } else if (field == "megaco.error" && !value.empty() && value.size() <= 4 &&
                   value.find_first_not_of("0123456789") == std::string::npos) {
            errors += "error " + value + "\n";
        }
        collect_facts(registry, item->first_child, out, errors);
    }
}

std::string facts(const MessageResult& message) {
    std::string out, errors;
    if (message.tree) collect_facts(megaco_host().registry(), message.tree->first_child, out, errors);
    return out + errors;
}

// The SDP facts of a command's Local and Remote.
std::string media_facts(const MessageModel& model, const ModelCommand& command) {
    // The text dissector's model keeps the session descriptions of one
    // Local (or Remote) as one, the first address and every media line; the
    // binary one has one per property group. Compared as the text one keeps them.
    std::string out;
    int last_role = 0;
    for (const ModelSdp& sdp : command.sdp) {
        if (sdp.role != last_role) {
            if (last_role) out += "\n";
            out += std::string(sdp.role == MG_SDP_LOCAL ? "local" : "remote") +
                   " c=" + std::string(model.text(sdp.connection));
            last_role = sdp.role;
        }
        for (const ModelSdpMedia& media : sdp.media) {
            out += " m=" + (media.port.valid ? std::to_string(media.port.value) : std::string("-"));
            for (int i = 0; i < media.payload_type_count; ++i) out += "," + std::to_string(media.payload_types[i]);
        }
    }
    return last_role ? out + "\n" : out;
}

// The descriptors a command holds, by name. Where the two encodings
// truly differ the facts leave a descriptor out:
// - Statistics: the text dissector's model does not mark the Statistics
//   descriptor of a stream or an audit, which both encodings carry;
// - Modem (otp_v[23]_msg62b): Erlang's re-encoding leaves out the
//   deprecated Modem descriptor it read from the text, so the BER holds none.
std::string descriptor_facts(const ModelCommand& command) {
    static const char* const names[] = {"Media",         "Stream",           "LocalControl", "Local",
                                        "Remote",        "TerminationState", "Modem",        "Mux",
                                        "Events",        "EventBuffer",      "Signals",      "DigitMap",
                                        "Audit",         "ObservedEvents",   "Statistics",   "Packages",
                                        "ServiceChange", "Topology",         "Error"};
    std::string out;
    for (int kind = 0; kind < 64; ++kind)
        if (command.holds(static_cast<mg_descriptor_kind>(kind)) && kind != MG_DESCRIPTOR_STATISTICS &&
            kind != MG_DESCRIPTOR_MODEM)
            out += std::string(out.empty() ? "holds " : " ") +
                   (kind >= 1 && kind <= 19 ? names[kind - 1] : std::to_string(kind).c_str());
    return out.empty() ? out : out + "\n";
}

// The same facts as the model holds them; with_media adds media_facts and descriptor_facts.
std::string model_facts(const MessageModel& model, bool with_media = false) {
    std::string out, errors;
    const auto add_errors = [&errors](const ModelList<ModelError>& list) {
        for (const ModelError& error : list)
            if (error.has_code()) errors += "error " + std::to_string(error.code) + "\n";
    };
    for (const ModelTransaction& t : model.transactions) {
        out += errors;
        errors.clear();
        static const char* const kinds[] = {"", "Request", "Reply", "Pending", "ResponseAck", "SegmentReply"};
        out += std::string("transaction ") + kinds[t.kind] + "\n";
        if (t.id.valid) out += "id " + std::to_string(t.id.value) + "\n";
        for (const ModelAckedRange& range : t.acked)
            out += "id " + std::to_string(range.first) +
                   (range.last != range.first ? "-" + std::to_string(range.last) : std::string()) + "\n";
        add_errors(t.errors);
        for (const ModelAction& action : t.actions) {
            switch (action.context) {
                case MG_CONTEXT_NULL: out += "context NULL\n"; break;
                case MG_CONTEXT_CHOOSE: out += "context Choose one\n"; break;
                case MG_CONTEXT_ALL: out += "context All\n"; break;
                case MG_CONTEXT_NUMBER: out += "context " + std::to_string(action.number.value) + "\n"; break;
                default: break;
            }
            add_errors(action.errors);
            for (const ModelCommand& command : action.commands) {
                out += "command " + std::string(command_name(command.command)) + "\n";
                for (const ModelTermination& id : command.terminations)
                    out += termination_facts(std::string(id.text ? id.text : model.text(id.span)));
                add_errors(command.errors);
                if (with_media) {
                    out += media_facts(model, command);
                    out += descriptor_facts(command);
                }
            }
        }
    }
    if (model.transactions.empty() && !model.errors.empty()) out += "transaction Error\n";
    add_errors(model.errors);
    return out + errors;
}

const fs::path corpus = MGDUMP_TEST_CORPUS;

TEST(BerOracle, EachReencodedMessageSaysWhatItsTextSays) {
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(corpus / "ber_messages")) {
        const fs::path text = corpus / "messages" / (entry.path().stem().string() + ".txt");
        if (!fs::exists(text)) continue;
        SCOPED_TRACE(entry.path().filename().string());
        const std::string text_facts = facts(dissect_bytes(read_file(text), "udp.port", 2944).message);
        const Result ber = dissect_bytes(read_file(entry.path()));
        EXPECT_FALSE(ber.message.malformed) << ber.message.problem;
        EXPECT_EQ(ber.message.columns.protocol, "MEGACO/BER");
        EXPECT_EQ(first_span_problem(ber.message), "");
        EXPECT_EQ(facts(ber.message), text_facts);
        // The models of both say the same, what the descriptors held and
        // the SDP facts included.
        // (Each dissection ends the arena of the one before: facts are taken at once.)
        const std::string ber_facts = facts(ber.message);
        const Result written = dissect_bytes(read_file(text), "udp.port", 2944, true);
        const std::string text_model = model_facts(*written.message.model, true);
        // The sender's mId as the text encoding writes it, whatever its
        // form; in any case, as names are (Erlang's reading of the text
        // folds them to lower case before it encodes them).
        std::string text_mid(written.message.model->mid_shown());
        const Result modelled = dissect_bytes(read_file(entry.path()), "udp.port", 2945, true);
        ASSERT_NE(modelled.message.model, nullptr);
        EXPECT_EQ(model_facts(*modelled.message.model), ber_facts);
        EXPECT_EQ(model_facts(*modelled.message.model, true), text_model);
        std::string ber_mid(modelled.message.model->mid_shown());
        for (std::string* mid : {&text_mid, &ber_mid})
            for (char& c : *mid) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(ber_mid, text_mid);
        ++compared;
    }
    EXPECT_GT(compared, 300);
}

// The host's SDP view of a binary Local or Remote gives, field for field,
// what it gives of the text the message was encoded from: the same values
// under -T fields for every sdp field the program knows.
TEST(BerOracle, EachReencodedMessageGivesTheSdpFieldsOfItsText) {
    const ProgramResult glossary = run_mgdump({"-G", "fields"});
    ASSERT_EQ(glossary.exit_code, 0) << glossary.err;
    std::vector<std::string> arguments = {"-T", "fields", "-m", ""};
    std::istringstream lines(glossary.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("sdp.", 0) == 0) {
            arguments.push_back("-e");
            arguments.push_back(line.substr(0, line.find('\t')));
        }
    ASSERT_GT(arguments.size(), 60u);
    int with_sdp = 0;
    for (const auto& entry : fs::directory_iterator(corpus / "ber_messages")) {
        const fs::path text = corpus / "messages" / (entry.path().stem().string() + ".txt");
        if (!fs::exists(text)) continue;
        SCOPED_TRACE(entry.path().filename().string());
        arguments[3] = text.string();
        const ProgramResult written = run_mgdump(arguments);
        if (written.out.find_first_not_of("\t\n") == std::string::npos) continue;
        arguments[3] = entry.path().string();
        const ProgramResult binary = run_mgdump(arguments);
        EXPECT_EQ(binary.exit_code, 0) << binary.err;
        EXPECT_EQ(binary.out, written.out);
        ++with_sdp;
    }
    EXPECT_GE(with_sdp, 40);
}

// A display filter on an SDP field finds a binary message as it finds its text.
TEST(BerOracle, AFilterOnTheMediaPortFindsABinaryMessage) {
    const std::string message = (corpus / "ber_messages" / "otp25enc_compact_msg12.ber").string();
    for (const auto& [filter, shown] : std::vector<std::pair<std::string, std::string>>{
             {"sdp.media.port == 2222", "$,2222\t$,124.124.124.222\n"},
             {"sdp.media.port == 2223", ""},
         }) {
        SCOPED_TRACE(filter);
        const ProgramResult result = run_mgdump(
            {"-m", message, "-Y", filter, "-T", "fields", "-e", "sdp.media.port", "-e", "sdp.connection_info.address"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, shown);
    }
}

// Every prefix of a message is cut short somewhere: marked malformed, with
// every item still inside what is there.
TEST(BerHostile, EveryPrefixOfEveryMessageIsMalformedWithItemsInside) {
    for (const auto& entry : fs::directory_iterator(corpus / "ber_messages")) {
        const Bytes whole = read_file(entry.path());
        for (std::size_t length = 0; length < whole.size(); ++length) {
            const Result cut = dissect_bytes(Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
            ASSERT_TRUE(cut.message.malformed) << entry.path() << " cut at " << length;
            ASSERT_EQ(first_span_problem(cut.message), "") << entry.path() << " cut at " << length;
        }
    }
}

// What a list shows of a message (its columns, whether it is malformed and
// why) is what a detail view shows: a list takes the quick walk where it
// can, a detail view always the full one.
std::string list_view(const MessageResult& message) {
    return message.columns.protocol + " | " + message.columns.info + " | " +
           (message.malformed ? "malformed: " + message.problem : "whole");
}

std::vector<int> field_ids(const std::vector<std::string>& names) {
    std::vector<int> ids;
    for (const auto& name : names) ids.push_back(megaco_host().registry().find(name));
    return ids;
}

std::string without_lines_of(const std::string& tree, const std::string& field) {
    std::istringstream lines(tree);
    std::string out, line;
    while (std::getline(lines, line))
        if (line.find(" " + field + " ") == std::string::npos) out += line + "\n";
    return out;
}

// A tree of the transaction fields alone (fields output, a list under -Y)
// is gathered by the quick walk too; one that also reads megaco.version is
// the full walk's. The two hold the same items but the version's.
void expect_quick_walks_agree(const Bytes& bytes, const std::string& name) {
    const std::string tree = list_view(dissect_bytes(bytes).message);
    const std::string list = list_view(dissect_bytes(bytes, "udp.port", 2945, false, false).message);
    ASSERT_EQ(list, tree) << name;
    Host& host = megaco_host();
    host.set_wanted_fields(field_ids({"megaco.transid", "megaco.command", "megaco.termid", "megaco.version"}));
    const Result full = dissect_bytes(bytes);
    const std::string full_tree = without_lines_of(full.tree, "megaco.version"), full_view = list_view(full.message);
    host.set_wanted_fields(field_ids({"megaco.transid", "megaco.command", "megaco.termid"}));
    const Result few = dissect_bytes(bytes);
    host.want_every_field();
    ASSERT_EQ(few.tree, full_tree) << name;
    ASSERT_EQ(list_view(few.message), full_view) << name;
}

// Every message, every prefix, and every octet changed in one of the ways
// that turn on the walk: a tag's class or form bit, a number's low bit.
TEST(BerQuickWalk, ListsAndFewFieldsSayWhatTheFullWalkSaysOfEveryMessagePrefixAndMutant) {
    static const uint8_t flips[] = {0x01, 0x20, 0x80, 0x7f};
    for (const auto& entry : fs::directory_iterator(corpus / "ber_messages")) {
        const Bytes whole = read_file(entry.path());
        const std::string name = entry.path().filename().string();
        expect_quick_walks_agree(whole, name);
        for (std::size_t at = 0; at < whole.size(); ++at) {
            expect_quick_walks_agree(Bytes(whole.begin(), whole.begin() + static_cast<long>(at)),
                                     name + " cut at " + std::to_string(at));
            Bytes changed = whole;
            changed[at] ^= flips[at % 4];
            expect_quick_walks_agree(changed, name + " octet " + std::to_string(at) + " changed");
        }
    }
}

Bytes nested(int depth, bool definite) {
    // Constructed [1] tags inside the MegacoMessage, each holding the next.
    Bytes out;
    if (!definite) {
        out = {0x30, 0x80};
        for (int i = 0; i < depth; ++i) out.insert(out.end(), {0xa1, 0x80});
        return out;
    }
    for (int i = 0; i < depth; ++i) {
        const uint32_t length = static_cast<uint32_t>(6 * (depth - 1 - i));
        out.insert(out.end(), {static_cast<uint8_t>(i == 0 ? 0x30 : 0xa1), 0x84, static_cast<uint8_t>(length >> 24),
                               static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 8),
                               static_cast<uint8_t>(length)});
    }
    return out;
}

struct HostileCase {
    const char* name;
    Bytes bytes;
    const char* problem;
};

TEST(BerHostile, BrokenElementsEndTheMessageWithTheirReason) {
    const HostileCase cases[] = {
        {"length past the end", {0x30, 0x05, 0xa1, 0x03}, "length runs past the end of its enclosing element (5)"},
        {"huge length",
         {0x30, 0x84, 0xff, 0xff, 0xff, 0xff, 0x00},
         "length runs past the end of its enclosing element (4294967295)"},
        {"length of five octets", {0x30, 0x85, 0x00, 0x00, 0x00, 0x00, 0x01}, "length of too many octets (5)"},
        {"huge tag number", {0x30, 0x07, 0xbf, 0x8f, 0xff, 0xff, 0xff, 0x7f, 0x00}, "tag number too large"},
        {"indefinite length never closed",
         {0x30, 0x80, 0xa1, 0x80, 0x80, 0x01, 0x03},
         "indefinite length never closed"},
        {"indefinite primitive", {0x30, 0x03, 0x80, 0x80, 0x00}, "indefinite length on a primitive element"},
        {"not a sequence", {0x31, 0x00}, "a MegacoMessage begins with a SEQUENCE tag"},
        {"nothing in it", {0x30, 0x00}, "mess of MegacoMessage missing"},
        {"version out of range", {0x30, 0x05, 0xa1, 0x03, 0x80, 0x01, 0x64}, "version: 100 outside 0..99"},
        {"100,000 nested indefinite tags", nested(100000, false), "indefinite length never closed"},
        {"100,000 nested definite tags", nested(100000, true), "version of Message missing"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = dissect_bytes(c.bytes);
        EXPECT_TRUE(result.message.malformed);
        EXPECT_EQ(result.message.problem, c.problem);
        EXPECT_NE(result.tree.find("string megaco.ber.malformed"), std::string::npos) << result.tree;
        EXPECT_EQ(first_span_problem(result.message), "");
    }
}

// Segment replies of version 3. Two of one message may name one
// transaction: each acknowledges a segment of its reply. Within one, a
// component after a later one ([0] after segmentNumber [1]) is no encoding
// of the module: its automatic tags give an extension addition [3] or
// higher, so this is no addition of a later version either (Erlang's
// decoder skips it all the same).
TEST(BerDissect, SegmentRepliesMayRepeatAnIdButNotAComponent) {
    const Bytes two_of_one = {0x30, 0x29, 0xa1, 0x27, 0x80, 0x01, 0x03, 0xa1, 0x0c, 0xa0, 0x0a, 0x80, 0x04, 0xc0, 0x00,
                              0x02, 0x01, 0x81, 0x02, 0x0b, 0x81, 0xa2, 0x14, 0xa1, 0x12, 0xa4, 0x06, 0x80, 0x01, 0x07,
                              0x81, 0x01, 0x01, 0xa4, 0x08, 0x80, 0x01, 0x07, 0x81, 0x01, 0x02, 0x82, 0x00};
    const Result read = dissect_bytes(two_of_one, "udp.port", 2945, true);
    EXPECT_FALSE(read.message.malformed) << read.message.problem;
    std::string segments;
    for (const ModelTransaction& t : read.message.model->transactions)
        segments +=
            std::to_string(t.id.value) + "/" + std::to_string(t.segment) + (t.last_segment ? " END" : "") + "\n";
    EXPECT_EQ(segments, "7/1\n7/2 END\n");

    const Bytes repeated = {0x30, 0x21, 0xa1, 0x1f, 0x80, 0x01, 0x03, 0xa1, 0x0c, 0xa0, 0x0a, 0x80,
                            0x04, 0xc0, 0x00, 0x02, 0x01, 0x81, 0x02, 0x0b, 0x81, 0xa2, 0x0c, 0xa1,
                            0x0a, 0xa4, 0x08, 0x80, 0x01, 0x07, 0x81, 0x01, 0x01, 0x80, 0x00};
    const Result refused = dissect_bytes(repeated);
    EXPECT_TRUE(refused.message.malformed);
    EXPECT_EQ(refused.message.problem, "transactionId out of order or repeated in SegmentReply");
}

TEST(BerModel, VersionSegmentsFlagsDescriptorsAndSdp) {
    const Result add =
        dissect_bytes(read_file(corpus / "ber_messages" / "otp25enc_compact_msg10.ber"), "udp.port", 2945, true);
    const MessageModel& model = *add.message.model;
    EXPECT_EQ(model.version, 1u);
    ASSERT_EQ(model.transactions.size, 1u);
    const ModelCommand& second = *model.transactions.first->actions.first->commands.first->next;
    EXPECT_TRUE(second.holds(MG_DESCRIPTOR_MEDIA));
    EXPECT_TRUE(second.holds(MG_DESCRIPTOR_LOCAL_CONTROL));
    EXPECT_TRUE(second.holds(MG_DESCRIPTOR_LOCAL));
    EXPECT_FALSE(second.holds(MG_DESCRIPTOR_REMOTE));
    // Two session descriptions, each "c=IN IP4 $" and one m= line.
    ASSERT_EQ(second.sdp.size, 2u);
    const ModelSdp& sdp = *second.sdp.first;
    EXPECT_EQ(sdp.role, MG_SDP_LOCAL);
    EXPECT_EQ(model.text(sdp.connection), "$");
    ASSERT_EQ(sdp.media.size, 1u);
    EXPECT_FALSE(sdp.media.first->port.valid);
    ASSERT_EQ(sdp.media.first->payload_type_count, 1u);
    EXPECT_EQ(sdp.media.first->payload_types[0], 4u);
    EXPECT_EQ(sdp.next->media.first->payload_types[0], 0u);
}

// The SDP view's text is nowhere in a binary message: each of its items
// spans the PropertyParm element its line came from, and the view the Local
// or Remote element, whose tree holds it.
void collect_sdp_spans(const Registry& registry, const mg_item* item, const uint8_t* bytes, int parent_start,
                       std::string& out) {
    for (; item; item = item->next) {
        const std::string field = item->field >= 0 ? registry.entry(item->field).filter : "";
        if (field == "sdp")
            out += "sdp at " + std::to_string(item->start - parent_start) + ", tag " +
                   std::to_string(bytes[item->start]) + "\n";
        else if (field.rfind("sdp.", 0) == 0 &&
                 (bytes[item->start] != 0x30 || bytes[item->start + 1] + 2 != item->length))
            out += field + " over " + std::to_string(item->start) + ", " + std::to_string(item->length) + "\n";
        collect_sdp_spans(registry, item->first_child, bytes, item->start, out);
    }
}

TEST(BerDissect, EachSdpItemSpansThePropertyItCameFrom) {
    const Result result = dissect_bytes(read_file(corpus / "ber_messages" / "otp25enc_compact_msg12.ber"));
    std::string spans;
    collect_sdp_spans(megaco_host().registry(), result.message.tree->first_child, result.bytes.data(), 0, spans);
    // localDescriptor [1] and remoteDescriptor [2] of StreamParms, constructed.
    EXPECT_EQ(spans, "sdp at 0, tag 161\nsdp at 0, tag 162\n");
}

TEST(BerDissect, TerminationIdsFollowTheLevelPreference) {
    Host& host = megaco_host();
    const Bytes bytes = read_file(corpus / "ber_messages" / "otp25enc_compact_msg06a.ber");
    const auto termid = [&] {
        const Result result = dissect_bytes(bytes);
        const std::size_t at = result.tree.find("string megaco.termid");
        return result.tree.substr(at, result.tree.find('\n', at) - at);
    };
    EXPECT_EQ(termid(), "string megaco.termid [47,9] \"11111111/00000000/00000000\"");
    ASSERT_EQ(host.apply_preferences({"megaco.bin_termid_levels:4/12/8"}), std::nullopt);
    EXPECT_EQ(termid(), "string megaco.termid [47,9] \"1111/111100000000/00000000\"");
    // IDs that do not fill the levels' octets are shown as octets.
    ASSERT_EQ(host.apply_preferences({"megaco.bin_termid_levels:8/8"}), std::nullopt);
    EXPECT_EQ(termid(), "string megaco.termid [47,9] \"0xff0000\"");
    EXPECT_EQ(host.apply_preferences({"megaco.bin_termid_levels:8/x"}),
              "bad value '8/x' for megaco.bin_termid_levels: expected bits per level such as 8/8/8 (1 to 8 levels, "
              "64 bits)");
    ASSERT_EQ(host.apply_preferences({"megaco.bin_termid_levels:8/8/8"}), std::nullopt);
}

TEST(BerDissect, AnUnknownExtensionAdditionIsShownNotAFault) {
    // A Message with an element of a later version after its last component.
    Bytes bytes = read_file(corpus / "ber_messages" / "otp25enc_compact_msg06a.ber");
    ASSERT_EQ(bytes[1], 0x36);
    bytes[1] += 3;
    bytes[3] += 3;
    bytes.insert(bytes.end(), {0x8a, 0x01, 0x00});
    const Result result = dissect_bytes(bytes);
    EXPECT_FALSE(result.message.malformed) << result.message.problem;
    EXPECT_NE(result.tree.find("string megaco.ber.unknown [56,3] \"[10] of Message, 3 octets: an extension addition "
                               "this version does not know\""),
              std::string::npos)
        << result.tree;
}

TEST(BerDissect, EachMessageGoesToTheDissectorOfItsEncoding) {
    const Bytes ber = read_file(corpus / "ber_messages" / "otp25enc_compact_msg06a.ber");
    const Bytes text = read_file(corpus / "messages" / "otp25enc_compact_msg06a.txt");
    struct Case {
        const char* table;
        uint32_t key;
    } keys[] = {{"udp.port", 2944}, {"udp.port", 2945}, {"tcp.port", 2944}, {"tcp.port", 2945}, {"sctp.ppi", 7}};
    for (const Case& key : keys) {
        SCOPED_TRACE(std::string(key.table) + " " + std::to_string(key.key));
        const Result binary = dissect_bytes(ber, key.table, key.key);
        EXPECT_EQ(binary.message.columns.protocol, "MEGACO/BER");
        EXPECT_EQ(binary.message.columns.info, "9999 Reply");
        const Result written = dissect_bytes(text, key.table, key.key);
        EXPECT_EQ(written.message.columns.protocol, "MEGACO");
        EXPECT_EQ(written.message.columns.info, "9999 Reply");
    }
    // On the binary port whatever is not text is binary, damaged or not; on
    // the text port it stays with the text dissector, which does not claim it.
    EXPECT_EQ(dissect_bytes({0xa1, 0x00}, "udp.port", 2945).message.columns.protocol, "MEGACO/BER");
    EXPECT_EQ(dissect_bytes({0xa1, 0x00}, "udp.port", 2944).message.columns.protocol, "UDP");
}

TEST(BerDissect, AFilterOnTheMidFindsABinaryMessageByItsTextForm) {
    const std::string file = corpus_path("ber_messages/traffic_01_request_servicechange.ber");
    for (const char* filter : {"megaco.mid == \"[198.51.100.20]:2944\"", "megaco.mid contains \"51.100\""}) {
        const ProgramResult found = run_mgdump({"--port", "2945", "-Y", filter, "-m", file});
        EXPECT_EQ(found.exit_code, 0) << found.err;
        EXPECT_NE(found.out.find("510100 Request"), std::string::npos) << filter << ":\n" << found.out;
    }
}

// Random MegacoMessage values of each version (Erlang's asn1 value generator over the
// module, tests/ber_random/random_values.escript), encoded by Erlang's asn1
// BER encoder and decoded again by it, are read whole; so is each encoding
// with one octet changed that Erlang still decodes. Of the changed ones
// Erlang refuses, nearly all are marked malformed here; a few are not held
// to it: Erlang refuses some elements of no known tag that this reader, as
// the module allows, shows as extension additions of a later version.
// MGDUMP_BER_RANDOM_VALUES sets how many values a version (default 60),
// MGDUMP_BER_RANDOM_SEED the seed.
TEST(BerOracle, RandomValuesAreReadWholeWhereErlangReadsThem) {
    const std::string escript = MGDUMP_TEST_ESCRIPT;
    ASSERT_EQ(escript.find("NOTFOUND"), std::string::npos)
        << "escript was not found when the build was configured: make deps installs erlang-base and erlang-megaco";
    // The modules compiled once for the build, kept beside its plug-ins.
    const fs::path work = fs::path(MGDUMP_TEST_PLUGIN_DIR).parent_path() / "ber-random-modules";
    fs::create_directories(work);
    const ProgramResult generated =
        run_program(escript, {std::string(MGDUMP_TEST_SOURCE_DIR) + "/tests/ber_random/random_values.escript",
                              work.string(), environment_or("MGDUMP_BER_RANDOM_SEED", "20261221"),
                              environment_or("MGDUMP_BER_RANDOM_VALUES", "60")});
    ASSERT_EQ(generated.exit_code, 0) << generated.err;
    std::istringstream lines(generated.out);
    std::string line;
    int values = 0, refused = 0, refused_marked = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind, version, index, verdict, hex;
        words >> kind >> version >> index;
        if (kind == "M") words >> verdict;
        words >> hex;
        Bytes bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        SCOPED_TRACE(line.substr(0, 80));
        expect_quick_walks_agree(bytes, "random value");
        const Result result = dissect_bytes(bytes);
        EXPECT_EQ(first_span_problem(result.message), "");
        if (kind == "V") {
            ++values;
            EXPECT_FALSE(result.message.malformed) << result.message.problem;
        } else if (verdict == "accepted") {
            EXPECT_FALSE(result.message.malformed) << result.message.problem;
        } else {
            ++refused;
            refused_marked += result.message.malformed;
        }
    }
    EXPECT_GT(values, 100);
    EXPECT_GE(refused_marked * 10, refused * 9) << refused_marked << " of " << refused << " refused marked malformed";
}

}  // namespace
}  // namespace mgdump::testing
