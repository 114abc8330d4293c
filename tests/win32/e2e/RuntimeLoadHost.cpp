// A host that binds qorclient.dll at run time: every export found by its name
// and by its ordinal (1 to 6 in the names' alphabetical order), the two the
// same function; then a registration and Term through the ordinals, and the
// library released again.
//   qor_runtime_host ID
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

struct Export {
    const char* name;
    WORD ordinal;
};
constexpr Export kExports[] = {
    {"Register", 1},        {"SendData", 2},  {"SendDataW", 3},
    {"SendPolicyState", 4}, {"SubPolicy", 5}, {"Term", 6},
};

using RegisterFn = bool (*)(const char*, int32_t, const char*, int32_t);
using SendDataFn = bool (*)(const char*, int32_t);
using TermFn = bool (*)();

// FARPROC's own type says nothing: go through the untyped pointer.
template <typename Function>
Function As(FARPROC entry) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(entry));
}

}  // namespace

int main(int argc, char** argv) {
    const char* id = argc > 1 ? argv[1] : "runtime-host";
    HMODULE library = LoadLibraryA("qorclient.dll");
    if (library == nullptr) {
        std::printf("runtime: LoadLibraryA qorclient.dll failed (%lu)\n", GetLastError());
        return 1;
    }
    bool ok = true;
    FARPROC byOrdinal[7] = {};
    for (const Export& e : kExports) {
        FARPROC named = GetProcAddress(library, e.name);
        FARPROC numbered = GetProcAddress(library, MAKEINTRESOURCEA(e.ordinal));
        const bool same = named != nullptr && named == numbered;
        std::printf("runtime: %s ordinal %u %s\n", e.name, e.ordinal, same ? "same" : "differs");
        ok = ok && same;
        byOrdinal[e.ordinal] = numbered;
    }
    // Nothing past the six.
    const bool seventh = GetProcAddress(library, MAKEINTRESOURCEA(7)) != nullptr;
    std::printf("runtime: ordinal 7 %s\n", seventh ? "exists" : "absent");
    ok = ok && !seventh;
    if (ok) {
        auto registerHost = As<RegisterFn>(byOrdinal[1]);
        auto sendData = As<SendDataFn>(byOrdinal[2]);
        auto term = As<TermFn>(byOrdinal[6]);
        const bool registered = registerHost(id, static_cast<int32_t>(std::strlen(id)), "1.0", 3);
        std::printf("runtime: Register -> %s\n", registered ? "true" : "false");
        const char record[] = "hello from the runtime host";
        const bool sent = sendData(record, static_cast<int32_t>(std::strlen(record)));
        std::printf("runtime: SendData -> %s\n", sent ? "true" : "false");
        std::printf("runtime: Term -> %s\n", term() ? "true" : "false");
        ok = registered && sent;
    }
    std::printf("runtime: FreeLibrary -> %s\n", FreeLibrary(library) ? "true" : "false");
    return ok ? 0 : 1;
}
