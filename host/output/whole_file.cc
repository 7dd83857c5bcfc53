#include "host/output/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace mgdump {

namespace {

// False with errno set when not every byte went out.
bool write_all(int descriptor, std::string_view text) {
    while (!text.empty()) {
        const ssize_t wrote = ::write(descriptor, text.data(), text.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            if (wrote == 0) errno = EIO;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

}  // namespace

Failure write_whole_file(const std::string& path, std::string_view text) {
    WholeFileWriter file(path);
    if (auto problem = file.open()) return problem;
    if (auto problem = file.append(text)) return problem;
    return file.commit();
}

WholeFileWriter::~WholeFileWriter() {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

Failure WholeFileWriter::failed(std::string why) {
    failure_ = "cannot write " + path_ + ": " + why;
    return failure_;
}

// Closes and removes what was made, and says why.
Failure WholeFileWriter::fail(int error) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    return failed(std::strerror(error));
}

Failure WholeFileWriter::open() {
    struct stat status {};
    if (::stat(path_.c_str(), &status) != 0) {
        if (errno != ENOENT) return failed(std::strerror(errno));
        // Nothing there, or a link to nothing: the link's target is made.
        std::string target = path_;
        std::error_code error;
        if (std::filesystem::is_symlink(path_, error)) {
            const auto pointed = std::filesystem::read_symlink(path_, error);
            if (error) return failed(error.message());
            target = pointed.is_absolute() ? pointed.string()
                                           : (std::filesystem::path(path_).parent_path() / pointed).string();
        }
        return replace(target, nullptr);
    }
    if (S_ISREG(status.st_mode)) {
        char resolved[PATH_MAX];
        if (!realpath(path_.c_str(), resolved)) return failed(std::strerror(errno));
        return replace(resolved, &status);
    }
    if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) {
        // O_NOCTTY: a terminal named here must not become the controlling one.
        descriptor_ = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (descriptor_ < 0) return failed(std::strerror(errno));
        return std::nullopt;
    }
    if (S_ISDIR(status.st_mode)) return failed("it is a directory");
    return failed("not a regular file, character device or FIFO");
}

// target: the file that is replaced (the end of any symbolic links);
// existing: its status, when there is one.
Failure WholeFileWriter::replace(const std::string& target, const struct stat* existing) {
    const std::filesystem::path at(target);
    const std::filesystem::path directory = at.has_parent_path() ? at.parent_path() : ".";
    std::string name = (directory / ("." + at.filename().string() + ".XXXXXX")).string();
    descriptor_ = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor_ < 0) return failed(std::strerror(errno));
    temporary_ = std::move(name);
    target_ = target;
    mode_t mode;
    if (existing) {
        mode = existing->st_mode & 07777;
        // Only root may give a file away, and root replacing a user's file
        // must leave it theirs; anyone else makes files of their own.
        if (fchown(descriptor_, existing->st_uid, existing->st_gid) != 0 && geteuid() == 0) return fail(errno);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(descriptor_, mode) != 0) return fail(errno);
    return std::nullopt;
}

Failure WholeFileWriter::append(std::string_view text) {
    if (failure_) return failure_;
    if (descriptor_ < 0) return failed("not open");
    if (!write_all(descriptor_, text)) return fail(errno);
    return std::nullopt;
}

Failure WholeFileWriter::commit() {
    if (failure_) return failure_;
    if (descriptor_ < 0) return failed("not open");
    if (!temporary_.empty() && fsync(descriptor_) != 0) return fail(errno);
    const int closed = ::close(descriptor_);
    descriptor_ = -1;
    if (closed != 0) return fail(errno);
    if (temporary_.empty()) return std::nullopt;
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return fail(errno);
    temporary_.clear();
    return std::nullopt;
}

}  // namespace mgdump
