/*
 * Sorts durations into buckets and keeps a count for each, beside the exact sum and the extremes.
 * bucket_of, bucket_lower and bucket_width describe one layout between them and must change
 * together. Adding, removing and reading back keep count_ equal to the total of counts_, which
 * percentile relies on to reach its rank. A zero count_ or settled_ means the matching extremes
 * are unset, so both are tested before they are raised.
 */
#include "host/analysis/histogram.h"

#include <algorithm>
#include <bit>

namespace mgdump::analysis {

uint32_t Histogram::bucket_of(uint64_t nanoseconds) {
    if (nanoseconds < sub_buckets) return static_cast<uint32_t>(nanoseconds);
    // The top eight bits pick the bucket and e is the number of bits dropped. For 300, e is 1 and
    // 300 >> 1 is 150, so the index is 128 * 2 + 22 = 278. The largest 64-bit value gives 7423.
    const int e = std::bit_width(nanoseconds) - 1 - 7;
    return static_cast<uint32_t>(sub_buckets * static_cast<uint32_t>(e + 1) + ((nanoseconds >> e) - sub_buckets));
}

// Undoes bucket_of: 278 gives e = 1 and (128 + 22) << 1 = 300. Indexes below 256 are their own
// value; below 128 the subtraction would wrap. Past 7423 the bound no longer fits 64 bits.
uint64_t Histogram::bucket_lower(uint32_t index) {
    if (index < 2 * sub_buckets) return index;
    const uint32_t e = index / sub_buckets - 1;
    return uint64_t{sub_buckets + index % sub_buckets} << e;
}

uint64_t Histogram::bucket_width(uint32_t index) {
    if (index < 2 * sub_buckets) return 1;
    return uint64_t{1} << (index / sub_buckets - 1);
}

void Histogram::add(uint64_t nanoseconds, bool settled) {
    const uint32_t index = bucket_of(nanoseconds);
    if (index >= counts_.size()) counts_.resize(index + 1);
    ++counts_[index];
    // Has to precede ++count_: while the count is zero, min_ is a placeholder 0 that would win the
    // comparison.
    min_ = count_ ? std::min(min_, nanoseconds) : nanoseconds;
    max_ = count_ ? std::max(max_, nanoseconds) : nanoseconds;
    ++count_;
    sum_ += nanoseconds;
    if (settled) {
        settled_min_ = settled_ ? std::min(settled_min_, nanoseconds) : nanoseconds;
        settled_max_ = settled_ ? std::max(settled_max_, nanoseconds) : nanoseconds;
        ++settled_;
    }
}

void Histogram::add(const Histogram& other) {
    if (other.counts_.size() > counts_.size()) counts_.resize(other.counts_.size());
    for (std::size_t i = 0; i < other.counts_.size(); ++i) counts_[i] += other.counts_[i];
    // An empty histogram's zero extremes are no samples and must not lower min_.
    if (other.count_) {
        min_ = count_ ? std::min(min_, other.min_) : other.min_;
        max_ = count_ ? std::max(max_, other.max_) : other.max_;
    }
    if (other.settled_) {
        settled_min_ = settled_ ? std::min(settled_min_, other.settled_min_) : other.settled_min_;
        settled_max_ = settled_ ? std::max(settled_max_, other.settled_max_) : other.settled_max_;
    }
    count_ += other.count_;
    sum_ += other.sum_;
    settled_ += other.settled_;
}

bool Histogram::remove(uint64_t nanoseconds) {
    const uint32_t index = bucket_of(nanoseconds);
    if (index >= counts_.size() || !counts_[index]) return false;
    --counts_[index];
    --count_;
    // The bucket matches, but perhaps not the value: with 300 alone in bucket 278, removing 301
    // succeeds and the sum stops at 0 instead of wrapping.
    sum_ = sum_ >= nanoseconds ? sum_ - nanoseconds : 0;
    return true;
}

void Histogram::set_extremes(std::optional<uint64_t> min, std::optional<uint64_t> max) {
    // Files that disagree (one changed by hand) can give a merge extremes
    // that no bucket holds: they are kept within the buckets, so that what
    // a merge writes is a histogram that reads back.
    const auto first = std::find_if(counts_.begin(), counts_.end(), [](uint64_t n) { return n != 0; });
    if (first != counts_.end()) {
        const auto last = std::find_if(counts_.rbegin(), counts_.rend(), [](uint64_t n) { return n != 0; });
        const auto low_index = static_cast<uint32_t>(first - counts_.begin());
        const auto high_index = static_cast<uint32_t>(counts_.rend() - last - 1);
        const uint64_t low = bucket_lower(low_index), high = bucket_lower(high_index) + bucket_width(high_index) - 1;
        // With samples in bucket 278 alone, a min of 250 becomes 300 and a max of 400 becomes 301.
        if (min) min = std::clamp(*min, low, high);
        if (max) max = std::clamp(*max, low, high);
        if (min && max && *min > *max) min = max;
    }
    min_ = min.value_or(0);
    max_ = max.value_or(0);
    // A flag from here on, not a number of samples; the getters test only whether it is zero.
    settled_ = min && max ? 1 : 0;
    settled_min_ = min_;
    settled_max_ = max_;
}

std::optional<Histogram> Histogram::from_parts(const std::vector<std::pair<uint32_t, uint64_t>>& buckets, uint64_t sum,
                                               std::optional<uint64_t> min, std::optional<uint64_t> max,
                                               std::optional<uint64_t> settled_min,
                                               std::optional<uint64_t> settled_max) {
    Histogram out;
    // Each sample lies within its bucket, so the sum lies within the sums
    // of the buckets' bounds.
    unsigned __int128 low = 0, high = 0;
    for (const auto& [index, count] : buckets) {
        if (index >= out.counts_.size()) out.counts_.resize(index + 1);
        out.counts_[index] += count;
        out.count_ += count;
        // A bound times a count can pass 64 bits, hence the wider type. Three samples in bucket
        // 278 allow sums from 900 to 903, so 904 is refused.
        low += static_cast<unsigned __int128>(bucket_lower(index)) * count;
        high += static_cast<unsigned __int128>(bucket_lower(index) + bucket_width(index) - 1) * count;
    }
    if (sum < low || sum > high) return std::nullopt;
    out.sum_ = sum;
    out.min_ = min.value_or(0);
    out.max_ = max.value_or(0);
    out.settled_ = settled_min && settled_max ? 1 : 0;
    out.settled_min_ = settled_min.value_or(0);
    out.settled_max_ = settled_max.value_or(0);
    return out;
}

std::optional<double> Histogram::mean() const {
    if (!count_) return std::nullopt;
    return static_cast<double>(sum_) / static_cast<double>(count_);
}

std::optional<uint64_t> Histogram::percentile(unsigned percent) const {
    if (!count_) return std::nullopt;
    const auto product = static_cast<unsigned __int128>(percent) * count_;
    // Adding 99 rounds up: 90 percent of 15 samples is (1350 + 99) / 100, rank 14.
    const auto rank = std::max<uint64_t>(1, static_cast<uint64_t>((product + 99) / 100));
    uint64_t seen = 0;
    for (std::size_t i = 0; i < counts_.size(); ++i) {
        seen += counts_[i];
        if (seen >= rank) {
            const auto index = static_cast<uint32_t>(i);
            const uint64_t middle = bucket_lower(index) + (bucket_width(index) - 1) / 2;
            // A lone sample of 301 has the bucket midpoint 300; the clamp restores 301.
            return std::clamp(middle, min_, max_);
        }
    }
    // Reached only when the rank exceeds the count, as a percent above 100 can make it.
    return max_;
}

std::vector<std::pair<uint32_t, uint64_t>> Histogram::buckets() const {
    std::vector<std::pair<uint32_t, uint64_t>> out;
    for (std::size_t i = 0; i < counts_.size(); ++i)
        if (counts_[i]) out.emplace_back(static_cast<uint32_t>(i), counts_[i]);
    return out;
}

}  // namespace mgdump::analysis
