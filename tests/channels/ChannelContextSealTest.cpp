/*
 * Seals messages into frames and opens them again through two routes: the process-wide channel
 * context, and a SharedSealer built for one test under its own system root. An independent cipher,
 * RawSeal and RawOpen, uses the same key and nonce, so a mistake made alike in sealing and opening
 * still shows. The context's settings go in before its tests run. The SharedSealer tests instead
 * point an environment variable at a temporary directory and check where the settings come from on
 * first use. Refused calls must leave the caller with length zero.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "channels/CChannelContext.h"
#include "channels/SharedSealer.h"
#include "encoding/IpcData.h"
#include "tests/encoding/EncodingTestSupport.h"

namespace {

// Seal settings made up for this test program; installed once, before any test.
const TestSecrets& Secrets() {
    // Built on the first call and then shared, so the installed settings, the settings file and
    // the raw cipher work with one key and nonce.
    static const TestSecrets secrets;
    return secrets;
}

class ChannelContextSeal : public testing::Test {
protected:
    // Runs once for the suite because the context is a singleton: what is installed here stays in
    // force for each test of the fixture, including the threaded one.
    static void SetUpTestSuite() {
        platform::SealSettings settings;
        settings.key = Secrets().key;
        settings.nonce = Secrets().nonce;
        CChannelContext::Instance().InstallSealSettings(settings);
    }

    static int Seal(const std::string& token, const Bytes& plain, Bytes* frame) {
        std::unique_ptr<uint8_t[]> out;
        // Starts at a wrong value on purpose. A refusal has to write 0 itself, or the assign below
        // would read 99 bytes from an array that was never filled.
        uint64_t length = 99;
        const int status = CChannelContext::Instance().SealMessage(token, plain.data(),
                                                                   plain.size(), &out, &length);
        frame->assign(out.get(), out.get() + length);
        return status;
    }
    static int Open(const std::string& token, const Bytes& frame, Bytes* plain) {
        std::unique_ptr<uint8_t[]> out;
        uint64_t length = 99;
        const int status = CChannelContext::Instance().OpenMessage(token, frame.data(),
                                                                   frame.size(), &out, &length);
        plain->assign(out.get(), out.get() + length);
        return status;
    }
};

TEST_F(ChannelContextSeal, ExampleMessageSealsTo107BytesAndOpensBack) {
    const std::string token = CChannelContext::MakeNameToken("register");
    Bytes frame;
    ASSERT_EQ(Seal(token, ExampleMessage(), &frame), 0);
    // Sealing adds 24 bytes, so the 83-byte example becomes 107. The first 8 are a header: the
    // four token bytes, two bytes that are both 1, and two more that are not checked here.
    ASSERT_EQ(frame.size(), 107u);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), ToBytes(token));
    EXPECT_EQ(frame[4], 1);
    EXPECT_EQ(frame[5], 1);
    Bytes opened;
    ASSERT_EQ(Open(token, frame, &opened), 0);
    EXPECT_EQ(opened, ExampleMessage());
}

TEST_F(ChannelContextSeal, SealedFrameOpensWithTheRawCipher) {
    Bytes frame;
    ASSERT_EQ(Seal(CChannelContext::MakeNameToken("register"), ExampleMessage(), &frame), 0);
    Bytes plain;
    ASSERT_TRUE(RawOpen(frame, Secrets(), &plain));
    EXPECT_EQ(plain, ExampleMessage());
}

// The first four header bytes are the token of "log", while the call passes the token of
// "somehost". Opening still succeeds, so a caller cannot rely on a token mismatch being refused.
TEST_F(ChannelContextSeal, RawCipherFrameOpens) {
    // As the service would send it; the frame's token is not compared.
    const Bytes frame =
        RawSeal(ExampleMessage(), {0x22, 0xDA, 0x01, 0x00, 1, 1, 0x5E, 0xA7}, Secrets());
    Bytes plain;
    ASSERT_EQ(Open(CChannelContext::MakeNameToken("somehost"), frame, &plain), 0);
    EXPECT_EQ(plain, ExampleMessage());
}

TEST_F(ChannelContextSeal, RefusalsHandBackAnEmptyArray) {
    struct Case {
        const char* name;
        bool seal;
        size_t length;
        int status;
    };
    // The limits meet: 32744 plain bytes plus 24 make a frame of 32768, the largest accepted. One
    // byte more is refused on either side, but with -1 when sealing and -2 when opening. A frame
    // of 23 bytes is too short to hold even the 24 added bytes.
    const Case cases[] = {
        {"plain of 32745 bytes", true, kSealedPlainLimit + 1, -1},
        {"frame of 32769 bytes", false, kFrameLimit + 1, -2},
        {"frame of 23 bytes", false, 23, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes input(c.length, 1);
        // Filled beforehand so that an empty result proves the refusal replaced the old content.
        Bytes output = {1, 2, 3};
        const int status = c.seal ? Seal("tokn", input, &output) : Open("tokn", input, &output);
        EXPECT_EQ(status, c.status);
        EXPECT_TRUE(output.empty());
    }
}

TEST_F(ChannelContextSeal, TwoThreadsSealAndOpenThroughTheOneContext) {
    constexpr int kRounds = 3000;
    std::atomic<int> failures{0};
    // The tag byte and the changing length keep the two threads' messages apart: with the 83-byte
    // example, plain sizes run from 84 to 383. A buffer or cipher state mixed up between threads
    // would then give a wrong size, token or text.
    auto worker = [&](uint8_t tag) {
        const std::string token = CChannelContext::MakeNameToken(tag == 1 ? "register" : "host");
        for (int round = 0; round < kRounds; ++round) {
            Bytes plain = ExampleMessage();
            plain.push_back(tag);
            plain.resize(plain.size() + static_cast<size_t>(round % 300),
                         static_cast<uint8_t>(round));
            Bytes frame;
            Bytes opened;
            Bytes raw;
            // The order matters: the size is checked before the first four bytes are read, since a
            // failed seal leaves an empty frame with no such range.
            if (Seal(token, plain, &frame) != 0 || frame.size() != plain.size() + 24 ||
                Bytes(frame.begin(), frame.begin() + 4) != ToBytes(token) ||
                !RawOpen(frame, Secrets(), &raw) || raw != plain ||
                Open(token, frame, &opened) != 0 || opened != plain)
                ++failures;
        }
    };
    std::thread first(worker, 1);
    std::thread second(worker, 2);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
}

// A sealer of its own, under a system root of its own: where the settings
// come from when nobody installed them.
class SharedSealerSettings : public testing::Test {
protected:
    // mkdtemp writes the final name into the array, so it must be a writable local and not a
    // pointer to a literal. The variable is set here, before a test constructs its sealer.
    void SetUp() override {
        char pattern[] = "/tmp/qorclient-sealer-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        std::filesystem::create_directories(root_ + "/etc/qorclient");
        setenv("QORCLIENT_SYSTEM_ROOT", root_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("QORCLIENT_SYSTEM_ROOT");
        std::filesystem::remove_all(root_);
    }
    void WriteSettingsFile() {
        platform::SealSettings settings;
        settings.key = Secrets().key;
        settings.nonce = Secrets().nonce;
        std::string why;
        // Stored at the path where the sealer looks beneath the system root; SetUp has already
        // created the directory.
        ASSERT_TRUE(platform::StoreSealSettings(settings, root_ + "/etc/qorclient/seal.key", &why))
            << why;
    }
    static int Seal(SharedSealer& sealer, const Bytes& plain, Bytes* frame) {
        std::unique_ptr<uint8_t[]> out;
        uint64_t length = 99;
        const int status = sealer.Seal("tokn", plain.data(), plain.size(), &out, &length);
        frame->assign(out.get(), out.get() + length);
        return status;
    }
    static int Open(SharedSealer& sealer, const Bytes& frame, Bytes* plain) {
        std::unique_ptr<uint8_t[]> out;
        uint64_t length = 99;
        const int status = sealer.Open("tokn", frame.data(), frame.size(), &out, &length);
        plain->assign(out.get(), out.get() + length);
        return status;
    }
    std::string root_;
};

TEST_F(SharedSealerSettings, WithoutSettingsNothingIsSealedOrOpenedUntilInstalled) {
    auto sealer = std::make_unique<SharedSealer>();
    const Bytes frame = RawSeal(ExampleMessage(), {'t', 'o', 'k', 'n', 1, 1, 0, 0}, Secrets());
    Bytes output = {1, 2, 3};
    // Both directions fail with -1 while no settings can be found. The failed lookups must not be
    // remembered as final, because the same sealer has to work after the install below.
    EXPECT_EQ(Seal(*sealer, ExampleMessage(), &output), -1);
    EXPECT_TRUE(output.empty());
    output = {1, 2, 3};
    EXPECT_EQ(Open(*sealer, frame, &output), -1);
    EXPECT_TRUE(output.empty());

    platform::SealSettings settings;
    settings.key = Secrets().key;
    settings.nonce = Secrets().nonce;
    sealer->InstallSettings(settings);
    ASSERT_EQ(Open(*sealer, frame, &output), 0);
    EXPECT_EQ(output, ExampleMessage());
}

TEST_F(SharedSealerSettings, FirstUseReadsTheSettingsFile) {
    WriteSettingsFile();
    auto sealer = std::make_unique<SharedSealer>();
    Bytes frame;
    // This seal is the first use and loads the file. The open further down runs after the file is
    // removed, so it can succeed only with settings kept in memory.
    ASSERT_EQ(Seal(*sealer, ExampleMessage(), &frame), 0);
    Bytes plain;
    ASSERT_TRUE(RawOpen(frame, Secrets(), &plain));
    EXPECT_EQ(plain, ExampleMessage());
    // Read once: the file going away later changes nothing.
    std::filesystem::remove(root_ + "/etc/qorclient/seal.key");
    Bytes opened;
    ASSERT_EQ(Open(*sealer, frame, &opened), 0);
    EXPECT_EQ(opened, ExampleMessage());
}

}  // namespace
