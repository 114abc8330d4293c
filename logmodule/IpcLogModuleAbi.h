#pragma once
#include <cstddef>
#include <cstdint>

// The binary interface of the external log module: entry points with C linkage
// and the standard Windows calling convention (the callee removes its
// arguments), which only exists as such on 32-bit x86.
#if defined(__i386__)
#define QOR_MODULE_CALL __attribute__((stdcall))
#else
#define QOR_MODULE_CALL
#endif

// Looked up only: the library never calls these four.
using IpcLogSetDbgViewFn = int32_t(QOR_MODULE_CALL*)(int32_t enabled);
using IpcLogStartFn = int32_t(QOR_MODULE_CALL*)(const char* name, int32_t nameLength);
using IpcLogStartDefaultFn = int32_t(QOR_MODULE_CALL*)(void);
using IpcLogWriteFn = int32_t(QOR_MODULE_CALL*)(const char* text, int32_t length);

// Called by the library; 0 is success.
using IpcLogCloseFn = int32_t(QOR_MODULE_CALL*)(void);
using IpcDataStartFn = int32_t(QOR_MODULE_CALL*)(const char* endpoint, int32_t endpointLength,
                                                 const char* identity, int32_t identityLength,
                                                 int32_t slot);
using IpcDataWriteFn = int32_t(QOR_MODULE_CALL*)(const char* data, int32_t length, int32_t slot);
using IpcDataCloseFn = int32_t(QOR_MODULE_CALL*)(int32_t slot);

// The entry points in the order they are looked up.
enum LogModuleEntry : size_t {
    kEntryIpcLogSetDbgView,
    kEntryIpcLogStart,
    kEntryIpcLogStartDefault,
    kEntryIpcLogWrite,
    kEntryIpcLogClose,
    kEntryIpcDataStart,
    kEntryIpcDataWrite,
    kEntryIpcDataClose,
    kLogModuleEntryCount,
};

// "ipclog_start_defualt" is spelled as the module exports it.
inline constexpr const char* kIpcLogEntryPoints[kLogModuleEntryCount] = {
    "ipclog_set_dbg_view", "ipclog_start",  "ipclog_start_defualt", "ipclog_write",
    "ipclog_close",        "ipcdata_start", "ipcdata_write",        "ipcdata_close",
};
