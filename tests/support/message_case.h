// A whole message and what the dissector shows of it: both columns, whether
// it is abandoned, and the whole tree; the tables of message forms share it.
#ifndef MGDUMP_TESTS_SUPPORT_MESSAGE_CASE_H
#define MGDUMP_TESTS_SUPPORT_MESSAGE_CASE_H

#include <gtest/gtest.h>

#include <ostream>

#include "tests/support/megaco_fixture.h"

namespace mgdump::testing {

struct MessageCase {
    const char* name;
    const char* message;
    const char* info;
    bool malformed;
    const char* tree;  // the whole tree
};

inline void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }

// Columns and tree with a tree; the same columns without one.
inline void expect_message(const MessageCase& c) {
    const Dissected d = dissect(c.message);
    EXPECT_EQ(d.protocol, "MEGACO");
    EXPECT_EQ(d.info, c.info);
    EXPECT_EQ(d.malformed, c.malformed) << d.problem;
    EXPECT_EQ(d.tree, c.tree);
    const Dissected columns_only = dissect(c.message, false);
    EXPECT_EQ(columns_only.info, c.info);
}

}  // namespace mgdump::testing

#endif
