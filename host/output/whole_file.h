// Output files written whole at the end of a run (--stats-json, --report,
// and any other file of one piece): a reader never sees half of one, and
// the path keeps what it was.
#ifndef MGDUMP_HOST_OUTPUT_WHOLE_FILE_H
#define MGDUMP_HOST_OUTPUT_WHOLE_FILE_H

#include <optional>
#include <string>
#include <string_view>
#include "host/core/expected.h"

namespace mgdump {

// Writes text to path whole. A regular file, or nothing, is replaced by a
// new file written beside it and renamed over it, with the old file's mode
// (0666 less the umask for a new one); a symbolic link is followed, so the
// link stays. A character device or a FIFO (/dev/null, a named pipe) is
// written through, never replaced. Anything else (a directory, a block
// device, a socket) is refused. The error message names the path and says
// why.
Failure write_whole_file(const std::string& path, std::string_view text);

}  // namespace mgdump

#endif
