#include "channels/DataChannel.h"

#include "channels/CChannelContext.h"
#include "logmodule/IpcLogAdapter.h"

bool DataChannel::OpenSlot() {
    // A port text that is no port is a connect that fails: the module never
    // gets the endpoint, and the slot is looked at again on the next send.
    const std::string port = port_();
    if (!CChannelContext::IsValidPort(port)) return false;
    IpcLogAdapter* adapter = shared_.logAdapter.load();
    if (adapter != nullptr)
        adapter->StartData(CChannelContext::MakeEndpoint(port),
                           CChannelContext::MakeNameToken(name_), slot_);
    started_ = true;
    return true;
}

bool DataChannel::Write(const uint8_t* message, uint32_t length) const {
    IpcLogAdapter* adapter = shared_.logAdapter.load();
    return adapter != nullptr && adapter->WriteData(message, length, slot_);
}
