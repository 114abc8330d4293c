#pragma once
#include <string>

#include "verifier/ByteView.h"

namespace verifier {

// MD5 of the bytes as 32 lower-case hex digits (the digest the report line
// names a module by); empty when it cannot be computed.
std::string Md5Hex(ByteView bytes);

}  // namespace verifier
