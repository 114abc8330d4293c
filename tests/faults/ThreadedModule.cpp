// A log module with a thread of its own that calls the library's Term, and an
// ipclog_close that waits for that thread, as a module that ends its threads
// in its close could be written.
//
// The thread starts with the first ipcdata_start. QORCLIENT_THREAD_TERM says
// when it calls Term: "self" at once, then it waits to be stopped; "close"
// once ipclog_close has asked it to stop, on its way out. QORCLIENT_THREAD_WAIT
// says how ipclog_close waits for it: "join" (pthread_join) or "wait" (until
// the thread says it is done, then a join of the thread on its way out). The library is found by
// the path in QORCLIENT_REENTER_LIBRARY (already loaded by the host).
//
// Lines appended to QORCLIENT_RECORD_FILE: "loaded", "thread: term -> false",
// "ipclog_close", "joined rc=N" or "waited", "unloaded".
#include <dlfcn.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <type_traits>

#include "logmodule/IpcLogModuleAbi.h"
#include "qorclient.h"
#include "tests/faults/ModuleRecord.h"

#define QOR_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using module_record::Environment;
using module_record::Record;

std::mutex mutex;
std::condition_variable changed;
bool started = false;
bool stopRequested = false;
bool finished = false;
pthread_t thread;

void CallTerm() {
    void* library =
        dlopen(Environment("QORCLIENT_REENTER_LIBRARY").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) {
        Record("thread: library not loaded");
        return;
    }
    auto term = reinterpret_cast<decltype(&::Term)>(dlsym(library, "Term"));
    const bool result = term();
    dlclose(library);
    Record(std::string("thread: term -> ") + (result ? "true" : "false"));
}

void* Run(void*) {
    const bool termAtOnce = Environment("QORCLIENT_THREAD_TERM") == "self";
    if (termAtOnce) CallTerm();
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [] { return stopRequested; });
    }
    if (!termAtOnce) CallTerm();
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
    changed.notify_all();
    return nullptr;
}

__attribute__((constructor)) void OnLoad() { Record("loaded"); }
__attribute__((destructor)) void OnUnload() { Record("unloaded"); }

}  // namespace

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipclog_close(void) {
    Record("ipclog_close");
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!started) return 0;
        stopRequested = true;
        changed.notify_all();
    }
    if (Environment("QORCLIENT_THREAD_WAIT") == "join") {
        const int rc = pthread_join(thread, nullptr);
        Record("joined rc=" + std::to_string(rc));
        return 0;
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [] { return finished; });
    }
    Record("waited");
    // The thread still runs our code on its way out: joined before the
    // library may free us.
    pthread_join(thread, nullptr);
    return 0;
}

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipcdata_start(const char*, int32_t, const char*, int32_t,
                                                        int32_t) {
    std::lock_guard<std::mutex> lock(mutex);
    if (started) return 0;
    started = pthread_create(&thread, nullptr, Run, nullptr) == 0;
    return 0;
}

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipcdata_write(const char*, int32_t, int32_t) { return 0; }

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipcdata_close(int32_t) { return 0; }

static_assert(std::is_same_v<decltype(&ipclog_close), IpcLogCloseFn>);
static_assert(std::is_same_v<decltype(&ipcdata_start), IpcDataStartFn>);
static_assert(std::is_same_v<decltype(&ipcdata_write), IpcDataWriteFn>);
static_assert(std::is_same_v<decltype(&ipcdata_close), IpcDataCloseFn>);
