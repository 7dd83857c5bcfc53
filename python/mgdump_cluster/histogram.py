"""The log-linear response-time histogram of mgdump's statistics JSON.

Durations are integer nanoseconds; 128 sub-buckets per power of two keep a
bucket's midpoint within 0.4 % of any value in it, and two histograms add
bucket by bucket into exactly the histogram of one run over both inputs.
"""
SUB_BUCKETS = 128


def index_of(value):
    if value < 2 * SUB_BUCKETS:
        return value
    shift = value.bit_length() - 1 - 7
    return SUB_BUCKETS * (shift + 1) + ((value >> shift) - SUB_BUCKETS)


def bounds(index):
    """(lower, width) of a bucket."""
    if index < 2 * SUB_BUCKETS:
        return index, 1
    shift = index // SUB_BUCKETS - 1
    mantissa = SUB_BUCKETS + index % SUB_BUCKETS
    return mantissa << shift, 1 << shift


class Histogram:
    def __init__(self, buckets=None, count=0, sum_ns=0, min_ns=None, max_ns=None,
                 settled_min_ns=None, settled_max_ns=None):
        self.buckets = dict(buckets or {})
        self.count = count
        self.sum_ns = sum_ns
        self.min_ns = min_ns
        self.max_ns = max_ns
        # Extremes over the samples no merge can take out again.
        self.settled_min_ns = settled_min_ns
        self.settled_max_ns = settled_max_ns

    @classmethod
    def from_json(cls, data):
        return cls({int(i): int(c) for i, c in data.get("buckets", [])}, int(data.get("count", 0)),
                   int(data.get("sum_ns", 0)), data.get("min_ns"), data.get("max_ns"),
                   data.get("settled_min_ns"), data.get("settled_max_ns"))

    def to_json(self):
        data = {"count": self.count, "sum_ns": self.sum_ns}
        for name in ("min_ns", "max_ns", "settled_min_ns", "settled_max_ns"):
            if getattr(self, name) is not None:
                data[name] = getattr(self, name)
        if self.count:
            for percent in (50, 90, 99):
                data[f"p{percent}_ns"] = self.percentile_ns(percent)
        data["buckets"] = [[index, count] for index, count in sorted(self.buckets.items()) if count > 0]
        return data

    def add(self, value, settled=True):
        index = index_of(value)
        self.buckets[index] = self.buckets.get(index, 0) + 1
        self.count += 1
        self.sum_ns += value
        self.min_ns = value if self.min_ns is None else min(self.min_ns, value)
        self.max_ns = value if self.max_ns is None else max(self.max_ns, value)
        if settled:
            self._settle(value, value)

    def remove(self, value):
        """Takes out one sample; min and max are set again by the merge."""
        index = index_of(value)
        left = self.buckets.get(index, 0) - 1
        if left < 0:
            raise ValueError(f"no sample of {value} ns to take out")
        if left:
            self.buckets[index] = left
        else:
            del self.buckets[index]
        self.count -= 1
        self.sum_ns -= value

    def merge(self, other):
        for index, count in other.buckets.items():
            self.buckets[index] = self.buckets.get(index, 0) + count
        self.count += other.count
        self.sum_ns += other.sum_ns
        self.min_ns = _extreme(min, self.min_ns, other.min_ns)
        self.max_ns = _extreme(max, self.max_ns, other.max_ns)
        self._settle(other.settled_min_ns, other.settled_max_ns)

    def _settle(self, low, high):
        self.settled_min_ns = _extreme(min, self.settled_min_ns, low)
        self.settled_max_ns = _extreme(max, self.settled_max_ns, high)

    def mean_ns(self):
        return self.sum_ns / self.count if self.count else None

    def percentile_ns(self, percent):
        """The rank max(1, ceil(p n / 100)) found in bucket order, as that
        bucket's midpoint, clamped to the exact extremes."""
        if not self.count:
            return None
        rank = max(1, -(-percent * self.count // 100))
        seen = 0
        for index in sorted(self.buckets):
            seen += self.buckets[index]
            if seen >= rank:
                lower, width = bounds(index)
                value = lower + (width - 1) // 2
                if self.min_ns is not None:
                    value = max(value, self.min_ns)
                if self.max_ns is not None:
                    value = min(value, self.max_ns)
                return value
        raise ValueError("histogram counts do not add up to its count")


def _extreme(pick, a, b):
    if a is None:
        return b
    if b is None:
        return a
    return pick(a, b)
