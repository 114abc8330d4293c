#include "standins/service/MessageText.h"

#include <vector>

#include "platform/TextConvert.h"
#include "standins/service/WireFormat.h"

namespace standin {
namespace {

uint32_t LoadU32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    // Little-endian: the loop starts at the highest byte, so 09 00 00 00 gives 9.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

// The caller passes exactly kBlobSize bytes, which keeps the fixed offsets 0 and 4 in range.
std::string DescribeBlob(const std::string& blob) {
    uint32_t type = LoadU32(blob, 0);
    uint32_t length = LoadU32(blob, 4);
    std::string text =
        "blob(type=" + std::to_string(type) + ",length=" + std::to_string(length) + ")";
    // The text follows an 8-byte prefix, so at most 8192 bytes fit, and an odd count cannot be
    // split into UTF-16 units.
    if (type != kUtf16BlobType || length > kBlobSize - 8 || length % 2 != 0) return text;
    std::u16string wide(length / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<char16_t>(static_cast<uint8_t>(blob[8 + 2 * i]) |
                                        (static_cast<uint8_t>(blob[9 + 2 * i]) << 8));
    return text + ":" + Quoted(platform::Utf16ToUtf8(wide));
}

}  // namespace

std::string DescribeMessage(const std::string& message, bool hex, size_t hexLimit) {
    Header header;
    std::vector<Pair> pairs;
    std::string error;
    bool whole = DecodeMessage(message, &header, &pairs, &error);
    std::string line =
        "kind=" + std::to_string(header.type) + " length=" + std::to_string(message.size());
    for (const Pair& pair : pairs) {
        line += " " + pair.first + "=";
        line += pair.second.size() == kBlobSize ? DescribeBlob(pair.second) : Quoted(pair.second);
    }
    if (!whole) line += " malformed=" + Quoted(error);
    if (!hex) return line;
    // With a limit of 16, a 100-byte message shows 16 bytes and then "...(+84 bytes)".
    if (hexLimit == 0 || message.size() <= hexLimit) return line + " hex=" + Hex(message);
    return line + " hex=" + Hex(message.substr(0, hexLimit)) + "...(+" +
           std::to_string(message.size() - hexLimit) + " bytes)";
}

}  // namespace standin
