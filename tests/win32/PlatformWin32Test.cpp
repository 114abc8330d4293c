// The platform's Windows backends against the system itself (under Wine
// here): the mailslot, the debugger output, the process facts and the module
// variant they decide, and time conversion. The text conversions', the
// module loading's, the registry's and the files' tests are tests/platform's
// own, built here too (win32_text_convert_test, win32_dynamic_library_test,
// win32_registry_test, win32_module_file_test, win32_mapped_file_test,
// win32_regular_file_test, win32_system_root_test, win32_seal_settings_test).
#include <windows.h>
// The system's name for the A or W form; here it is the platform's function.
#undef CreateMailslot

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "logmodule/IpcLogAdapter.h"
#include "platform/DebugOutput.h"
#include "platform/FileAttributes.h"
#include "platform/LocalTime.h"
#include "platform/Mailslot.h"
#include "platform/ProcessInfo.h"
#include "platform/TextConvert.h"
#include "tests/win32/DebugCapture.h"

namespace {

constexpr const char* kMailslot = "\\\\.\\mailslot\\QorBus_MainServer";

// The mailslot queues messages until they are read, so one thread can write both lines first and
// read them afterwards. Each client is a fresh handle that is gone before the next opens, and its
// message must outlive it.
TEST(Win32Mailslot, TheOwnerReceivesEachWriteAsOneMessage) {
    platform::BindFailure failure;
    platform::DatagramSocket server = platform::CreateMailslot(kMailslot, &failure);
    ASSERT_TRUE(server.IsOpen()) << failure.error;

    const std::string first =
        "QorModuleCheck|CertificateCheck|7|C:\\host.exe|C:\\ipclog.dll|"
        "false||||0123456789abcdef0123456789abcdef";
    // The empty fields leave bars side by side and one at the end; the comparison below shows that
    // the line arrives byte for byte.
    const std::string second = "QorModuleCheck|CertificateCheck|8|||true|100|a;|b;|";
    for (const std::string& line : {first, second}) {
        uint32_t error = 0;
        platform::DatagramSocket client = platform::OpenMailslot(kMailslot, &error);
        ASSERT_TRUE(client.IsOpen()) << error;
        EXPECT_TRUE(client.SendWaiting(line.data(), line.size(), 2000));
    }
    char buffer[1024];
    for (const std::string& line : {first, second}) {
        // The received size alone marks the end of the message, so the string is built from the
        // size and not from a terminator in the buffer.
        const long size = server.Receive(buffer, sizeof(buffer), 2000);
        ASSERT_GT(size, 0);
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(size)), line);
    }
    EXPECT_EQ(server.Receive(buffer, sizeof(buffer), 50), -1) << "a third message";
}

TEST(Win32Mailslot, NoOwnerIsFileNotFound) {
    uint32_t error = 0;
    platform::DatagramSocket client = platform::OpenMailslot("\\\\.\\mailslot\\QorNobody", &error);
    EXPECT_FALSE(client.IsOpen());
    EXPECT_EQ(error, platform::kErrorFileNotFound);
    // The name is well formed for Windows but lies outside the mailslot namespace, so it must be
    // refused as a name and not reported as a missing owner. This call overwrites the error of the
    // first one.
    platform::OpenMailslot("\\\\.\\pipe\\QorBus_MainServer", &error);
    EXPECT_EQ(error, platform::kErrorInvalidName);
}

TEST(Win32DebugOutput, NarrowAndWideStringsReachTheDebugger) {
    // The capture must exist before anything is written: debugger output is not kept for a
    // listener that comes later.
    win32_test::DebugCapture debugger;
    ASSERT_TRUE(debugger.IsListening());
    platform::OutputDebugText("IpcLogAdapter this->_pfn_ipclog_writes nul ");
    platform::OutputDebugTextW(u"LoadLibraryA ipclog.dll failed");

    std::vector<win32_test::DebugLine> narrow = debugger.Lines("IpcLogAdapter");
    ASSERT_EQ(narrow.size(), 1u);
    EXPECT_EQ(narrow[0].text, "IpcLogAdapter this->_pfn_ipclog_writes nul ");
    // The debugger is told which process spoke.
    EXPECT_EQ(narrow[0].processId, platform::CurrentProcessId());
    EXPECT_EQ(debugger.Texts("LoadLibraryA"),
              std::vector<std::string>{"LoadLibraryA ipclog.dll failed"});
}

TEST(Win32ProcessInfo, TheVariantRuleOfTheSystemAndProcess) {
    std::optional<uint16_t> architecture = platform::NativeProcessorArchitecture();
    std::optional<bool> wow64 = platform::IsWow64Process();
    // Both answers are optional; the assertions stop the test before an empty one is dereferenced
    // below.
    ASSERT_TRUE(architecture.has_value());
    ASSERT_TRUE(wow64.has_value());
    // This machine is x86-64: the system reports 9 whatever the process is.
    EXPECT_EQ(*architecture, platform::kArchitectureAmd64);
#if defined(__i386__)
    // A 32-bit process on a 64-bit system runs under WOW64 and takes ipclog.dll.
    EXPECT_TRUE(*wow64);
    EXPECT_EQ(IpcLogAdapter::ModuleFileName(), "ipclog.dll");
#else
    EXPECT_FALSE(*wow64);
    EXPECT_EQ(IpcLogAdapter::ModuleFileName(), "ipclogx64.dll");
#endif
}

TEST(Win32ProcessInfo, ExecutablePathAndTheCutRule) {
    char16_t wide[520] = {};
    uint32_t lastError = 0;
    // The length leaves out the terminator, which is why it can size the string built from the
    // buffer below.
    const uint32_t length = platform::ExecutableFileNameW(wide, 520, &lastError);
    ASSERT_GT(length, 0u);
    EXPECT_NE(lastError, platform::kErrorInsufficientBuffer);
    const std::string path = platform::Utf16ToUtf8(std::u16string(wide, length));
    EXPECT_NE(path.find("\\win32_platform_test.exe"), std::string::npos) << path;

    char narrow[520] = {};
    // Equal lengths hold because each character of this path takes one byte in the narrow form; a
    // test folder with other characters would make the two counts differ.
    EXPECT_EQ(platform::ExecutableFileNameA(narrow, 520, &lastError), length);
    EXPECT_EQ(std::string(narrow), path);

    // A buffer one unit short of the path and its terminator: cut, and said so.
    std::vector<char16_t> small(length);
    // A path of 39 characters needs 40 units. With room for 39 the call returns 39, the same
    // number as for the full path, so only the error tells a cut path from a whole one.
    EXPECT_EQ(platform::ExecutableFileNameW(small.data(), length, &lastError), length);
    EXPECT_EQ(lastError, platform::kErrorInsufficientBuffer);
}

// The function edits the string in place, so each case works on a copy. A file in the root keeps
// the backslash, because "C:" alone would mean the current folder of that drive. A bare name has
// no folder to cut at: it stays as it is and the result is false.
TEST(Win32ProcessInfo, FolderOfAPathAsPathRemoveFileSpecMakesIt) {
    struct Case {
        std::string path;
        bool removed;
        std::string folder;
    };
    const Case cases[] = {
        {"C:\\Program Files\\Host\\host.exe", true, "C:\\Program Files\\Host"},
        {"C:\\host.exe", true, "C:\\"},
        {"host.exe", false, "host.exe"},
    };
    for (const Case& c : cases) {
        std::string path = c.path;
        EXPECT_EQ(platform::RemoveFileSpec(&path), c.removed) << c.path;
        EXPECT_EQ(path, c.folder) << c.path;
    }
    EXPECT_EQ(platform::kPathSeparator, '\\');
}

TEST(Win32LocalTime, UtcToLocalFollowsTheSystemZone) {
    // Bias is in minutes and is what must be added to local time to get UTC, so zones east of
    // Greenwich have a negative one.
    TIME_ZONE_INFORMATION zone{};
    GetTimeZoneInformation(&zone);
    // The stage runs in a zone without daylight saving: local = UTC - bias.
    platform::SystemTime utc;
    utc.year = 2023;
    utc.month = 11;
    utc.day = 14;
    utc.hour = 22;
    utc.minute = 13;
    utc.second = 20;
    utc.milliseconds = 250;
    std::optional<platform::SystemTime> local = platform::UtcToLocal(utc);
    ASSERT_TRUE(local.has_value());
    // With a bias of -480: 22 * 60 + 13 = 1333, plus 480 and 1440 is 3253, and modulo 1440 leaves
    // 373, which is 06:13. The added day keeps the remainder from going negative, as C++ would
    // give for a negative sum.
    const int minutes =
        (utc.hour * 60 + utc.minute - static_cast<int>(zone.Bias) + 24 * 60) % (24 * 60);
    EXPECT_EQ(local->hour * 60 + local->minute, minutes);
    EXPECT_EQ(local->second, 20);
    // The win32 stage runs in China Standard Time (UTC+8 all year): the next day, 06:13.
    const char* zoneName = std::getenv("TZ");
    // Fixed numbers are checked only where the zone is known; elsewhere the bias computation above
    // has to do.
    if (zoneName != nullptr && std::string(zoneName) == "Asia/Shanghai") {
        EXPECT_EQ(zone.Bias, -480);
        EXPECT_EQ(local->day, 15);
        EXPECT_EQ(local->hour, 6);
    }
    EXPECT_EQ(local->milliseconds, 250);

    // The same instant from Unix seconds (1700000000 is 2023-11-14 22:13:20 UTC).
    EXPECT_EQ(platform::SystemTimeToUnix(utc), 1700000000);
    std::optional<platform::SystemTime> fromSeconds = platform::UnixToLocal(1700000000);
    ASSERT_TRUE(fromSeconds.has_value());
    // Unix seconds carry no fraction, so the 250 milliseconds are cleared before the two times are
    // compared whole.
    local->milliseconds = 0;
    EXPECT_EQ(*fromSeconds, *local);

    // 30 February passes a plain check of day 1 to 31, so it shows that the length of the month is
    // taken into account.
    platform::SystemTime invalid = utc;
    invalid.month = 2;
    invalid.day = 30;
    EXPECT_FALSE(platform::IsValidSystemTime(invalid));
    EXPECT_FALSE(platform::UtcToLocal(invalid).has_value());
}

}  // namespace
