/* A host written in C: registers with the local service, receives policies on
 * a thread of its own, sends a data record, a wide data record and a policy
 * state report through the log module, and shuts the library down. The log
 * module (ipclog.dll or ipclogx64.dll) must lie beside this program's
 * executable for the sends to succeed.
 *
 *   qorclient-c-host [ID [VERSION]]   register as ID (default "c-host")
 *
 * It waits up to ten seconds for the first policy and reports the state of
 * that policy. Exit status: 0 when every call gave the expected result,
 * 1 otherwise. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <pthread.h>
#include <qorclient.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

enum { kPolicyWaitSeconds = 10 };

/* The callback object: IPolicyCallback first, then what this host keeps. The
 * receive thread writes the copy under the lock; main reads it. */
struct Host {
    IPolicyCallback base;
    pthread_mutex_t lock;
    pthread_cond_t arrived;
    int policies;
    int32_t id;
    int32_t version;
};

static bool Report(const char* call, bool result) {
    printf("c-host: %s -> %s\n", call, result ? "true" : "false");
    fflush(stdout);
    return result;
}

/* Runs on the thread inside SubPolicy; the record is valid during this call
 * only, so the host copies what it keeps. The two macros make it the
 * function the library calls on every system and word size (on 32-bit
 * Windows: __fastcall with an unused second parameter). */
static void QORCLIENT_ONPOLICY_CALL
HostOnPolicy(IPolicyCallback* self, QORCLIENT_ONPOLICY_UNUSED const PolicyInfo* policy) {
    struct Host* host = (struct Host*)self;
    /* The time-out notice after five quiet minutes carries no policy. */
    if (policy->id == 0 && policy->version == 0 && policy->content.size == 0) return;
    printf("c-host: policy id=%d version=%d content=\"%.*s\"\n", (int)policy->id,
           (int)policy->version, (int)strnlen(policy->content.data, policy->content.size),
           policy->content.data);
    fflush(stdout);
    pthread_mutex_lock(&host->lock);
    host->policies++;
    host->id = policy->id;
    host->version = policy->version;
    pthread_cond_broadcast(&host->arrived);
    pthread_mutex_unlock(&host->lock);
}

static const IPolicyCallbackVtbl kHostCallbacks = {HostOnPolicy};

/* SubPolicy does not return while subscribed: Term on the main thread ends it. */
static void* ReceivePolicies(void* argument) {
    struct Host* host = argument;
    Report("SubPolicy (returned)", SubPolicy(NULL, &host->base));
    return NULL;
}

/* True when a policy arrived within the bound; *id and *version are its own. */
static bool WaitForPolicy(struct Host* host, int32_t* id, int32_t* version) {
    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += kPolicyWaitSeconds;
    pthread_mutex_lock(&host->lock);
    int waited = 0;
    while (host->policies == 0 && waited != ETIMEDOUT)
        waited = pthread_cond_timedwait(&host->arrived, &host->lock, &deadline);
    const bool arrived = host->policies > 0;
    *id = host->id;
    *version = host->version;
    pthread_mutex_unlock(&host->lock);
    return arrived;
}

static bool SendThreeKinds(int32_t policyId, int32_t policyVersion) {
    static const char record[] = "hello from a C host";
    /* "C host" and two CJK characters, as UTF-16 code units. */
    static const uint16_t wide[] = {'C', ' ', 'h', 'o', 's', 't', 0x4E2D, 0x6587};
    static const char when[] = "2026-01-01 00:00:00";
    bool ok = Report("SendData", SendData(record, (int32_t)strlen(record)));
    ok = Report("SendDataW", SendDataW(wide, (int32_t)(sizeof(wide) / sizeof(wide[0])))) && ok;
    ok = Report("SendPolicyState",
                SendPolicyState(policyId, policyVersion, 1, when, (int32_t)strlen(when))) &&
         ok;
    return ok;
}

int main(int argc, char** argv) {
    const char* id = argc > 1 ? argv[1] : "c-host";
    const char* version = argc > 2 ? argv[2] : "1.0";
    struct Host host = {
        {&kHostCallbacks}, PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0, 0};

    bool ok =
        Report("Register", Register(id, (int32_t)strlen(id), version, (int32_t)strlen(version)));
    pthread_t receiver;
    const bool started = ok && pthread_create(&receiver, NULL, ReceivePolicies, &host) == 0;
    if (started) {
        int32_t policyId = 0, policyVersion = 0;
        ok = Report("policy arrived", WaitForPolicy(&host, &policyId, &policyVersion));
        ok = SendThreeKinds(policyId, policyVersion) && ok;
    }
    Report("Term", Term()); /* always false; it also ends the receive loop */
    if (started) Report("receiver joined", pthread_join(receiver, NULL) == 0);
    return ok && started ? 0 : 1;
}
