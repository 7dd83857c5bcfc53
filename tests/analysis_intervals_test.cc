// The view over time: a series bounded in rows grows its width through
// round widths and folds its rows exactly, so it ends holding what a series
// of that width would have counted (what -z megaco,srt,interval= prints).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "host/analysis/intervals.h"

namespace mgdump::analysis {
namespace {

TEST(IntervalSeries, ABoundedSeriesFoldsToARoundWidthExactly) {
    struct Case {
        Nanoseconds start, span, width;
    } cases[] = {
        {1'700'000'000'000'000'000, 5'000'000'000, 1'000'000'000},
        {-2'500'000'000, 5'000'000'000, 1'000'000'000},                // before 1970: rows still by the floor
        {1'700'000'000'000'000'000, 300'000'000'000, 60'000'000'000},  // 20 s to 1 min is a factor of three
    };
    for (const Case& c : cases) {
        IntervalSeries bounded(1'000'000, 10), fixed(c.width);
        std::mt19937_64 random(7);
        for (int i = 0; i < 400; ++i) {
            TransactionRecord record;
            record.first_time = c.start + static_cast<Nanoseconds>(random() % static_cast<uint64_t>(c.span));
            record.copies = 1 + (i % 13 == 0);
            if (i % 7) {
                ReplyInfo reply;
                reply.time = record.first_time + static_cast<Nanoseconds>(random() % 200'000'000);
                reply.copies = 1;
                if (i % 5 == 0) reply.errors.push_back({"430", ""});
                record.reply = reply;
            }
            bounded.add(record, true);
            fixed.add(record, true);
        }
        EXPECT_EQ(bounded.width(), c.width) << c.start;
        const auto got = interval_rows(bounded), wanted = interval_rows(fixed);
        ASSERT_EQ(got.size(), wanted.size()) << c.start;
        EXPECT_LE(got.size(), 10u);
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].start, wanted[i].start);
            EXPECT_EQ(got[i].requests, wanted[i].requests);
            EXPECT_EQ(got[i].replies, wanted[i].replies);
            EXPECT_EQ(got[i].errors, wanted[i].errors);
            EXPECT_EQ(got[i].unanswered, wanted[i].unanswered);
            EXPECT_EQ(got[i].p50, wanted[i].p50);
            EXPECT_EQ(got[i].p95, wanted[i].p95);
            EXPECT_EQ(got[i].max, wanted[i].max);
        }
    }
}

}  // namespace
}  // namespace mgdump::analysis
