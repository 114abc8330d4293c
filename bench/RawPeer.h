#pragma once
// A request/reply peer of raw cppzmq in a process of its own, the anchor that
// the benchmarks set the library's exchanges beside.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <zmq.hpp>

#include "tests/e2e/Harness.h"

namespace bench {

// A REP peer in another process that answers every request with `reply`.
class RawPeer {
public:
    explicit RawPeer(const std::string& reply) : port_(e2e::FreePort()) {
        child_ = fork();
        if (child_ != 0) return;
        zmq::context_t context;
        zmq::socket_t rep(context, zmq::socket_type::rep);
        rep.bind(Endpoint());
        for (zmq::message_t request;;) {
            if (!rep.recv(request)) continue;
            rep.send(zmq::buffer(reply), zmq::send_flags::none);
        }
    }
    ~RawPeer() {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    std::string Endpoint() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
    int Port() const { return port_; }

private:
    int port_;
    pid_t child_ = -1;
};

}  // namespace bench
