#pragma once
// The stand-in service speaks the wire format with code of its own, so that a
// fault in the library's encoder or sealer cannot hide behind the same fault
// on the other side.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/SealSettings.h"

namespace standin {

using Pair = std::pair<std::string, std::string>;

struct Header {
    uint32_t version = 0, type = 0, flag = 0, result = 0, reserved = 0, length = 0;
};

constexpr size_t kHeaderSize = 60;

// Message kinds, the header's `type`: the four the library sends, and the two
// this service sends back (which the library does not examine).
constexpr uint32_t kRegisterRequestKind = 1;
constexpr uint32_t kRegisterReplyKind = 2;
constexpr uint32_t kPolicyStateKind = 3;
constexpr uint32_t kNarrowDataKind = 4;
constexpr uint32_t kWideDataKind = 5;
constexpr uint32_t kPolicyKind = 6;

// A body value of exactly kBlobSize bytes is a blob: type, length, then 8192
// bytes of data; the wide data record's blob has type kUtf16BlobType.
constexpr size_t kBlobSize = 8200;
constexpr uint32_t kUtf16BlobType = 9;

std::string NameToken(const std::string& name);

// Pairs sorted by key, as the library writes them.
std::string EncodeBody(std::vector<Pair> pairs);
std::string EncodeMessage(uint32_t type, uint32_t result, const std::string& body);

// Reads a plain message. On a malformed body, `pairs` keeps what was read and
// `error` says where it stopped.
bool DecodeMessage(const std::string& message, Header* header, std::vector<Pair>* pairs,
                   std::string* error);

std::string Seal(const std::string& token, const std::string& plain,
                 const platform::SealSettings& settings);
bool Open(const std::string& frame, const platform::SealSettings& settings, std::string* plain);

std::string Hex(const std::string& bytes);
// Printable ASCII as is, everything else as \xNN, inside double quotes.
std::string Quoted(const std::string& bytes);

}  // namespace standin
