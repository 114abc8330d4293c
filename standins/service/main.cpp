// qorclient-service: the stand-in local service on loopback.
#include <signal.h>
#include <sodium.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/SealSettings.h"
#include "standins/service/StandinService.h"
#include "tools/common/CommandLine.h"

namespace {

std::atomic<bool> stopRequested{false};
std::atomic<bool> reloadRequested{false};

void OnSignal(int) { stopRequested.store(true); }
void OnHangUp(int) { reloadRequested.store(true); }

int Fail(int code, const std::string& why) {
    tools::PrintError(standin::kProgramName, why);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    standin::ServiceOptions options;
    std::string why;
    const int done = tools::FinishParse(standin::ParseServiceOptions(argc, argv, &options, &why),
                                        standin::kProgramName, standin::kUsage, why);
    if (done >= 0) return done;
    if (sodium_init() < 0) return Fail(tools::kExitFailure, "libsodium does not initialise");
    platform::SealSettings settings;
    if (!platform::LoadSealSettings(&settings, &why)) return Fail(tools::kExitUsage, why);
    std::vector<standin::Policy> standing;
    if (!options.policyFile.empty() &&
        !standin::ReadPolicyFile(options.policyFile, &standing, &why))
        return Fail(tools::kExitUsage, why);

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A reload, as daemons take it: systemd's ExecReload= sends it.
    struct sigaction hangUp {};
    hangUp.sa_handler = OnHangUp;
    sigaction(SIGHUP, &hangUp, nullptr);
    signal(SIGPIPE, SIG_IGN);

    standin::StandinService service(options, settings, standing);
    if (!service.CheckPorts(&why)) return Fail(tools::kExitUsage, why);
    if (!service.Bind(&why)) return Fail(tools::kExitFailure, why);
    service.Run(stopRequested, reloadRequested);
    tools::PrintError(standin::kProgramName, "stopped");
    return tools::kExitOk;
}
