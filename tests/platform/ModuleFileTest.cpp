/*
 * Opens paths of many kinds and checks how each is classified, then checks that an opened file
 * stays bound to the file itself and not to its name. Contents reads a path afresh, so comparing
 * it on the original path and on OpenedPath() shows whether the two still lead to the same file.
 * The state, IsOpen() and OpenedPath() must agree with each other through opening, moving and
 * closing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ModuleFile.h"
#include "tests/platform/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;
using State = platform::ModuleFile::State;

// A path that cannot be opened yields an empty string, so the tests compare against non-empty text
// to prove that a read took place.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ModuleFile, OnlyARegularFileOpens) {
    TemporaryFolder folder;
    ASSERT_TRUE(folder.valid());
    ASSERT_TRUE(folder.WriteFile("module.dll", "module bytes"));
    ASSERT_EQ(::mkfifo(folder.Path("pipe.dll").c_str(), 0644), 0);
    fs::create_directory(folder.Path("folder.dll"));
    // Link targets are relative to the link's own folder and need not exist yet, so the two links
    // can point at each other. Following either one fails with ELOOP, which counts as Unreadable
    // and not as NotFound.
    fs::create_symlink("loop-b.dll", folder.Path("loop-a.dll"));
    fs::create_symlink("loop-a.dll", folder.Path("loop-b.dll"));
    fs::create_symlink("module.dll", folder.Path("link.dll"));
    struct Case {
        std::string name;
        State state;
    };
    // NotFound also covers a path that runs through a regular file: module.dll/inner.dll fails
    // with ENOTDIR instead of ENOENT.
    const std::vector<Case> cases = {
        {"module.dll", State::Opened},
        {"link.dll", State::Opened},
        {"absent.dll", State::NotFound},
        {"module.dll/inner.dll", State::NotFound},
        {"no-folder/absent.dll", State::NotFound},
        {"pipe.dll", State::NotRegular},  // and no wait for a writer
        {"folder.dll", State::NotRegular},
        {"loop-a.dll", State::Unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ModuleFile file = platform::ModuleFile::Open(folder.Path(c.name));
        EXPECT_EQ(file.GetState(), c.state);
        EXPECT_EQ(file.IsOpen(), c.state == State::Opened);
        EXPECT_EQ(file.Path(), folder.Path(c.name));
        EXPECT_EQ(file.OpenedPath().empty(), !file.IsOpen());
    }
}

TEST(ModuleFile, UnreadableFileDoesNotOpen) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    TemporaryFolder folder;
    ASSERT_TRUE(folder.WriteFile("module.dll", "module bytes"));
    ASSERT_EQ(::chmod(folder.Path("module.dll").c_str(), 0), 0);
    EXPECT_EQ(platform::ModuleFile::Open(folder.Path("module.dll")).GetState(), State::Unreadable);
}

// Whatever is put at the path afterwards, the opened path still reads the file
// that was opened.
TEST(ModuleFile, OpenedPathNamesTheOpenedFileAfterItsPathIsTaken) {
    TemporaryFolder folder;
    ASSERT_TRUE(folder.WriteFile("module.dll", "checked"));
    ASSERT_TRUE(folder.WriteFile("other.dll", "swapped"));
    platform::ModuleFile file = platform::ModuleFile::Open(folder.Path("module.dll"));
    ASSERT_TRUE(file.IsOpen());
    // The rename replaces the directory entry only. The old file lives on while it is held open,
    // so the open must come before this line.
    fs::rename(folder.Path("other.dll"), folder.Path("module.dll"));
    EXPECT_EQ(Contents(folder.Path("module.dll")), "swapped");
    EXPECT_EQ(Contents(file.OpenedPath()), "checked");

    platform::ModuleFile moved = std::move(file);
    EXPECT_FALSE(file.IsOpen());  // NOLINT(bugprone-use-after-move): moved-from is closed
    EXPECT_EQ(Contents(moved.OpenedPath()), "checked");
    moved.Close();
    EXPECT_FALSE(moved.IsOpen());
    EXPECT_EQ(moved.OpenedPath(), "");
}

}  // namespace
