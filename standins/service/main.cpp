// qorclient-service: the stand-in local service on loopback.
#include <signal.h>
#include <sodium.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/SealSettings.h"
#include "standins/service/StandinService.h"

namespace {

std::atomic<bool> stopRequested{false};

void OnSignal(int) { stopRequested.store(true); }

int Fail(const std::string& why) {
    std::fprintf(stderr, "qorclient-service: %s\n", why.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    standin::ServiceOptions options;
    bool help = false;
    std::string why;
    if (!standin::ParseServiceOptions(argc, argv, &options, &help, &why)) return Fail(why);
    if (help) {
        std::fputs(standin::kUsage, stdout);
        return 0;
    }
    if (sodium_init() < 0) return Fail("libsodium does not initialise");
    platform::SealSettings settings;
    if (!platform::LoadSealSettings(&settings, &why)) return Fail(why);
    std::vector<standin::Policy> standing;
    if (!options.policyFile.empty() &&
        !standin::ReadPolicyFile(options.policyFile, &standing, &why))
        return Fail(why);

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);

    standin::StandinService service(options, settings, standing);
    if (!service.Bind(&why)) return Fail(why);
    service.Run(stopRequested);
    std::puts("service: stopped");
    return 0;
}
