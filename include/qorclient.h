// qorclient: the client library that a host process loads to talk to the
// local security service of its machine.
//
// Six functions make the whole surface. Every one returns a one-byte bool and
// never throws; every failure is the result false.
//
//   Register         introduce the host to the service; nothing else works
//                    until the service has accepted it.
//   SubPolicy        turn the calling thread into the policy receive loop;
//                    returns false when no subscription can be made, does not
//                    return while subscribed (until Term stops it).
//   SendData(W)      send a data record, narrow bytes or UTF-16 code units.
//   SendPolicyState  report the state of an applied policy.
//   Term             tear everything down; always false.
//
// After Term the library stays loaded but refuses work: every export returns
// false at once and touches nothing. A negative length, or a null pointer with
// a positive length, is refused with false.
//
// The exports are not async-signal-safe. An export entered on a thread that
// is inside one already (from a signal handler, say; OnPolicy excepted)
// returns false at once, and so does every export in the child of a fork()
// made once the library was in use.
#ifndef QORCLIENT_H
#define QORCLIENT_H

// The library's version. The build takes its version from these three lines,
// so the header, the library's file name and qorclient.pc always agree.
#define QORCLIENT_VERSION_MAJOR 0
#define QORCLIENT_VERSION_MINOR 1
#define QORCLIENT_VERSION_PATCH 0
#define QORCLIENT_VERSION "0.1.0"

#include <stdint.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

// A text handed to the host inside a PolicyInfo. It points into memory that
// the library owns for the duration of one OnPolicy call: copy what you keep.
// `data` is never null; the bytes are followed by a zero byte that `size`
// does not count, and may themselves contain zero bytes.
//
// Host and library agree on this layout because it is plain C data (a pointer
// and a 32-bit count), independent of either side's C++ standard library.
typedef struct PolicyText {
    const char* data;
    uint32_t size;
} PolicyText;

// One pushed policy. Numbers are the decimal value of the service's text as
// atoi reads it; flags are true when that value is nonzero. A time-out notice
// (no publication for five minutes) comes as a PolicyInfo with empty texts,
// zero numbers and false flags. C and C++ see the same record.
typedef struct PolicyInfo {
    int32_t id;
    int32_t version;
    int32_t runcycle;
    PolicyText runaccount;
    PolicyText content;
    int32_t moduleswitch;
    bool isupload;
    int32_t uploadcycle;
    bool isEncrypted;
    PolicyText Encryptedtype;
    bool iscompressed;
    PolicyText Compressedtype;
    PolicyText deadline;
    PolicyText note;
    int32_t state;
    int32_t contentversion;
    PolicyText reserved;  // always empty
    PolicyText module;
} PolicyInfo;

// The host's callback object. The library reads the object's first word as a
// pointer to a table of functions and calls the table's first entry with the
// object itself and the policy, the way the host's compiler calls a C++
// virtual function on its system and word size; it touches no other part of
// the object and never copies, owns or releases it.
//
// SubPolicy refuses an object whose table or OnPolicy entry is null.
// OnPolicy runs on the thread that is inside SubPolicy. Term called from
// inside OnPolicy returns at once; the loop ends when OnPolicy returns, and
// SubPolicy releases everything before it returns false.

// How the table's entry is called. On 32-bit Windows a C++ virtual function
// is __thiscall: the object in ECX, the policy on the stack, removed by the
// function itself. C has no __thiscall, but a __fastcall function receives
// its first two arguments in ECX and EDX and removes the rest itself, so one
// whose second parameter is left unused receives exactly what __thiscall
// passes. Everywhere else (64-bit Windows, Linux in both word sizes) the
// entry is a plain function with the object as its first argument.
#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))
#define QORCLIENT_ONPOLICY_THISCALL 1
#define QORCLIENT_ONPOLICY_CALL __fastcall
#if defined(__GNUC__)
#define QORCLIENT_ONPOLICY_UNUSED void *qorclientUnusedEdx __attribute__((unused)),
#else
#define QORCLIENT_ONPOLICY_UNUSED void *qorclientUnusedEdx,
#endif
#else
#define QORCLIENT_ONPOLICY_THISCALL 0
#define QORCLIENT_ONPOLICY_CALL
#define QORCLIENT_ONPOLICY_UNUSED
#endif

#ifdef __cplusplus

// In C++: a class whose first virtual function is OnPolicy. Keep it first.
class IPolicyCallback {
public:
    virtual void OnPolicy(const PolicyInfo* policy) = 0;

protected:
    ~IPolicyCallback() = default;
};

extern "C" {

#else

// In C: the same object written out. Make IPolicyCallback the first member of
// your own struct, point its `vtbl` at a table you keep alive while the
// library may call it, and cast `self` back to your struct in OnPolicy.
// Declare the function with the two macros, and the one source serves every
// system and word size:
//
//   struct MyHost { IPolicyCallback base; int policies; };
//   static void QORCLIENT_ONPOLICY_CALL MyOnPolicy(IPolicyCallback* self,
//                                                  QORCLIENT_ONPOLICY_UNUSED
//                                                  const PolicyInfo* policy) {
//       struct MyHost* host = (struct MyHost*)self;
//       host->policies++;
//   }
//   static const IPolicyCallbackVtbl kMyTable = {MyOnPolicy};
//   struct MyHost host = {{&kMyTable}, 0};
//   SubPolicy(NULL, &host.base);
//
// On 32-bit Windows that is void __fastcall MyOnPolicy(IPolicyCallback* self,
// void* unused, const PolicyInfo* policy); elsewhere the unused parameter
// and the attribute are not there. The first word is the table pointer and
// OnPolicy the table's first entry, as in the C++ class above.
typedef struct IPolicyCallback IPolicyCallback;

typedef struct IPolicyCallbackVtbl {
    void(QORCLIENT_ONPOLICY_CALL* OnPolicy)(IPolicyCallback* self,
                                            QORCLIENT_ONPOLICY_UNUSED const PolicyInfo* policy);
} IPolicyCallbackVtbl;

struct IPolicyCallback {
    const IPolicyCallbackVtbl* vtbl;
};

#endif

bool Register(const char* id, int32_t idLength, const char* version, int32_t versionLength);
bool SubPolicy(void* reserved, IPolicyCallback* callback);
bool SendData(const char* data, int32_t length);
bool SendDataW(const uint16_t* data, int32_t length);
bool SendPolicyState(int32_t policyId, int32_t version, int32_t state, const char* time,
                     int32_t timeLength);
bool Term(void);

#ifdef __cplusplus
}
#endif

#endif  // QORCLIENT_H
