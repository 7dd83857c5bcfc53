// Hostile input the fuzz targets do not reach by themselves: frame times at
// the ends of their range come out as numbers and dates, not as undefined
// arithmetic; a dissector that calls a host service the host does not
// provide loses its message, not the program.
#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "host/core/errors.h"
#include "host/core/operations.h"
#include "host/output/sinks.h"
#include "tests/support/megaco_fixture.h"
#include "tests/support/sink_output.h"

namespace mgdump::testing {
namespace {

std::string json_of(const PacketRecord& packet) {
    return output_of([&](OutputWriter& writer) { JsonSink(writer, megaco_host().registry()).write(packet); });
}

std::string list_line_of(const PacketRecord& packet) {
    return output_of([&](OutputWriter& writer) {
        TextSink(writer, megaco_host().registry(), ListStyle::capture, false).write(packet);
    });
}

struct TimeCase {
    int64_t seconds;
    int32_t nanoseconds;
    const char* shown;
};

TEST(HostileInputTest, FrameTimesAtTheEndsOfTheirRange) {
    const TimeCase cases[] = {
        {-1, 0, "1969-12-31T23:59:59.000000Z"},
        {0, 0, "1970-01-01T00:00:00.000000Z"},
        {1351178581, 123456789, "2012-10-25T15:23:01.123456Z"},
        {std::numeric_limits<int64_t>::min(), 0, "-292277022657-01-27T08:29:52.000000Z"},
        {std::numeric_limits<int64_t>::max(), 999999999, "292277026596-12-04T15:30:07.999999Z"},
    };
    for (const auto& c : cases) {
        PacketRecord packet;
        packet.frame.time = FrameTime{c.seconds, c.nanoseconds};
        const auto parsed = nlohmann::json::parse(json_of(packet));
        EXPECT_EQ(parsed.at(0).at("frame").at("time"), c.shown) << c.seconds;
    }
}

TEST(HostileInputTest, RelativeTimesAtTheEndsOfTheirRange) {
    const TimeCase cases[] = {
        {0, 250000000, " 0.250000 "},
        {0, -250000000, " -0.250000 "},
        {-1, -500000000, " -1.500000 "},
        {std::numeric_limits<int64_t>::min(), 0, " -9223372036854775808.000000 "},
        {std::numeric_limits<int64_t>::max(), 999999999, " 9223372036854775807.999999 "},
    };
    for (const auto& c : cases) {
        PacketRecord packet;
        packet.frame.relative_time = FrameTime{c.seconds, c.nanoseconds};
        EXPECT_NE(list_line_of(packet).find(c.shown), std::string::npos) << list_line_of(packet);
    }
}

// Adds an item, then calls slot 34, which the host does not provide, the way
// a plug-in calls any slot: through the table, cast to the type it expects.
void dissector_calling_an_unprovided_slot(mg_buffer* buffer, mg_packet_info* pinfo, mg_tree* tree) {
    ops::column_set_text(pinfo->columns, MG_COLUMN_INFO, "before the call");
    ops::add_text_line(tree, buffer, 0, 1, "kept");
    const auto unprovided = reinterpret_cast<mg_buffer_length_fn>(Host::active().service_table()[34]);
    unprovided(buffer);
    ops::add_text_line(tree, buffer, 0, 1, "never");
}

TEST(HostileInputTest, UnprovidedServiceEndsOnlyItsMessage) {
    Host& host = megaco_host();
    mg_dissector_handle* calling = host.new_handle(dissector_calling_an_unprovided_slot, -1);
    mg_dissector_handle* megaco = host.tables().lookup("udp.port", 2944);
    ASSERT_NE(megaco, nullptr);
    const std::string bytes = "!/1 [10.0.0.1]:2944 P=1{}";
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());

    host.begin_packet();
    MessageResult trapped;
    host.dissect(calling, data, static_cast<int>(bytes.size()), "UDP", true, trapped);
    EXPECT_TRUE(trapped.malformed);
    EXPECT_EQ(trapped.problem, "plug-in called unsupported host service 34");
    EXPECT_EQ(trapped.columns.info, "before the call");
    ASSERT_NE(trapped.tree->first_child, nullptr);
    EXPECT_STREQ(trapped.tree->first_child->text, "kept");
    EXPECT_EQ(trapped.tree->first_child->next, nullptr);

    host.begin_packet();
    MessageResult next;
    host.dissect(megaco, data, static_cast<int>(bytes.size()), "UDP", true, next);
    EXPECT_FALSE(next.malformed) << next.problem;
    EXPECT_EQ(next.columns.info, "1 Reply");
}

}  // namespace
}  // namespace mgdump::testing
