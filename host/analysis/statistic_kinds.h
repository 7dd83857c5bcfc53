// The -z kinds, registered in one place. Each kind is one unit in a file of
// its own (statistic_srt.cc, ...), registered by one line in
// statistic_kinds.cc: its name, the options it takes, its line
// of help, its table, and, when the statistics file holds it, its JSON both
// ways and what a merge of files does to its rows. The parser, -z's help,
// the statistics file and the merge read the kinds from here, and a test
// holds --help, the man page and the shell completion to this list.
#ifndef MGDUMP_HOST_ANALYSIS_STATISTIC_KINDS_H
#define MGDUMP_HOST_ANALYSIS_STATISTIC_KINDS_H

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "host/analysis/statistics.h"

namespace mgdump {
class OutputWriter;
}

namespace mgdump::analysis {

struct StatisticRequest;
struct StatisticObject;
struct TableSpan;
class TransactionTracker;

// A row of a statistic that a merge moves counts to or from, as its kind
// names it (a command's, an interval's, a pair of peers').
struct MergeRow {
    int group = 0;
    PeerKey peers;
    int64_t number = 0;
};

class StatisticKindEntry {
public:
    StatisticKindEntry(std::string_view name, bool takes_filter, bool takes_interval, bool in_stats_file,
                       std::string_view help)
        : name(name),
          takes_filter(takes_filter),
          takes_interval(takes_interval),
          in_stats_file(in_stats_file),
          help(help) {}
    virtual ~StatisticKindEntry() = default;

    const std::string_view name;  // after "megaco,"
    const bool takes_filter;      // ,FILTER: counts only the messages that pass it
    const bool takes_interval;    // ,interval=SECONDS: counted by interval too
    const bool in_stats_file;     // written by --stats-json and merged by --merge-stats
    const std::string_view help;  // what the table shows, as -z's help says it

    // Whether its table reads the calls the tracker follows only when asked.
    virtual bool reads_calls() const { return false; }

    // The table of counted statistics, of a run or of a merge of files.
    virtual void write_table(const StatisticRequest& request, const Statistics& statistics, const TableSpan& span,
                             OutputWriter& writer) const = 0;
    // The table of a run; a kind that reads more of the tracker than its
    // counts writes its own.
    virtual void write_run_table(const StatisticRequest& request, const TransactionTracker& tracker,
                                 OutputWriter& writer) const;

    // Kinds the statistics file holds: the object of one -z, and the same
    // read back and checked, which throws the reader's Invalid
    // (stats_file_values.h) at what is wrong.
    virtual nlohmann::ordered_json write_json(const StatisticRequest& request, const Statistics& statistics) const;
    virtual StatisticObject read_json(const nlohmann::json& object, const std::string& where) const;

    // What a merge of one capture point's files does to an unfiltered
    // statistic of the kind (stats_merge.cc): each row it keeps extremes
    // for, the row of a key, the rows a transaction counts in, an
    // unmatched message taken back, and error codes counted or taken back
    // (reply null) for a transaction that moved between files.
    using RowVisitor = std::function<void(const MergeRow&, Counts&)>;
    virtual void for_each_row(StatisticObject&, const RowVisitor&) const {}
    virtual Counts& row_at(StatisticObject& object, const MergeRow& row) const;
    virtual void transaction_rows(StatisticObject&, CommandGroup, const TransactionKey&, Nanoseconds,
                                  std::vector<Counts*>&) const {}
    virtual void take_unmatched(StatisticObject&, bool) const {}
    virtual void change_error_codes(StatisticObject&, const std::vector<ErrorCode>&, const ReplyInfo*, uint64_t,
                                    const std::string&) const {}
};

// In the order the help lists them. A request names its kind by its entry
// here, so two requests are of one kind when they point at the same entry.
const std::vector<std::reference_wrapper<const StatisticKindEntry>>& statistic_kinds();
const StatisticKindEntry* find_statistic_kind(std::string_view name);

// The -z kind that is drawn, not counted: the ladder (host/report) takes it
// before the statistics are parsed.
inline constexpr std::string_view drawn_statistic_kind = "flow";

}  // namespace mgdump::analysis

#endif
