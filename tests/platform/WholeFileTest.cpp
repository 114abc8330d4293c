/*
 * Runs ReadWholeFile against real files in a temporary folder, checking both what it reads and how
 * it explains a refusal. The fixture makes each file with chosen bytes and mode, and the tests
 * pass a size limit and a mask of mode bits that the file must not have.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/posix/WholeFile.h"
#include "tests/platform/TemporaryFolder.h"

namespace {

using platform::ReadWholeFile;
using platform::WholeFileError;
using platform::WholeFileFailure;

class WholeFileTest : public ::testing::Test {
protected:
    // A fatal failure here makes the framework skip the test body, so no test works with an empty
    // folder path.
    void SetUp() override { ASSERT_TRUE(folder_.valid()); }

    // The mode is set by chmod after writing, so the umask of the test run has no influence on it.
    // Returning the full path lets a test create a file inside the call that reads it.
    std::string File(const std::string& name, const std::string& bytes, mode_t mode = 0644) {
        EXPECT_TRUE(folder_.WriteFile(name, bytes));
        EXPECT_EQ(::chmod(folder_.Path(name).c_str(), mode), 0);
        return folder_.Path(name);
    }

    TemporaryFolder folder_;
};

TEST_F(WholeFileTest, ReadsARegularFileUpToTheLimit) {
    const std::string path = File("exact", "0123456789");
    std::string bytes;
    // The limit is inclusive: ten bytes pass with a limit of 10, while the eleven bytes of "long"
    // further down give kTooLarge.
    EXPECT_TRUE(ReadWholeFile(path, 10, 0, &bytes));
    EXPECT_EQ(bytes, "0123456789");
    // The same string is reused, so this also shows that an empty file clears the ten digits read
    // before.
    EXPECT_TRUE(ReadWholeFile(File("empty", ""), 10, 0, &bytes));
    EXPECT_EQ(bytes, "");
}

TEST_F(WholeFileTest, RefusesWhatItMustNotRead) {
    ASSERT_EQ(::mkfifo(folder_.Path("pipe").c_str(), 0644), 0);
    std::filesystem::create_directory(folder_.Path("folder"));
    struct Case {
        const char* name;
        std::string path;
        size_t limit;
        mode_t refused;
        WholeFileError reason;
    };
    // "below a file" is kSystem and not kMissing because its parent is a regular file, which makes
    // the open fail with ENOTDIR. In the last case 0640 contains S_IRGRP, the refused bit.
    const Case cases[] = {
        {"missing", folder_.Path("none"), 10, 0, WholeFileError::kMissing},
        {"below a file", File("plain", "x") + "/below", 10, 0, WholeFileError::kSystem},
        {"folder", folder_.Path("folder"), 10, 0, WholeFileError::kNotRegular},
        // A pipe neither blocks the open nor counts as a file.
        {"pipe", folder_.Path("pipe"), 10, 0, WholeFileError::kNotRegular},
        {"one byte over the limit", File("long", "01234567890"), 10, 0, WholeFileError::kTooLarge},
        {"refused mode", File("open", "x", 0640), 10, S_IRGRP, WholeFileError::kRefusedMode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        WholeFileFailure failure;
        EXPECT_FALSE(ReadWholeFile(c.path, c.limit, c.refused, &bytes, &failure));
        EXPECT_EQ(failure.reason, c.reason);
    }
}

TEST_F(WholeFileTest, ReportsTheModeOfARefusedFile) {
    WholeFileFailure failure;
    std::string bytes;
    EXPECT_FALSE(ReadWholeFile(File("shared", "x", 0604), 10, S_IROTH, &bytes, &failure));
    // Only the permission bits are compared, whatever file type bits the mode carries.
    EXPECT_EQ(failure.mode & 0777, 0604u);
    EXPECT_TRUE(bytes.empty()) << "nothing is read from a refused file";
}

TEST_F(WholeFileTest, TellsTheSystemErrorOfAFailedOpen) {
    WholeFileFailure failure;
    std::string bytes;
    EXPECT_FALSE(ReadWholeFile(File("plain", "x") + "/below", 10, 0, &bytes, &failure));
    EXPECT_EQ(failure.reason, WholeFileError::kSystem);
    EXPECT_EQ(failure.error, ENOTDIR);
}

}  // namespace
