#pragma once
#include <cstdint>

#include "encoding/MessageKind.h"

// The wire carries little-endian integers and the header is copied as raw
// bytes, so only little-endian hosts are supported.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "little-endian hosts only");

// The 60-byte header in front of every message body.
struct IpcHead {
    uint32_t version = 1;
    uint32_t type = 0;
    uint32_t flag = 0;
    uint32_t result = 0;
    uint32_t reserved = 0;
    uint32_t length = 60;  // header included
    uint8_t spare[33] = {};
    uint8_t padding[3] = {};
};
static_assert(sizeof(IpcHead) == 60, "IpcHead is a 60-byte wire record");

constexpr uint32_t kHeadSize = 60;

// The header of a plain message of `kind`: the template with flag 1, result 0.
inline IpcHead PlainHead(const IpcHead& headTemplate, MessageKind kind) {
    IpcHead head = headTemplate;
    head.type = static_cast<uint32_t>(kind);
    head.flag = 1;
    head.result = 0;
    return head;
}
