// The recording test modules: what they record and what they export.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "logmodule/IpcLogModuleAbi.h"
#include "platform/DynamicLibrary.h"
#include "tests/platform/TemporaryFolder.h"

namespace {

// A file that cannot be opened gives an empty list, not an error, so a missing record shows up as
// a failed comparison in the caller.
std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The module reads its settings with getenv at each call and runs in the test's own process, so
// setenv steers it directly. The record path must be set before a module is opened, because the
// module's constructor already records "loaded".
class RecordingModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.valid());
        recordFile_ = folder_.Path("calls.txt");
        ::setenv("QORCLIENT_RECORD_FILE", recordFile_.c_str(), 1);
        ::unsetenv("QORCLIENT_RECORD_WRITE_RESULT");
    }
    // The environment outlives a test, so the settings are taken back here. The modules are locals
    // of the test bodies and have been destroyed by now, so unloading them still found the record
    // path.
    void TearDown() override {
        ::unsetenv("QORCLIENT_RECORD_FILE");
        ::unsetenv("QORCLIENT_RECORD_WRITE_RESULT");
    }

    // The cast is unchecked: Fn must be the type that belongs to entry, as only the name is looked
    // up.
    template <typename Fn>
    Fn Entry(const platform::DynamicLibrary& module, LogModuleEntry entry) {
        return reinterpret_cast<Fn>(module.Symbol(kIpcLogEntryPoints[entry]));
    }

    TemporaryFolder folder_;
    std::string recordFile_;
};

TEST_F(RecordingModuleTest, FullModuleRecordsEveryCallInOrder) {
    {
        // Leaving this inner block unloads the module, so that its "unloaded" line is in the file
        // before the file is read.
        platform::DynamicLibrary module;
        ASSERT_TRUE(module.Open(QOR_RECORDING_FULL_PATH));
        for (const char* name : kIpcLogEntryPoints) ASSERT_NE(module.Symbol(name), nullptr);
        EXPECT_EQ(Entry<IpcLogSetDbgViewFn>(module, kEntryIpcLogSetDbgView)(1), 0);
        EXPECT_EQ(Entry<IpcLogStartFn>(module, kEntryIpcLogStart)("ab", 2), 0);
        EXPECT_EQ(Entry<IpcLogStartDefaultFn>(module, kEntryIpcLogStartDefault)(), 0);
        EXPECT_EQ(Entry<IpcLogWriteFn>(module, kEntryIpcLogWrite)("\x01\xff", 2), 0);
        const std::string endpoint = "tcp://127.0.0.1:46075";
        // The identity contains a zero byte, so its length is given as 4, not measured. The
        // endpoint is recorded as plain text, the identity as hex.
        EXPECT_EQ(
            Entry<IpcDataStartFn>(module, kEntryIpcDataStart)(
                endpoint.data(), static_cast<int32_t>(endpoint.size()), "\x22\xda\x01\x00", 4, 1),
            0);
        // The escape \x10 ends at z, which is no hex digit, so the three bytes are 00, 10 and 7a.
        EXPECT_EQ(Entry<IpcDataWriteFn>(module, kEntryIpcDataWrite)("\x00\x10z", 3, 1), 0);
        EXPECT_EQ(Entry<IpcLogCloseFn>(module, kEntryIpcLogClose)(), 0);
        EXPECT_EQ(Entry<IpcDataCloseFn>(module, kEntryIpcDataClose)(1), 0);
        EXPECT_EQ(Entry<IpcDataCloseFn>(module, kEntryIpcDataClose)(0), 0);
    }
    EXPECT_EQ(ReadLines(recordFile_),
              (std::vector<std::string>{
                  "loaded",
                  "ipclog_set_dbg_view enabled=1",
                  "ipclog_start name=6162 length=2",
                  "ipclog_start_defualt",
                  "ipclog_write text=01ff length=2",
                  "ipcdata_start endpoint=tcp://127.0.0.1:46075 endpointLength=21 "
                  "identity=22da0100 identityLength=4 slot=1",
                  "ipcdata_write length=3 slot=1 head=00107a",
                  "ipclog_close",
                  "ipcdata_close slot=1",
                  "ipcdata_close slot=0",
                  "unloaded",
              }));
}

TEST_F(RecordingModuleTest, WriteRecordsLengthAndTheFirstBytes) {
    platform::DynamicLibrary module;
    ASSERT_TRUE(module.Open(QOR_RECORDING_FULL_PATH));
    auto write = Entry<IpcDataWriteFn>(module, kEntryIpcDataWrite);
    std::string big(300, '\0');
    // The values wrap at 256: bytes 0 to 255 run from 00 to ff and the last 44 start over. A head
    // cut at 256 bytes therefore ends in fcfdfeff, from hex digit 504 (252 * 2) on.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i);
    ASSERT_EQ(write(big.data(), static_cast<int32_t>(big.size()), 0), 0);
    ASSERT_EQ(write(nullptr, 0, 1), 0);
    std::vector<std::string> lines = ReadLines(recordFile_);
    ASSERT_EQ(lines.size(), 3u);
    const std::string prefix = "ipcdata_write length=300 slot=0 head=";
    ASSERT_EQ(lines[1].substr(0, prefix.size()), prefix);
    std::string head = lines[1].substr(prefix.size());
    ASSERT_EQ(head.size(), 512u);  // the first 256 bytes
    EXPECT_EQ(head.substr(0, 8), "00010203");
    EXPECT_EQ(head.substr(504), "fcfdfeff");
    EXPECT_EQ(lines[2], "ipcdata_write length=0 slot=1 head=");
}

TEST_F(RecordingModuleTest, WriteReturnsTheConfiguredResult) {
    platform::DynamicLibrary module;
    ASSERT_TRUE(module.Open(QOR_RECORDING_FULL_PATH));
    auto write = Entry<IpcDataWriteFn>(module, kEntryIpcDataWrite);
    // One loaded module serves every setting, because the result is read from the environment at
    // each write. An empty setting counts as unset.
    for (const auto& [setting, expected] : std::vector<std::pair<const char*, int32_t>>{
             {nullptr, 0}, {"", 0}, {"7", 7}, {"-2", -2}, {"0", 0}}) {
        if (setting == nullptr) {
            ::unsetenv("QORCLIENT_RECORD_WRITE_RESULT");
        } else {
            ::setenv("QORCLIENT_RECORD_WRITE_RESULT", setting, 1);
        }
        EXPECT_EQ(write("x", 1, 1), expected) << (setting ? setting : "unset");
    }
}

TEST_F(RecordingModuleTest, WriteOnlyModuleExportsOnlyTheWrite) {
    {
        platform::DynamicLibrary module;
        ASSERT_TRUE(module.Open(QOR_RECORDING_WRITEONLY_PATH));
        for (size_t entry = 0; entry < kLogModuleEntryCount; ++entry) {
            bool expected = entry == kEntryIpcDataWrite;
            EXPECT_EQ(module.Symbol(kIpcLogEntryPoints[entry]) != nullptr, expected)
                << kIpcLogEntryPoints[entry];
        }
        EXPECT_EQ(Entry<IpcDataWriteFn>(module, kEntryIpcDataWrite)("hi", 2, 0), 0);
    }
    // The load and unload lines come from a constructor and a destructor that both builds of the
    // module contain.
    EXPECT_EQ(ReadLines(recordFile_),
              (std::vector<std::string>{"loaded", "ipcdata_write length=2 slot=0 head=6869",
                                        "unloaded"}));
}

TEST_F(RecordingModuleTest, RecordsNothingWithoutARecordFile) {
    ::unsetenv("QORCLIENT_RECORD_FILE");
    // The variable has to be gone before this, or "loaded" would create the file.
    platform::DynamicLibrary module;
    ASSERT_TRUE(module.Open(QOR_RECORDING_FULL_PATH));
    EXPECT_EQ(Entry<IpcDataWriteFn>(module, kEntryIpcDataWrite)("x", 1, 1), 0);
    // Closed before the check, so that unloading is covered too.
    module.Close();
    EXPECT_FALSE(std::filesystem::exists(recordFile_));
}

}  // namespace
