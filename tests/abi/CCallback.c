// Compiled as C11: the public header's C side, checked where C sees it.
#include "tests/abi/CCallback.h"

#include <stdlib.h>

// The layout a C host compiles against, fixed for each word size.
#if UINTPTR_MAX == 0xFFFFFFFFu
#define QOR_AT(at32, at64) (at32)
#else
#define QOR_AT(at32, at64) (at64)
#endif

// With 4-byte pointers this is 4 + 4 = 8 bytes; with 8-byte pointers it is 8 + 4, padded to 16 so
// that the pointer stays aligned in arrays.
_Static_assert(sizeof(PolicyText) == QOR_AT(8, 16), "PolicyText is a pointer and a count");
_Static_assert(offsetof(PolicyText, size) == QOR_AT(4, 8), "PolicyText.size follows data");
_Static_assert(sizeof(PolicyInfo) == QOR_AT(104, 176), "PolicyInfo size");
// The three fields before it end at byte 12. A pointer aligned to 8 bytes cannot start there, so a
// 64-bit build skips to 16.
_Static_assert(offsetof(PolicyInfo, runaccount) == QOR_AT(12, 16), "runaccount");
_Static_assert(offsetof(PolicyInfo, isupload) == QOR_AT(32, 52), "isupload");
_Static_assert(offsetof(PolicyInfo, Encryptedtype) == QOR_AT(44, 64), "Encryptedtype");
_Static_assert(offsetof(PolicyInfo, iscompressed) == QOR_AT(52, 80), "iscompressed");
_Static_assert(offsetof(PolicyInfo, module) == QOR_AT(96, 160), "module");
// The offsets alone would not show a wider bool: four bytes would just fill the padding after each
// flag, as from 32 to 36 for isupload, and move no field.
_Static_assert(sizeof(bool) == 1, "flags are one byte");
// The object is its table pointer and nothing else the library looks at.
_Static_assert(offsetof(IPolicyCallback, vtbl) == 0, "the table pointer is the first word");
_Static_assert(sizeof(IPolicyCallback) == sizeof(void*), "one pointer");
_Static_assert(sizeof(IPolicyCallbackVtbl) == sizeof(void (*)(void)), "one function");

// `base` must stay the first member. RecordPolicy casts the base pointer back to this struct and
// FreeCCallback hands it to free, so both need it to equal the allocated address.
struct RecordingCallback {
    IPolicyCallback base;
    CCallbackSeen* seen;
};

static void QORCLIENT_ONPOLICY_CALL
RecordPolicy(IPolicyCallback* self, QORCLIENT_ONPOLICY_UNUSED const PolicyInfo* policy) {
    struct RecordingCallback* callback = (struct RecordingCallback*)self;
    CCallbackSeen* seen = callback->seen;
    seen->calls++;
    seen->self = self;
    seen->policy = policy;
    seen->id = policy->id;
    seen->contentSize = policy->content.size;
}

// One table serves all the objects, and its static storage outlives them.
static const IPolicyCallbackVtbl kRecordingTable = {RecordPolicy};

// Returns NULL when allocation fails. `seen` is borrowed and not cleared here, so the caller
// zeroes it first and keeps it alive as long as the callback may be called.
IPolicyCallback* MakeCCallback(CCallbackSeen* seen) {
    struct RecordingCallback* callback = malloc(sizeof(*callback));
    if (callback == NULL) return NULL;
    callback->base.vtbl = &kRecordingTable;
    callback->seen = seen;
    return &callback->base;
}

// Takes only what MakeCCallback returned; NULL does nothing, and `seen` stays with the caller.
void FreeCCallback(IPolicyCallback* callback) { free(callback); }

void CallFromC(IPolicyCallback* callback, const PolicyInfo* policy) {
#if QORCLIENT_ONPOLICY_THISCALL
    callback->vtbl->OnPolicy(callback, NULL, policy);
#else
    callback->vtbl->OnPolicy(callback, policy);
#endif
}

// The test compares these values by position with its own C++ list, so both must keep the same
// order. Nothing checks `at` against the array: one size, 18 offsets and three closing values make
// the 22 entries, and a new field needs kCLayoutEntries raised too.
void CLayout(size_t out[kCLayoutEntries]) {
    size_t at = 0;
    out[at++] = sizeof(PolicyInfo);
    out[at++] = offsetof(PolicyInfo, id);
    out[at++] = offsetof(PolicyInfo, version);
    out[at++] = offsetof(PolicyInfo, runcycle);
    out[at++] = offsetof(PolicyInfo, runaccount);
    out[at++] = offsetof(PolicyInfo, content);
    out[at++] = offsetof(PolicyInfo, moduleswitch);
    out[at++] = offsetof(PolicyInfo, isupload);
    out[at++] = offsetof(PolicyInfo, uploadcycle);
    out[at++] = offsetof(PolicyInfo, isEncrypted);
    out[at++] = offsetof(PolicyInfo, Encryptedtype);
    out[at++] = offsetof(PolicyInfo, iscompressed);
    out[at++] = offsetof(PolicyInfo, Compressedtype);
    out[at++] = offsetof(PolicyInfo, deadline);
    out[at++] = offsetof(PolicyInfo, note);
    out[at++] = offsetof(PolicyInfo, state);
    out[at++] = offsetof(PolicyInfo, contentversion);
    out[at++] = offsetof(PolicyInfo, reserved);
    out[at++] = offsetof(PolicyInfo, module);
    out[at++] = sizeof(PolicyText);
    out[at++] = offsetof(PolicyText, size);
    out[at++] = sizeof(IPolicyCallback);
}
