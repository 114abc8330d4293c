/*
 * Checks who closes a descriptor, and when, as it passes through FileDescriptor holders. The tests
 * keep the bare number aside and ask the kernel about it after the holder has been destroyed,
 * moved from, assigned to or released. Numbers are reused, so such a check means something only
 * while no other descriptor has been opened since.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

#include "platform/posix/FileDescriptor.h"

namespace {

using platform::FileDescriptor;

int OpenAny() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }
bool IsOpenFd(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(FileDescriptorTest, ClosesWhenItGoes) {
    int fd = -1;
    {
        FileDescriptor holder(OpenAny());
        fd = holder.Get();
        ASSERT_TRUE(holder.IsOpen());
        EXPECT_TRUE(IsOpenFd(fd));
    }
    EXPECT_FALSE(IsOpenFd(fd));
}

TEST(FileDescriptorTest, AMoveHandsItOverAndAnAssignmentClosesTheOldOne) {
    FileDescriptor first(OpenAny());
    const int firstFd = first.Get();
    FileDescriptor moved(std::move(first));
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(moved.Get(), firstFd);

    // Opened while firstFd is still open, so it gets a different number and cannot make firstFd
    // look open after the assignment.
    FileDescriptor second(OpenAny());
    const int secondFd = second.Get();
    moved = std::move(second);
    EXPECT_FALSE(IsOpenFd(firstFd));
    EXPECT_EQ(moved.Get(), secondFd);
    EXPECT_TRUE(IsOpenFd(secondFd));
}

TEST(FileDescriptorTest, ReleaseLeavesItOpen) {
    int fd = -1;
    {
        FileDescriptor holder(OpenAny());
        fd = holder.Release();
        EXPECT_FALSE(holder.IsOpen());
    }
    EXPECT_TRUE(IsOpenFd(fd));
    EXPECT_EQ(::close(fd), 0);
}

TEST(FileDescriptorTest, CloseReportsAFailedClose) {
    FileDescriptor holder(OpenAny());
    // Closed behind its back: its own close then fails.
    ASSERT_EQ(::close(holder.Get()), 0);
    // The holder lets go of the number even when closing fails.
    EXPECT_FALSE(holder.Close());
    EXPECT_FALSE(holder.IsOpen());
    EXPECT_TRUE(holder.Close()) << "closing nothing succeeds";
}

}  // namespace
