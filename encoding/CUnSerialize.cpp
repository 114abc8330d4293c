#include "encoding/CUnSerialize.h"

#include <cstring>
#include <memory>
#include <new>

#include "encoding/FrameCopy.h"

bool CUnSerialize::UnSerialize(const uint8_t* buffer, uint32_t length) {
    if (buffer == nullptr || length < kHeadSize) return false;
    std::memcpy(&head, buffer, kHeadSize);
    if (head.version != 1) return false;
    // Unsigned on purpose: a length field that would read as negative is a
    // length beyond the received bytes, not a header without a body.
    if (head.length <= kHeadSize) return true;
    if (head.length > length) return false;
    return ParseAndResolve(buffer + kHeadSize, head.length - kHeadSize);
}

bool CUnSerialize::ParseAndResolve(const uint8_t* body, uint32_t bodyLength) {
    // The index points into this copy; it is not used after the copy is gone.
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[bodyLength]);
    if (!copy) return false;
    CopyFrameBytes(copy.get(), body, bodyLength);

    bool parsed = false;
    try {
        parsed = bstruct.Parse(copy.get(), bodyLength);
    } catch (const std::bad_alloc&) {
        parsed = false;
    }
    // A malformed tail still yields the pairs read before it.
    if (!parsed && bstruct.Size() == 0) return false;
    try {
        Resolve(head, bstruct);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void CUnSerialize::GetHead(IpcHead* out) const {
    if (out != nullptr) std::memcpy(out, &head, kHeadSize);
}
