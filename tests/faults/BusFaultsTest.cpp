// Peers and settings that misuse the bus: a registration port that cannot be
// connected, a port text that is no port, a huge message on the request or the
// subscriber socket, and standard output that is a closed pipe. The host is the
// built library in the scriptable host; the peers are written here with the
// bus library directly, or are the stand-in service.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <zmq.hpp>

#include "tests/e2e/Harness.h"
#include "tests/e2e/HostileZmtpPeer.h"
#include "tests/faults/FaultSupport.h"

extern char** environ;

namespace e2e {
namespace {

using faults::LinesStartingWith;

constexpr size_t kHugeMessage = 64u << 20;  // far over the 32768-byte frame limit
constexpr long kGrowthAllowedKib = 16 << 10;

std::vector<std::string> Repeat(const std::string& command, int times) {
    return std::vector<std::string>(static_cast<size_t>(times), command);
}

int CountLines(Process& process, const std::string& line) {
    int count = 0;
    for (const std::string& text : process.Lines()) count += text == line;
    return count;
}

// A plain TCP listener where a host that read a port text leniently would
// connect. It never answers; it only counts who came.
class ConnectionWatch {
public:
    explicit ConnectionWatch(const char* address) : address_(address) {
        for (int attempt = 0; attempt < 50 && fd_ < 0; ++attempt) Listen(FreePort());
        if (fd_ < 0) throw std::runtime_error(std::string("cannot listen on ") + address);
    }
    ~ConnectionWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    int Port() const { return port_; }
    // Connections made so far; a connection stays queued here even after its
    // client gave up.
    int Accepted() {
        for (int client; (client = ::accept(fd_, nullptr, nullptr)) >= 0;) {
            ::close(client);
            ++accepted_;
        }
        return accepted_;
    }

private:
    void Listen(int port) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, address_.c_str(), &where.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where)) != 0 ||
            ::listen(fd, 64) != 0) {
            ::close(fd);
            return;
        }
        fd_ = fd;
        port_ = port;
    }

    std::string address_;
    int fd_ = -1;
    int port_ = 0;
    int accepted_ = 0;
};

// Leading zeros are decimal to the bus as to the library: "0" + port connects.
TEST(BusFaults, PortTextWithLeadingZerosConnects) {
    TempRoot root;
    auto service = StartService(root);
    root.WriteRegistry({{"Register", "00" + std::to_string(root.ports["Register"])}});
    auto host = RunHost(root, {"register:h:1", "term"});
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    EXPECT_TRUE(host->HasLine("register:h:1 -> true")) << host->Output();
}

// A request that cannot be sealed (the settings file is gone) is not sent: no
// empty frame, no "Received : " line, no wait for a reply.
TEST(BusFaults, RegisterWithoutSealingSettingsSendsNothing) {
    TempRoot root;
    auto service = StartService(root);  // it has read the settings already
    ASSERT_EQ(::unlink((root.Path() + "/etc/qorclient/seal.key").c_str()), 0);
    auto host = RunHost(root, {"register:h:1", "term"});
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    EXPECT_TRUE(host->HasLine("register:h:1 -> false")) << host->Output();
    EXPECT_FALSE(host->HasLine("Received : ")) << host->Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(LinesStartingWith(*service, "register").empty()) << service->Output();
}

// Row of the port-text tables: the text, and where a lenient reader of it
// would connect (no watch where that is nowhere we can listen).
struct PortText {
    std::string text;
    ConnectionWatch* watch;
};

std::vector<PortText> NotAPortTexts(ConnectionWatch& otherHost, ConnectionWatch& wrapped) {
    return {
        {"0;127.0.0.2:" + std::to_string(otherHost.Port()), &otherHost},  // source;destination
        {std::to_string(wrapped.Port() + 65536), &wrapped},               // wraps to the port
        {"1e3", nullptr},                                                 // port 1
        {"0", nullptr},
        {"29410 ", nullptr},
        {"abc", nullptr},
    };
}

// Every Register after a connect that failed returns at once; before, the
// second one waited for ever on a socket without bounds.
TEST(BusFaults, RegisterAfterAFailedConnectNeverWaitsWithoutBound) {
    for (const char* text : {"abc", "29410 "}) {
        TempRoot root;
        root.WriteRegistry({{"Register", text}});
        std::vector<std::string> commands = Repeat("register:h:1", 100);
        commands.push_back("term");
        auto host = RunHost(root, commands, {}, false);
        EXPECT_EQ(host->Wait(std::chrono::seconds(30)), 0) << text << host->Output();
        EXPECT_EQ(CountLines(*host, "register:h:1 -> false"), 100) << text << host->Output();
        // Nothing was sent, so nothing was announced.
        EXPECT_FALSE(host->HasLine("Received : ")) << text;
    }
}

TEST(BusFaults, RegistrationPortThatIsNoPortNeverConnects) {
    ConnectionWatch otherHost("127.0.0.2"), wrapped("127.0.0.1");
    for (const PortText& c : NotAPortTexts(otherHost, wrapped)) {
        TempRoot root;
        root.WriteRegistry({{"Register", c.text}});
        auto host = RunHost(root, {"register:h:1", "register:h:1", "term"}, {}, false);
        EXPECT_EQ(host->Wait(std::chrono::seconds(30)), 0) << '"' << c.text << '"';
        EXPECT_EQ(CountLines(*host, "register:h:1 -> false"), 2) << c.text << host->Output();
        EXPECT_FALSE(host->HasLine("Received : ")) << c.text;
        if (c.watch != nullptr) {
            EXPECT_EQ(c.watch->Accepted(), 0) << c.text;
        }
    }
}

// The policy, data and policy state ports, learnt from a reply or read from
// the registry: a text that is no port is never connected to nor given to the
// log module, and the operations behind it return false.
TEST(BusFaults, PolicyDataAndStatePortsThatAreNoPortAreNeverHandedOn) {
    ConnectionWatch otherHost("127.0.0.2"), wrapped("127.0.0.1");
    const std::vector<PortText> texts = NotAPortTexts(otherHost, wrapped);
    struct Case {
        PortText port;
        bool fromReply;
    };
    std::vector<Case> cases;
    for (const PortText& text : texts) cases.push_back({text, true});
    cases.push_back({texts[0], false});
    cases.push_back({texts[1], false});
    for (const Case& c : cases) {
        const std::string label =
            "\"" + c.port.text + "\" from " + (c.fromReply ? "reply" : "registry");
        TempRoot root;
        root.InstallModule(QOR_RECORDING_FULL_PATH, ModuleName());
        const std::string record = root.Path() + "/module.log";
        std::vector<std::string> args{"--accept-any"};
        for (const char* key : {"SubscribePolicy", "SendData", "ReportPolicyState"}) {
            if (c.fromReply) {
                args.push_back("--reply-value");
                args.push_back(std::string(key) + "=" + c.port.text);
            } else {
                args.push_back("--omit");
                args.push_back(key);
            }
        }
        auto service = StartService(root, args);
        if (!c.fromReply) {  // the service has bound its ports; the host reads these
            root.WriteRegistry({{"Register", std::to_string(root.ports["Register"])},
                                {"Policy", c.port.text},
                                {"PolicyState", c.port.text},
                                {"Data", c.port.text}});
        }
        auto host = RunHost(
            root,
            {"register:h:1", "senddata:x", "state:1:2:3:t", "subpolicy", "senddata:y", "term"},
            {{"QORCLIENT_RECORD_FILE", record}}, false);
        EXPECT_EQ(host->Wait(std::chrono::seconds(30)), 0) << label << host->Output();
        EXPECT_TRUE(host->HasLine("register:h:1 -> true")) << label << host->Output();
        for (const char* line : {"senddata:x -> false", "state:1:2:3:t -> false",
                                 "subpolicy -> false", "senddata:y -> false"})
            EXPECT_TRUE(host->HasLine(line)) << label << ": " << line << host->Output();
        const std::string calls = ReadFile(record);
        EXPECT_EQ(calls.find("ipcdata_start"), std::string::npos) << label << calls;
        EXPECT_EQ(calls.find("ipcdata_write"), std::string::npos) << label << calls;
        if (c.port.watch != nullptr) {
            EXPECT_EQ(c.port.watch->Accepted(), 0) << label;
        }
    }
}

// No data port learnt and none in the registry: the data sender's own default.
TEST(BusFaults, DataPortStillDefaultsWhenNeitherReplyNorRegistryGiveOne) {
    TempRoot root;
    root.InstallModule(QOR_RECORDING_FULL_PATH, ModuleName());
    const std::string record = root.Path() + "/module.log";
    auto service = StartService(root, {"--accept-any", "--omit", "SendData"});
    root.WriteRegistry({{"Register", std::to_string(root.ports["Register"])}});
    auto host =
        RunHost(root, {"register:h:1", "senddata:x", "term"}, {{"QORCLIENT_RECORD_FILE", record}});
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    EXPECT_TRUE(host->HasLine("senddata:x -> true")) << host->Output();
    EXPECT_NE(ReadFile(record).find("ipcdata_start endpoint=tcp://127.0.0.1:46075 "),
              std::string::npos)
        << ReadFile(record);
}

// ---- standard output that is a closed pipe ----

// Runs the host with standard output a pipe nobody reads (its read end closed
// before the host starts), standard error to a file, SIGPIPE at its default
// action and unblocked. Returns the wait status.
int RunHostOnClosedStdout(TempRoot& root, const std::vector<std::string>& commands,
                          const std::string& errorPath) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, pipeOnly;
    sigemptyset(&none);
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &pipeOnly);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argText{root.InstallHost(), "--lib", LibraryPath()};
    argText.insert(argText.end(), commands.begin(), commands.end());
    std::vector<std::string> envText{"QORCLIENT_SYSTEM_ROOT=" + root.Path()};
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::string(*entry).rfind("QORCLIENT_SYSTEM_ROOT=", 0) != 0) envText.push_back(*entry);
    std::vector<char*> args, envp;
    for (std::string& text : argText) args.push_back(&text[0]);
    for (std::string& text : envText) envp.push_back(&text[0]);
    args.push_back(nullptr);
    envp.push_back(nullptr);

    pid_t pid = -1;
    // The read end goes before the host can write: every write meets a closed pipe.
    int failed = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data());
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) throw std::runtime_error("cannot start the host");
    int status = 0;
    for (int waited = 0; waited < 60000; waited += 10) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return status;
}

TEST(BusFaults, ReceivedLineOnAClosedPipeNeverRaisesSigpipeInTheHost) {
    TempRoot root;
    auto service = StartService(root);
    std::vector<std::string> commands{"results-to-stderr", "unblock-sigpipe"};
    std::vector<std::string> registers = Repeat("register:h:1", 100);
    commands.insert(commands.end(), registers.begin(), registers.end());
    commands.push_back("term");
    const std::string errorPath = root.Path() + "/host-stderr.log";
    const int status = RunHostOnClosedStdout(root, commands, errorPath);
    const std::string results = ReadFile(errorPath);
    ASSERT_FALSE(WIFSIGNALED(status)) << "signal " << WTERMSIG(status) << "\n" << results;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << results;
    EXPECT_NE(results.find("unblock-sigpipe -> true"), std::string::npos) << results;
    int accepted = 0;
    for (size_t at = 0; (at = results.find("register:h:1 -> true\n", at)) != std::string::npos;
         ++at)
        ++accepted;
    EXPECT_EQ(accepted, 100) << results;
    EXPECT_EQ(LinesStartingWith(*service, "register: id=").size(), 100u);
}

// ---- one huge message on each socket ----

// Binds `socket` on loopback to a port that was free a moment ago; tries
// again if another test took it meanwhile.
int BindFreePort(zmq::socket_t& socket) {
    for (int attempt = 0;; ++attempt) {
        const int port = FreePort();
        try {
            socket.bind("tcp://127.0.0.1:" + std::to_string(port));
            return port;
        } catch (const zmq::error_t&) {
            if (attempt == 20) throw;
        }
    }
}

long PeakKib(Process& host, size_t index) {
    std::vector<std::string> lines = LinesStartingWith(host, "peak-rss kib=");
    return index < lines.size() ? std::stol(lines[index].substr(13)) : -1;
}

// Answers the first registration request with one huge frame.
TEST(BusFaults, HugeRegistrationReplyIsRefusedAtTheSocket) {
    TempRoot root;
    zmq::context_t context(1);
    zmq::socket_t replier(context, zmq::socket_type::router);
    replier.set(zmq::sockopt::linger, 0);
    replier.bind("tcp://127.0.0.1:" + std::to_string(root.ports["Register"]));
    std::atomic<bool> answered{false};
    std::thread peer([&] {
        zmq::pollitem_t item{replier.handle(), 0, ZMQ_POLLIN, 0};
        if (zmq::poll(&item, 1, std::chrono::seconds(20)) <= 0) return;
        std::vector<zmq::message_t> request;
        for (bool more = true; more;) {
            zmq::message_t part;
            if (!replier.recv(part)) return;
            more = part.more();
            request.push_back(std::move(part));
        }
        zmq::message_t huge(kHugeMessage);
        std::memset(huge.data(), 0x5A, huge.size());
        replier.send(request[0], zmq::send_flags::sndmore);  // routing id
        replier.send(zmq::message_t(), zmq::send_flags::sndmore);
        replier.send(huge, zmq::send_flags::none);
        answered = true;
    });
    auto host = RunHost(root, {"peak-rss", "register:h:1", "peak-rss", "term"});
    peer.join();
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    ASSERT_TRUE(answered.load());
    EXPECT_TRUE(host->HasLine("register:h:1 -> false")) << host->Output();
    const long before = PeakKib(*host, 0), after = PeakKib(*host, 1);
    ASSERT_GT(before, 0) << host->Output();
    EXPECT_LT(after - before, kGrowthAllowedKib) << "peak grew from " << before << " to " << after;
}

// A registered host subscribes to a publisher of ours, which sends it huge
// publications under its topic.
TEST(BusFaults, HugePublicationsAreRefusedAtTheSocketAndTheSubscriberReconnects) {
    TempRoot root;
    zmq::context_t context(1);
    zmq::socket_t publisher(context, zmq::socket_type::xpub);
    publisher.set(zmq::sockopt::linger, 0);
    publisher.set(zmq::sockopt::xpub_verbose, 1);
    const int policyPort = BindFreePort(publisher);
    auto service = StartService(
        root, {"--accept-any", "--reply-value", "SubscribePolicy=" + std::to_string(policyPort)});
    auto host = RunHost(
        root,
        {"peak-rss", "register:h:1", "subpolicy-thread", "await-stdin", "peak-rss", "term", "join"},
        {}, false);
    // The next subscription (1 + topic); an unsubscription (0 + topic) is passed over.
    auto nextSubscription = [&publisher](std::string* topic) {
        for (;;) {
            zmq::pollitem_t item{publisher.handle(), 0, ZMQ_POLLIN, 0};
            if (zmq::poll(&item, 1, std::chrono::seconds(15)) <= 0) return false;
            zmq::message_t event;
            if (!publisher.recv(event)) return false;
            std::string bytes(static_cast<const char*>(event.data()), event.size());
            if (bytes.empty() || bytes[0] != 1) continue;
            *topic = bytes.substr(1);
            return true;
        }
    };
    std::string topic;
    ASSERT_TRUE(nextSubscription(&topic)) << host->Output();
    for (int i = 0; i < 2; ++i) {
        zmq::message_t huge(kHugeMessage);
        std::memset(huge.data(), 0x5A, huge.size());
        publisher.send(zmq::buffer(topic), zmq::send_flags::sndmore);
        publisher.send(huge, zmq::send_flags::none);
    }
    // The subscriber dropped that connection and came back with its topic.
    std::string again;
    EXPECT_TRUE(nextSubscription(&again)) << host->Output();
    EXPECT_EQ(again, topic);
    host->WriteStdin("go\n");
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    EXPECT_TRUE(host->HasLine("register:h:1 -> true")) << host->Output();
    EXPECT_TRUE(LinesStartingWith(*host, "policy ").empty()) << host->Output();
    const long before = PeakKib(*host, 0), after = PeakKib(*host, 1);
    ASSERT_GT(before, 0) << host->Output();
    EXPECT_LT(after - before, kGrowthAllowedKib) << "peak grew from " << before << " to " << after;
}

// ---- a hostile peer of our own that no bus library would be ----

using Conduct = HostileZmtpPeer::Conduct;
constexpr long kBoundKib = 64 << 10;  // how far the host's memory may grow

long CpuMs(Process& host, size_t index) {
    std::vector<std::string> lines = LinesStartingWith(host, "cpu ms=");
    return index < lines.size() ? std::stol(lines[index].substr(7)) : -1;
}

std::string Mib(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// Runs one host that registers with the stand-in service, which sends it to
// the peer for its policies, and lets it receive for `ms`.
std::unique_ptr<Process> SubscribeToPeer(TempRoot& root, HostileZmtpPeer& peer, int ms,
                                         std::unique_ptr<Process>* service) {
    *service = StartService(
        root, {"--accept-any", "--reply-value", "SubscribePolicy=" + std::to_string(peer.Port())});
    return RunHost(root,
                   {"peak-rss", "cpu", "register:h:1", "subpolicy-thread",
                    "sleep:" + std::to_string(ms), "peak-rss", "cpu", "term", "join"},
                   MemoryMeasuringEnv(), false);
}

// One publication whose parts never end: the bus would keep them all until
// the last, so the subscriber ends that connection once the bus holds more
// than a bound for it, and connects again later.
TEST(BusFaults, EndlessPublicationKeepsTheHostsMemoryBounded) {
    HostileZmtpPeer peer("PUB", Conduct::EndlessMessage);
    TempRoot root;
    std::unique_ptr<Process> service;
    auto host = SubscribeToPeer(root, peer, 3000, &service);
    ASSERT_EQ(host->Wait(), 0) << host->Output();
    EXPECT_TRUE(host->HasLine("register:h:1 -> true")) << host->Output();
    const long grewKib = PeakKib(*host, 1) - PeakKib(*host, 0);
    const long cpuMs = CpuMs(*host, 1) - CpuMs(*host, 0);
    std::printf(
        "endless publication, 3 s: peer sent %s over %d connections; host peak grew "
        "%ld KiB; host CPU %ld ms\n",
        Mib(peer.BytesSent()).c_str(), peer.Connections(), grewKib, cpuMs);
    ASSERT_GT(PeakKib(*host, 0), 0) << host->Output();
    EXPECT_LT(grewKib, kBoundKib);
    // The peer never stops by itself: each connection after the first is
    // one the host ended and made again.
    EXPECT_GE(peer.Connections(), 3);
    EXPECT_TRUE(LinesStartingWith(*host, "policy ").empty());
}

// The same again and again: peaks and CPU of several hosts, one after another.
TEST(BusFaults, EndlessPublicationsOverManyRunsStayBounded) {
    for (int run = 0; run < 4; ++run) {
        HostileZmtpPeer peer("PUB", Conduct::EndlessMessage);
        TempRoot root;
        std::unique_ptr<Process> service;
        auto host = SubscribeToPeer(root, peer, 1500, &service);
        ASSERT_EQ(host->Wait(), 0) << host->Output();
        const long grewKib = PeakKib(*host, 1) - PeakKib(*host, 0);
        std::printf("run %d: peer sent %s over %d connections; peak grew %ld KiB; CPU %ld ms\n",
                    run, Mib(peer.BytesSent()).c_str(), peer.Connections(), grewKib,
                    CpuMs(*host, 1) - CpuMs(*host, 0));
        EXPECT_LT(grewKib, kBoundKib) << "run " << run;
        EXPECT_GE(peer.Connections(), 2) << "run " << run;
    }
}

// A reply socket whose answer never ends: every Register ends it at once,
// false, and the host's memory stays where it was.
TEST(BusFaults, EndlessRegistrationRepliesKeepTheHostsMemoryBounded) {
    HostileZmtpPeer peer("REP", Conduct::EndlessMessage);
    TempRoot root;
    root.WriteRegistry({{"Register", std::to_string(peer.Port())}});
    std::vector<std::string> commands{"peak-rss", "cpu"};
    for (int round = 0; round < 3; ++round) {
        std::vector<std::string> registers = Repeat("register:h:1", 10);
        commands.insert(commands.end(), registers.begin(), registers.end());
        // Between calls nobody looks at the socket: it must not be connected.
        commands.insert(commands.end(), {"sleep:500", "peak-rss", "cpu"});
    }
    commands.push_back("term");
    const auto started = std::chrono::steady_clock::now();
    auto host = RunHost(root, commands, MemoryMeasuringEnv(), false);
    ASSERT_EQ(host->Wait(std::chrono::seconds(60)), 0) << host->Output();
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
    EXPECT_EQ(CountLines(*host, "register:h:1 -> false"), 30) << host->Output();
    for (size_t round = 1; round <= 3; ++round) {
        const long grewKib = PeakKib(*host, round) - PeakKib(*host, 0);
        std::printf(
            "after %zu Register calls: peer sent %s over %d connections; peak grew %ld "
            "KiB; CPU %ld ms\n",
            round * 10, Mib(peer.BytesSent()).c_str(), peer.Connections(), grewKib,
            CpuMs(*host, round) - CpuMs(*host, 0));
        EXPECT_LT(grewKib, kBoundKib) << "round " << round;
    }
    // Each call ended when the peer was sent away, long before its bound.
    EXPECT_LT(tookMs, 30 * 3000 / 2) << tookMs << " ms for 30 calls";
    EXPECT_GE(peer.Connections(), 30);
}

// A reply over the bus's ceiling ends its connection unread; Register learns
// it and returns false then, not at the end of its 3 s bound.
TEST(BusFaults, RegisterReturnsAtOnceWhenTheBusDropsItsPeer) {
    HostileZmtpPeer peer("REP", Conduct::OversizeFrame);
    TempRoot root;
    root.WriteRegistry({{"Register", std::to_string(peer.Port())}});
    const auto started = std::chrono::steady_clock::now();
    auto host = RunHost(root, {"register:h:1", "register:h:1", "register:h:1", "term"}, {}, false);
    ASSERT_EQ(host->Wait(), 0) << host->Output();
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
    EXPECT_EQ(CountLines(*host, "register:h:1 -> false"), 3) << host->Output();
    EXPECT_GE(peer.Connections(), 3);  // and the fresh socket's after the last
    std::printf("three Register calls against a dropped peer: %lld ms\n",
                static_cast<long long>(tookMs));
    EXPECT_LT(tookMs, 3000) << "each call waited for its bound";
}

// A publisher that makes the bus drop each connection (a frame over the
// ceiling): the subscriber connects again after a growing wait, so the peer
// costs the host little; once it behaves, a policy arrives within seconds.
TEST(BusFaults, PublisherThatDropsEveryConnectionCostsLittleAndAPolicyStillArrives) {
    HostileZmtpPeer peer("PUB", Conduct::OversizeFrame);
    TempRoot root;
    auto service = StartService(
        root, {"--accept-any", "--reply-value", "SubscribePolicy=" + std::to_string(peer.Port())});
    auto host = RunHost(root,
                        {"register:h:1", "subpolicy-thread", "sleep:500", "cpu", "sleep:5000",
                         "cpu", "await-stdin", "wait-policies:1:10000", "term", "join"},
                        {}, false);
    for (int waited = 0; waited < 20000 && LinesStartingWith(*host, "cpu ms=").size() < 2;
         waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(LinesStartingWith(*host, "cpu ms=").size(), 2u) << host->Output();
    const int connections = peer.Connections();
    const long cpuMs = CpuMs(*host, 1) - CpuMs(*host, 0);
    // From here on the peer is the stand-in service, behind a relay.
    peer.SetConduct(Conduct::Relay, root.ports["Policy"]);
    const auto behaved = std::chrono::steady_clock::now();
    const std::string subscribed = "subscribe: token=" + NameTokenHex("h");
    EXPECT_FALSE(service->WaitForLine(subscribed, std::chrono::seconds(10)).empty())
        << service->Output();
    service->WriteStdin("publish\nid=7\nend\n");
    host->WriteStdin("go\n");
    ASSERT_EQ(host->Wait(), 0) << host->Output();
    const auto arrivedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - behaved)
                               .count();
    std::printf(
        "dropping publisher, 5 s: %d connections, host CPU %ld ms; policy %lld ms after "
        "the peer behaved\n",
        connections, cpuMs, static_cast<long long>(arrivedMs));
    EXPECT_TRUE(host->HasLine("wait-policies:1:10000 -> true")) << host->Output();
    EXPECT_LT(cpuMs, 500) << "more than 1 s of CPU per 10 s";
    EXPECT_LE(connections, 20);
    EXPECT_LT(arrivedMs, 5000);
}

}  // namespace
}  // namespace e2e
