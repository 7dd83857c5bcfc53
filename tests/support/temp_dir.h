// A directory under /tmp that is removed, with all it holds, when the test ends.
#ifndef MGDUMP_TESTS_SUPPORT_TEMP_DIR_H
#define MGDUMP_TESTS_SUPPORT_TEMP_DIR_H

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace mgdump::testing {

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char name[] = "/tmp/mgdump-test-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name, const std::string& content) const {
        std::ofstream(path / name, std::ios::binary) << content;
        return (path / name).string();
    }
};

}  // namespace mgdump::testing

#endif
