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

std::string cannot(const std::string& path, const std::string& why) { return "cannot write " + path + ": " + why; }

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

std::optional<std::string> write_through(const std::string& path, std::string_view text) {
    // O_NOCTTY: a terminal named here must not become the controlling one.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return cannot(path, std::strerror(errno));
    const bool written = write_all(descriptor, text);
    const int error = errno;
    if (::close(descriptor) != 0 && written) return cannot(path, std::strerror(errno));
    if (!written) return cannot(path, std::strerror(error));
    return std::nullopt;
}

// target: the file that is replaced (the end of any symbolic links);
// existing: its status, when there is one.
std::optional<std::string> replace(const std::string& path, const std::string& target, const struct stat* existing,
                                   std::string_view text) {
    const std::filesystem::path at(target);
    const std::filesystem::path directory = at.has_parent_path() ? at.parent_path() : ".";
    std::string name = (directory / ("." + at.filename().string() + ".XXXXXX")).string();
    const int descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) return cannot(path, std::strerror(errno));
    const auto fail = [&](int error) {
        ::close(descriptor);
        ::unlink(name.c_str());
        return cannot(path, std::strerror(error));
    };
    mode_t mode;
    if (existing) {
        mode = existing->st_mode & 07777;
        // Only root may give a file away, and root replacing a user's file
        // must leave it theirs; anyone else makes files of their own.
        if (fchown(descriptor, existing->st_uid, existing->st_gid) != 0 && geteuid() == 0) return fail(errno);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(descriptor, mode) != 0) return fail(errno);
    if (!write_all(descriptor, text) || fsync(descriptor) != 0) return fail(errno);
    if (::close(descriptor) != 0) {
        const int error = errno;
        ::unlink(name.c_str());
        return cannot(path, std::strerror(error));
    }
    if (std::rename(name.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(name.c_str());
        return cannot(path, std::strerror(error));
    }
    return std::nullopt;
}

}  // namespace

Failure write_whole_file(const std::string& path, std::string_view text) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) return cannot(path, std::strerror(errno));
        // Nothing there, or a link to nothing: the link's target is made.
        std::string target = path;
        std::error_code error;
        if (std::filesystem::is_symlink(path, error)) {
            const auto pointed = std::filesystem::read_symlink(path, error);
            if (error) return cannot(path, error.message());
            target = pointed.is_absolute() ? pointed.string()
                                           : (std::filesystem::path(path).parent_path() / pointed).string();
        }
        return replace(path, target, nullptr, text);
    }
    if (S_ISREG(status.st_mode)) {
        char resolved[PATH_MAX];
        if (!realpath(path.c_str(), resolved)) return cannot(path, std::strerror(errno));
        return replace(path, resolved, &status, text);
    }
    if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) return write_through(path, text);
    if (S_ISDIR(status.st_mode)) return cannot(path, "it is a directory");
    return cannot(path, "not a regular file, character device or FIFO");
}

}  // namespace mgdump
