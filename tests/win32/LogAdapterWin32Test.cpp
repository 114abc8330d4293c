// The log module adapter on Windows with the Windows stand-in module: found
// in the executable's folder under the name the variant rule gives, checked,
// loaded, its entry points called with the callee-cleans convention, and
// closed in the designed order.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "logmodule/IpcLogAdapter.h"
#include "tests/abi/StackProbe.h"
#include "tests/win32/DebugCapture.h"
#include "tests/win32/ModuleCheckRecorder.h"

namespace {

// "log" as a name token: 22 DA 01 00.
const std::string kLogToken("\x22\xDA\x01\x00", 4);

// Gives the folder without a trailing backslash, so callers add one before the file name.
std::string ExecutableFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    return folder.substr(0, folder.rfind('\\'));
}

TEST(Win32LogAdapter, LoadsTheStandInAndCallsItInTheDesignedOrder) {
    win32_test::DebugCapture debugger;
    ASSERT_TRUE(debugger.IsListening());
    // The list outlives a single test, so paths recorded earlier would break the exact comparison
    // below.
    win32_test::CheckedModulePaths().clear();
    {
        IpcLogAdapter adapter;
        ASSERT_TRUE(adapter.LoadModule());
        const std::string expected = ExecutableFolder() + "\\" + IpcLogAdapter::ModuleFileName();
        EXPECT_EQ(adapter.ModulePath(), expected);
        EXPECT_EQ(win32_test::CheckedModulePaths(), std::vector<std::string>{expected});
        // Also waits for the line, since debug strings arrive on the capture's thread and may lag
        // behind LoadModule().
        EXPECT_EQ(debugger.Texts("ipclog: process attach").size(), 1u);

        const std::string message = "hello";
        // Not started yet: the module refuses, and so the write is false.
        EXPECT_FALSE(adapter.WriteData(reinterpret_cast<const uint8_t*>(message.data()), 5, 1));
        EXPECT_TRUE(adapter.StartData("tcp://127.0.0.1:46075", kLogToken, 1));
        EXPECT_TRUE(adapter.WriteData(reinterpret_cast<const uint8_t*>(message.data()), 5, 1));
        EXPECT_TRUE(adapter.UnloadModule());
        EXPECT_FALSE(adapter.IsLoaded());
    }
    // Waits for all 8 lines, attach and detach included, as they share the prefix. The payloads
    // appear in hex: 68656c6c6f is "hello" and 22da0100 the token. The refused write is listed
    // too, so it did reach the module. Unloading closes the log first, then data 1 and 0, before
    // the module detaches.
    const std::vector<std::string> calls = debugger.Texts("ipclog: ", 8);
    const std::vector<std::string> expected = {
        "ipclog: process attach",
        "ipclog: ipcdata_write 68656c6c6f 1",
        "ipclog: ipcdata_start tcp://127.0.0.1:46075 22da0100 1",
        "ipclog: ipcdata_write 68656c6c6f 1",
        "ipclog: ipclog_close",
        "ipclog: ipcdata_close 1",
        "ipclog: ipcdata_close 0",
        "ipclog: process detach",
    };
    EXPECT_EQ(calls, expected);
}

TEST(Win32LogAdapter, WithoutTheModuleNothingLoadsAndWritesSayWhy) {
    const std::string path = ExecutableFolder() + "\\" + IpcLogAdapter::ModuleFileName();
    const std::string aside = path + ".aside";
    // The module is renamed for the length of the test, so no other test may need it at the same
    // time.
    ASSERT_TRUE(MoveFileExA(path.c_str(), aside.c_str(), 0));
    win32_test::DebugCapture debugger;
    win32_test::CheckedModulePaths().clear();
    {
        IpcLogAdapter adapter;
        // The checks up to the rename back must not be fatal: an early return would leave the
        // module aside, and later tests couldn't load it.
        EXPECT_FALSE(adapter.LoadModule());
        // A missing file is noticed before the module check, so no path is recorded.
        EXPECT_TRUE(win32_test::CheckedModulePaths().empty());
        EXPECT_FALSE(adapter.WriteData(reinterpret_cast<const uint8_t*>("x"), 1, 1));
    }
    MoveFileExA(aside.c_str(), path.c_str(), 0);
    EXPECT_EQ(debugger.Texts("IpcLogAdapter"),
              std::vector<std::string>{"IpcLogAdapter this->_pfn_ipclog_writes nul "});
}

#if defined(__i386__)

// Fits a pointer into one 4-byte stack word, which loses nothing on i386, the only target this
// part is built for.
uint32_t Word(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// noinline keeps a real function with its own return sequence, which is what the probe measures.
int32_t __attribute__((stdcall, noinline)) CalleeCleans(int32_t a, int32_t b) { return a - b; }
int32_t __attribute__((cdecl, noinline)) CallerCleans(int32_t a, int32_t b) { return a - b; }

TEST(Win32LogAdapter, ProbeTellsTheTwoConventionsApart) {
    // Two 4-byte words: the stdcall function removes 8 bytes itself, the cdecl one leaves them to
    // its caller and removes 0.
    const uint32_t arguments[] = {10, 3};
    EXPECT_EQ(ProbeCall(reinterpret_cast<const void*>(&CalleeCleans), arguments, 2).calleePopped,
              8u);
    EXPECT_EQ(ProbeCall(reinterpret_cast<const void*>(&CallerCleans), arguments, 2).calleePopped,
              0u);
}

// What the hardware sees: each entry point removes exactly its own arguments.
TEST(Win32LogAdapter, EveryEntryPointRemovesItsOwnArguments) {
    HMODULE module = LoadLibraryA(IpcLogAdapter::ModuleFileName().c_str());
    ASSERT_NE(module, nullptr);
    const char endpoint[] = "tcp://127.0.0.1:46050";
    const char text[] = "abc";
    struct Case {
        const char* name;
        std::vector<uint32_t> arguments;
    };
    // Each argument takes one stack word, with 21 and 3 the lengths of the endpoint and the text.
    // The order matters: ipcdata_start comes before ipcdata_write, since the module refuses a data
    // write before a start.
    const std::vector<Case> cases = {
        {"ipclog_set_dbg_view", {1}},
        {"ipclog_start", {Word(text), 3}},
        {"ipclog_start_defualt", {}},
        {"ipclog_write", {Word(text), 3}},
        {"ipclog_close", {}},
        {"ipcdata_start", {Word(endpoint), 21, Word(kLogToken.data()), 4, 0}},
        {"ipcdata_write", {Word(text), 3, 0}},
        {"ipcdata_close", {0}},
    };
    for (const Case& c : cases) {
        const void* entry = reinterpret_cast<const void*>(GetProcAddress(module, c.name));
        // The lookup needs the exact name, so an export with stdcall decoration, such as
        // _ipclog_write@8, would give null here.
        ASSERT_NE(entry, nullptr) << c.name << " is not exported by that name";
        const auto count = static_cast<uint32_t>(c.arguments.size());
        ProbeResult probe = ProbeCall(entry, c.arguments.data(), count);
        // ipcdata_start with 5 words has to remove 20 bytes. For entry points without arguments
        // both conventions give 0, so those cases only show that nothing extra is removed.
        EXPECT_EQ(probe.calleePopped, 4 * count) << c.name;
        EXPECT_EQ(probe.result, 0u) << c.name;
    }
    FreeLibrary(module);
}

#endif

}  // namespace
