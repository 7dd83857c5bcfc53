// The response-time histogram: its buckets as docs/stats-json.md defines
// them, percentiles read from the buckets, and sums of histograms that give
// what one histogram of all the samples gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "host/analysis/histogram.h"

namespace mgdump::analysis {
namespace {

TEST(Histogram, BucketsCoverEveryValueWithinOnePercent) {
    std::vector<uint64_t> values = {0,
                                    1,
                                    127,
                                    128,
                                    129,
                                    255,
                                    256,
                                    257,
                                    511,
                                    512,
                                    1000,
                                    999'999,
                                    1'000'000,
                                    30'000'000'000,
                                    uint64_t{1} << 40,
                                    (uint64_t{1} << 62) + 12345,
                                    UINT64_MAX};
    std::mt19937_64 random(7);
    for (int i = 0; i < 2000; ++i) values.push_back(random() >> (random() % 64));
    for (const uint64_t v : values) {
        const uint32_t index = Histogram::bucket_of(v);
        const uint64_t lower = Histogram::bucket_lower(index);
        const uint64_t width = Histogram::bucket_width(index);
        ASSERT_LE(lower, v) << v;
        ASSERT_LE(v - lower, width - 1) << v;
        ASSERT_LE(width * 128, lower < 128 ? 128 : lower) << v;  // at most 1/128 of its values wide
    }
    // Neighbouring buckets meet: each starts where the one before ends.
    for (uint32_t index = 1; index < Histogram::bucket_of(uint64_t{1} << 50); ++index)
        ASSERT_EQ(Histogram::bucket_lower(index),
                  Histogram::bucket_lower(index - 1) + Histogram::bucket_width(index - 1))
            << index;
    // The figures the documentation's example gives.
    EXPECT_EQ(Histogram::bucket_of(10'000'000), 2200u);
    EXPECT_EQ(Histogram::bucket_of(20'000'000), 2328u);
    EXPECT_EQ(Histogram::bucket_of(30'000'000), 2404u);
}

TEST(Histogram, PercentilesFromTheBucketsWithinMinAndMax) {
    Histogram h;
    EXPECT_FALSE(h.percentile(50));
    EXPECT_FALSE(h.mean());
    for (uint64_t ms = 1; ms <= 100; ++ms) h.add(ms * 1'000'000);
    EXPECT_EQ(h.count(), 100u);
    EXPECT_EQ(*h.mean(), 50.5e6);
    EXPECT_EQ(*h.min(), 1'000'000u);
    EXPECT_EQ(*h.max(), 100'000'000u);
    // Rank ceil(p * n / 100) in exact integers: 50, 90, 99 of 1..100 ms,
    // each within its bucket's 0.4 % of the value.
    for (const auto& [percent, expected] : std::vector<std::pair<unsigned, double>>{{50, 50e6}, {90, 90e6}, {99, 99e6}})
        EXPECT_NEAR(static_cast<double>(*h.percentile(percent)), expected, expected * 0.004) << percent;
    EXPECT_EQ(*h.percentile(100), Histogram::bucket_lower(Histogram::bucket_of(100'000'000)) +
                                      (Histogram::bucket_width(Histogram::bucket_of(100'000'000)) - 1) / 2);

    Histogram one;
    one.add(12'345'678);
    EXPECT_EQ(*one.percentile(50), 12'345'678u);  // one sample: kept to min = max = the value
    EXPECT_EQ(*one.percentile(1), 12'345'678u);
}

TEST(Histogram, SumOfPartsEqualsTheWhole) {
    std::mt19937_64 random(11);
    Histogram whole, first, second;
    for (int i = 0; i < 5000; ++i) {
        const uint64_t v = random() % 5'000'000'000;
        const bool settled = i % 7 != 0;
        whole.add(v, settled);
        (i % 3 ? first : second).add(v, settled);
    }
    Histogram sum;
    sum.add(first);
    sum.add(second);
    EXPECT_EQ(sum.buckets(), whole.buckets());
    EXPECT_EQ(sum.count(), whole.count());
    EXPECT_EQ(sum.sum(), whole.sum());
    EXPECT_EQ(sum.min(), whole.min());
    EXPECT_EQ(sum.max(), whole.max());
    EXPECT_EQ(sum.settled_min(), whole.settled_min());
    EXPECT_EQ(sum.settled_max(), whole.settled_max());
    for (unsigned percent : {1u, 50u, 90u, 99u, 100u}) EXPECT_EQ(sum.percentile(percent), whole.percentile(percent));
}

TEST(Histogram, SettledBoundsLeaveOutUnsettledSamples) {
    Histogram h;
    h.add(5, false);
    EXPECT_FALSE(h.settled_min());
    h.add(50);
    h.add(500, false);
    EXPECT_EQ(*h.min(), 5u);
    EXPECT_EQ(*h.max(), 500u);
    EXPECT_EQ(*h.settled_min(), 50u);
    EXPECT_EQ(*h.settled_max(), 50u);
}

// Extremes a merge of disagreeing files finds outside the buckets are kept
// within them, so the histogram written reads back.
TEST(Histogram, ExtremesSetStayWithinTheBuckets) {
    Histogram h;
    h.add(100'000'000);
    h.add(200'000'000);
    const uint32_t low = Histogram::bucket_of(100'000'000), high = Histogram::bucket_of(200'000'000);
    h.set_extremes(50, 1'090'000'000);
    EXPECT_EQ(h.min(), Histogram::bucket_lower(low));
    EXPECT_EQ(h.max(), Histogram::bucket_lower(high) + Histogram::bucket_width(high) - 1);
    EXPECT_TRUE(Histogram::from_parts(h.buckets(), h.sum(), h.min(), h.max(), h.settled_min(), h.settled_max()));
    h.set_extremes(150'000'000, 160'000'000);  // within: kept as given
    EXPECT_EQ(h.min(), 150'000'000u);
    EXPECT_EQ(h.max(), 160'000'000u);
}

}  // namespace
}  // namespace mgdump::analysis
