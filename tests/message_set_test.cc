// Every message the repository carries (tests/data/messages), dissected with
// and without a tree, against one digest a message in
// tests/golden/messages.digest: a change to what any message shows, however
// small, names that message.
//
// After a deliberate change, regenerate with MGDUMP_UPDATE_GOLDEN=1 and check
// that only the messages it meant to change moved in the file's diff.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/megaco_fixture.h"

namespace mgdump::testing {
namespace {

namespace fs = std::filesystem;

const std::string source_dir = MGDUMP_TEST_SOURCE_DIR;
const std::string digest_path = source_dir + "/tests/golden/messages.digest";

// FNV-1a, 64 bits: enough to tell two renderings apart.
uint64_t fnv1a(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Columns, the abandonment and its reason, and the whole tree, with a tree
// and without.
std::string rendering(const std::string& message) {
    const Dissected with_tree = dissect(message);
    const Dissected without_tree = dissect(message, false);
    return with_tree.protocol + '\n' + with_tree.info + '\n' + (with_tree.malformed ? "malformed " : "whole ") +
           with_tree.problem + '\n' + with_tree.tree + "--\n" + without_tree.info + '\n' +
           (without_tree.malformed ? "malformed " : "whole ") + without_tree.problem + '\n';
}

std::map<std::string, std::string> current_digests() {
    std::map<std::string, std::string> digests;
    for (const auto& entry : fs::directory_iterator(source_dir + "/tests/data/messages")) {
        if (!entry.is_regular_file()) continue;
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx",
                      static_cast<unsigned long long>(fnv1a(rendering(read_file(entry.path())))));
        digests[entry.path().filename().string()] = hex;
    }
    return digests;
}

std::map<std::string, std::string> kept_digests() {
    std::map<std::string, std::string> digests;
    std::ifstream file(digest_path);
    std::string name, digest;
    while (file >> name >> digest) digests[name] = digest;
    return digests;
}

TEST(MessageSet, EveryMessageShowsWhatItShowedBefore) {
    const auto current = current_digests();
    ASSERT_GT(current.size(), 500u) << "tests/data/messages is missing messages";
    const char* update = std::getenv("MGDUMP_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::ofstream file(digest_path);
        for (const auto& [name, digest] : current) file << name << ' ' << digest << '\n';
        GTEST_SKIP() << "wrote " << digest_path;
    }
    const auto kept = kept_digests();
    ASSERT_FALSE(kept.empty()) << "no " << digest_path << "; run with MGDUMP_UPDATE_GOLDEN=1 to write it";
    std::vector<std::string> changed;
    for (const auto& [name, digest] : current) {
        const auto found = kept.find(name);
        if (found == kept.end() || found->second != digest) changed.push_back(name);
    }
    for (const auto& [name, digest] : kept)
        if (!current.count(name)) changed.push_back(name + " (gone)");
    std::string list;
    for (const auto& name : changed) list += "  " + name + "\n";
    EXPECT_TRUE(changed.empty()) << changed.size() << " messages show something else now:\n" << list;
}

}  // namespace
}  // namespace mgdump::testing
