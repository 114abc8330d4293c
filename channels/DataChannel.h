#pragma once
#include <cstdint>
#include <string>

#include "encoding/IpcHead.h"

// The header of a plain message of `type`: the template with flag 1, result 0.
inline IpcHead PlainHead(const IpcHead& headTemplate, uint32_t type) {
    IpcHead head = headTemplate;
    head.type = type;
    head.flag = 1;
    head.result = 0;
    return head;
}

// One data slot of the log module as a sender sees it: opened once, on the
// first send after registration, then written for every message.
class DataChannel {
public:
    using PortSource = std::string (*)();

    DataChannel(const char* name, int32_t slot, PortSource port)
        : name_(name), slot_(slot), port_(port) {}

    // False while the host is not registered. Otherwise opens the slot on the
    // first call, towards the port then configured and under the name token
    // of the channel's name; the opening is not tried again even when it failed.
    // False, with nothing opened, while the port text is no port.
    bool Ready();
    bool Write(const uint8_t* message, uint32_t length) const;

private:
    const char* name_;
    int32_t slot_;
    PortSource port_;
    bool started = false;
};
