// A file or a directory under /tmp that is removed when the test ends.
#ifndef MGDUMP_TESTS_SUPPORT_TEMP_PATH_H
#define MGDUMP_TESTS_SUPPORT_TEMP_PATH_H

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace mgdump::testing {

// Owns a file by name, with no descriptor kept open. Copying is deleted because two owners would
// remove the same path.
class TempPath {
public:
    TempPath() {
        char name[] = "/tmp/mgdump_test_XXXXXX";
        // mkstemp replaces the X's in place, hence the writable array, and creates the file, which
        // reserves the name.
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path_ = name;
    }
    // Delegating creates the file first. The temporary stream is closed at the end of the
    // statement, so the bytes are written out before the constructor returns.
    explicit TempPath(const std::vector<uint8_t>& bytes) : TempPath() {
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~TempPath() { std::remove(path_.c_str()); }
    TempPath(const TempPath&) = delete;
    TempPath& operator=(const TempPath&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Made by mkdtemp: owned by the user running the tests, mode 0700.
class TempDirectory {
public:
    TempDirectory() {
        char name[] = "/tmp/mgdump_test_XXXXXX";
        path_ = mkdtemp(name) ? name : "";
    }
    ~TempDirectory() {
        std::error_code ignored;
        // The error_code overload reports failure without throwing a filesystem_error out of the
        // destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    const std::string& path() const { return path_; }
    // Only joins the names; nothing is created.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace mgdump::testing

#endif
