#pragma once
#include <cstring>

#include "qorclient.h"

// Calls the host's OnPolicy as the public header promises: the first entry of
// the table that the object's first word points to, called the way the
// host's compiler calls a virtual function. On 32-bit Windows that is
// __thiscall (the object in ECX, the policy on the stack, removed by the
// callee), which a __fastcall call with a null second argument (EDX) makes
// exactly; elsewhere a plain call with the object as first argument. A C
// host's object has only the table, without the type information beside it
// that a checked virtual call (a sanitizer, a hardened build) reads, so the
// library never makes one.
#if QORCLIENT_ONPOLICY_THISCALL
using OnPolicyEntry = void(__fastcall*)(IPolicyCallback* self, void* unusedEdx,
                                        const PolicyInfo* policy);
#else
using OnPolicyEntry = void (*)(IPolicyCallback* self, const PolicyInfo* policy);
#endif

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
#if QORCLIENT_ONPOLICY_THISCALL
    OnPolicyOf(callback)(callback, nullptr, policy);
#else
    OnPolicyOf(callback)(callback, policy);
#endif
}
