// Statistics files added up exactly (docs/stats-json.md): files of one
// capture point folded in capture order, a transaction cut by a rotation
// matched across the cut and counted once; files of different capture
// points added count by count. What mgdump --merge-stats and mgdump-cluster
// print and write.
#ifndef MGDUMP_HOST_ANALYSIS_STATS_MERGE_H
#define MGDUMP_HOST_ANALYSIS_STATS_MERGE_H

#include <optional>
#include <string>
#include <vector>

#include "host/analysis/stats_file.h"

namespace mgdump::analysis {

// The capture point of a file: the folder of the capture it describes, as
// a rotation writes one point's files into one folder.
std::string capture_point(const StatsFile& file);

// Why file cannot join a merge whose first file is first (different
// -z statistics or window), if it cannot.
std::optional<std::string> merge_mismatch(const StatsFile& first, const StatsFile& file);

// Every file folded into one; files must agree (merge_mismatch). With no
// file, an empty merge.
StatsFile merge_stats(std::vector<StatsFile> files);

}  // namespace mgdump::analysis

#endif
