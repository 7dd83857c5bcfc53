#include "host/output/writer.h"

namespace mgdump {

void OutputWriter::flush() {
    if (buffer_.size() != 0 && !failed_) {
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) failed_ = true;
    }
    buffer_.clear();
    if (!failed_ && std::fflush(file_) != 0) failed_ = true;
}

}  // namespace mgdump
