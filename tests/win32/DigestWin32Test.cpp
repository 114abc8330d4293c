// MD5 on CryptoAPI: the digest the report line names a module by, whole and
// fed in pieces, against the published test vectors of RFC 1321.
#include <gtest/gtest.h>

#include <string>

#include "verifier/Digest.h"

namespace {

// Hands over the text's own pointer and length, so the text must outlive the view's use. A
// temporary, as in View("abc"), lasts to the end of the full expression and so through the Update
// call.
verifier::ByteView View(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

struct Vector {
    std::string text;
    std::string md5;
};

const Vector kVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(DigestWin32, Md5HexGivesTheTestVectors) {
    for (const Vector& vector : kVectors) {
        EXPECT_EQ(verifier::Md5Hex(View(vector.text)), vector.md5) << '"' << vector.text << '"';
    }
}

TEST(DigestWin32, Md5DigestInPiecesGivesTheWholeDigest) {
    for (const Vector& vector : kVectors) {
        // With 80 characters, pieces of 7 end in a short one of 3, and pieces of 64 leave 16. The
        // empty text makes no Update call at all.
        for (std::size_t piece : {1u, 7u, 64u}) {
            verifier::Md5Digest md5;
            for (std::size_t at = 0; at < vector.text.size(); at += piece) {
                ASSERT_TRUE(md5.Update(View(vector.text.substr(at, piece))));
            }
            EXPECT_EQ(md5.Hex(), vector.md5) << '"' << vector.text << "\" by " << piece;
        }
    }
}

// The first Hex closes the object: a later Update is refused, and a second Hex gives an empty
// string.
TEST(DigestWin32, Md5DigestIsFinishedByItsDigest) {
    verifier::Md5Digest md5;
    ASSERT_TRUE(md5.Update(View("abc")));
    EXPECT_EQ(md5.Hex(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_FALSE(md5.Update(View("abc")));
    EXPECT_EQ(md5.Hex(), "");
}

}  // namespace
