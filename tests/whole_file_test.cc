// Files written whole at the end of a run: a regular file (or nothing) is
// replaced with its mode kept, anything else is written through or refused,
// never replaced by a regular file.
#include "host/output/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "tests/support/temp_path.h"

namespace mgdump {
namespace {

namespace fs = std::filesystem;
using testing::TempDirectory;

// Runs write_whole_file and WholeFileWriter against real files, symbolic links, a pipe and device
// nodes. Success is std::nullopt and failure is the message itself, so the expectations compare
// the returned value directly. Results are read back from disk, the bytes through contents and the
// type and permission bits through mode_of. The writer tests call open, append and commit in that
// order and look at the path between or after the steps.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Uses lstat, not stat, so a symbolic link reports itself; the S_ISLNK checks would fail if it
// were followed.
mode_t mode_of(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
}

TEST(WholeFile, ReplacesARegularFileKeepingItsMode) {
    TempDirectory dir;
    const std::string path = dir / "stats.json";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // write. It is longer than "new", so an overwrite without truncation would leave a tail.
    std::ofstream(path) << "an older and longer text";
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(write_whole_file(path, "new"), std::nullopt);
    EXPECT_EQ(contents(path), "new");
    EXPECT_EQ(mode_of(path) & 07777, 0600u);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    const std::string fresh = dir / "fresh.html";
    // The mask belongs to the whole process, so it is set just around the write and then restored.
    // With 022 a new file gets 0666 & ~022 = 0644.
    const mode_t mask = ::umask(022);
    EXPECT_EQ(write_whole_file(fresh, "page"), std::nullopt);
    ::umask(mask);
    EXPECT_EQ(mode_of(fresh) & 07777, 0644u);
}

TEST(WholeFile, FollowsASymbolicLinkAndKeepsIt) {
    TempDirectory dir;
    const std::string target = dir / "target", link = dir / "link";
    std::ofstream(target) << "old";
    fs::create_symlink(target, link);
    EXPECT_EQ(write_whole_file(link, "new"), std::nullopt);
    EXPECT_TRUE(S_ISLNK(mode_of(link)));
    EXPECT_EQ(contents(target), "new");
    // A link to nothing yet makes its target.
    const std::string dangling = dir / "dangling";
    // The relative target resolves against the link's own directory, so the new file must appear
    // in dir, not in the working directory.
    fs::create_symlink("made", dangling);
    EXPECT_EQ(write_whole_file(dangling, "made now"), std::nullopt);
    EXPECT_TRUE(S_ISLNK(mode_of(dangling)));
    EXPECT_EQ(contents(dir / "made"), "made now");
}

TEST(WholeFile, WritesThroughDevicesAndPipes) {
    EXPECT_EQ(write_whole_file("/dev/null", "gone"), std::nullopt);
    EXPECT_TRUE(S_ISCHR(mode_of("/dev/null")));
    // /dev/full opens normally but fails writes with ENOSPC, which tests an error that comes after
    // the open.
    EXPECT_EQ(write_whole_file("/dev/full", "x"), "cannot write /dev/full: No space left on device");

    TempDirectory dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for writing waits for a reader, so the reader needs its own thread. A
    // deferred launch would start only at get(), after the write that waits for it. contents
    // returns once the writing end is closed.
    auto reader = std::async(std::launch::async, [&] { return contents(fifo); });
    EXPECT_EQ(write_whole_file(fifo, "through the pipe"), std::nullopt);
    EXPECT_EQ(reader.get(), "through the pipe");
    EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));
}

TEST(WholeFile, RefusesWhatCannotHoldAFile) {
    TempDirectory dir;
    EXPECT_EQ(write_whole_file(dir.path(), "x"), "cannot write " + dir.path() + ": it is a directory");
    EXPECT_EQ(write_whole_file(dir / "missing/stats.json", "x"),
              "cannot write " + (dir / "missing/stats.json") + ": No such file or directory");
}

// Directory iterators skip "." and "..", so an empty directory counts 0 and a leftover temporary
// file would raise the count.
std::size_t entries(const std::string& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Written piece by piece, the path shows the old file to the end, and the
// new one whole only once committed.
TEST(WholeFileWriter, ThePathTakesTheNewFileOnlyWhenCommitted) {
    TempDirectory dir;
    const std::string path = dir / "rows.csv";
    std::ofstream(path) << "old";
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    WholeFileWriter file(path);
    ASSERT_EQ(file.open(), std::nullopt);
    EXPECT_EQ(file.append("new "), std::nullopt);
    EXPECT_EQ(file.append("rows"), std::nullopt);
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(file.commit(), std::nullopt);
    EXPECT_EQ(contents(path), "new rows");
    EXPECT_EQ(mode_of(path) & 07777, 0640u);
    EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(WholeFileWriter, OneNotCommittedLeavesNothingBehind) {
    TempDirectory dir;
    const std::string kept = dir / "kept.jsonl", fresh = dir / "fresh.jsonl";
    std::ofstream(kept) << "old";
    // The writer lives inside the loop body, so it is destroyed uncommitted before the checks
    // below. One path has an old file and the other has none.
    for (const std::string& path : {kept, fresh}) {
        WholeFileWriter file(path);
        ASSERT_EQ(file.open(), std::nullopt);
        EXPECT_EQ(file.append("half of it"), std::nullopt);
    }
    EXPECT_EQ(contents(kept), "old");
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(entries(dir.path()), 1u);
}

// The first failure is the one said, by every call after it too.
TEST(WholeFileWriter, AFailedPieceIsSaidToTheEnd) {
    WholeFileWriter full("/dev/full");
    ASSERT_EQ(full.open(), std::nullopt);
    const std::string no_space = "cannot write /dev/full: No space left on device";
    // The open succeeded, so this one-byte append is the first to fail: the error comes here and
    // is not held back until commit.
    EXPECT_EQ(full.append("x"), no_space);
    EXPECT_EQ(full.append("y"), no_space);
    EXPECT_EQ(full.commit(), no_space);

    TempDirectory dir;
    WholeFileWriter directory(dir.path());
    EXPECT_EQ(directory.open(), "cannot write " + dir.path() + ": it is a directory");
    // Appending after a failed open is allowed and gives the open's message again.
    EXPECT_EQ(directory.append("x"), "cannot write " + dir.path() + ": it is a directory");
}

}  // namespace
}  // namespace mgdump
