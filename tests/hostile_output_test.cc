// Output of frame fields a hostile capture file controls: times at the ends
// of their range come out as numbers and dates, not as undefined arithmetic.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

#include "host/output/sinks.h"
#include "tests/support/megaco_fixture.h"

namespace mgdump::testing {
namespace {

// What a sink wrote for one packet.
template <typename Write>
std::string output_of(Write write) {
    // The stream fills in data and size only on a flush or close, and the buffer it leaves is the
    // caller's to free.
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&data, &size);
    {
        // The inner scope destroys the writer while file is still open, so nothing it does on
        // destruction can reach a closed stream.
        OutputWriter writer(file);
        write(writer);
    }
    std::fclose(file);
    std::string out(data, size);
    std::free(data);
    return out;
}

std::string json_of(const PacketRecord& packet) {
    // The sink is a temporary, gone at the end of this statement, so anything it writes on
    // destruction is in the text before it is parsed.
    return output_of([&](OutputWriter& writer) { JsonSink(writer, megaco_host().registry()).write(packet); });
}

std::string list_line_of(const PacketRecord& packet) {
    return output_of([&](OutputWriter& writer) {
        TextSink(writer, megaco_host().registry(), ListStyle::capture, false).write(packet);
    });
}

struct TimeCase {
    int64_t seconds;
    int32_t microseconds;
    const char* shown;
};

TEST(HostileOutputTest, FrameTimesAtTheEndsOfTheirRange) {
    // -1 has to land on the last second of the previous day, 23:59:59, and both limits need years
    // of twelve digits.
    const TimeCase cases[] = {
        {-1, 0, "1969-12-31T23:59:59.000000Z"},
        {0, 0, "1970-01-01T00:00:00.000000Z"},
        {1351178581, 123456, "2012-10-25T15:23:01.123456Z"},
        {std::numeric_limits<int64_t>::min(), 0, "-292277022657-01-27T08:29:52.000000Z"},
        {std::numeric_limits<int64_t>::max(), 999999, "292277026596-12-04T15:30:07.999999Z"},
    };
    for (const auto& c : cases) {
        PacketRecord packet;
        packet.frame.time = FrameTime{c.seconds, c.microseconds};
        const auto parsed = nlohmann::json::parse(json_of(packet));
        EXPECT_EQ(parsed.at(0).at("frame").at("time"), c.shown) << c.seconds;
    }
}

TEST(HostileOutputTest, RelativeTimesAtTheEndsOfTheirRange) {
    // Both parts carry the sign: {-1, -500000} is -1.5, and {0, -250000} takes its minus from the
    // microseconds alone. The lowest int64_t has no positive counterpart, so plain negation cannot
    // produce its digits. The blanks pin the whole column; without them 0.250000 would also be
    // found in -0.250000.
    const TimeCase cases[] = {
        {0, 250000, " 0.250000 "},
        {0, -250000, " -0.250000 "},
        {-1, -500000, " -1.500000 "},
        {std::numeric_limits<int64_t>::min(), 0, " -9223372036854775808.000000 "},
        {std::numeric_limits<int64_t>::max(), 999999, " 9223372036854775807.999999 "},
    };
    for (const auto& c : cases) {
        PacketRecord packet;
        packet.frame.relative_time = FrameTime{c.seconds, c.microseconds};
        EXPECT_NE(list_line_of(packet).find(c.shown), std::string::npos) << list_line_of(packet);
    }
}

}  // namespace
}  // namespace mgdump::testing
