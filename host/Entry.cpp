// Process attach and detach: the library's load and unload notifications.
#include <zmq.h>

#include "channels/CChannelContext.h"
#include "encoding/CBufferPool.h"
#include "host/CClientFacade.h"
#include "platform/DynamicLibrary.h"
#include "platform/ProcessInfo.h"

namespace {

constexpr uint16_t kPoolBlockSize = 32768;
constexpr uint16_t kPoolBlockCount = 64;

// Priority 101 runs before ordinary static constructors of this library, so
// the channel context and the pool exist before anything can call an export.
// Clients that Term did not destroy keep their bus threads running to the end
// of the process, also after this library is unloaded: keep the bus library
// mapped for them.
void PinBusLibrary() { platform::PinModuleOf(reinterpret_cast<const void*>(&zmq_ctx_new)); }

// A forked child has the parent's memory but none of its other threads: the
// bus contexts' I/O threads, the receive loop and the module's threads are
// gone, and their locks may stay held. Touching them would hang the child,
// so its copy of the library counts as terminated from the first instruction
// on (the system drops the handler when the library is unloaded).
void ForkedChild() { CClientFacade::MarkForkedChild(); }

__attribute__((constructor(101))) void ProcessAttach() {
    PinBusLibrary();
    platform::RunInForkedChild(&ForkedChild);  // a failure is not reported
    CChannelContext::Instance();
    ProcessBufferPool().Init(kPoolBlockSize, kPoolBlockCount);  // a failure is not reported
}

__attribute__((destructor(101))) void ProcessDetach() { CClientFacade::ReleaseInstance(); }

}  // namespace
