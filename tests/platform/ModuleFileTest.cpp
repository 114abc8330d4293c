// The module file held open and the file attribute query, on either backend
// (the Windows build runs this file under Wine: win32_module_file_test).
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/FileAttributes.h"
#include "platform/ModuleFile.h"
#include "tests/platform/TemporaryFolder.h"
#if defined(_WIN32)
#include "tests/platform/ServedPipe.h"
#endif

namespace {

namespace fs = std::filesystem;
using platform::FileState;
using State = platform::ModuleFile::State;

// Whether another file can be put at the path of an open module file: a
// POSIX rename replaces the name only, a Windows handle without delete
// sharing keeps the name its own.
#if defined(_WIN32)
constexpr bool kPathReplaceableWhileOpen = false;
#else
constexpr bool kPathReplaceableWhileOpen = true;
#endif

// A path that cannot be opened yields an empty string, so the tests compare against non-empty text
// to prove that a read took place.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Case {
    std::string name;
    State state;
    FileState query;
};

// Opens each case's path below the folder and checks what the module file
// and the attribute query make of it.
void ExpectStates(const TemporaryFolder& folder, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Path(c.name);
        platform::ModuleFile file = platform::ModuleFile::Open(path);
        EXPECT_EQ(file.GetState(), c.state);
        EXPECT_EQ(file.IsOpen(), c.state == State::Opened);
        EXPECT_EQ(file.Path(), path);
        EXPECT_EQ(file.OpenedPath().empty(), !file.IsOpen());
        EXPECT_EQ(platform::QueryFile(path), c.query);
    }
}

TEST(ModuleFile, OnlyARegularFileOpens) {
    TemporaryFolder folder;
    ASSERT_TRUE(folder.valid());
    ASSERT_TRUE(folder.WriteFile("module.dll", "module bytes"));
    ASSERT_TRUE(fs::create_directory(folder.Path("folder.dll")));
    ExpectStates(folder, {
                             {"module.dll", State::Opened, FileState::Exists},
                             {"absent.dll", State::NotFound, FileState::NotFound},
                             {"no-folder/absent.dll", State::NotFound, FileState::NotFound},
                             {"module.dll/inner.dll", State::NotFound, FileState::NotFound},
                             {"folder.dll", State::NotRegular, FileState::Exists},
                             {"folder.dll/", State::NotRegular, FileState::Exists},
                         });
}

// Whatever is put at the path afterwards, the opened path still reads the file
// that was opened.
TEST(ModuleFile, OpenedPathNamesTheOpenedFileAfterItsPathIsTaken) {
    TemporaryFolder folder;
    ASSERT_TRUE(folder.WriteFile("module.dll", "checked"));
    ASSERT_TRUE(folder.WriteFile("other.dll", "swapped"));
    platform::ModuleFile file = platform::ModuleFile::Open(folder.Path("module.dll"));
    ASSERT_TRUE(file.IsOpen());
    std::error_code error;
    fs::rename(folder.Path("other.dll"), folder.Path("module.dll"), error);
    EXPECT_EQ(!error, kPathReplaceableWhileOpen) << error.message();
    EXPECT_EQ(Contents(folder.Path("module.dll")),
              kPathReplaceableWhileOpen ? "swapped" : "checked");
    EXPECT_EQ(Contents(file.OpenedPath()), "checked");

    platform::ModuleFile moved = std::move(file);
    EXPECT_FALSE(file.IsOpen());  // NOLINT(bugprone-use-after-move): moved-from is closed
    EXPECT_EQ(file.OpenedPath(), "");
    EXPECT_EQ(Contents(moved.OpenedPath()), "checked");
    moved.Close();
    EXPECT_FALSE(moved.IsOpen());
    EXPECT_EQ(moved.GetState(), State::Closed);
    EXPECT_EQ(moved.OpenedPath(), "");
}

#if defined(_WIN32)

// Windows' own: sharing decides what others may do with the open file.
TEST(ModuleFile, TheOpenedFileCannotBeReplacedOrRemoved) {
    TemporaryFolder folder;
    ASSERT_TRUE(folder.WriteFile("module.dll", "MZ"));
    const std::string path = folder.Path("module.dll");
    const std::string old = folder.Path("module.dll.old");
    platform::ModuleFile file = platform::ModuleFile::Open(path);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetState(), State::Opened);
    // While the handle is open the path names this very file.
    EXPECT_EQ(file.OpenedPath(), path);

    EXPECT_FALSE(DeleteFileA(path.c_str()));
    EXPECT_FALSE(MoveFileExA(path.c_str(), old.c_str(), 0));
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);

    file.Close();
    EXPECT_TRUE(MoveFileExA(path.c_str(), old.c_str(), 0));
}

// A pipe or a device at the path is no module file.
TEST(ModuleFile, APipeOrADeviceDoesNotOpen) {
    const ServedPipe pipe("qor-module-file");
    ASSERT_TRUE(pipe.IsOpen());
    struct PathCase {
        std::string path;
        State state;
    };
    const std::vector<PathCase> cases = {
        {pipe.Path(), State::NotRegular},
        {"NUL", State::NotRegular},
        {"\\\\.\\pipe\\qor-no-such-pipe", State::NotFound},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        platform::ModuleFile file = platform::ModuleFile::Open(c.path);
        EXPECT_EQ(file.GetState(), c.state);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.OpenedPath(), "");
    }
}

#else

// POSIX's own: pipes, symbolic links and file modes.
TEST(ModuleFile, WhatLinksAndPipesAtThePathOpenAs) {
    TemporaryFolder folder;
    ASSERT_TRUE(folder.WriteFile("module.dll", "module bytes"));
    ASSERT_EQ(::mkfifo(folder.Path("pipe.dll").c_str(), 0644), 0);
    fs::create_symlink("loop-b.dll", folder.Path("loop-a.dll"));
    fs::create_symlink("loop-a.dll", folder.Path("loop-b.dll"));
    fs::create_symlink("module.dll", folder.Path("link.dll"));
    ExpectStates(folder, {
                             {"link.dll", State::Opened, FileState::Exists},
                             // and no wait for a writer
                             {"pipe.dll", State::NotRegular, FileState::Exists},
                             {"loop-a.dll", State::Unreadable, FileState::Error},
                         });
}

TEST(ModuleFile, UnreadableFileDoesNotOpen) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    TemporaryFolder folder;
    ASSERT_TRUE(folder.WriteFile("module.dll", "module bytes"));
    ASSERT_EQ(::chmod(folder.Path("module.dll").c_str(), 0), 0);
    EXPECT_EQ(platform::ModuleFile::Open(folder.Path("module.dll")).GetState(), State::Unreadable);
}

#endif

}  // namespace
