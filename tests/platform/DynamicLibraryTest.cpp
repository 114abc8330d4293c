// Loading, finding symbols, unloading and pinning, on either backend (the
// Windows build runs this file under Wine: win32_dynamic_library_test).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/DynamicLibrary.h"
#include "platform/FileAttributes.h"
#include "platform/ProcessInfo.h"
#if defined(_WIN32)
#include "logmodule/IpcLogAdapter.h"
#endif

namespace {

// A module that really unloads: only its entry points are dynamic symbols.
// On Windows the stand-in log module beside this program; here the recording
// module of the build.
std::string ModuleToCopy() {
#if defined(_WIN32)
    char program[520] = {};
    uint32_t lastError = 0;
    platform::ExecutableFileNameA(program, sizeof(program), &lastError);
    std::string folder = program;
    platform::RemoveFileSpec(&folder);
    return folder + platform::kPathSeparator + IpcLogAdapter::ModuleFileName();
#else
    return QOR_RECORDING_FULL_PATH;
#endif
}

// Each test loads a copy of its own, in a folder of its own, so that a pin
// stays within the test.
class PinModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = std::filesystem::temp_directory_path() /
                  ("qortest-" + std::to_string(platform::CurrentProcessId()) + "-" + test->name());
        std::error_code error;
        std::filesystem::create_directories(folder_, error);
        ASSERT_FALSE(error) << error.message();
        copy_ = (folder_ / "pinned.dll").string();
        std::filesystem::copy_file(ModuleToCopy(), copy_,
                                   std::filesystem::copy_options::overwrite_existing, error);
        ASSERT_FALSE(error) << ModuleToCopy() << ": " << error.message();
        ASSERT_FALSE(platform::IsModuleLoaded(copy_));
        ASSERT_TRUE(module_.Open(copy_));
        entry_ = module_.Symbol("ipcdata_write");
        ASSERT_NE(entry_, nullptr);
    }
    void TearDown() override {
        module_.Close();
        // A pinned copy cannot be removed on Windows: it stays in the
        // temporary folder.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::filesystem::path folder_;
    std::string copy_;
    platform::DynamicLibrary module_;
    void* entry_ = nullptr;
};

TEST_F(PinModuleTest, AModuleThatIsNotPinnedUnloads) {
    EXPECT_EQ(module_.Symbol("NoSuchExport"), nullptr);
    EXPECT_TRUE(platform::IsModuleLoaded(copy_));
    ASSERT_TRUE(module_.Close());
    EXPECT_FALSE(platform::IsModuleLoaded(copy_));
}

TEST_F(PinModuleTest, APinnedModuleStaysLoadedAfterItsLastClose) {
    EXPECT_TRUE(platform::PinModuleOf(entry_));
    ASSERT_TRUE(module_.Close());
    EXPECT_TRUE(platform::IsModuleLoaded(copy_));
}

TEST(PinModuleOfTest, AnAddressNoModuleHoldsPinsNothing) {
    const auto heap = std::make_unique<int>(0);
    EXPECT_FALSE(platform::PinModuleOf(heap.get()));
}

}  // namespace
