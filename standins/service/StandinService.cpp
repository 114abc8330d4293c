#include "standins/service/StandinService.h"

#include <sodium.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/Registry.h"
#include "standins/service/MessageText.h"
#include "tools/common/CommandLine.h"

namespace standin {
namespace {

constexpr size_t kOversizeReply = 32769;  // one byte over the frame limit
constexpr size_t kLimitReply = 32768;     // the largest frame there is
constexpr size_t kSealOverhead = 24;      // frame prefix and tag
// Slot messages taken per wake-up, so that a burst does not starve the rest.
constexpr int kSlotBatch = 1000;
constexpr int kPollMs = 100;

// The ports the hosts look up: the same registry values, with the same
// defaults, that the library reads.
constexpr const char* kChannelKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\qorclient\\IpcChannelInfo";

// A missing and an empty registry value both give the fallback; any other text is kept as it is,
// so that CheckPorts can refuse it by name.
std::string ChannelPort(const char* valueName, const char* fallback) {
    const std::string text = platform::ReadRegistryText(kChannelKey, valueName).value_or("");
    return text.empty() ? fallback : text;
}

// Local time to the millisecond, sortable: "YYYY-MM-DDTHH:MM:SS.mmm".
std::string LogStamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[40];
    const size_t length = std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &local);
    // strftime returns the 19 characters written, so the milliseconds go right behind them;
    // 7900000 ns is cut to .007.
    std::snprintf(text + length, sizeof(text) - length, ".%03d",
                  static_cast<int>(now.tv_nsec / 1000000));
    return text;
}

// True when standard output is the journal's stream: systemd names it in
// JOURNAL_STREAM as "DEVICE:INODE".
bool OutputIsJournal() {
    const char* named = std::getenv("JOURNAL_STREAM");
    if (named == nullptr) return false;
    struct stat facts {};
    if (::fstat(STDOUT_FILENO, &facts) != 0) return false;
    return std::string(named) == std::to_string(facts.st_dev) + ":" + std::to_string(facts.st_ino);
}

std::string Endpoint(const std::string& port) { return "tcp://127.0.0.1:" + port; }

std::string PortOr(const std::string& offered, const std::string& bound) {
    return offered.empty() ? bound : offered;
}

}  // namespace

StandinService::StandinService(ServiceOptions options, platform::SealSettings settings,
                               std::vector<Policy> standing)
    : options_(std::move(options)),
      settings_(settings),
      standing_(std::move(standing)),
      replier_(context_, zmq::socket_type::router),
      tally_([this](const std::string& line) { Log(line); }),
      stampLines_(!OutputIsJournal()) {
    registerPort_ = ChannelPort("Register", "46000");
    policyPort_ = ChannelPort("Policy", "46025");
    statePort_ = ChannelPort("PolicyState", "46050");
    dataPort_ = ChannelPort("Data", "46075");
}

void StandinService::BindOne(zmq::socket_t* socket, const std::string& port) {
    // Unsent messages are dropped at close; otherwise destroying the context could wait for a host
    // that never reads them.
    socket->set(zmq::sockopt::linger, 0);
    try {
        socket->bind(Endpoint(port));
    } catch (const zmq::error_t& error) {
        // Bind catches runtime_error, so the ZeroMQ error is turned into one that also names the
        // endpoint.
        throw std::runtime_error("cannot bind " + Endpoint(port) + ": " + error.what());
    }
}

bool StandinService::CheckPorts(std::string* why) const {
    for (auto [name, port] : {std::pair{"Register", &registerPort_},
                              {"Policy", &policyPort_},
                              {"PolicyState", &statePort_},
                              {"Data", &dataPort_}}) {
        if (IsPort(*port)) continue;
        *why = std::string("the ") + name + " port \"" + *port + "\" in " + kChannelKey +
               " is not a decimal number from 1 to 65535";
        return false;
    }
    return true;
}

bool StandinService::Bind(std::string* why) {
    try {
        BindOne(&replier_, registerPort_);
        // The set keeps one port from being bound twice: 46025 with an offer of 47000 gives two
        // publishers, without an offer only one.
        std::set<std::string> policyPorts{policyPort_,
                                          PortOr(options_.offerPolicyPort, policyPort_)};
        for (const std::string& port : policyPorts) {
            auto publisher = std::make_unique<zmq::socket_t>(context_, zmq::socket_type::xpub);
            // Otherwise a second subscription to a token already subscribed raises no event, and
            // that host would get no standing policies.
            publisher->set(zmq::sockopt::xpub_verbose, 1);  // see every subscription
            BindOne(publisher.get(), port);
            publishers_.push_back(std::move(publisher));
        }
        std::set<std::string> dataPorts{dataPort_, PortOr(options_.offerDataPort, dataPort_)};
        std::set<std::string> statePorts{statePort_, PortOr(options_.offerStatePort, statePort_)};
        for (auto [channel, ports] :
             {std::pair{"data", dataPorts}, std::pair{"policystate", statePorts}}) {
            for (const std::string& port : ports) {
                Listener listener{
                    channel, port,
                    std::make_unique<zmq::socket_t>(context_, zmq::socket_type::router)};
                listener.socket->set(zmq::sockopt::rcvhwm, 0);  // never drop a soak's records
                BindOne(listener.socket.get(), port);
                listeners_.push_back(std::move(listener));
            }
        }
    } catch (const std::runtime_error& error) {
        *why = error.what();
        return false;
    }
    std::ostringstream ready;
    ready << "ready register=" << registerPort_ << " policy=" << policyPort_
          << " policystate=" << statePort_ << " data=" << dataPort_;
    tools::PrintError(kProgramName, ready.str());
    return true;
}

void StandinService::Log(const std::string& line) const {
    std::string text = (stampLines_ ? LogStamp() + " " : std::string()) + line + "\n";
    std::lock_guard<std::mutex> lock(logMutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void StandinService::Run(const std::atomic<bool>& stop, std::atomic<bool>& reload) {
    serving_ = true;
    std::thread registrar(&StandinService::ServeRegistrations, this, std::cref(stop));
    Serve(stop, reload);
    serving_ = false;
    registrar.join();
    if (options_.quietData) tally_.Report();
}

// The only user of replier_ while it serves, since a ZeroMQ socket must not be used from two
// threads at once.
void StandinService::ServeRegistrations(const std::atomic<bool>& stop) {
    while (serving_.load() && !stop.load()) {
        zmq::pollitem_t item{replier_.handle(), 0, ZMQ_POLLIN, 0};
        try {
            zmq::poll(&item, 1, std::chrono::milliseconds(kPollMs));
            if (item.revents & ZMQ_POLLIN) AnswerRegistration();
        } catch (const zmq::error_t&) {
            // A signal interrupted the wait, or a host left mid-exchange.
        }
    }
}

// Policies for hosts that subscribe from now on; a file that does not read
// keeps the ones there were.
void StandinService::ReloadPolicies() {
    if (options_.policyFile.empty()) {
        Log("reload: no --policies file; nothing to read");
        return;
    }
    std::vector<Policy> policies;
    std::string why;
    if (!ReadPolicyFile(options_.policyFile, &policies, &why)) {
        Log("reload: " + why + "; keeping " + std::to_string(standing_.size()) + " policies");
        return;
    }
    standing_ = std::move(policies);
    Log("reload: " + std::to_string(standing_.size()) + " policies from " + options_.policyFile);
}

void StandinService::Serve(const std::atomic<bool>& stop, std::atomic<bool>& reload) {
    while (!stop.load()) {
        if (reload.exchange(false)) ReloadPolicies();
        std::vector<zmq::pollitem_t> items;
        for (auto& publisher : publishers_)
            items.push_back({publisher->handle(), 0, ZMQ_POLLIN, 0});
        for (auto& listener : listeners_)
            items.push_back({listener.socket->handle(), 0, ZMQ_POLLIN, 0});
        if (stdinOpen_) items.push_back({nullptr, STDIN_FILENO, ZMQ_POLLIN, 0});
        try {
            zmq::poll(items.data(), items.size(), std::chrono::milliseconds(kPollMs));
        } catch (const zmq::error_t&) {
            continue;  // a signal interrupted the wait
        }
        size_t at = 0;
        for (auto& publisher : publishers_)
            if (items[at++].revents & ZMQ_POLLIN) ReceiveSubscription(*publisher);
        for (auto& listener : listeners_)
            if (items[at++].revents & ZMQ_POLLIN) ReceiveSlotMessages(listener);
        if (stdinOpen_ && (items[at].revents & (ZMQ_POLLIN | ZMQ_POLLERR))) {
            bool quit = false;
            ReadCommand(&quit);
            if (quit) return;
        }
    }
}

// A ROUTER socket answers the hosts' REQ sockets: it can leave a request
// unanswered (the silent mode) without getting stuck itself.
void StandinService::AnswerRegistration() {
    std::vector<zmq::message_t> envelope;
    for (bool more = true; more;) {
        zmq::message_t part;
        if (!replier_.recv(part, zmq::recv_flags::dontwait)) return;
        more = part.more();
        envelope.push_back(std::move(part));
    }
    if (envelope.size() < 2) return;
    std::unique_lock<std::mutex> state(stateMutex_);
    const zmq::message_t& request = envelope.back();
    std::string frame(static_cast<const char*>(request.data()), request.size());
    std::string plain;
    Header header;
    std::vector<Pair> pairs;
    std::string error;
    bool accepted = false;
    if (!Open(frame, settings_, &plain)) {
        Log("register: bad frame (" + std::to_string(frame.size()) + " bytes): does not open");
    } else if (!DecodeMessage(plain, &header, &pairs, &error) ||
               header.type != kRegisterRequestKind) {
        Log("register: bad request: " +
            (error.empty() ? "kind " + std::to_string(header.type) : error));
    } else {
        std::string id, version, keys;
        for (const Pair& pair : pairs) {
            keys += (keys.empty() ? "" : ",") + pair.first;
            if (pair.first == "ID") id = pair.second;
            if (pair.first == "Version") version = pair.second;
        }
        accepted = options_.acceptAny || options_.accepted.count(id) > 0;
        std::string token = NameToken(id);
        if (accepted) hostIds_[token] = id;
        Log("register: id=" + Quoted(id) + " version=" + Quoted(version) + " keys=" + keys +
            " token=" + Hex(token) + " verdict=" + (accepted ? "accept" : "reject") +
            " reply=" + ReplyModeName(options_.reply));
    }
    if (options_.reply == ReplyMode::Silent) return;
    std::string reply = BuildReply(accepted);
    state.unlock();
    for (size_t i = 0; i + 1 < envelope.size(); ++i)  // the routing envelope goes back as it came
        replier_.send(envelope[i], zmq::send_flags::sndmore);
    replier_.send(zmq::buffer(reply), zmq::send_flags::none);
}

std::string StandinService::BuildReply(bool accepted) const {
    std::vector<Pair> ports{{"SubscribePolicy", PortOr(options_.offerPolicyPort, policyPort_)},
                            {"SendData", PortOr(options_.offerDataPort, dataPort_)},
                            {"ReportPolicyState", PortOr(options_.offerStatePort, statePort_)}};
    for (Pair& pair : ports) {
        auto given = options_.replyValues.find(pair.first);
        if (given != options_.replyValues.end()) pair.second = given->second;
    }
    std::vector<Pair> body;
    for (const Pair& pair : ports)
        if (!options_.omittedKeys.count(pair.first)) body.push_back(pair);
    std::string encoded = options_.reply == ReplyMode::HeaderOnly ? "" : EncodeBody(body);
    std::string plain = EncodeMessage(kRegisterReplyKind, accepted ? 1 : 0, encoded);
    std::string token = NameToken("register");
    switch (options_.reply) {
        case ReplyMode::Garbage: {
            std::string garbage(plain.size() + 24, '\0');
            randombytes_buf(&garbage[0], garbage.size());
            return garbage;
        }
        case ReplyMode::WrongKey: {
            platform::SealSettings other;
            randombytes_buf(other.key.data(), other.key.size());
            other.nonce = settings_.nonce;
            return Seal(token, plain, other);
        }
        case ReplyMode::Oversize:
            return Seal(token, plain + std::string(kOversizeReply - 24 - plain.size(), '\0'),
                        settings_);
        case ReplyMode::Limit:
            // Zero padding after the message: its header's length still ends it.
            return Seal(token,
                        plain + std::string(kLimitReply - kSealOverhead - plain.size(), '\0'),
                        settings_);
        default:
            return Seal(token, plain, settings_);
    }
}

// Takes one event per call; further waiting events make the next poll return at once. It needs no
// stateMutex_, as standing_ does not change after construction.
void StandinService::ReceiveSubscription(zmq::socket_t& publisher) {
    zmq::message_t event;
    if (!publisher.recv(event, zmq::recv_flags::dontwait)) return;
    std::string bytes(static_cast<const char*>(event.data()), event.size());
    if (bytes.empty()) return;
    // An XPUB event is one byte, 1 for subscribe and 0 for unsubscribe, followed by the topic.
    std::string token = bytes.substr(1);
    if (bytes[0] != 1) {
        Log("unsubscribe: token=" + Hex(token));
        return;
    }
    Log("subscribe: token=" + Hex(token));
    // Sending goes by token, so hosts already subscribed to it receive the standing policies
    // again.
    for (const Policy& policy : standing_)
        if (policy.topicId.empty() || NameToken(policy.topicId) == token) PublishTo(token, policy);
}

// Reads hostIds_, so the caller holds stateMutex_. Without a topic each registered token gets a
// frame of its own, because Seal binds the token into the frame.
void StandinService::Publish(const Policy& policy) {
    if (!policy.topicId.empty()) {
        PublishTo(NameToken(policy.topicId), policy);
        return;
    }
    if (hostIds_.empty()) Log("publish: no host has registered yet; nothing sent");
    for (const auto& [token, id] : hostIds_) PublishTo(token, policy);
}

std::string StandinService::PolicyFrame(const std::string& token, const Policy& policy) const {
    std::string body = policy.frame == FrameKind::HeaderOnly ? "" : EncodeBody(policy.pairs);
    std::string plain = EncodeMessage(kPolicyKind, 0, body);
    if (policy.frame == FrameKind::Garbage) {
        std::string garbage(plain.size() + 24, '\0');
        randombytes_buf(&garbage[0], garbage.size());
        return garbage;
    }
    if (policy.frame == FrameKind::WrongKey) {
        platform::SealSettings other;
        randombytes_buf(other.key.data(), other.key.size());
        other.nonce = settings_.nonce;
        return Seal(token, plain, other);
    }
    return Seal(token, plain, settings_);
}

void StandinService::PublishTo(const std::string& token, const Policy& policy) {
    std::string frame = PolicyFrame(token, policy);
    const bool extra = policy.frame == FrameKind::ExtraFrame;
    // The token goes first and unencrypted because subscriptions are matched against the leading
    // bytes of the first part. Each publisher sends, as a host may be connected to the bound or to
    // the offered port.
    for (auto& publisher : publishers_) {
        if (policy.frame == FrameKind::TopicOnly) {
            publisher->send(zmq::buffer(token), zmq::send_flags::none);
            continue;
        }
        publisher->send(zmq::buffer(token), zmq::send_flags::sndmore);
        // Only the last part goes without sndmore: a normal policy has two parts, ExtraFrame three
        // and TopicOnly one.
        publisher->send(zmq::buffer(frame),
                        extra ? zmq::send_flags::sndmore : zmq::send_flags::none);
        if (extra) publisher->send(zmq::str_buffer("extra"), zmq::send_flags::none);
    }
    Log("publish: token=" + Hex(token) + " pairs=" + std::to_string(policy.pairs.size()) +
        " frame=" + std::to_string(frame.size()) + " bytes");
}

void StandinService::ReceiveSlotMessages(Listener& listener) {
    for (int taken = 0; taken < kSlotBatch; ++taken) {
        zmq::message_t identity, payload;
        if (!listener.socket->recv(identity, zmq::recv_flags::dontwait)) return;
        // A multipart message arrives whole, so once the identity is there this receive does not
        // wait for the network.
        if (!identity.more() || !listener.socket->recv(payload, zmq::recv_flags::none)) return;
        std::string id(static_cast<const char*>(identity.data()), identity.size());
        std::string bytes(static_cast<const char*>(payload.data()), payload.size());
        // Read without stateMutex_, since no command changes quietData, hex or hexLimit.
        if (options_.quietData) {
            tally_.Add(listener.channel, id, bytes);
            continue;
        }
        Log(listener.channel + ": port=" + listener.port + " identity=" + Hex(id) + " " +
            DescribeMessage(bytes, options_.hex, options_.hexLimit));
    }
}

void StandinService::ReadCommand(bool* quit) {
    char chunk[4096];
    ssize_t got = ::read(STDIN_FILENO, chunk, sizeof(chunk));
    if (got <= 0) {
        stdinOpen_ = false;  // stdin closed: keep serving
        return;
    }
    pendingInput_.append(chunk, static_cast<size_t>(got));
    // A read may end inside a line: "reply sil" runs nothing until a later read brings "ent" and
    // the newline. Lines after "quit" are not run.
    for (size_t end; !*quit && (end = pendingInput_.find('\n')) != std::string::npos;) {
        std::string line = pendingInput_.substr(0, end);
        pendingInput_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        RunCommandLine(line, quit);
    }
}

void StandinService::RunCommandLine(const std::string& line, bool* quit) {
    // Held for the whole line, as commands change options_ and publishing reads hostIds_. Log
    // takes logMutex_ inside it and never takes stateMutex_, so the two cannot deadlock.
    std::lock_guard<std::mutex> state(stateMutex_);
    // Inside a publish block each line belongs to the policy, so "quit" there is not taken as a
    // command.
    if (publishing_) {
        if (line.empty() || line == "end") {
            publishing_ = false;
            Publish(pendingPolicy_);
            return;
        }
        std::string why;
        if (line[0] != '#' && !ParsePolicyLine(line, &pendingPolicy_, &why)) {
            // The block goes on after a bad line and is still published at its end.
            Log("command: bad policy line: " + why);
        }
        return;
    }
    std::istringstream words(line);
    std::string command, argument;
    words >> command >> argument;
    if (command == "quit") {
        *quit = true;
    } else if (command == "reply" && ParseReplyMode(argument, &options_.reply)) {
        Log("command: reply " + argument);
    } else if (command == "omit") {
        options_.omittedKeys.insert(argument);
        Log("command: omit " + argument);
    } else if (command == "accept") {
        options_.accepted.insert(argument);
        Log("command: accept " + argument);
    } else if (command == "reject") {
        options_.accepted.erase(argument);
        // Otherwise the rejected host would still get in through acceptAny. From here on only
        // identifiers in the accepted set pass.
        options_.acceptAny = false;
        Log("command: reject " + argument);
    } else if (command == "tally") {
        tally_.Report();
    } else if (command == "publish") {
        publishing_ = true;
        pendingPolicy_ = Policy();
    } else if (!command.empty() && command[0] != '#') {
        // A reply command whose mode ParseReplyMode refuses ends here too.
        Log("command: unknown: " + line);
    }
}

}  // namespace standin
