// One fresh process's first call, timed from inside: links nothing but libc
// and libdl, so whatever it loads it loads in the timed part.
//   first-call-probe library <libqorclient.so>      load, then the first Register
//   first-call-probe raw <libzmq.so> <endpoint> <hex>  load libzmq, context, REQ,
//                                                      connect, one round trip of
//                                                      these bytes
//   first-call-probe deps <library>...                 load these libraries only
// Prints "probe <load ns> <call ns> <result> <resident KiB>" (after anything
// the library printed) and leaves without tearing down.
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int64_t Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// VmRSS of /proc/self/status: what the process holds resident now.
long ResidentKiB() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof(line), status) != nullptr) {
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    }
    std::fclose(status);
    return kib;
}

// QOR_PROBE_SMAPS=<file>: a copy of /proc/self/smaps at the end, to see
// whose mappings the resident size is.
void CopySmaps() {
    const char* target = std::getenv("QOR_PROBE_SMAPS");
    if (target == nullptr) return;
    FILE* in = std::fopen("/proc/self/smaps", "r");
    FILE* out = std::fopen(target, "w");
    char chunk[4096];
    for (size_t n; in && out && (n = std::fread(chunk, 1, sizeof(chunk), in)) > 0;) {
        std::fwrite(chunk, 1, n, out);
    }
    if (in) std::fclose(in);
    if (out) std::fclose(out);
}

[[noreturn]] void Report(int64_t load, int64_t call, int result) {
    CopySmaps();
    std::printf("probe %lld %lld %d %ld\n", static_cast<long long>(load),
                static_cast<long long>(call), result, ResidentKiB());
    std::fflush(stdout);
    _exit(0);
}

int Library(const char* path) {
    const int64_t t0 = Now();
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return 2;
    using RegisterFn = bool (*)(const char*, int32_t, const char*, int32_t);
    auto registerHost = reinterpret_cast<RegisterFn>(dlsym(library, "Register"));
    if (registerHost == nullptr) return 3;
    const int64_t t1 = Now();
    const bool accepted = registerHost("bench-host", 10, "1.0", 3);
    const int64_t t2 = Now();
    Report(t1 - t0, t2 - t1, accepted ? 1 : 0);
}

std::string FromHex(const char* hex) {
    std::string bytes;
    for (; hex[0] != '\0' && hex[1] != '\0'; hex += 2) {
        const char pair[3] = {hex[0], hex[1], '\0'};
        bytes.push_back(static_cast<char>(std::strtoul(pair, nullptr, 16)));
    }
    return bytes;
}

int Raw(const char* path, const char* endpoint, const std::string& request) {
    const int64_t t0 = Now();
    void* zmq = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (zmq == nullptr) return 2;
    auto ctxNew = reinterpret_cast<void* (*)()>(dlsym(zmq, "zmq_ctx_new"));
    auto socket = reinterpret_cast<void* (*)(void*, int)>(dlsym(zmq, "zmq_socket"));
    auto connect = reinterpret_cast<int (*)(void*, const char*)>(dlsym(zmq, "zmq_connect"));
    auto send = reinterpret_cast<int (*)(void*, const void*, size_t, int)>(dlsym(zmq, "zmq_send"));
    auto recv = reinterpret_cast<int (*)(void*, void*, size_t, int)>(dlsym(zmq, "zmq_recv"));
    if (!ctxNew || !socket || !connect || !send || !recv) return 3;
    const int64_t t1 = Now();
    constexpr int kReq = 3;  // ZMQ_REQ
    void* context = ctxNew();
    void* req = socket(context, kReq);
    if (req == nullptr || connect(req, endpoint) != 0) return 4;
    char reply[512];
    if (send(req, request.data(), request.size(), 0) < 0) return 5;
    const int received = recv(req, reply, sizeof(reply), 0);
    const int64_t t2 = Now();
    Report(t1 - t0, t2 - t1, received > 0 ? 1 : 0);
}

int Dependencies(int count, char** paths) {
    const int64_t t0 = Now();
    for (int i = 0; i < count; ++i) {
        if (dlopen(paths[i], RTLD_NOW | RTLD_LOCAL) == nullptr) return 2;
    }
    Report(Now() - t0, 0, 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "library") == 0) return Library(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "deps") == 0) return Dependencies(argc - 2, argv + 2);
    if (argc >= 5 && std::strcmp(argv[1], "raw") == 0)
        return Raw(argv[2], argv[3], FromHex(argv[4]));
    std::fprintf(stderr,
                 "usage: first-call-probe library LIB | raw LIBZMQ ENDPOINT HEX | deps LIB...\n");
    return 1;
}
