#pragma once
#include <cstring>

#include "qorclient.h"

// Calls the host's OnPolicy as the public header promises: the first entry of
// the table that the object's first word points to, with the object as first
// argument. For a C++ host's object that is the same machine call as a virtual
// call; a C host's object has only the table, without the type information
// beside it that a checked virtual call (a sanitizer, a hardened build) reads,
// so the library never makes one.
using OnPolicyEntry = void (*)(IPolicyCallback* self, const PolicyInfo* policy);

inline OnPolicyEntry OnPolicyOf(IPolicyCallback* callback) {
    const OnPolicyEntry* table = nullptr;
    std::memcpy(&table, static_cast<const void*>(callback), sizeof(table));
    return table == nullptr ? nullptr : table[0];
}

// A callback object the library can call: a table, and an OnPolicy in it.
// A null object is no callback at all (nothing is delivered), not a bad one.
inline bool CallableOrNull(IPolicyCallback* callback) {
    return callback == nullptr || OnPolicyOf(callback) != nullptr;
}

inline void CallOnPolicy(IPolicyCallback* callback, const PolicyInfo* policy) {
    OnPolicyOf(callback)(callback, policy);
}
