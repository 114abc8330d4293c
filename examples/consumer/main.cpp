// The smallest useful host: registers with the local service, sends one data
// record and one policy state report through the log module, and shuts the
// library down. The log module (ipclog.dll or ipclogx64.dll) must lie beside
// this program's executable for the two sends to succeed.
//
//   qorclient-consumer [ID [VERSION]]   register as ID (default "consumer-host")
//   qorclient-consumer --term-only      load the library and call Term only
//
// Exit status: 0 when every call gave the expected result, 1 otherwise.
#include <qorclient.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int32_t Length(const std::string& text) { return static_cast<int32_t>(text.size()); }

bool Report(const char* call, bool result) {
    std::printf("consumer: %s -> %s\n", call, result ? "true" : "false");
    std::fflush(stdout);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--term-only") == 0) {
        Report("Term", Term());  // always false; it must simply come back
        return 0;
    }
    const std::string id = argc > 1 ? argv[1] : "consumer-host";
    const std::string version = argc > 2 ? argv[2] : "1.0";

    bool ok = Report("Register", Register(id.data(), Length(id), version.data(), Length(version)));
    if (ok) {
        const std::string record = "hello from " + id;
        ok = Report("SendData", SendData(record.data(), Length(record)));
        const std::string when = "2026-01-01 00:00:00";
        ok = Report("SendPolicyState", SendPolicyState(1, 1, 0, when.data(), Length(when))) && ok;
    }
    Report("Term", Term());
    return ok ? 0 : 1;
}
