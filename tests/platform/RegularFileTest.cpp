// The regular file reader and its buffer, on either backend (the Windows
// build runs this file under Wine: win32_regular_file_test).
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/RegularFile.h"
#include "tests/platform/TemporaryFolder.h"
#if defined(_WIN32)
#include "tests/platform/ServedPipe.h"
#endif

namespace {

using platform::FileKind;
using platform::RegularFile;

class RegularFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.valid()); }
    TemporaryFolder folder_;
};

struct KindCase {
    std::string path;
    RegularFile::State state;
    FileKind kind;
    const char* text;
};

void ExpectKinds(const std::vector<KindCase>& cases) {
    for (const KindCase& test : cases) {
        SCOPED_TRACE(test.path);
        const RegularFile file = RegularFile::Open(test.path);
        EXPECT_EQ(file.GetState(), test.state);
        EXPECT_EQ(file.Kind(), test.kind);
        EXPECT_STREQ(platform::FileKindText(file.Kind()), test.text);
        EXPECT_EQ(file.IsOpen(), test.state == RegularFile::State::Opened);
    }
}

// Judged on the open file, never waiting: only a regular file opens.
TEST_F(RegularFileTest, WhatIsNotARegularFileIsNamedByItsKind) {
    ASSERT_TRUE(folder_.WriteFile("sub/file", "x"));
    ExpectKinds({
        {folder_.Path("sub/file"), RegularFile::State::Opened, FileKind::Regular, "a regular file"},
        {folder_.Path("sub"), RegularFile::State::NotRegular, FileKind::Directory, "a directory"},
        {folder_.Path("sub/"), RegularFile::State::NotRegular, FileKind::Directory, "a directory"},
        {folder_.Path("absent"), RegularFile::State::NotFound, FileKind::Other, "not a file"},
        {folder_.Path("no-folder/absent"), RegularFile::State::NotFound, FileKind::Other,
         "not a file"},
        {folder_.Path("sub/file/inner"), RegularFile::State::NotFound, FileKind::Other,
         "not a file"},
    });
}

// An empty file opens, reads to its end at once, and nothing follows.
TEST_F(RegularFileTest, AnEmptyFileReadsComplete) {
    ASSERT_TRUE(folder_.WriteFile("empty", ""));
    const RegularFile file = RegularFile::Open(folder_.Path("empty"));
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Size(), 0u);
    uint8_t none = 0;
    int calls = 0;
    int error = -1;
    EXPECT_EQ(file.ReadWhole(
                  &none, [&](std::size_t) { ++calls; }, &error),
              RegularFile::ReadEnd::Complete);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(calls, 0);
}

// The size is known before anything is read: a sparse file of 4 GiB opens at
// once, with its size, and nothing of it is read.
TEST_F(RegularFileTest, SizeIsKnownBeforeAnythingIsRead) {
    ASSERT_TRUE(folder_.WriteFile("sparse", ""));
    std::error_code resized;
    std::filesystem::resize_file(folder_.Path("sparse"), 4294967296ULL, resized);
    ASSERT_FALSE(resized) << resized.message();
    const RegularFile file = RegularFile::Open(folder_.Path("sparse"));
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Size(), 4294967296ULL);
}

TEST_F(RegularFileTest, ReadsTheWholeFileInChunks) {
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
    ASSERT_TRUE(folder_.WriteFile("big", bytes));
    const RegularFile file = RegularFile::Open(folder_.Path("big"));
    ASSERT_TRUE(file.IsOpen());
    std::vector<uint8_t> read(file.Size());
    std::vector<std::size_t> progress;
    int error = -1;
    EXPECT_EQ(file.ReadWhole(
                  read.data(), [&](std::size_t done) { progress.push_back(done); }, &error),
              RegularFile::ReadEnd::Complete);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(std::memcmp(read.data(), bytes.data(), bytes.size()), 0);
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress.back(), bytes.size());
}

// Another thread cuts the file short, or makes it longer, while it is read
// (after the first chunk): the read ends with that, never with a fault.
TEST_F(RegularFileTest, AFileChangedWhileReadEndsTheRead) {
    struct Case {
        const char* name;
        uint64_t newSize;
        RegularFile::ReadEnd end;
    };
    const std::vector<Case> cases = {
        {"cut short", 4096, RegularFile::ReadEnd::Shrank},
        {"emptied", 0, RegularFile::ReadEnd::Shrank},
        {"grown", 8 << 20, RegularFile::ReadEnd::Grew},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(folder_.WriteFile("changing", std::string(4 << 20, 'c')));
        const RegularFile file = RegularFile::Open(folder_.Path("changing"));
        ASSERT_TRUE(file.IsOpen());
        std::mutex mutex;
        std::condition_variable changed;
        bool asked = false;
        bool done = false;
        std::thread changer([&] {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return asked; });
            std::error_code resized;
            std::filesystem::resize_file(folder_.Path("changing"), test.newSize, resized);
            EXPECT_FALSE(resized) << resized.message();
            done = true;
            changed.notify_all();
        });
        std::vector<uint8_t> read(file.Size());
        int error = 0;
        const RegularFile::ReadEnd end = file.ReadWhole(
            read.data(),
            [&](std::size_t) {
                std::unique_lock<std::mutex> lock(mutex);
                if (asked) return;
                asked = true;
                changed.notify_all();
                changed.wait(lock, [&] { return done; });
            },
            &error);
        changer.join();
        EXPECT_EQ(end, test.end);
    }
}

// Moved, the open file goes with its owner.
TEST_F(RegularFileTest, MovesWithItsOwner) {
    ASSERT_TRUE(folder_.WriteFile("file", "moved bytes"));
    RegularFile file = RegularFile::Open(folder_.Path("file"));
    ASSERT_TRUE(file.IsOpen());
    RegularFile moved = std::move(file);
    EXPECT_FALSE(file.IsOpen());  // NOLINT(bugprone-use-after-move): moved-from is closed
    EXPECT_EQ(file.Size(), 0u);
    ASSERT_TRUE(moved.IsOpen());
    ASSERT_EQ(moved.Size(), 11u);
    std::string read(11, '\0');
    int error = -1;
    EXPECT_EQ(moved.ReadWhole(reinterpret_cast<uint8_t*>(read.data()), {}, &error),
              RegularFile::ReadEnd::Complete);
    EXPECT_EQ(read, "moved bytes");
}

// Buffers below and above the size that is mapped hold every byte of their
// size, and one moved from is empty (its memory is released once).
TEST(FileBufferTest, HoldsItsSizeAndMovesOnce) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{4096}, std::size_t{24} << 20}) {
        SCOPED_TRACE(size);
        platform::FileBuffer buffer = platform::FileBuffer::Allocate(size);
        ASSERT_TRUE(buffer.IsValid());
        EXPECT_EQ(buffer.Size(), size);
        for (std::size_t at = 0; at < size; at += 4096) buffer.Data()[at] = 0x5A;
        if (size > 0) buffer.Data()[size - 1] = 0xA5;
        platform::FileBuffer moved = std::move(buffer);
        EXPECT_FALSE(buffer.IsValid());
        EXPECT_EQ(buffer.Size(), 0u);
        ASSERT_TRUE(moved.IsValid());
        if (size > 0) {
            EXPECT_EQ(moved.Data()[size - 1], 0xA5);
        }
    }
}

#if defined(_WIN32)

// Windows' own: a named pipe and the NUL device are the other kinds here.
TEST_F(RegularFileTest, APipeAndADeviceAreNamedByTheirKind) {
    const ServedPipe pipe("qor-regular-file");
    ASSERT_TRUE(pipe.IsOpen());
    ExpectKinds({
        {pipe.Path(), RegularFile::State::NotRegular, FileKind::Fifo, "a FIFO"},
        {"NUL", RegularFile::State::NotRegular, FileKind::CharacterDevice, "a character device"},
        {"\\\\.\\pipe\\qor-no-such-pipe", RegularFile::State::NotFound, FileKind::Other,
         "not a file"},
    });
}

#else

// POSIX's own: FIFOs, devices and sockets at a path, and /proc's files.
TEST_F(RegularFileTest, AFifoADeviceAndASocketAreNamedByTheirKind) {
    ASSERT_EQ(::mkfifo(folder_.Path("pipe").c_str(), 0644), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = folder_.Path("socket");
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ExpectKinds({
        {folder_.Path("pipe"), RegularFile::State::NotRegular, FileKind::Fifo, "a FIFO"},
        {"/dev/null", RegularFile::State::NotRegular, FileKind::CharacterDevice,
         "a character device"},
        // A socket at a path does not open at all.
        {socketPath, RegularFile::State::Unreadable, FileKind::Other, "not a file"},
    });
    ::close(listener);
}

// A file that stat calls regular but whose read fails (a /proc file).
TEST_F(RegularFileTest, AFailingReadIsAnError) {
    const RegularFile file = RegularFile::Open("/proc/self/pagemap");
    ASSERT_TRUE(file.IsOpen());
    std::vector<uint8_t> read(file.Size() + 1);
    int error = 0;
    EXPECT_EQ(file.ReadWhole(read.data(), {}, &error), RegularFile::ReadEnd::Failed);
    EXPECT_EQ(error, EINVAL);
}

#endif

}  // namespace
