// A host program: registers with the local service, receives policies on a
// thread of its own, sends a data record of each kind and a policy state
// report, then shuts the library down.
#include <qorclient.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::string Text(const PolicyText& text) { return std::string(text.data, text.size); }

// OnPolicy runs on the thread inside SubPolicy; copy what you keep.
class PolicyPrinter : public IPolicyCallback {
public:
    void OnPolicy(const PolicyInfo* p) override {
        if (p->id == 0 && p->version == 0 && p->content.size == 0) {
            std::puts("host: no policy for five minutes");
            return;
        }
        std::printf(
            "host: policy id=%d version=%d content=\"%s\" module=\"%s\" runcycle=%d "
            "isupload=%d deadline=\"%s\" state=%d\n",
            p->id, p->version, Text(p->content).c_str(), Text(p->module).c_str(), p->runcycle,
            p->isupload, Text(p->deadline).c_str(), p->state);
        std::fflush(stdout);
        std::lock_guard<std::mutex> lock(mutex_);
        ++received_;
        changed_.notify_all();
    }

    bool WaitForFirst(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return received_ > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int received_ = 0;
};

int32_t Length(const std::string& text) { return static_cast<int32_t>(text.size()); }

}  // namespace

int main(int argc, char** argv) {
    std::string id = argc > 1 ? argv[1] : "demo-host";
    std::string version = argc > 2 ? argv[2] : "1.0";

    if (!Register(id.data(), Length(id), version.data(), Length(version))) {
        std::puts("host: the service did not accept this host");
        Term();
        return 1;
    }
    std::puts("host: registered");

    PolicyPrinter printer;
    std::thread receiver([&printer] {
        bool result = SubPolicy(nullptr, &printer);  // returns once Term stops it
        std::printf("host: SubPolicy returned %s\n", result ? "true" : "false");
    });
    if (!printer.WaitForFirst(std::chrono::seconds(10))) std::puts("host: no policy arrived");

    std::string record = "hello from " + id;
    std::printf("host: SendData -> %d\n", SendData(record.data(), Length(record)));
    std::u16string wide = u"wide record: \u5BBD\u5B57\u7B26";
    std::printf("host: SendDataW -> %d\n", SendDataW(reinterpret_cast<const uint16_t*>(wide.data()),
                                                     static_cast<int32_t>(wide.size())));
    std::string when = "2026-12-22 17:00:00";
    std::printf("host: SendPolicyState -> %d\n",
                SendPolicyState(7, 3, 1, when.data(), Length(when)));

    Term();  // stops the receive loop too
    receiver.join();
    std::puts("host: done");
    return 0;
}
