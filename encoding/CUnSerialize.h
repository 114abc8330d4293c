#pragma once
#include <cstdint>

#include "encoding/BStruct.h"
#include "encoding/IpcHead.h"

// Decodes one opened message: checks the header, parses the body and lets the
// concrete decoder copy out the values it knows (Resolve).
class CUnSerialize {
public:
    CUnSerialize(const CUnSerialize&) = delete;
    CUnSerialize& operator=(const CUnSerialize&) = delete;

    // False: null or short buffer, version other than 1, a length field beyond
    // the bytes given, a body unreadable from its first pair, memory exhaustion.
    // True without decoding when the header announces no body.
    bool UnSerialize(const uint8_t* buffer, uint32_t length);
    void GetHead(IpcHead* out) const;

protected:
    CUnSerialize() = default;
    // Decoders live only as members of their owners, never behind a base pointer.
    ~CUnSerialize() = default;

    virtual void Resolve(const IpcHead& head, bsp::BStruct& bstruct) = 0;

private:
    bool ParseAndResolve(const uint8_t* body, uint32_t bodyLength);

    IpcHead head;
    bsp::BStruct bstruct;
};
