// Response times as a log-linear histogram: exact below 128 ns, then 128
// buckets an octave, so a bucket is at most 1/128 of its values wide.
// Histograms of separate runs add bucket by bucket, and every percentile is
// read from the buckets, so a sum of runs gives the percentiles one run over
// all the data would (docs/stats-json.md has the formulas).
#ifndef MGDUMP_HOST_ANALYSIS_HISTOGRAM_H
#define MGDUMP_HOST_ANALYSIS_HISTOGRAM_H

#include <cstdint>
#include <optional>
#include <vector>

namespace mgdump::analysis {

class Histogram {
public:
    static constexpr uint32_t sub_buckets = 128;

    static uint32_t bucket_of(uint64_t nanoseconds);
    static uint64_t bucket_lower(uint32_t index);
    static uint64_t bucket_width(uint32_t index);

    // settled: the sample belongs to no transaction a merge could take back
    // (see docs/stats-json.md), so it also bounds settled_min/settled_max.
    void add(uint64_t nanoseconds, bool settled = true);
    void add(const Histogram& other);
    // One sample taken out again (a merge of files); false when no sample
    // lies in its bucket. Min and max are then the caller's to set.
    bool remove(uint64_t nanoseconds);
    // Min and max (and the settled ones, the same) as a merge found them.
    void set_extremes(std::optional<uint64_t> min, std::optional<uint64_t> max);
    // A histogram read back from its parts; none when the sum cannot be
    // that of samples in those buckets.
    static std::optional<Histogram> from_parts(const std::vector<std::pair<uint32_t, uint64_t>>& buckets, uint64_t sum,
                                               std::optional<uint64_t> min, std::optional<uint64_t> max,
                                               std::optional<uint64_t> settled_min,
                                               std::optional<uint64_t> settled_max);

    uint64_t count() const { return count_; }
    // Exact; the sum of nanoseconds fits 64 bits for 584 years of samples.
    uint64_t sum() const { return sum_; }
    std::optional<uint64_t> min() const { return count_ ? std::optional(min_) : std::nullopt; }
    std::optional<uint64_t> max() const { return count_ ? std::optional(max_) : std::nullopt; }
    std::optional<uint64_t> settled_min() const { return settled_ ? std::optional(settled_min_) : std::nullopt; }
    std::optional<uint64_t> settled_max() const { return settled_ ? std::optional(settled_max_) : std::nullopt; }
    std::optional<double> mean() const;
    // The percentile (1 to 100): the midpoint of the bucket holding the
    // sample of rank max(1, ceil(percent * count / 100)), kept within min..max.
    // Whole percents keep the rank exact integer arithmetic.
    std::optional<uint64_t> percentile(unsigned percent) const;

    // Non-empty buckets as (index, count), indexes ascending.
    std::vector<std::pair<uint32_t, uint64_t>> buckets() const;

private:
    std::vector<uint64_t> counts_;  // by bucket index, grown as needed
    uint64_t count_ = 0;
    uint64_t sum_ = 0;
    uint64_t min_ = 0, max_ = 0;
    uint64_t settled_ = 0;
    uint64_t settled_min_ = 0, settled_max_ = 0;
};

}  // namespace mgdump::analysis

#endif
