#pragma once
#include <memory>
#include <string>
#include <vector>

#include "verifier/ByteView.h"

namespace verifier {

// MD5 of the bytes as 32 lower-case hex digits (the digest the report line
// names a module by); empty when it cannot be computed.
std::string Md5Hex(ByteView bytes);

// The same digest fed piece by piece, for bytes read a buffer at a time.
class Md5Digest {
public:
    Md5Digest();
    ~Md5Digest();
    Md5Digest(const Md5Digest&) = delete;
    Md5Digest& operator=(const Md5Digest&) = delete;

    // False once any piece could not be taken; the digest is then empty.
    bool Update(ByteView bytes);
    // The digest of every piece so far; empty after a failure, and on any
    // call after the first (the digest is finished by it).
    std::string Hex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// SHA-256 fed piece by piece.
class Sha256Digest {
public:
    Sha256Digest();
    ~Sha256Digest();
    Sha256Digest(const Sha256Digest&) = delete;
    Sha256Digest& operator=(const Sha256Digest&) = delete;

    void Update(ByteView bytes);
    // The digest of everything fed; empty when it failed.
    std::vector<uint8_t> Bytes();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace verifier
