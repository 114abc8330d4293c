#pragma once
// A policy callback object written in C, and C code calling a callback
// object, for the tests that show C and C++ objects are one and the same to
// the library.
#include <stddef.h>

#include "qorclient.h"

#ifdef __cplusplus
extern "C" {
#endif

// What the C callback saw on its last call.
typedef struct CCallbackSeen {
    int calls;
    const IPolicyCallback* self;
    const PolicyInfo* policy;
    int32_t id;
    uint32_t contentSize;
} CCallbackSeen;

// A C host's callback object; every call records into `seen`.
IPolicyCallback* MakeCCallback(CCallbackSeen* seen);
void FreeCCallback(IPolicyCallback* callback);

// The C way to call a callback object: the first entry of its table.
void CallFromC(IPolicyCallback* callback, const PolicyInfo* policy);

// sizeof and the offsets of every PolicyInfo field as the C compiler lays
// them out, in declaration order, then sizeof(PolicyText), offsetof its
// `size`, and sizeof(IPolicyCallback).
enum { kCLayoutEntries = 22 };
void CLayout(size_t out[kCLayoutEntries]);

#ifdef __cplusplus
}
#endif
