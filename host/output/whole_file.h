// Output files written whole at the end of a run (--stats-json, --report,
// --transactions and any other file of one piece): a reader never sees half
// of one, and the path keeps what it was.
#ifndef MGDUMP_HOST_OUTPUT_WHOLE_FILE_H
#define MGDUMP_HOST_OUTPUT_WHOLE_FILE_H

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// The same for a file too large to hold in memory: its pieces go out as
// they come (into the new file beside the path, or straight through a
// device or FIFO), and the path takes the new file only at commit(). One
// not committed is removed when this goes, so a failed or interrupted run
// leaves the path as it was.
class WholeFileWriter {
public:
    explicit WholeFileWriter(std::string path) : path_(std::move(path)) {}
    ~WholeFileWriter();
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    // Each a failure in the words write_whole_file uses. Once one fails,
    // the others say the same and do nothing more.
    Failure open();
    Failure append(std::string_view text);
    Failure commit();

private:
    Failure fail(int error);
    Failure replace(const std::string& target, const struct stat* existing);
    Failure failed(std::string why);

    std::string path_;
    std::string target_;     // what the new file is renamed to; empty when written through
    std::string temporary_;  // the new file, until renamed
    int descriptor_ = -1;
    Failure failure_;
};

}  // namespace mgdump

#endif
