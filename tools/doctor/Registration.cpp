/*
 * Makes one registration exchange and records the step at which it stopped. RegisterOnce runs the
 * steps in a fixed order, since sealing the request needs the settings installed and the buffer
 * pool set up; the first step that fails sets the outcome and ends the run. A reply that arrives
 * goes to Judge, which tells an unreadable one from a refusal. SomethingListens stands apart and
 * needs neither settings nor bus.
 */
#include "tools/doctor/Registration.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "channels/BusSocket.h"
#include "channels/CChannelContext.h"
#include "channels/RegistrationExchange.h"
#include "encoding/CBufferPool.h"
#include "encoding/IpcData.h"
#include "encoding/IpcHead.h"
#include "platform/SealSettings.h"

namespace doctor {
namespace {

using Step = RegistrationOutcome::Step;

// The settings go to the channel context as the library's first sealing
// would load them, but read here first so that a refusal keeps its reason.
bool InstallSettings(std::string* why) {
    platform::SealSettings settings;
    if (!platform::LoadSealSettings(&settings, why)) return false;
    CChannelContext::Instance().InstallSealSettings(settings);
    // Wipes this local copy once the context has the settings; unlike a plain memset,
    // sodium_memzero is not optimized away.
    sodium_memzero(&settings, sizeof(settings));
    return true;
}

// The request socket with the library's settings (PrepareRequestSocket).
bool Exchange(const std::string& port, const std::string& request, int boundMs,
              zmq::message_t* reply, Step* failed) {
    BusEndpoint bus = BusEndpoint::Create(zmq::socket_type::req);
    // The comma form stores the step and then returns false in one statement; Judge and
    // RegisterOnce use it to return the changed outcome.
    if (!bus.Usable() || !PrepareRequestSocket(*bus.socket, boundMs))
        return *failed = Step::NotSent, false;
    // A zmq::error_t ends in the handler below, so the caller gets a step instead of an exception.
    try {
        bus.socket->Connect(CChannelContext::MakeEndpoint(port));
        if (!bus.socket->Send(request.data(), request.size()))
            return *failed = Step::NotSent, false;
        if (!bus.socket->Receive(reply)) return *failed = Step::NoReply, false;
    } catch (const zmq::error_t&) {
        return *failed = Step::NotSent, false;
    }
    return true;
}

// The quotes make an empty port visible as "" in the report.
std::string OfferedPorts(const CUnSerializeRegister& decoder) {
    return "SubscribePolicy=\"" + decoder.GetSubscribePolicy() + "\" SendData=\"" +
           decoder.GetSendData() + "\" ReportPolicyState=\"" + decoder.GetReportPolicyState() +
           "\"";
}

// Takes the outcome by value, so the port filled in earlier is carried into the returned copy.
RegistrationOutcome Judge(const zmq::message_t& reply, RegistrationOutcome outcome) {
    CUnSerializeRegister decoder;
    switch (
        ReadRegistrationReply(static_cast<const uint8_t*>(reply.data()), reply.size(), &decoder)) {
        case ReplyReading::DoesNotOpen:
            return outcome.step = Step::DoesNotOpen, outcome;
        case ReplyReading::DoesNotDecode:
            return outcome.step = Step::DoesNotDecode, outcome;
        case ReplyReading::Decoded:
            break;
    }
    IpcHead head;
    decoder.GetHead(&head);
    // A nonzero result means accepted here, the reverse of the usual zero for success. The offered
    // ports are recorded for a rejection too.
    outcome.step = head.result != 0 ? Step::Accepted : Step::Rejected;
    outcome.detail = OfferedPorts(decoder);
    return outcome;
}

}  // namespace

RegistrationOutcome RegisterOnce(const std::string& id, const std::string& version, int boundMs) {
    RegistrationOutcome outcome;
    // Read before the settings are tried, so the outcome names the port even when they are
    // refused. With both settings and port bad, SettingsRefused is what gets reported.
    outcome.port = CChannelContext::GetChannelPort("Register");
    if (!InstallSettings(&outcome.detail)) return outcome.step = Step::SettingsRefused, outcome;
    if (!CChannelContext::IsValidPort(outcome.port))
        return outcome.step = Step::PortInvalid, outcome;
    // The sealer works in blocks of the process pool, which the library sets
    // up when it is loaded; one exchange needs few.
    ProcessBufferPool().Init(kFrameLimit, 4);
    std::string request;
    if (!BuildRegistrationRequest(id, version, &request))
        return outcome.step = Step::NotSealed, outcome;
    zmq::message_t reply;
    // Exchange writes its failing step straight into the outcome; on success Judge sets the step.
    if (!Exchange(outcome.port, request, boundMs, &reply, &outcome.step)) return outcome;
    return Judge(reply, outcome);
}

bool SomethingListens(const std::string& port) {
    // This check comes before atoi, which reports no errors, and before the narrowing to 16 bits.
    if (!CChannelContext::IsValidPort(port)) return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Network byte order: port 5555 (0x15B3) is stored as the bytes 15 B3.
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(port.c_str())));
    // No data is sent. False covers every connect error, not just a refused connection.
    const bool listens = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return listens;
}

}  // namespace doctor
