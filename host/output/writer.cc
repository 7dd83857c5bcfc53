#include "host/output/writer.h"

#include <cerrno>

#include <unistd.h>

namespace mgdump {

namespace {
// The whole of data to fd, in as few write(2) calls as the system allows.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size != 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}
}  // namespace

void OutputWriter::flush() {
    if (buffer_.size() != 0 && !failed_) {
        // A file with a descriptor is written past its stdio buffer, once a
        // flush instead of once per stdio block; whatever others put in the
        // stdio buffer goes out first, so the order stays. Memory streams
        // have no descriptor and go through stdio.
        const int fd = ::fileno(file_);
        if (fd >= 0) {
            if (std::fflush(file_) != 0 || !write_all(fd, buffer_.data(), buffer_.size())) fail();
        } else if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
            fail();
        }
    }
    buffer_.clear();
    if (!failed_ && std::fflush(file_) != 0) fail();
}

void OutputWriter::fail() {
    failed_ = true;
    error_ = errno ? errno : EIO;
}

}  // namespace mgdump
