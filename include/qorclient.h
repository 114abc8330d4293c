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
#ifndef QORCLIENT_H
#define QORCLIENT_H

#include <stdint.h>

#ifdef __cplusplus
#include <cstddef>

// A text handed to the host inside a PolicyInfo. It points into memory that
// the library owns for the duration of one OnPolicy call: copy what you keep.
// `data` is never null; the bytes are followed by a zero byte that `size`
// does not count, and may themselves contain zero bytes.
//
// Host and library agree on this layout because it is plain C data (a pointer
// and a 32-bit count), independent of either side's C++ standard library.
struct PolicyText {
    const char* data;
    uint32_t size;
};

// One pushed policy. Numbers are the decimal value of the service's text as
// atoi reads it; flags are true when that value is nonzero. A time-out notice
// (no publication for five minutes) comes as a PolicyInfo with empty texts,
// zero numbers and false flags.
struct PolicyInfo {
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
};

// The host's callback object. OnPolicy must stay the first virtual function:
// the library calls the first entry of the object's virtual table. It runs on
// the thread that is inside SubPolicy. Term called from inside OnPolicy returns
// at once; the loop ends when OnPolicy returns, and SubPolicy releases
// everything before it returns false.
class IPolicyCallback {
public:
    virtual void OnPolicy(const PolicyInfo* policy) = 0;

protected:
    ~IPolicyCallback() = default;
};

extern "C" {
#else
#include <stdbool.h>
typedef struct IPolicyCallback IPolicyCallback;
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
