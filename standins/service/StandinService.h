#pragma once
#include <atomic>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>
#include <zmq.hpp>

#include "platform/SealSettings.h"
#include "standins/service/PolicyScript.h"
#include "standins/service/ServiceOptions.h"
#include "standins/service/SlotTally.h"

namespace standin {

constexpr const char* kProgramName = "qorclient-service";

// The local service's side of every channel: registration replies, the policy
// publisher, and the receivers of the log module's two data slots.
class StandinService {
public:
    StandinService(ServiceOptions options, platform::SealSettings settings,
                   std::vector<Policy> standing);

    // False with a reason when a port from the registry is no port.
    bool CheckPorts(std::string* why) const;
    // Binds every socket; false with a reason when a port is taken or invalid.
    bool Bind(std::string* why);
    // Serves until `stop` is set, "quit" is read, or stdin ends with --exit-on-eof.
    // Each time `reload` is set, the policies file is read again.
    void Run(const std::atomic<bool>& stop, std::atomic<bool>& reload);

private:
    struct Listener {
        std::string channel;  // "data" or "policystate"
        std::string port;
        std::unique_ptr<zmq::socket_t> socket;
    };

    void BindOne(zmq::socket_t* socket, const std::string& port);
    void AnswerRegistration();
    std::string BuildReply(bool accepted) const;
    void ReceiveSubscription(zmq::socket_t& publisher);
    void ReceiveSlotMessages(Listener& listener);
    void ReadCommand(bool* quit);
    void RunCommandLine(const std::string& line, bool* quit);
    void Publish(const Policy& policy);
    void PublishTo(const std::string& token, const Policy& policy);
    std::string PolicyFrame(const std::string& token, const Policy& policy) const;
    void Log(const std::string& line) const;
    void Serve(const std::atomic<bool>& stop, std::atomic<bool>& reload);
    void ReloadPolicies();
    // Registration requests on a thread of their own, so that their round trip
    // does not wait behind the other channels.
    void ServeRegistrations(const std::atomic<bool>& stop);

    // Guards options_ and hostIds_, shared by the registration thread and the
    // commands on standard input.
    mutable std::mutex stateMutex_;
    mutable std::mutex logMutex_;
    std::atomic<bool> serving_{false};
    ServiceOptions options_;
    platform::SealSettings settings_;
    std::vector<Policy> standing_;
    std::string registerPort_, policyPort_, statePort_, dataPort_;
    std::map<std::string, std::string> hostIds_;  // token -> identifier that registered
    zmq::context_t context_;
    zmq::socket_t replier_;
    std::vector<std::unique_ptr<zmq::socket_t>> publishers_;
    std::vector<Listener> listeners_;
    bool stdinOpen_ = true;
    std::string pendingInput_;
    bool publishing_ = false;
    Policy pendingPolicy_;
    SlotTally tally_;
    // Under systemd the journal stamps each line itself.
    bool stampLines_ = true;
};

}  // namespace standin
