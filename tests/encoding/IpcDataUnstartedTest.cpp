#include <gtest/gtest.h>
#include <sodium.h>

#include <vector>

#include "encoding/IpcData.h"
#include "tests/encoding/EncodingTestSupport.h"

// This program links with --wrap=sodium_init: every call, the sealer's
// included, lands here, so a test can have libsodium fail to start.
extern "C" int __real_sodium_init();

namespace {
bool libsodiumStarts = true;
}  // namespace

extern "C" int __wrap_sodium_init() { return libsodiumStarts ? __real_sodium_init() : -1; }

namespace {

const uint8_t kToken[4] = {0xA1, 0xB2, 0x00, 0xC3};

// A sealer made while libsodium cannot start uses none of it: no key is taken
// (that draws random bytes), nothing is sealed, a good frame is not opened,
// and `out` stays as it was.
TEST(IpcDataUnstarted, NothingIsSealedOrOpenedWhenLibsodiumDoesNotStart) {
    TestSecrets secrets;
    const Bytes plain = ExampleMessage();
    Bytes frame(kFrameLimit);
    uint64_t frameLength = 0;
    {
        IpcData started;
        started.Crypt().InstallNonce(secrets.nonce.data());
        ASSERT_EQ(started.SetKey(secrets.key.data()), 0);
        ASSERT_EQ(started.SetToken(kToken), 0);
        ASSERT_EQ(started.Seal(plain.data(), plain.size(), frame.data(), &frameLength), 0);
    }
    frame.resize(frameLength);

    libsodiumStarts = false;
    IpcData unstarted;
    libsodiumStarts = true;
    unstarted.Crypt().InstallNonce(secrets.nonce.data());
    EXPECT_EQ(unstarted.SetKey(secrets.key.data()), -1);
    EXPECT_EQ(unstarted.SetToken(kToken), 0);

    Bytes out(kFrameLimit, 0xCC);
    uint64_t length = 7;
    EXPECT_EQ(unstarted.Seal(plain.data(), plain.size(), out.data(), &length), -1);
    EXPECT_EQ(unstarted.Open(frame.data(), frame.size(), out.data(), &length), -1);
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(out, Bytes(kFrameLimit, 0xCC));
}

}  // namespace
