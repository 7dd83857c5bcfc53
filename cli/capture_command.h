// mgdump -r FILE / -i IFACE: one run over a capture, from the options to
// the exit code. The record loop itself is the host's (host/run).
#ifndef MGDUMP_CLI_CAPTURE_COMMAND_H
#define MGDUMP_CLI_CAPTURE_COMMAND_H

#include <memory>
#include <optional>

#include "cli/display_filters.h"
#include "cli/settings.h"
#include "host/analysis/generated_fields.h"
#include "host/core/expected.h"
#include "host/core/host.h"
#include "host/output/record_sink.h"
#include "host/output/text_sink.h"
#include "host/output/writer.h"

namespace mgdump::cli {

// The output format's sink as the command line asked for it.
Expected<std::unique_ptr<RecordSink>> open_output(const Settings& settings, const Host& host, OutputWriter& writer,
                                                  ListStyle style, bool nanoseconds);

// The exit code: 0, 1 for a failure at run time, 2 for a usage error, 128
// plus the signal that cut it short.
int run_capture(const Settings& settings, Host& host, const std::optional<analysis::GeneratedFields>& generated,
                const DisplayFilters& filters);

}  // namespace mgdump::cli

#endif
