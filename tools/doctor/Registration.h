#pragma once
#include <string>

namespace doctor {

// One registration exchange as the library makes it (the same encoder,
// sealer and bus socket), taken step by step so that a failure names its step.
struct RegistrationOutcome {
    enum class Step {
        Accepted,
        SettingsRefused,  // the sealing settings file cannot be used
        PortInvalid,      // the registration port text is no port
        NotSealed,        // the request could not be built or sealed
        NotSent,          // the bus took no request within the bound
        NoReply,          // nothing came back within the bound
        DoesNotOpen,      // a reply came that the shared key and nonce do not open
        DoesNotDecode,    // it opened but is no registration reply
        Rejected,         // the service said no
    };
    Step step = Step::NotSent;
    std::string port;    // the registration port used
    std::string detail;  // the settings' refusal, or the ports the reply offered
};

// Registers `id` with `version`; waits at most `boundMs` for each of the send
// and the reply.
RegistrationOutcome RegisterOnce(const std::string& id, const std::string& version, int boundMs);

// A plain TCP connect to 127.0.0.1:port: whether anything listens there.
bool SomethingListens(const std::string& port);

}  // namespace doctor
