#pragma once
#include <cstring>

#include "qorclient.h"

// Calls the host's OnPolicy as the public header promises: the first entry of
// the table that the object's first word points to, with the object as first
// argument. For a C++ host's object that is the same machine call as a virtual
// call; a C host's object has only the table, without the type information
// beside it that a checked virtual call (a sanitizer, a hardened build) reads,
// so the library never makes one.
inline void CallOnPolicy(IPolicyCallback* callback, const PolicyInfo* policy) {
    using Entry = void (*)(IPolicyCallback * self, const PolicyInfo* policy);
    const Entry* table = nullptr;
    std::memcpy(&table, static_cast<const void*>(callback), sizeof(table));
    table[0](callback, policy);
}
