// Loads the library and times its first export: Term runs the facade's one
// log-module setup (the module check on the module beside this program, its
// load and binding) and tears down. Prints the microseconds of the load and
// of the export.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return 1;
    auto term = reinterpret_cast<bool (*)()>(dlsym(library, "Term"));
    if (term == nullptr) return 1;
    const Clock::time_point loaded = Clock::now();
    term();
    const Clock::time_point done = Clock::now();
    const auto micros = [](Clock::duration d) {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::microseconds>(d).count());
    };
    std::printf("%lld %lld\n", micros(loaded - start), micros(done - loaded));
    return 0;
}
