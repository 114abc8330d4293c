// Process attach and detach on Windows: DllMain, in place of host/Entry.cpp's
// constructor and destructor functions. The C runtime has run the library's
// static constructors before DllMain sees DLL_PROCESS_ATTACH and runs the
// static destructors after DLL_PROCESS_DETACH, so the order is the same.
#include <windows.h>
#include <zmq.h>

#include "channels/CChannelContext.h"
#include "encoding/CBufferPool.h"
#include "host/CClientFacade.h"
#include "platform/DynamicLibrary.h"

namespace {

constexpr uint16_t kPoolBlockSize = 32768;
constexpr uint16_t kPoolBlockCount = 64;

// Clients that Term did not destroy keep their bus threads running to the end
// of the process, also after this library is unloaded: keep the bus library
// loaded for them. libzmq is linked in, so the module pinned is this DLL
// itself, and FreeLibrary never unloads it (docs/windows.md).
void PinBusLibrary() { platform::PinModuleOf(reinterpret_cast<const void*>(&zmq_ctx_new)); }

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        PinBusLibrary();
        CChannelContext::Instance();
        ProcessBufferPool().Init(kPoolBlockSize, kPoolBlockCount);  // a failure is not reported
    } else if (reason == DLL_PROCESS_DETACH) {
        CClientFacade::ReleaseInstance();
    }
    // Thread attach and detach: nothing. The load always succeeds.
    return TRUE;
}
