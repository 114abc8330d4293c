// Feeds arbitrary bytes to every reader of received data: the body parser,
// both decoders and the frame opener. The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "encoding/BStruct.h"
#include "encoding/CUnSerializePolicy.h"
#include "encoding/CUnSerializeRegister.h"
#include "encoding/IpcData.h"

namespace {

void ParseBody(const uint8_t* data, uint32_t size) {
    bsp::BStruct bstruct;
    const bool parsed = bstruct.Parse(data, size);
    // Every value the index points at must lie inside the input.
    for (const char* key : {"ID", "Version", "id", "log", "SubscribePolicy"}) {
        bsp::BField field = bstruct[key];
        if (field.Length() == 0) continue;
        if (field.Data() < data || field.Data() + field.Length() > data + size) __builtin_trap();
        (void)field.ToString();
    }
    if (parsed && size == 0 && bstruct.Size() != 0) __builtin_trap();
}

void Decode(const uint8_t* data, uint32_t size) {
    CUnSerializeRegister reply;
    (void)reply.UnSerialize(data, size);
    (void)reply.GetSubscribePolicy();
    CUnSerializePolicy policy;
    (void)policy.UnSerialize(data, size);
    (void)policy.GetNote();
}

void Open(const uint8_t* data, uint32_t size) {
    static IpcData sealer;  // zero key and nonce: nearly every frame fails to authenticate
    static uint8_t out[kFrameLimit];
    uint64_t length = 0;
    const int status = sealer.Open(data, size, out, &length);
    if (status == 0 && length + 24 != size) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 70000) return 0;
    const uint8_t selector = data[0];
    const uint8_t* rest = data + 1;
    const auto restSize = static_cast<uint32_t>(size - 1);
    switch (selector % 3) {
        case 0:
            ParseBody(rest, restSize);
            break;
        case 1:
            Decode(rest, restSize);
            break;
        default:
            Open(rest, restSize);
            break;
    }
    return 0;
}
