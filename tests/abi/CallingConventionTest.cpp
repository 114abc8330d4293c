// Who removes the arguments. On 32-bit x86 the log module's entry points are
// callee-cleans (stdcall) and the library's exports caller-cleans (cdecl); a
// caller and callee that disagree leave the stack pointer off by the argument
// bytes on every call. The probe calls each function as the machine does and
// measures that, so a module built with the other convention fails here even
// where the rest of the suite would limp on.
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "logmodule/IpcLogModuleAbi.h"

// On x86-64 there is one convention: the types carry no attribute.
static_assert(std::is_same_v<IpcDataWriteFn, int32_t (*)(const char*, int32_t, int32_t)> ==
                  (sizeof(void*) == 8),
              "the module entry points are callee-cleans only on 32-bit x86");

#if defined(__i386__)

#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/DynamicLibrary.h"
#include "tests/abi/StackProbe.h"
#include "tests/platform/TemporaryFolder.h"

namespace {

uint32_t Word(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}
uint32_t Word(int32_t value) { return static_cast<uint32_t>(value); }

// The reference points for the probe itself.
int32_t __attribute__((stdcall, noinline)) CalleeCleans(int32_t a, int32_t b, int32_t c) {
    return a - b * c;
}
int32_t __attribute__((cdecl, noinline)) CallerCleans(int32_t a, int32_t b, int32_t c) {
    return a - b * c;
}

TEST(CallingConvention, ProbeTellsTheTwoConventionsApart) {
    const uint32_t arguments[] = {Word(100), Word(3), Word(7)};
    ProbeResult callee = ProbeCall(reinterpret_cast<const void*>(&CalleeCleans), arguments, 3);
    EXPECT_EQ(callee.calleePopped, 12u);
    EXPECT_EQ(static_cast<int32_t>(callee.result), 79);
    ProbeResult caller = ProbeCall(reinterpret_cast<const void*>(&CallerCleans), arguments, 3);
    EXPECT_EQ(caller.calleePopped, 0u);
    EXPECT_EQ(static_cast<int32_t>(caller.result), 79);
}

struct EntryCall {
    LogModuleEntry entry;
    std::vector<uint32_t> arguments;
    std::string record;  // the recording module's line: the arguments arrived in order
};

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ModuleConvention : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.valid());
        ::setenv("QORCLIENT_RECORD_FILE", folder.Path("calls.txt").c_str(), 1);
        ::unsetenv("QORCLIENT_RECORD_WRITE_RESULT");
    }
    void TearDown() override { ::unsetenv("QORCLIENT_RECORD_FILE"); }

    // Every call must find its arguments and remove them itself.
    void ExpectCalleeCleans(const platform::DynamicLibrary& module, const EntryCall& call) {
        const char* name = kIpcLogEntryPoints[call.entry];
        const void* function = module.Symbol(name);
        ASSERT_NE(function, nullptr) << name;
        ProbeResult probe = ProbeCall(function, call.arguments.data(),
                                      static_cast<uint32_t>(call.arguments.size()));
        EXPECT_EQ(probe.calleePopped, 4 * call.arguments.size()) << name;
    }

    TemporaryFolder folder;
    const std::string endpoint = "tcp://127.0.0.1:46075";
};

// Only the entry points with arguments: for the others both conventions
// look alike.
TEST_F(ModuleConvention, RecordingModuleRemovesItsArgumentsAndReadsThemInOrder) {
    const std::vector<EntryCall> calls = {
        {kEntryIpcLogSetDbgView, {Word(7)}, "ipclog_set_dbg_view enabled=7"},
        {kEntryIpcLogStart, {Word("ab"), Word(2)}, "ipclog_start name=6162 length=2"},
        {kEntryIpcLogWrite, {Word("\x01\xff"), Word(2)}, "ipclog_write text=01ff length=2"},
        {kEntryIpcDataStart,
         {Word(endpoint.data()), Word(static_cast<int32_t>(endpoint.size())),
          Word("\x22\xda\x01\x00"), Word(4), Word(1)},
         "ipcdata_start endpoint=tcp://127.0.0.1:46075 endpointLength=21 identity=22da0100 "
         "identityLength=4 slot=1"},
        {kEntryIpcDataWrite,
         {Word("\x00\x10z"), Word(3), Word(1)},
         "ipcdata_write length=3 slot=1 head=00107a"},
        {kEntryIpcDataClose, {Word(0)}, "ipcdata_close slot=0"},
    };
    std::vector<std::string> expected{"loaded"};
    {
        platform::DynamicLibrary module;
        ASSERT_TRUE(module.Open(QOR_RECORDING_FULL_PATH));
        for (const EntryCall& call : calls) {
            ExpectCalleeCleans(module, call);
            expected.push_back(call.record);
        }
    }
    expected.push_back("unloaded");
    EXPECT_EQ(ReadLines(folder.Path("calls.txt")), expected);
}

TEST_F(ModuleConvention, WriteOnlyRecordingModuleRemovesItsArguments) {
    platform::DynamicLibrary module;
    ASSERT_TRUE(module.Open(QOR_RECORDING_WRITEONLY_PATH));
    ExpectCalleeCleans(module, {kEntryIpcDataWrite, {Word("hi"), Word(2), Word(0)}, ""});
    module.Close();
    EXPECT_EQ(ReadLines(folder.Path("calls.txt")),
              (std::vector<std::string>{"loaded", "ipcdata_write length=2 slot=0 head=6869",
                                        "unloaded"}));
}

// Refused arguments keep the stand-in from opening anything.
TEST_F(ModuleConvention, StandinModuleRemovesItsArguments) {
    platform::DynamicLibrary module;
    ASSERT_TRUE(module.Open(QOR_STANDIN_MODULE_PATH));
    const std::vector<EntryCall> calls = {
        {kEntryIpcLogSetDbgView, {Word(1)}, ""},
        {kEntryIpcLogStart, {Word(nullptr), Word(0)}, ""},
        {kEntryIpcLogWrite, {Word(nullptr), Word(0)}, ""},
        {kEntryIpcDataStart, {Word(nullptr), Word(-1), Word(nullptr), Word(-1), Word(1)}, ""},
        {kEntryIpcDataWrite, {Word(nullptr), Word(-1), Word(1)}, ""},
        {kEntryIpcDataClose, {Word(1)}, ""},
    };
    for (const EntryCall& call : calls) ExpectCalleeCleans(module, call);
}

// The exports keep the default C convention: the caller removes the
// arguments. Every call here is refused before it reaches a client.
TEST(ExportConvention, ExportsLeaveTheirArgumentsToTheCaller) {
    struct ExportCall {
        const char* name;
        std::vector<uint32_t> arguments;
    };
    const std::vector<ExportCall> calls = {
        {"Register", {Word(nullptr), Word(-1), Word(nullptr), Word(-1)}},
        {"SendData", {Word(nullptr), Word(-1)}},
        {"SendDataW", {Word(nullptr), Word(-1)}},
        {"SendPolicyState", {Word(1), Word(2), Word(3), Word(nullptr), Word(-1)}},
        {"SubPolicy", {Word(nullptr), Word(nullptr)}},
    };
    platform::DynamicLibrary library;
    ASSERT_TRUE(library.Open(QOR_LIBRARY_PATH));
    for (const ExportCall& call : calls) {
        const void* function = library.Symbol(call.name);
        ASSERT_NE(function, nullptr) << call.name;
        ProbeResult probe = ProbeCall(function, call.arguments.data(),
                                      static_cast<uint32_t>(call.arguments.size()));
        EXPECT_EQ(probe.calleePopped, 0u) << call.name;
        EXPECT_EQ(probe.result & 0xFF, 0u) << call.name << " returns false";
    }
    const void* term = library.Symbol("Term");
    ASSERT_NE(term, nullptr);
    EXPECT_EQ(ProbeCall(term, nullptr, 0).result & 0xFF, 0u);
}

}  // namespace

#endif  // __i386__
