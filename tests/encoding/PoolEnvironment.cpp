#include <gtest/gtest.h>

#include "encoding/CBufferPool.h"

namespace {

// Sealing draws on the process pool, which the library's entry layer sets up
// at load; test programs do the same before any test runs.
class PoolEnvironment : public testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(ProcessBufferPool().Init(32768, 64)); }
};

testing::Environment* const kPoolEnvironment =
    testing::AddGlobalTestEnvironment(new PoolEnvironment);

}  // namespace
