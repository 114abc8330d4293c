/* Compiled as C11, as a C host compiles the public header. */
#include "tests/win32/CPolicyCallback.h"

#include <stdlib.h>

/* base has to stay the first member: RecordPolicy casts the interface pointer back to this struct,
   and FreeCPolicyCallback frees that same address. */
struct RecordingHost {
    IPolicyCallback base;
    /* Borrowed from the caller, so it must outlive the last call of the callback. */
    CPolicySeen* seen;
};

static void QORCLIENT_ONPOLICY_CALL
RecordPolicy(IPolicyCallback* self, QORCLIENT_ONPOLICY_UNUSED const PolicyInfo* policy) {
    struct RecordingHost* host = (struct RecordingHost*)self;
    host->seen->calls++;
    host->seen->self = self;
    /* Only the address is kept, while id is copied during the call. */
    host->seen->policy = policy;
    host->seen->id = policy->id;
}

static const IPolicyCallbackVtbl kRecordingTable = {RecordPolicy};

IPolicyCallback* MakeCPolicyCallback(CPolicySeen* seen) {
    struct RecordingHost* host = malloc(sizeof(*host));
    if (host == NULL) return NULL;
    host->base.vtbl = &kRecordingTable;
    host->seen = seen;
    return &host->base;
}

void FreeCPolicyCallback(IPolicyCallback* callback) { free(callback); }
