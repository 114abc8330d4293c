#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/DynamicLibrary.h"
#include "tests/platform/TemporaryFolder.h"

namespace {

// A module that really unloads: only its entry points are dynamic symbols.
// Each test loads a copy of its own, so that a pin stays within the test.
class PinModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.valid());
        copy_ = folder_.Path("pinned.dll");
        std::filesystem::copy_file(QOR_RECORDING_FULL_PATH, copy_);
        ASSERT_TRUE(module_.Open(copy_));
        entry_ = module_.Symbol("ipcdata_write");
        ASSERT_NE(entry_, nullptr);
    }

    TemporaryFolder folder_;
    std::string copy_;
    platform::DynamicLibrary module_;
    void* entry_ = nullptr;
};

TEST_F(PinModuleTest, AModuleThatIsNotPinnedUnloads) {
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
