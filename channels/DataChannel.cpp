#include "channels/DataChannel.h"

#include "channels/CChannelContext.h"
#include "host/CClientFacade.h"
#include "logmodule/IpcLogAdapter.h"

bool DataChannel::Ready() {
    CClientFacade* facade = CClientFacade::GetInstance();
    if (!facade->IsRegistered()) return false;
    if (started) return true;
    IpcLogAdapter* adapter = facade->GetLogAdapter();
    if (adapter != nullptr)
        adapter->StartData(CChannelContext::MakeEndpoint(port_()),
                           CChannelContext::MakeNameToken(name_), slot_);
    started = true;
    return true;
}

bool DataChannel::Write(const uint8_t* message, uint32_t length) const {
    IpcLogAdapter* adapter = CClientFacade::GetInstance()->GetLogAdapter();
    return adapter != nullptr && adapter->WriteData(message, length, slot_);
}
