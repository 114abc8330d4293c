// A scriptable host for end-to-end tests: loads libqorclient.so with dlopen,
// runs the commands given as arguments in order and prints one line for each
// result and each delivered policy.
//
//   register:ID:VERSION         senddata:TEXT        senddata-hex:HEX
//   senddata-fill:N:ZERO_AT     N bytes 'a', the one at ZERO_AT a zero byte
//   senddataw:TEXT (UTF-8)      senddataw-units:N    state:ID:VERSION:STATE:TIME
//   subpolicy-thread            second-subpolicy     wait-policies:N:MS
//   sleep:MS                    term                 unload
//   policy-gaps                 "policy-gaps ms=G1,G2,...": the time between
//                               the starts of successive OnPolicy calls
//   join                        register-raw:LEN     (negative lengths etc.)
//   soak:N_DATA:N_STATE         N_DATA records "<i> soak record" and, spread among
//                               them, N_STATE reports with policy id 0, 1, ...
//   await-stdin                 waits for one line on standard input
//   onpolicy:ACTION             what every later OnPolicy does first, printing
//                               "onpolicy ACTION -> RESULT": state (a report),
//                               register, term, or none
//   wait-entered:N:MS           until N OnPolicy calls have begun
//   term-thread                 Term on a thread of its own (joined by join)
//   reload                      loads the library again after unload
//   results-to-stderr           the driver's own lines go to standard error from
//                               here on: standard output carries only the library's
//   unblock-sigpipe             SIGPIPE back to its default action, unblocked on
//                               this thread (loading the library blocks it)
//   peak-rss                    "peak-rss kib=N": the process's peak resident size
//   subpolicy-pair              two threads released at one moment, each calling
//                               SubPolicy (joined by join); each prints
//                               "subpolicy-pair (returned) -> RESULT"
//   wait-pair-returned:N:MS     until N calls of all subpolicy-pair threads so
//                               far have returned
//   subpolicy-bad:KIND          SubPolicy with a C callback object whose table is
//                               null (null-table) or whose OnPolicy is (null-entry)
//   fork-exports:N              N times: fork, and in the child call all six
//                               exports; "fork-exports:N -> true" when every child
//                               got false from each within 5 s (the line before
//                               says "fork-exports children=N hung=H true-results=T")
//   signal-exports:N            N times, while this thread is inside Register (the
//                               service must not answer), a signal whose handler
//                               calls one export (Term, SubPolicy, Register,
//                               SendData, SendDataW, SendPolicyState in turn);
//                               "signal-exports calls=N true=T slowest-ms=MS"
//   cpu                         "cpu ms=N": the process's CPU time so far (user and system)
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/TextConvert.h"
#include "qorclient.h"

namespace {

// Where the driver writes its own lines.
std::FILE*& Out() {
    // Returned by reference, so that results-to-stderr can assign another stream and every later
    // line follows it.
    static std::FILE* stream = stdout;
    return stream;
}

bool UnblockSigpipe() {
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    // The default action is restored before the signal is unblocked, since a SIGPIPE already
    // pending is delivered at the unblocking. The mask belongs to the calling thread: threads
    // started later inherit it, those already running keep their own.
    return std::signal(SIGPIPE, SIG_DFL) != SIG_ERR &&
           pthread_sigmask(SIG_UNBLOCK, &pipeOnly, nullptr) == 0;
}

long PeakResidentKib() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    long kib = -1;
    char line[256];
    // Stops at the first VmHWM line, whose number strtol reads up to the unit behind it. The
    // result stays -1 when the file cannot be opened or has no such line.
    while (kib < 0 && std::fgets(line, sizeof(line), status) != nullptr)
        if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
    std::fclose(status);
    return kib;
}

long CpuMs() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return -1;
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000L +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000L;
}

// decltype takes the signatures from the public header without using the functions themselves, so
// the driver needs no link to the library and a changed signature shows up when it is compiled.
struct Exports {
    decltype(&::Register) Register = nullptr;
    decltype(&::SubPolicy) SubPolicy = nullptr;
    decltype(&::SendData) SendData = nullptr;
    decltype(&::SendDataW) SendDataW = nullptr;
    decltype(&::SendPolicyState) SendPolicyState = nullptr;
    decltype(&::Term) Term = nullptr;
};

std::string Quoted(const PolicyText& text) {
    std::string out = "\"";
    // Goes by size and not by a closing zero, so zero bytes inside the text become visible as
    // \x00. Quotes, backslashes, control characters and bytes above 0x7E are escaped too, which
    // keeps each policy on one line: a newline prints as \x0a.
    for (uint32_t i = 0; i < text.size; ++i) {
        unsigned char c = static_cast<unsigned char>(text.data[i]);
        char escaped[8];
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", c);
            out += escaped;
        }
    }
    return out + "\"";
}

class Recorder : public IPolicyCallback {
public:
    void OnPolicy(const PolicyInfo* p) override {
        Begin();
        if (action) action();
        std::fprintf(Out(),
                     "policy id=%d version=%d runcycle=%d runaccount=%s content=%s moduleswitch=%d "
                     "isupload=%d uploadcycle=%d isEncrypted=%d Encryptedtype=%s iscompressed=%d "
                     "Compressedtype=%s deadline=%s note=%s state=%d contentversion=%d reserved=%s "
                     "module=%s\n",
                     p->id, p->version, p->runcycle, Quoted(p->runaccount).c_str(),
                     Quoted(p->content).c_str(), p->moduleswitch, p->isupload, p->uploadcycle,
                     p->isEncrypted, Quoted(p->Encryptedtype).c_str(), p->iscompressed,
                     Quoted(p->Compressedtype).c_str(), Quoted(p->deadline).c_str(),
                     Quoted(p->note).c_str(), p->state, p->contentversion,
                     Quoted(p->reserved).c_str(), Quoted(p->module).c_str());
        std::fflush(Out());
        std::lock_guard<std::mutex> lock(mutex);
        ++count;
        changed.notify_all();
    }
    int Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }
    bool WaitFor(int n, int ms) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return count >= n; });
    }
    // Milliseconds between the starts of successive deliveries, as "G1,G2,...".
    std::string Gaps() {
        std::lock_guard<std::mutex> lock(mutex);
        std::string gaps;
        for (size_t i = 1; i < starts.size(); ++i) {
            const auto gap =
                std::chrono::duration_cast<std::chrono::milliseconds>(starts[i] - starts[i - 1]);
            gaps += (i > 1 ? "," : "") + std::to_string(gap.count());
        }
        return gaps;
    }
    bool WaitForBegun(int n, int ms) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return begun >= n; });
    }
    // Set only while no receive loop runs.
    std::function<void()> action;

private:
    void Begin() {
        std::lock_guard<std::mutex> lock(mutex);
        ++begun;
        starts.push_back(std::chrono::steady_clock::now());
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    int begun = 0;
    std::vector<std::chrono::steady_clock::time_point> starts;
};

// Fills the caller's struct in place. The threads and OnPolicy actions hold a reference to that
// struct, so after a reload they use the new addresses as well.
void BindExports(void* library, Exports* x) {
    x->Register = reinterpret_cast<decltype(x->Register)>(dlsym(library, "Register"));
    x->SubPolicy = reinterpret_cast<decltype(x->SubPolicy)>(dlsym(library, "SubPolicy"));
    x->SendData = reinterpret_cast<decltype(x->SendData)>(dlsym(library, "SendData"));
    x->SendDataW = reinterpret_cast<decltype(x->SendDataW)>(dlsym(library, "SendDataW"));
    x->SendPolicyState =
        reinterpret_cast<decltype(x->SendPolicyState)>(dlsym(library, "SendPolicyState"));
    x->Term = reinterpret_cast<decltype(x->Term)>(dlsym(library, "Term"));
}

std::vector<std::string> Split(const std::string& text, char separator, size_t parts) {
    std::vector<std::string> out;
    size_t start = 0;
    // Stops splitting once only the last part is left, so that part keeps its separators: with 5
    // parts, "state:1:2:0:10:30:00" ends in "10:30:00". Empty parts are kept, so "register::"
    // gives "register" and two empty texts.
    while (out.size() + 1 < parts) {
        size_t at = text.find(separator, start);
        if (at == std::string::npos) break;
        out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    out.push_back(text.substr(start));
    return out;
}

std::string FromHex(const std::string& hex) {
    std::string bytes;
    // Takes two digits per byte and drops an odd one at the end: "0aff7" gives the bytes 0a and
    // ff.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16)));
    return bytes;
}

void Print(const std::string& command, bool result) {
    std::fprintf(Out(), "%s -> %s\n", command.c_str(), result ? "true" : "false");
    // When standard output is a file it is fully buffered, so without the flush a test waiting for
    // this line would not see it until much later.
    std::fflush(Out());
}

int32_t Len(const std::string& text) { return static_cast<int32_t>(text.size()); }

// An export called from inside OnPolicy, on the receive loop's thread.
std::function<void()> OnPolicyAction(const std::string& name, const Exports& x) {
    // Captured by value because it is local to this call, while x is captured by reference and
    // must outlive the recorder's use of the action.
    const std::string line = "onpolicy " + name;
    if (name == "state")
        return [&x, line] { Print(line, x.SendPolicyState(7, 1, 2, "in OnPolicy", 11)); };
    if (name == "register") return [&x, line] { Print(line, x.Register("h", 1, "1", 1)); };
    if (name == "term") return [&x, line] { Print(line, x.Term()); };
    // An empty function, which OnPolicy tests for before calling; "none" thus removes an earlier
    // action, as does any unknown name.
    return nullptr;
}

// Numbered records and reports, so that the receiver can check order and loss.
void Soak(const Exports& x, Recorder& recorder, long dataCount, long stateCount) {
    const int policiesBefore = recorder.Count();
    // Spreads the reports evenly: 10 records and 3 reports give every = 3, so reports follow
    // records 2, 5 and 8. With at least as many reports as records it is 1. The 0 for no reports
    // is never used as a divisor, because the loop tests stateSent < stateCount first.
    const long every = stateCount > 0 ? (dataCount > stateCount ? dataCount / stateCount : 1) : 0;
    long dataOk = 0, stateSent = 0, stateOk = 0;
    const std::string time = "2026-01-01 00:00:00";
    for (long i = 0; i < dataCount || stateSent < stateCount; ++i) {
        if (i < dataCount) {
            const std::string record = std::to_string(i) + " soak record";
            dataOk += x.SendData(record.data(), Len(record)) ? 1 : 0;
        }
        // Once the records have run out, the remaining reports go out one per round, so 2 records
        // and 5 reports take 5 rounds.
        if (stateSent < stateCount && (i >= dataCount || i % every == every - 1)) {
            const int32_t id = static_cast<int32_t>(stateSent);
            stateOk += x.SendPolicyState(id, 1, 0, time.data(), Len(time)) ? 1 : 0;
            ++stateSent;
        }
    }
    // Shows calls made beside calls accepted, so a refusal appears as a difference. The policies
    // are those delivered during the soak, since the earlier count is subtracted.
    std::fprintf(Out(),
                 "soak: data sent=%ld accepted=%ld state sent=%ld accepted=%ld policies=%d\n",
                 dataCount, dataOk, stateSent, stateOk, recorder.Count() - policiesBefore);
    std::fflush(Out());
}

// Two threads that call SubPolicy at one moment: each waits until both are
// ready, then both are let go.
class SubPolicyPair {
public:
    void Start(const Exports& x, Recorder& recorder, std::vector<std::thread>& threads) {
        auto go = std::make_shared<std::atomic<int>>(0);
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([this, &x, &recorder, go] {
                go->fetch_add(1);
                while (go->load() < 2) {
                }
                const bool result = x.SubPolicy(nullptr, &recorder);
                Print("subpolicy-pair (returned)", result);
                std::lock_guard<std::mutex> lock(mutex);
                ++returned;
                changed.notify_all();
            });
    }
    bool WaitReturned(int n, int ms) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return returned >= n; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int returned = 0;
};

// The C form of a callback object, as a C host writes it.
struct CCallbackTable {
    void (*OnPolicy)(IPolicyCallback* self, const PolicyInfo* policy);
};
struct CCallbackObject {
    const CCallbackTable* table;
};

bool SubPolicyWithBadObject(const Exports& x, const std::string& kind) {
    static const CCallbackTable nullEntry = {nullptr};
    static CCallbackObject object;
    object.table = kind == "null-entry" ? &nullEntry : nullptr;
    return x.SubPolicy(nullptr, reinterpret_cast<IPolicyCallback*>(&object));
}

// Every export in a forked child; the child's exit status has one bit per
// export that returned true.
int ChildCallsAllExports(const Exports& x, Recorder& recorder) {
    const uint16_t unit = 'c';
    int trues = 0;
    trues |= x.Register("child", 5, "1", 1) ? 1 : 0;
    trues |= x.SendData("c", 1) ? 2 : 0;
    trues |= x.SendDataW(&unit, 1) ? 4 : 0;
    trues |= x.SendPolicyState(1, 1, 1, "t", 1) ? 8 : 0;
    trues |= x.SubPolicy(nullptr, &recorder) ? 16 : 0;
    trues |= x.Term() ? 32 : 0;
    return trues;
}

// Waits at most `ms` for the child; kills it when it does not end.
bool ReapWithin(pid_t child, int ms, int* status) {
    for (int waited = 0; waited < ms; waited += 5) {
        if (waitpid(child, status, WNOHANG) == child) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(child, SIGKILL);
    waitpid(child, status, 0);
    return false;
}

bool ForkExports(const Exports& x, Recorder& recorder, int children) {
    int hung = 0, trueResults = 0;
    for (int i = 0; i < children; ++i) {
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child < 0) return false;
        // The child ends by the system call itself: it holds copies of the
        // parent's threads' state that no exit handler (a sanitizer's
        // included) may look at.
        if (child == 0) syscall(SYS_exit_group, ChildCallsAllExports(x, recorder));
        int status = 0;
        if (!ReapWithin(child, 5000, &status)) {
            ++hung;
            continue;
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++trueResults;
    }
    std::fprintf(Out(), "fork-exports children=%d hung=%d true-results=%d\n", children, hung,
                 trueResults);
    return hung == 0 && trueResults == 0;
}

// Exports called from a signal handler on a thread inside Register. The
// handler stores its results in plain atomics: it may not print.
struct SignalCalls {
    const Exports* x = nullptr;
    Recorder* recorder = nullptr;
    std::atomic<int> handled{0};
    std::atomic<int> trueResults{0};
    std::atomic<long> slowestNs{0};
    std::atomic<bool> inRegister{false};
    std::atomic<int> registerGeneration{0};
};
SignalCalls signalCalls;

int64_t NowNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool CallExportNumber(int n) {
    const Exports& x = *signalCalls.x;
    const uint16_t unit = 's';
    switch (n % 6) {
        case 0:
            return x.Term();
        case 1:
            return x.SubPolicy(nullptr, signalCalls.recorder);
        case 2:
            return x.Register("s", 1, "1", 1);
        case 3:
            return x.SendData("s", 1);
        case 4:
            return x.SendDataW(&unit, 1);
        default:
            return x.SendPolicyState(1, 1, 1, "t", 1);
    }
}

void OnSignal(int) {
    const int64_t begun = NowNs();
    const int n = signalCalls.handled.load();
    if (CallExportNumber(n)) signalCalls.trueResults.fetch_add(1);
    const long took = static_cast<long>(NowNs() - begun);
    if (took > signalCalls.slowestNs.load()) signalCalls.slowestNs.store(took);
    signalCalls.handled.fetch_add(1);
}

// One signal per Register call, 10 ms after it began (the service does not
// answer, so the call is still waiting then; the signal ends its wait).
void SignalEachRegister(pthread_t target, int signals) {
    int sent = 0, lastGeneration = -1;
    while (sent < signals) {
        const int generation = signalCalls.registerGeneration.load();
        if (!signalCalls.inRegister.load() || generation == lastGeneration) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lastGeneration = generation;
        pthread_kill(target, SIGUSR1);
        ++sent;
        while (signalCalls.handled.load() < sent)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void SignalExports(const Exports& x, Recorder& recorder, int signals) {
    signalCalls.x = &x;
    signalCalls.recorder = &recorder;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, nullptr);
    std::thread signaller(SignalEachRegister, pthread_self(), signals);
    while (signalCalls.handled.load() < signals) {
        signalCalls.registerGeneration.fetch_add(1);
        signalCalls.inRegister.store(true);
        x.Register("h", 1, "1", 1);
        signalCalls.inRegister.store(false);
    }
    signaller.join();
    std::fprintf(Out(), "signal-exports calls=%d true=%d slowest-ms=%ld\n",
                 signalCalls.handled.load(), signalCalls.trueResults.load(),
                 signalCalls.slowestNs.load() / 1000000L);
    std::fflush(Out());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "--lib") != 0) {
        std::fprintf(stderr, "usage: qorclient-test-host --lib PATH COMMAND...\n");
        return 2;
    }
    void* library = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[2], dlerror());
        return 2;
    }
    Exports x;
    BindExports(library, &x);

    Recorder recorder;
    SubPolicyPair pair;
    std::vector<std::thread> loops;
    for (int i = 3; i < argc; ++i) {
        std::string command = argv[i];
        std::vector<std::string> f = Split(command, ':', 5);
        const std::string& verb = f[0];
        if (verb == "register" && f.size() >= 3) {
            Print(command, x.Register(f[1].data(), Len(f[1]), f[2].data(), Len(f[2])));
        } else if (verb == "register-raw" && f.size() >= 2) {
            Print(command, x.Register("id", std::atoi(f[1].c_str()), "1", 1));
        } else if (verb == "senddata" && f.size() >= 2) {
            std::string text = command.substr(verb.size() + 1);
            Print(command, x.SendData(text.data(), Len(text)));
        } else if (verb == "senddata-hex" && f.size() >= 2) {
            std::string bytes = FromHex(f[1]);
            Print(command, x.SendData(bytes.data(), Len(bytes)));
        } else if (verb == "senddata-raw" && f.size() >= 2) {
            Print(command, x.SendData(nullptr, std::atoi(f[1].c_str())));
        } else if (verb == "senddata-fill" && f.size() >= 3) {
            // N bytes 'a' with a zero byte at ZERO_AT: longer than a hex argument can carry.
            std::string bytes(std::strtoul(f[1].c_str(), nullptr, 10), 'a');
            const size_t zeroAt = std::strtoul(f[2].c_str(), nullptr, 10);
            if (zeroAt < bytes.size()) bytes[zeroAt] = '\0';
            Print(command, x.SendData(bytes.data(), Len(bytes)));
        } else if (verb == "senddataw" && f.size() >= 2) {
            std::u16string wide = platform::Utf8ToUtf16(command.substr(verb.size() + 1));
            Print(command, x.SendDataW(reinterpret_cast<const uint16_t*>(wide.data()),
                                       static_cast<int32_t>(wide.size())));
        } else if (verb == "senddataw-units" && f.size() >= 2) {
            std::u16string wide(static_cast<size_t>(std::atoi(f[1].c_str())), u'\0');
            for (size_t u = 0; u < wide.size(); ++u)
                wide[u] = static_cast<char16_t>(0x4E00 + u % 64);
            Print(command, x.SendDataW(reinterpret_cast<const uint16_t*>(wide.data()),
                                       static_cast<int32_t>(wide.size())));
        } else if (verb == "state" && f.size() >= 5) {
            Print(command,
                  x.SendPolicyState(std::atoi(f[1].c_str()), std::atoi(f[2].c_str()),
                                    static_cast<int32_t>(std::strtol(f[3].c_str(), nullptr, 10)),
                                    f[4].data(), Len(f[4])));
        } else if (verb == "subpolicy") {
            Print(command, x.SubPolicy(nullptr, &recorder));
        } else if (verb == "subpolicy-thread") {
            loops.emplace_back([&x, &recorder] {
                bool result = x.SubPolicy(nullptr, &recorder);
                Print("subpolicy-thread (returned)", result);
            });
        } else if (verb == "subpolicy-pair") {
            pair.Start(x, recorder, loops);
        } else if (verb == "wait-pair-returned" && f.size() >= 3) {
            Print(command, pair.WaitReturned(std::atoi(f[1].c_str()), std::atoi(f[2].c_str())));
        } else if (verb == "subpolicy-bad" && f.size() >= 2) {
            Print(command, SubPolicyWithBadObject(x, f[1]));
        } else if (verb == "fork-exports" && f.size() >= 2) {
            Print(command, ForkExports(x, recorder, std::atoi(f[1].c_str())));
        } else if (verb == "signal-exports" && f.size() >= 2) {
            SignalExports(x, recorder, std::atoi(f[1].c_str()));
        } else if (verb == "wait-policies" && f.size() >= 3) {
            Print(command, recorder.WaitFor(std::atoi(f[1].c_str()), std::atoi(f[2].c_str())));
        } else if (verb == "policy-gaps") {
            std::fprintf(Out(), "policy-gaps ms=%s\n", recorder.Gaps().c_str());
            std::fflush(Out());
        } else if (verb == "sleep" && f.size() >= 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(f[1].c_str())));
        } else if (verb == "soak" && f.size() >= 3) {
            Soak(x, recorder, std::atol(f[1].c_str()), std::atol(f[2].c_str()));
        } else if (verb == "await-stdin") {
            char line[256];
            Print(command, std::fgets(line, sizeof(line), stdin) != nullptr);
        } else if (verb == "results-to-stderr") {
            Out() = stderr;
            Print(command, true);
        } else if (verb == "unblock-sigpipe") {
            Print(command, UnblockSigpipe());
        } else if (verb == "peak-rss") {
            std::fprintf(Out(), "peak-rss kib=%ld\n", PeakResidentKib());
            std::fflush(Out());
        } else if (verb == "cpu") {
            std::fprintf(Out(), "cpu ms=%ld\n", CpuMs());
            std::fflush(Out());
        } else if (verb == "term") {
            Print(command, x.Term());
        } else if (verb == "term-thread") {
            loops.emplace_back([&x] { Print("term-thread", x.Term()); });
        } else if (verb == "onpolicy" && f.size() >= 2) {
            recorder.action = OnPolicyAction(f[1], x);
        } else if (verb == "wait-entered" && f.size() >= 3) {
            Print(command, recorder.WaitForBegun(std::atoi(f[1].c_str()), std::atoi(f[2].c_str())));
        } else if (verb == "reload") {
            library = library != nullptr ? library : dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
            if (library != nullptr) BindExports(library, &x);
            Print(command, library != nullptr);
        } else if (verb == "join") {
            for (std::thread& loop : loops) loop.join();
            loops.clear();
            Print(command, true);
        } else if (verb == "unload") {
            for (std::thread& loop : loops) loop.detach();
            loops.clear();
            Print(command, dlclose(library) == 0);
            library = nullptr;
        } else {
            std::fprintf(stderr, "unknown command: %s\n", command.c_str());
            return 2;
        }
    }
    for (std::thread& loop : loops) loop.join();
    return 0;
}
