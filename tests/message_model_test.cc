// The model operations: where each call lands in the tree, spans in the
// message's coordinates (cut to the buffer, never refused), and a model
// only for a host that wants one.
#include <gtest/gtest.h>

#include <string>

#include "host/core/host.h"
#include "host/core/model_operations.h"
#include "host/core/operations.h"

namespace mgdump {
namespace {

// Built on the first call and shared by every test here, so a setting changed on it, such as
// set_model_wanted, stays changed for the tests that run later.
Host& host() {
    static Host instance;
    return instance;
}

// `buffer` points into `bytes`, so the string must stay unchanged and in place while a test uses
// the fixture. The host's arena holds the model, which the fixture neither owns nor frees.
struct ModelFixture {
    std::string bytes;
    mg_buffer buffer;
    mg_model* model;
    explicit ModelFixture(std::string text) : bytes(std::move(text)) {
        host().begin_packet();
        buffer = mg_buffer{reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                           static_cast<int>(bytes.size()), 0};
        // The 7 is an arbitrary protocol number, read back later as message().protocol.
        model = ops::new_model(host().arena(), 7, buffer.data, buffer.length);
    }
    const MessageModel& message() const { return *model->message; }
    std::string text(ModelSpan span) const { return std::string(message().text(span)); }
};

TEST(MessageModel, CallsLandOnTheInnermostOpenElement) {
    ModelFixture f("MEGACO/1 [a]:1 P=5{C=7{A=t1{M{L{v=0}}},ER=430},S=t2} Error=400{}");
    // Each call gives an offset and a length in the string, then the value. The order of the
    // calls, not the offsets, decides the owner: the error at 53 is reported before any
    // transaction is open and so goes to the message, though it stands last in the text.
    mg_buffer* b = &f.buffer;
    mg_model* m = f.model;
    ops::model_set_version(m, b, 7, 1, 1);
    ops::model_set_mid(m, b, 9, 5);
    // Before any transaction an error is the message's.
    ops::model_add_error(m, b, 53, 11, 400, "Bad Request");
    ops::model_begin_transaction(m, b, 15, 37, MG_TRANSACTION_REPLY);
    ops::model_set_transaction_id(m, b, 17, 1, 5, 1);
    // The action starts as the single byte "7" at 21; the spans of its commands have to widen it.
    ops::model_begin_action(m, b, 21, 1, MG_CONTEXT_NUMBER, 7, 1);
    ops::model_begin_command(m, b, 23, 15, MG_COMMAND_ADD, 23, 1, MG_COMMAND_OPTIONAL);
    ops::model_add_termination(m, b, 25, 2, nullptr);
    ops::model_add_descriptor(m, MG_DESCRIPTOR_MEDIA);
    // Beginning the SDP block must also mark the Local descriptor on the command: only Media is
    // added by name, yet holds(MG_DESCRIPTOR_LOCAL) is expected below.
    ops::model_begin_sdp(m, b, 32, 3, MG_SDP_LOCAL);
    ops::model_end_command(m);
    // After end_command an error belongs to the action, and SDP facts to nothing.
    ops::model_add_error(m, b, 39, 6, 430, nullptr);
    // Has no error argument: the text goes to the error added last, here the action's 430.
    ops::model_set_error_text(m, b, 42, 3);
    // No command is open, so this media line must vanish and not reach the SDP block of the closed
    // Add.
    ops::model_add_sdp_media(m, b, 32, 3, 4000, 1);
    // The action is still open, so this becomes its second command and not the start of a new
    // action.
    ops::model_begin_command(m, b, 47, 4, MG_COMMAND_SUBTRACT, 47, 1, 0);

    const MessageModel& message = f.message();
    EXPECT_EQ(message.protocol, 7);
    EXPECT_EQ(message.version, 1u);
    EXPECT_EQ(f.text(message.mid), "[a]:1");
    ASSERT_EQ(message.errors.size, 1u);
    EXPECT_STREQ(message.errors.first->meaning, "Bad Request");
    ASSERT_EQ(message.transactions.size, 1u);
    const ModelTransaction& reply = *message.transactions.first;
    EXPECT_EQ(reply.kind, MG_TRANSACTION_REPLY);
    EXPECT_EQ(reply.id.value, 5u);
    EXPECT_TRUE(reply.id.fits_32_bits());
    EXPECT_TRUE(reply.errors.empty());
    ASSERT_EQ(reply.actions.size, 1u);
    const ModelAction& action = *reply.actions.first;
    EXPECT_EQ(action.context, MG_CONTEXT_NUMBER);
    EXPECT_EQ(action.number.value, 7u);
    // The action's span is stretched over its last command.
    EXPECT_EQ(action.span.start, 21);
    // The Subtract command covers 47 to 47 + 4 = 51, which becomes the action's end.
    EXPECT_EQ(action.span.end(), 51);
    ASSERT_EQ(action.errors.size, 1u);
    EXPECT_EQ(action.errors.first->code, 430u);
    EXPECT_EQ(f.text(action.errors.first->text), "430");
    ASSERT_EQ(action.commands.size, 2u);
    const ModelCommand& add = *action.commands.first;
    EXPECT_EQ(add.command, MG_COMMAND_ADD);
    EXPECT_TRUE(add.optional);
    EXPECT_FALSE(add.wildcard_response);
    EXPECT_EQ(f.text(add.terminations.first->span), "t1");
    EXPECT_TRUE(add.holds(MG_DESCRIPTOR_MEDIA));
    EXPECT_TRUE(add.holds(MG_DESCRIPTOR_LOCAL));
    EXPECT_FALSE(add.holds(MG_DESCRIPTOR_REMOTE));
    ASSERT_EQ(add.sdp.size, 1u);
    EXPECT_TRUE(add.sdp.first->media.empty());
    EXPECT_EQ(add.next->command, MG_COMMAND_SUBTRACT);
    EXPECT_TRUE(add.next->errors.empty());
}

// The "N=t1{}" at 4 is reported without a model_begin_action. The model must supply the action
// itself, or the command would have no list to stand in.
TEST(MessageModel, CommandOutsideAnyActionGetsAnActionOfNoContext) {
    ModelFixture f("T=1{N=t1{}}");
    ops::model_begin_transaction(f.model, &f.buffer, 0, 11, MG_TRANSACTION_REQUEST);
    ops::model_begin_command(f.model, &f.buffer, 4, 6, MG_COMMAND_NOTIFY, 4, 1, 0);
    const ModelTransaction& request = *f.message().transactions.first;
    ASSERT_EQ(request.actions.size, 1u);
    EXPECT_EQ(request.actions.first->context, MG_CONTEXT_NONE);
    EXPECT_EQ(request.actions.first->commands.first->command, MG_COMMAND_NOTIFY);
}

TEST(MessageModel, SpansOfASubBufferAreKeptInTheMessagesCoordinates) {
    ModelFixture f("xxxxT=99999999999{}");
    // The view starts at byte 4 of the message, so the ID at offset 2 of the view is kept as 4 + 2
    // = 6, and text() can read it from the whole message.
    mg_buffer* view = ops::buffer_subset(&f.buffer, 4, 15, 15);
    ops::model_begin_transaction(f.model, view, 0, 15, MG_TRANSACTION_REQUEST);
    ops::model_set_transaction_id(f.model, view, 2, 11, 99999999999u, 1);
    const ModelTransaction& request = *f.message().transactions.first;
    EXPECT_EQ(request.span.start, 4);
    EXPECT_EQ(f.text(request.id_span), "99999999999");
    // An ID past 32 bits stays readable as such.
    EXPECT_TRUE(request.id.valid);
    // 99999999999 is above 4294967295, the largest 32-bit value; `valid` stays true because the
    // number itself was read well.
    EXPECT_FALSE(request.id.fits_32_bits());
}

TEST(MessageModel, SpansOutsideTheBufferAreCutNotRefused) {
    // Filling the model must never end a dissection the display would have finished.
    ModelFixture f("T=1{}");
    // The text has 5 bytes. Offset 2 with length 4 would end at 6, so the span is cut to 3 bytes,
    // "1{}".
    ops::model_begin_transaction(f.model, &f.buffer, 2, 4, MG_TRANSACTION_REQUEST);
    // A negative length becomes an empty span that keeps its start; the next two calls, past the
    // end and without a buffer, leave no span at all.
    ops::model_set_transaction_id(f.model, &f.buffer, 2, -3, 1, 1);
    ops::model_set_mid(f.model, &f.buffer, 6, 1);
    ops::model_add_error(f.model, nullptr, 0, 1, 400, nullptr);
    const MessageModel& message = f.message();
    const ModelTransaction& request = *message.transactions.first;
    EXPECT_EQ(f.text(request.span), "1{}");
    EXPECT_EQ(request.id_span.start, 2);
    EXPECT_EQ(request.id_span.length, 0);
    EXPECT_FALSE(message.mid.present());
    // The error itself is kept even though it has no position.
    ASSERT_EQ(request.errors.size, 1u);
    EXPECT_FALSE(request.errors.first->span.present());
}

TEST(MessageModel, PayloadTypesAreSevenBitsAndAtMostSixteenAMediaLine) {
    ModelFixture f("A=t{m=audio 4000 RTP/AVP 0}");
    ops::model_begin_transaction(f.model, &f.buffer, 0, 27, MG_TRANSACTION_REQUEST);
    ops::model_begin_command(f.model, &f.buffer, 0, 27, MG_COMMAND_ADD, 0, 1, 0);
    ops::model_begin_sdp(f.model, &f.buffer, 4, 22, MG_SDP_REMOTE);
    ops::model_add_sdp_media(f.model, &f.buffer, 4, 22, 4000, 1);
    // 128 is one past the seven-bit maximum of 127 and must not take a place: if it did, the
    // sixteenth entry would be 14 and not 15.
    ops::model_add_sdp_payload_type(f.model, 128);
    // Types 0 to 16 are seventeen valid ones; 16 finds the list full and is dropped, which
    // payload_types_cut records.
    for (uint32_t type = 0; type < 17; ++type) ops::model_add_sdp_payload_type(f.model, type);
    const ModelSdpMedia& media = *f.message().transactions.first->actions.first->commands.first->sdp.first->media.first;
    EXPECT_EQ(media.port.value, 4000u);
    EXPECT_EQ(media.payload_type_count, 16);
    EXPECT_EQ(media.payload_types[15], 15);
    EXPECT_TRUE(media.payload_types_cut);
}

// Stands in for a plug-in whose only act is a model call. It runs for both values of `wanted`, so
// model_of and model_set_version must together cope with a packet that has no model.
void dissect_version(mg_buffer* buffer, mg_packet_info* pinfo, mg_tree*) {
    ops::model_set_version(ops::model_of(pinfo), buffer, 0, 1, 2);
}

TEST(MessageModel, DissectionHasAModelOnlyWhenOneIsWanted) {
    Host& h = host();
    mg_dissector_handle* handle = h.new_handle(dissect_version, 3);
    const std::string bytes = "M";
    MessageResult result;
    for (bool wanted : {false, true}) {
        h.begin_packet();
        h.set_model_wanted(wanted);
        // No tree is asked for in either pass, which shows that a model does not depend on one.
        h.dissect(handle, reinterpret_cast<const uint8_t*>(bytes.data()), 1, "UDP", false, result);
        EXPECT_FALSE(result.malformed);
        ASSERT_EQ(result.model != nullptr, wanted);
        if (wanted) {
            EXPECT_EQ(result.model->protocol, 3);
            EXPECT_EQ(result.model->version, 2u);
        }
    }
    // Puts the shared host back for whichever test runs next.
    h.set_model_wanted(false);
}

}  // namespace
}  // namespace mgdump
