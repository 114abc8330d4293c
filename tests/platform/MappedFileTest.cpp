/*
 * Maps real files from a temporary folder and compares the result with what was written. A
 * successful map must show the file's exact size and bytes, while a refused one must leave the
 * object closed and hand back an errno value through the optional pointer. SetUp stops a test
 * early if the folder is unusable, since the paths are built from it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/MappedFile.h"
#include "tests/platform/TemporaryFolder.h"

namespace {

using platform::MappedFile;

class MappedFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.valid()); }
    TemporaryFolder folder_;
};

TEST_F(MappedFileTest, MapsTheBytesOfARegularFile) {
    // 70000 bytes span several 4 KiB pages and leave the last one partly filled, so the marks at
    // index 0 and 69999 check both ends.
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
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(moved.Data()[69999], 'Z');
}

TEST_F(MappedFileTest, EmptyFileMapsToNoBytes) {
    // mmap rejects a length of zero, so an empty file has to count as open by another route than a
    // plain mapping.
    ASSERT_TRUE(folder_.WriteFile("empty", ""));
    MappedFile file = MappedFile::Map(folder_.Path("empty"));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Size(), 0u);
}

TEST_F(MappedFileTest, OnlyRegularFilesMap) {
    ASSERT_EQ(::mkfifo(folder_.Path("pipe").c_str(), 0644), 0);
    int error = 0;
    // A pipe: opening does not wait for a writer, and it is refused.
    EXPECT_FALSE(MappedFile::Map(folder_.Path("pipe"), &error).IsOpen());
    EXPECT_EQ(error, EINVAL);
    EXPECT_FALSE(MappedFile::Map(folder_.Path(""), &error).IsOpen());
    EXPECT_EQ(error, EINVAL);
    EXPECT_FALSE(MappedFile::Map(folder_.Path("absent"), &error).IsOpen());
    EXPECT_EQ(error, ENOENT);
}

}  // namespace
