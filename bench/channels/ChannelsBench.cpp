// Registration round trip beside a raw REQ/REP round trip of the same frame
// sizes; policy decoding per frame; SendData beside the module's own write.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <thread>
#include <zmq.hpp>

#include "bench/RawPeer.h"
#include "channels/CChannelContext.h"
#include "channels/CRegister.h"
#include "channels/CSendData.h"
#include "channels/ClientShared.h"
#include "channels/PolicyInfoBuilder.h"
#include "encoding/CBufferPool.h"
#include "encoding/CSerialize.h"
#include "encoding/CUnSerializePolicy.h"
#include "host/CClientFacade.h"
#include "logmodule/IpcLogAdapter.h"
#include "tests/e2e/Harness.h"

namespace {

// Standard output goes to /dev/null while a loop runs: the client writes one
// line per exchange.
class QuietStdout {
public:
    QuietStdout() : saved_(dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

struct Environment {
    Environment() {
        setenv("QORCLIENT_SYSTEM_ROOT", root.Path().c_str(), 1);
        ProcessBufferPool().Init(32768, 64);
        CChannelContext::Instance().InstallSealSettings(root.Seal());
    }
    e2e::TempRoot root;
};

Environment& Env() {
    static Environment environment;
    return environment;
}

void BM_RegisterRoundTrip(benchmark::State& state) {
    Environment& env = Env();
    auto service = e2e::StartService(env.root);
    ClientShared shared;
    CRegister client(shared);
    client.InitService();
    if (!client.Register("bench-host", "1.0")) state.SkipWithError("not accepted");
    QuietStdout quiet;
    for (auto _ : state) benchmark::DoNotOptimize(client.Register("bench-host", "1.0"));
}
BENCHMARK(BM_RegisterRoundTrip)->UseRealTime();

// The service's accepting reply to "bench-host", sealed with the test key.
std::string SealedAcceptReply() {
    std::map<std::string, std::string> ports{
        {"SubscribePolicy", "46025"}, {"SendData", "46075"}, {"ReportPolicyState", "46050"}};
    CSerialize builder;
    IpcHead head;
    head.type = 2;
    head.flag = 1;
    head.result = 1;
    builder.Encode(head, ports);
    auto plain = builder.Build();
    std::unique_ptr<uint8_t[]> frame;
    uint64_t length = 0;
    CChannelContext::Instance().SealMessage(CChannelContext::MakeNameToken("register"), plain.get(),
                                            builder.GetLength(), &frame, &length);
    return std::string(reinterpret_cast<const char*>(frame.get()), length);
}

// The library's exchange against a bare REP peer: the bus round trip plus the
// library's own work, nothing of the service's.
void BM_RegisterRoundTripRawPeer(benchmark::State& state) {
    Environment& env = Env();
    bench::RawPeer peer(SealedAcceptReply());
    env.root.WriteRegistry({{"Register", std::to_string(peer.Port())}});
    ClientShared shared;
    CRegister client(shared);
    client.InitService();
    if (!client.Register("bench-host", "1.0")) state.SkipWithError("not accepted");
    QuietStdout quiet;
    for (auto _ : state) benchmark::DoNotOptimize(client.Register("bench-host", "1.0"));
    env.root.WriteRegistry({{"Register", std::to_string(env.root.ports["Register"])},
                            {"Policy", std::to_string(env.root.ports["Policy"])},
                            {"PolicyState", std::to_string(env.root.ports["PolicyState"])},
                            {"Data", std::to_string(env.root.ports["Data"])}});
}
BENCHMARK(BM_RegisterRoundTripRawPeer)->UseRealTime();

// The raw bus round trip with the same frame sizes: request as the library
// seals it, reply as the service seals it. Argument 1: with the registration
// client's socket options (time-outs and linger), to show what they cost.
void BM_RawReqRepRoundTrip(benchmark::State& state) {
    Env();
    const size_t requestSize = 8 + 60 + 2 + 2 + 10 + 2 + 7 + 2 + 3 + 16;  // "bench-host", "1.0"
    bench::RawPeer peer(SealedAcceptReply());
    zmq::context_t context;
    zmq::socket_t req(context, zmq::socket_type::req);
    req.set(zmq::sockopt::linger, 0);
    if (state.range(0) == 1) {
        req.set(zmq::sockopt::rcvtimeo, CRegister::kReplyTimeoutMs);
        req.set(zmq::sockopt::sndtimeo, CRegister::kSendTimeoutMs);
    }
    req.connect(peer.Endpoint());
    std::string request(requestSize, 'q');
    zmq::message_t reply;
    for (auto _ : state) {
        req.send(zmq::buffer(request), zmq::send_flags::none);
        benchmark::DoNotOptimize(req.recv(reply));
    }
}
BENCHMARK(BM_RawReqRepRoundTrip)->Arg(0)->Arg(1)->UseRealTime();

void BM_PolicyDecode(benchmark::State& state) {
    Env();
    std::map<std::string, std::string> pairs{{"content", std::string(200, 'c')},
                                             {"contentversion", "4"},
                                             {"description", "d"},
                                             {"id", "12"},
                                             {"version", "3"},
                                             {"module", "mod"},
                                             {"runcycle", "60"},
                                             {"runaccount", "system"},
                                             {"moduleswitch", "1"},
                                             {"isupload", "1"},
                                             {"uploadcycle", "30"},
                                             {"isEncrypted", "0"},
                                             {"Encryptedtype", "aes"},
                                             {"iscompressed", "0"},
                                             {"Compressedtype", "zip"},
                                             {"deadline", "2027-01-01"},
                                             {"note", "n"},
                                             {"state", "1"}};
    CSerialize builder;
    IpcHead head;
    builder.Encode(head, pairs);
    auto plain = builder.Build();
    std::string token = CChannelContext::MakeNameToken("bench-host");
    std::unique_ptr<uint8_t[]> frame;
    uint64_t frameLength = 0;
    CChannelContext::Instance().SealMessage(token, plain.get(), builder.GetLength(), &frame,
                                            &frameLength);
    CUnSerializePolicy decoder;
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> opened;
        uint64_t openedLength = 0;
        CChannelContext::Instance().OpenMessage(token, frame.get(), frameLength, &opened,
                                                &openedLength);
        decoder.UnSerialize(opened.get(), static_cast<uint32_t>(openedLength));
        PolicyInfoBuilder info(decoder);
        benchmark::DoNotOptimize(info.Build());
    }
}
BENCHMARK(BM_PolicyDecode);

// A sink for the log module's slot so its sends never block.
class SlotSink {
public:
    SlotSink() : router_(context_, zmq::socket_type::router) {
        router_.set(zmq::sockopt::rcvhwm, 0);
        port_ = e2e::FreePort();
        router_.bind("tcp://127.0.0.1:" + std::to_string(port_));
        thread_ = std::thread([this] {
            zmq::message_t message;
            while (!stop_) {
                zmq::pollitem_t item{router_.handle(), 0, ZMQ_POLLIN, 0};
                zmq::poll(&item, 1, std::chrono::milliseconds(50));
                while (router_.recv(message, zmq::recv_flags::dontwait)) {
                }
            }
        });
    }
    ~SlotSink() {
        stop_ = true;
        thread_.join();
    }
    std::string Endpoint() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
    int Port() const { return port_; }

private:
    zmq::context_t context_;
    zmq::socket_t router_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_ModuleWriteDirect(benchmark::State& state) {
    SlotSink sink;
    platform::DynamicLibrary module;
    module.Open(QOR_STANDIN_MODULE_PATH);
    auto start = reinterpret_cast<IpcDataStartFn>(module.Symbol("ipcdata_start"));
    auto write = reinterpret_cast<IpcDataWriteFn>(module.Symbol("ipcdata_write"));
    auto close = reinterpret_cast<IpcDataCloseFn>(module.Symbol("ipcdata_close"));
    std::string endpoint = sink.Endpoint(), identity = CChannelContext::MakeNameToken("log");
    start(endpoint.data(), static_cast<int32_t>(endpoint.size()), identity.data(), 4, 1);
    std::string message(267, 'm');  // a 200-byte record as a message
    for (auto _ : state) benchmark::DoNotOptimize(write(message.data(), 267, 1));
    close(1);
}
BENCHMARK(BM_ModuleWriteDirect);

// The same 200-byte record through the data sender and the adapter: the
// difference to the direct write is the library's own work per call.
void BM_SendData(benchmark::State& state) {
    SlotSink sink;
    CClientFacade* facade = CClientFacade::GetInstance();
    facade->EnsureLogReady();  // binds the module copied beside this program
    if (facade->GetLogAdapter() == nullptr || !facade->GetLogAdapter()->IsLoaded())
        state.SkipWithError("no log module beside the benchmark");
    ClientShared shared;
    shared.registered.store(true);
    shared.logAdapter.store(facade->GetLogAdapter());
    CChannelContext::Instance().SetDataPort(std::to_string(sink.Port()));
    std::string record(200, 'd');
    CSendData sender(shared);
    for (auto _ : state) benchmark::DoNotOptimize(sender.Send(record));
    // The adapter stays: the framework runs this function more than once and
    // the module is bound once per process.
}
BENCHMARK(BM_SendData);

// The library's own work per send, on its own: the data sender and the
// adapter in front of a module whose write does nothing, beside calling that
// module directly with a message of the same size.
void BM_NullModuleDirect(benchmark::State& state) {
    platform::DynamicLibrary module;
    if (!module.Open(QOR_NULL_MODULE_PATH)) return state.SkipWithError("no null module");
    auto write = reinterpret_cast<IpcDataWriteFn>(module.Symbol("ipcdata_write"));
    std::string message(267, 'm');  // a 200-byte record as a message
    for (auto _ : state) benchmark::DoNotOptimize(write(message.data(), 267, 1));
}
BENCHMARK(BM_NullModuleDirect);

void BM_SendDataNullModule(benchmark::State& state) {
    Env();
    IpcLogAdapter adapter;
    if (!adapter.LoadModuleFile(QOR_NULL_MODULE_PATH)) return state.SkipWithError("no null module");
    ClientShared shared;
    shared.registered.store(true);
    shared.logAdapter.store(&adapter);
    CChannelContext::Instance().SetDataPort("46075");
    std::string record(200, 'd');
    CSendData sender(shared);
    for (auto _ : state) benchmark::DoNotOptimize(sender.Send(record));
}
BENCHMARK(BM_SendDataNullModule);

}  // namespace
