#pragma once
#include <memory>
#include <string>

#include "verifier/ByteView.h"

namespace verifier {

// MD5 of the bytes as 32 lower-case hex digits (the digest the report line
// names a module by); empty when it cannot be computed.
std::string Md5Hex(ByteView bytes);

// The same digest fed in pieces, for a file read in blocks.
class Md5Stream {
public:
    Md5Stream();
    ~Md5Stream();
    Md5Stream(const Md5Stream&) = delete;
    Md5Stream& operator=(const Md5Stream&) = delete;

    // False once any step has failed; HexDigest is then empty.
    bool Update(ByteView bytes);
    // The digest of everything fed so far, once: the stream is finished after it.
    std::string HexDigest();

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace verifier
