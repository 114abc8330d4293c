// Preloaded into a host to put another file at the log module's path at the
// last moment: after the module check, just before the module is loaded.
// QOR_SWAP_TARGET names the module path, QOR_SWAP_SOURCE the file renamed over
// it. On the first load (not a "loaded already?" query) of the target, or of a
// file named through a descriptor, it renames once and says "swap: done" on
// standard error; the load then goes on as asked.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>

namespace {

using DlopenFn = void* (*)(const char*, int);

bool NamesTheModule(const char* file, const char* target) {
    if (file == nullptr) return false;
    return strcmp(file, target) == 0 || strncmp(file, "/proc/self/fd/", 14) == 0;
}

void SwapOnce(const char* file, int flags) {
    static std::atomic<bool> swapped{false};
    const char* target = getenv("QOR_SWAP_TARGET");
    const char* source = getenv("QOR_SWAP_SOURCE");
    if (target == nullptr || source == nullptr || (flags & RTLD_NOLOAD) != 0) return;
    if (!NamesTheModule(file, target) || swapped.exchange(true)) return;
    if (rename(source, target) != 0) {
        perror("swap: rename");
        return;
    }
    fprintf(stderr, "swap: done\n");
    fflush(stderr);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int flags) {
    static DlopenFn next = reinterpret_cast<DlopenFn>(dlsym(RTLD_NEXT, "dlopen"));
    SwapOnce(file, flags);
    return next(file, flags);
}
