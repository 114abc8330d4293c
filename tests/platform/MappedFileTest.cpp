// The mapped file, on either backend (the Windows build runs this file under
// Wine: win32_mapped_file_test).
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>

#include <cerrno>
#endif

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/MappedFile.h"
#include "tests/platform/TemporaryFolder.h"

namespace {

using platform::MappedFile;

// The error numbers are each system's own: errno here, the system's error
// code on Windows.
#if defined(_WIN32)
constexpr int kNoFile = ERROR_BAD_FILE_TYPE;
constexpr int kNoSuchFile = ERROR_FILE_NOT_FOUND;
constexpr int kNoSuchFolder = ERROR_PATH_NOT_FOUND;
constexpr int kTooLarge = ERROR_FILE_TOO_LARGE;
#else
constexpr int kNoFile = EINVAL;
constexpr int kNoSuchFile = ENOENT;
constexpr int kNoSuchFolder = ENOENT;
constexpr int kTooLarge = EFBIG;
#endif

class MappedFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.valid()); }
    TemporaryFolder folder_;
};

TEST_F(MappedFileTest, MapsTheBytesOfARegularFile) {
    std::string content(70000, 'x');
    content[0] = 'M';
    content.back() = 'Z';
    ASSERT_TRUE(folder_.WriteFile("module.dll", content));
    MappedFile file = MappedFile::Map(folder_.Path("module.dll"));
    ASSERT_TRUE(file.IsOpen());
    ASSERT_EQ(file.Size(), content.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.Data()), file.Size()), content);
    // Moved, the mapping goes with it and is released once.
    MappedFile moved = std::move(file);
    EXPECT_FALSE(file.IsOpen());  // NOLINT(bugprone-use-after-move): moved-from is empty
    EXPECT_EQ(file.Data(), nullptr);
    EXPECT_EQ(moved.Data()[69999], 'Z');
}

TEST_F(MappedFileTest, EmptyFileMapsToNoBytes) {
    ASSERT_TRUE(folder_.WriteFile("empty", ""));
    MappedFile file = MappedFile::Map(folder_.Path("empty"));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Size(), 0u);
    EXPECT_EQ(file.Data(), nullptr);
}

TEST_F(MappedFileTest, WhatIsNoFileDoesNotMap) {
    struct Case {
        std::string path;
        int error;
    };
    const std::vector<Case> cases = {
        {folder_.Path(""), kNoFile},  // the folder, with a separator at its end
        {folder_.path(), kNoFile},
        {folder_.Path("absent"), kNoSuchFile},
        {folder_.Path("no-folder/absent"), kNoSuchFolder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int error = 0;
        const MappedFile file = MappedFile::Map(c.path, &error);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.Size(), 0u);
        EXPECT_EQ(error, c.error);
    }
}

// A file larger than the address space does not map, rather than map a part
// of it as if it were all (only a 32-bit build can tell: a 64-bit one would
// map all of it).
TEST_F(MappedFileTest, AFileLargerThanTheAddressSpaceDoesNotMap) {
    if (sizeof(std::size_t) > 4) GTEST_SKIP() << "a 64-bit address space holds any file";
    ASSERT_TRUE(folder_.WriteFile("huge", ""));
    // Longer without writing its bytes: sparse where the file system can.
    std::error_code resized;
    std::filesystem::resize_file(folder_.Path("huge"), (uint64_t{1} << 32) + 1, resized);
    ASSERT_FALSE(resized) << resized.message();
    int error = 0;
    const MappedFile file = MappedFile::Map(folder_.Path("huge"), &error);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Size(), 0u);
    EXPECT_EQ(error, kTooLarge);
}

#if defined(_WIN32)

// Windows' own: sharing decides what others may do with a mapped file.
TEST_F(MappedFileTest, TheViewLetsOthersWriteAndOnceReleasedRemoveTheFile) {
    ASSERT_TRUE(folder_.WriteFile("module.dll", std::string(70000, 'x')));
    const std::string path = folder_.Path("module.dll");
    MappedFile file = MappedFile::Map(path);
    ASSERT_TRUE(file.IsOpen());
    // The view holds the file, not a handle of ours: it can be written...
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    // ...and once released it can be removed.
    file = MappedFile();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(DeleteFileA(path.c_str()));
}

// A pipe's name: no file either (the error is the system's).
TEST_F(MappedFileTest, APipesNameDoesNotMap) {
    int error = 0;
    EXPECT_FALSE(MappedFile::Map("\\\\.\\pipe\\qor-no-such-pipe", &error).IsOpen());
    EXPECT_NE(error, 0);
}

#else

// POSIX's own: a FIFO. Opening does not wait for a writer, and it is refused.
TEST_F(MappedFileTest, AFifoDoesNotMap) {
    ASSERT_EQ(::mkfifo(folder_.Path("pipe").c_str(), 0644), 0);
    int error = 0;
    EXPECT_FALSE(MappedFile::Map(folder_.Path("pipe"), &error).IsOpen());
    EXPECT_EQ(error, EINVAL);
}

#endif

}  // namespace
