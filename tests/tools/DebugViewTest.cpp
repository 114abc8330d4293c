/*
 * Runs the debug viewer as a real process, sends it strings through the platform's debug output
 * functions, and checks the printed lines, the exit code and what becomes of the socket file. The
 * fixture creates a system root for each test and sets it both here and in the viewer's
 * environment, so that sender and viewer meet at the same socket. A viewer must have announced
 * that it is listening before anything is sent, which StartViewer waits for. The remaining tests
 * cover paths the viewer cannot or must not bind, where it has to exit with one line of reason.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/DatagramSocket.h"
#include "platform/DebugOutput.h"
#include "tests/tools/ChildProcess.h"
#include "tests/tools/SocketOwnerCases.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDebugView = QOR_DEBUGVIEW_PATH;
// Guards against a broken viewer only; nothing here is timed.
constexpr int kGuardMs = 20000;
// Kept relative so that it can be joined to the separate root of each case in the table-driven
// tests.
const fs::path kSocketRelative = "run/qorclient/debug";

TEST(DebugViewTool, HelpExplainsUsage) {
    ProcessResult result = RunProcess({kDebugView, "--help"});
    EXPECT_EQ(result.exitCode, 0);
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(result.out.rfind("usage: qorclient-debugview [--help] [--version]\n", 0), 0u)
        << result.out;
    EXPECT_NE(result.out.find("run/qorclient/debug"), std::string::npos);
    EXPECT_NE(result.out.find("HH:MM:SS.mmm"), std::string::npos);
    EXPECT_EQ(result.err, "");
}

TEST(DebugViewTool, BadArgumentsGiveOneLineReason) {
    // The offending argument is the last one in each list, which the final check relies on.
    // "--help" before "--verbose" shows that asking for help does not hide a later mistake, and
    // the empty argument must be quoted as ''.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"}, {"stray"}, {"-x"}, {"--help", "--verbose"}, {""}};
    for (const std::vector<std::string>& arguments : cases) {
        std::vector<std::string> argv = {kDebugView};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        SCOPED_TRACE(arguments.back());
        ProcessResult result = RunProcess(argv);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        // Needed for the next check: with empty text, find gives npos and size() - 1 wraps to the
        // same value, so the comparison would pass.
        ASSERT_FALSE(result.err.empty());
        // The first line end is also the last character, so there is exactly one complete line.
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_EQ(result.err.rfind("qorclient-debugview: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(" '" + arguments.back() + "'"), std::string::npos) << result.err;
    }
}

// "HH:MM:SS.mmm": digits with a colon, a colon and a point between them.
bool IsStamp(const std::string& text) {
    // Serves as a pattern: a '0' stands for any digit, and other characters must match exactly.
    // Ranges are not checked, so "99:99:99.999" passes.
    const std::string form = "00:00:00.000";
    if (text.size() != form.size()) return false;
    for (std::size_t i = 0; i < form.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (form[i] == '0' ? !digit : text[i] != form[i]) return false;
    }
    return true;
}

// Seconds since midnight of a "HH:MM:SS.mmm" stamp.
int StampSeconds(const std::string& stamp) {
    // Milliseconds are dropped: "08:01:05.250" gives 28800 + 60 + 5 = 28865. The stamp must have
    // passed IsStamp, as stoi throws on text without digits.
    return std::stoi(stamp.substr(0, 2)) * 3600 + std::stoi(stamp.substr(3, 2)) * 60 +
           std::stoi(stamp.substr(6, 2));
}

// A viewer process under a temporary system root; the test writes the
// debugger strings itself, as the library would.
class DebugViewProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, since mkdtemp replaces the X's in place. The short path also leaves
        // room for the socket's name, as a Unix socket address holds only 108 bytes on Linux.
        char pattern[] = "/tmp/qor-debugview-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        ::setenv("QORCLIENT_SYSTEM_ROOT", root_.c_str(), 1);
        // Asked for after the variable is set, so that the path lies under this test's root.
        socketPath_ = platform::DebugOutputPath();
    }

    void TearDown() override {
        ::unsetenv("QORCLIENT_SYSTEM_ROOT");
        // The overload with an error code does not throw when something cannot be removed.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // TZ is always given, so the stamps do not depend on the time zone of the machine.
    std::vector<std::string> Environment(const std::string& tz = "UTC0") const {
        return {"QORCLIENT_SYSTEM_ROOT=" + root_.string(), "TZ=" + tz};
    }

    void StartViewer(ChildProcess* viewer, const std::string& tz = "UTC0") {
        ASSERT_TRUE(viewer->Start({kDebugView}, Environment(tz)));
        std::string ready;
        // Reading the line also takes it out of the error buffer, which is why a later Errors()
        // can be expected to be empty.
        ASSERT_TRUE(viewer->ReadErrorLine(&ready, kGuardMs)) << viewer->Output();
        ASSERT_EQ(ready, "qorclient-debugview: listening on " + socketPath_);
    }

    // The stamp and text of the next line; the stamp must have its form.
    std::pair<std::string, std::string> NextLine(ChildProcess* viewer) {
        std::string line;
        EXPECT_TRUE(viewer->ReadLine(&line, kGuardMs)) << viewer->Errors();
        // Twelve characters of stamp and one space make 13, so a line of exactly 13 is valid and
        // has empty text. The length is tested first, which keeps line[12] in range.
        if (line.size() < 13 || !IsStamp(line.substr(0, 12)) || line[12] != ' ') {
            ADD_FAILURE() << "not a stamped line: " << line;
            return {};
        }
        return {line.substr(0, 12), line.substr(13)};
    }

    fs::path root_;
    std::string socketPath_;
};

TEST_F(DebugViewProcess, PrintsEachLineAfterItsLocalTime) {
    // A local object, so it is destroyed before TearDown: after a failed assertion the viewer is
    // killed before its root is removed.
    ChildProcess viewer;
    // Eight hours east of UTC, written the POSIX way so no time zone data is needed.
    StartViewer(&viewer, "QOR-8");
    EXPECT_EQ(fs::status(socketPath_).type(), fs::file_type::socket);
    // Any user's host may write: the socket is open to all.
    EXPECT_EQ(fs::status(socketPath_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);

    // Taken before the first string is sent, so no arrival can be earlier than this.
    const time_t before = ::time(nullptr);
    platform::OutputDebugText("SendMsgInfo CreateFile error.2");
    platform::OutputDebugTextW(u"LoadLibraryA ipclog.dll failed \u793A\u4F8B");
    // A CR LF pair counts as one line break, and the line end at the close adds no empty line: two
    // lines come out.
    platform::OutputDebugText("two\r\nlines\n");
    // The escape character must come out as the four visible characters \x1b, so a string cannot
    // send control sequences to the terminal.
    platform::OutputDebugText("\x1b[2Jgone");
    // An empty string still produces a line, with a stamp and nothing after it.
    platform::OutputDebugText("");

    const auto first = NextLine(&viewer);
    EXPECT_EQ(first.second, "SendMsgInfo CreateFile error.2");
    // The bytes are the UTF-8 form of U+793A and U+4F8B, sent above as UTF-16.
    EXPECT_EQ(NextLine(&viewer).second, "LoadLibraryA ipclog.dll failed \xe7\xa4\xba\xe4\xbe\x8b");
    const auto two = NextLine(&viewer);
    const auto lines = NextLine(&viewer);
    EXPECT_EQ(two.second, "two");
    EXPECT_EQ(lines.second, "lines");
    EXPECT_EQ(two.first, lines.first);  // one string, one arrival time
    EXPECT_EQ(NextLine(&viewer).second, "\\x1b[2Jgone");
    EXPECT_EQ(NextLine(&viewer).second, "");

    // The stamp is the arrival in the viewer's local time: UTC plus eight hours.
    std::tm utc{};
    ::gmtime_r(&before, &utc);
    // The hour wraps at midnight: 20:00 UTC becomes (20 + 8) % 24 = 4.
    const int expected = ((utc.tm_hour + 8) % 24) * 3600 + utc.tm_min * 60 + utc.tm_sec;
    // Adding a day before the modulo handles a midnight between the two times: a stamp of 1 second
    // against an expected 86399 gives a drift of 2. A stamp earlier than expected comes out close
    // to 86400 and fails the check below.
    const int drift = (StampSeconds(first.first) - expected + 86400) % 86400;
    EXPECT_LT(drift, 120) << first.first;

    ASSERT_TRUE(viewer.Signal(SIGTERM));
    EXPECT_EQ(viewer.Wait(kGuardMs), 0);
    // The earlier lines have been taken from the buffers, so empty texts mean the viewer wrote
    // nothing more while stopping.
    EXPECT_EQ(viewer.Errors(), "");
    EXPECT_EQ(viewer.Output(), "");
    EXPECT_FALSE(fs::exists(socketPath_));
}

TEST_F(DebugViewProcess, EveryStopSignalRemovesTheSocket) {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        ChildProcess viewer;
        StartViewer(&viewer);
        platform::OutputDebugText("before the signal");
        // Reading the line back shows that the viewer was serving the socket when the signal came.
        EXPECT_EQ(NextLine(&viewer).second, "before the signal");
        ASSERT_TRUE(viewer.Signal(signalNumber));
        EXPECT_EQ(viewer.Wait(kGuardMs), 0);
        EXPECT_FALSE(fs::exists(socketPath_));
        // With the viewer gone a debugger string goes nowhere.
        platform::DatagramSocket debugger = platform::DatagramSocket::Connect(socketPath_);
        EXPECT_FALSE(debugger.IsOpen());
    }
}

TEST_F(DebugViewProcess, ClosedOutputEndsTheViewer) {
    // head takes the first line and leaves; the viewer's next write fails.
    ChildProcess pipeline;
    // With pipefail the pipeline reports the viewer's failure instead of head's success, so the 0
    // expected below means the viewer ended normally; a death by SIGPIPE would give 141. The
    // viewer's path arrives as $0 and so needs no quoting inside the script.
    ASSERT_TRUE(pipeline.Start(
        {"/bin/bash", "-c", "set -o pipefail; \"$0\" | head -n 1", kDebugView}, Environment()));
    std::string banner;
    ASSERT_TRUE(pipeline.ReadErrorLine(&banner, kGuardMs)) << pipeline.Output();
    EXPECT_EQ(banner, "qorclient-debugview: listening on " + socketPath_);
    platform::OutputDebugText("the first line");
    std::string first;
    ASSERT_TRUE(pipeline.ReadLine(&first, kGuardMs)) << pipeline.Errors();
    // The stamp contains no space, so the text starts after the first one.
    EXPECT_EQ(first.substr(first.find(' ') + 1), "the first line");
    // Until head is gone a write may still land in the pipe, so keep writing.
    for (int attempt = 0; attempt < 400 && fs::exists(socketPath_); ++attempt) {
        // At 50 ms a turn, 400 attempts last about 20 seconds, the same span as kGuardMs. The loop
        // ends early once the viewer has removed its socket.
        platform::OutputDebugText("anyone there?");
        ::usleep(50 * 1000);
    }
    EXPECT_EQ(pipeline.Wait(kGuardMs), 0) << pipeline.Errors();
    EXPECT_EQ(pipeline.Errors(), "");
    EXPECT_FALSE(fs::exists(socketPath_));
}

TEST_F(DebugViewProcess, SecondViewerIsRefusedAndTheFirstKeepsItsSocket) {
    ChildProcess first;
    StartViewer(&first);
    // RunProcess waits for the end of the program, so the second viewer has to give up by itself.
    // Its exit code is 1, against 2 for bad arguments.
    ProcessResult second = RunProcess({kDebugView}, Environment(), kGuardMs);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "qorclient-debugview: another viewer is bound to " + socketPath_ + "\n");

    // Sent after the refusal, to show that the path still leads to the first viewer.
    platform::OutputDebugText("still here");
    EXPECT_EQ(NextLine(&first).second, "still here");
    ASSERT_TRUE(first.Signal(SIGTERM));
    EXPECT_EQ(first.Wait(kGuardMs), 0);
    EXPECT_FALSE(fs::exists(socketPath_));
}

TEST_F(DebugViewProcess, StaleSocketFileIsReplaced) {
    // A socket file whose owner died without removing it.
    ASSERT_TRUE(platform::MakeParentDirectories(socketPath_));
    // Plain system calls leave the stale file behind: bind creates it, and closing the descriptor
    // does not remove it.
    int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure was zeroed and one byte is held back, so the path stays terminated.
    std::strncpy(address.sun_path, socketPath_.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(fs::exists(socketPath_));

    ChildProcess viewer;
    StartViewer(&viewer);
    platform::OutputDebugText("after the stale one");
    EXPECT_EQ(NextLine(&viewer).second, "after the stale one");
    ASSERT_TRUE(viewer.Signal(SIGINT));
    EXPECT_EQ(viewer.Wait(kGuardMs), 0);
    EXPECT_FALSE(fs::exists(socketPath_));
}

TEST_F(DebugViewProcess, UnbindableSocketGivesOneLineReason) {
    // The system root is a plain file, so no folder can be made under it.
    const fs::path file = root_ / "not-a-folder";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the viewer starts.
    std::ofstream(file) << "x";
    ProcessResult result =
        RunProcess({kDebugView}, {"QORCLIENT_SYSTEM_ROOT=" + file.string()}, kGuardMs);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    // Only the beginning is compared; the system's wording of the cause follows it.
    EXPECT_EQ(
        result.err.rfind(
            "qorclient-debugview: cannot bind " + file.string() + "/run/qorclient/debug: ", 0),
        0u)
        << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
}

TEST_F(DebugViewProcess, RemovesOnlyItsOwnSocket) {
    ChildProcess viewer;
    StartViewer(&viewer);
    // Someone else took the path over meanwhile.
    ASSERT_EQ(::unlink(socketPath_.c_str()), 0);
    // The viewer still holds its old socket, but the name now belongs to this one. On exit the
    // viewer has to notice the difference and leave the file in place.
    platform::DatagramSocket successor = platform::DatagramSocket::Bind(socketPath_);
    ASSERT_TRUE(successor.IsOpen());
    ASSERT_TRUE(viewer.Signal(SIGTERM));
    EXPECT_EQ(viewer.Wait(kGuardMs), 0);

    // This reaches the successor only if the stopped viewer did not remove the path.
    platform::OutputDebugText("to the successor");
    char buffer[64];
    const long size = successor.Receive(buffer, sizeof(buffer), kGuardMs);
    // Must hold before the cast below, which would turn a negative size into a huge length.
    ASSERT_GE(size, 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(size)), "to the successor");
}

TEST_F(DebugViewProcess, SquattedPathIsRefusedAndLeftAsItWas) {
    for (size_t i = 0; i < SquatCases().size(); ++i) {
        const SquatCase& squat = SquatCases()[i];
        SCOPED_TRACE(squat.name);
        // Each case gets a numbered root of its own, so leftovers of one layout cannot affect the
        // next.
        const fs::path root = root_ / std::to_string(i);
        fs::create_directory(root);
        // The layout occupies the socket's path and returns the file whose content must survive
        // the viewer's attempt.
        const fs::path kept = squat.layout(root, kSocketRelative);
        ProcessResult result =
            RunProcess({kDebugView}, {"QORCLIENT_SYSTEM_ROOT=" + root.string()}, kGuardMs);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "qorclient-debugview: cannot bind " +
                                  (root / kSocketRelative).string() + ": " +
                                  ReasonFor(squat.reason, root, kSocketRelative) + "\n");
        std::ifstream in(kept, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
        // symlink_status does not follow links, so a link at this path counts as present even if
        // its target is gone.
        EXPECT_NE(fs::symlink_status(root / kSocketRelative).type(), fs::file_type::not_found);
    }
}

TEST_F(DebugViewProcess, SocketIsWritableByEveryUser) {
    // Even a strict umask in the viewer must not shut other users out.
    const mode_t saved = ::umask(077);
    ChildProcess viewer;
    StartViewer(&viewer);
    ::umask(saved);
    EXPECT_EQ(ModeOf(socketPath_), 0666);
    for (const char* folder : {"run", "run/qorclient"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(ModeOf(root_ / folder), 0755);
    }
    // Mode bits deny root nothing, so only root can show another user writing.
    if (::geteuid() == 0) {
        // mkdtemp creates the root with mode 0700; without search permission the other user could
        // not reach the socket, whatever its own mode.
        fs::permissions(root_, fs::perms::others_exec, fs::perm_options::add);
        EXPECT_EQ(SendAsUser(kOtherUser, socketPath_, "from another user"), 0);
        EXPECT_EQ(NextLine(&viewer).second, "from another user");
    }
    ASSERT_TRUE(viewer.Signal(SIGTERM));
    EXPECT_EQ(viewer.Wait(kGuardMs), 0);
}

TEST_F(DebugViewProcess, UnmakeableRunFolderNamesTheCause) {
    // Every user reaches the system root, as everyone reaches "/".
    fs::permissions(root_, fs::perms::others_exec, fs::perm_options::add);
    for (size_t i = 0; i < UnmakeableCases().size(); ++i) {
        const UnmakeableCase& unmakeable = UnmakeableCases()[i];
        SCOPED_TRACE(unmakeable.name);
        const fs::path root = root_ / std::to_string(i);
        fs::create_directory(root);
        fs::permissions(root, fs::perms::others_exec, fs::perm_options::add);
        // Runs after the search permission is added, so the modes it sets are the ones the viewer
        // meets.
        unmakeable.layout(root);
        // Run without privileges because root passes permission checks that are meant to stop the
        // viewer here.
        ProcessResult result = RunProcess(Unprivileged({kDebugView}),
                                          {"QORCLIENT_SYSTEM_ROOT=" + root.string()}, kGuardMs);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        // The whole message is compared, so the reason must name the expected cause and not just
        // report a failure.
        EXPECT_EQ(result.err, "qorclient-debugview: cannot bind " +
                                  (root / kSocketRelative).string() + ": " +
                                  ReasonFor(unmakeable.reason, root, kSocketRelative) + "\n");
    }
}

}  // namespace
