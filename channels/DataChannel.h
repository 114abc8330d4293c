#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "channels/ClientShared.h"
#include "logmodule/IpcLogAdapter.h"

// One data slot of the log module as a sender sees it: opened once, on the
// first send after registration, then written for every message.
class DataChannel {
public:
    using PortSource = std::string (*)();

    DataChannel(const char* name, int32_t slot, PortSource port, ClientShared& shared)
        : name_(name), slot_(slot), port_(port), shared_(shared) {}

    // False while the host is not registered. Otherwise opens the slot on the
    // first call, towards the port then configured and under the name token
    // of the channel's name; the opening is not tried again even when it failed.
    // False, with nothing opened, while the port text is no port.
    bool EnsureSlotOpen() {
        if (!shared_.registered.load()) return false;
        return started_ || OpenSlot();
    }
    bool Write(const uint8_t* message, uint32_t length) const;
    // The message built straight into the buffer the module receives (see
    // IpcLogAdapter::WriteDataWith).
    template <typename Fill>
    bool WriteWith(Fill&& fill) const {
        IpcLogAdapter* adapter = shared_.logAdapter.load();
        return adapter != nullptr && adapter->WriteDataWith(slot_, std::forward<Fill>(fill));
    }

private:
    // The first send's part of EnsureSlotOpen.
    bool OpenSlot();

    const char* name_;
    int32_t slot_;
    PortSource port_;
    ClientShared& shared_;
    bool started_ = false;
};
