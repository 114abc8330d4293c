#pragma once
// A C host's callback object for the Windows build, written as the public
// header tells a C host to write it.
#include "qorclient.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CPolicySeen {
    int calls;
    const IPolicyCallback* self;
    const PolicyInfo* policy;
    int32_t id;
} CPolicySeen;

IPolicyCallback* MakeCPolicyCallback(CPolicySeen* seen);
void FreeCPolicyCallback(IPolicyCallback* callback);

#ifdef __cplusplus
}
#endif
