// The library's one way of saying a call failed: a value or its reason,
// never both, even where the value is itself text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/core/expected.h"

namespace mgdump {
namespace {

Expected<std::string> name_of(int id) {
    if (id < 0) return unexpected("no name for a negative id");
    return std::string("id ") + std::to_string(id);
}

TEST(ExpectedTest, TextValueAndTextReasonStayApart) {
    const auto named = name_of(7);
    ASSERT_TRUE(named);
    EXPECT_EQ(*named, "id 7");
    const auto refused = name_of(-1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "no name for a negative id");
}

TEST(ExpectedTest, MoveOnlyValueIsHandedOver) {
    Expected<std::unique_ptr<int>> made = std::make_unique<int>(5);
    ASSERT_TRUE(made);
    std::unique_ptr<int> taken = std::move(*made);
    EXPECT_EQ(*taken, 5);
}

}  // namespace
}  // namespace mgdump
