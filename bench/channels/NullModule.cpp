// A log module whose data write does nothing: through it the benchmarks see
// the library's own work per send, without the bus behind a real module.
#include <cstdint>

#include "logmodule/IpcLogModuleAbi.h"

#define QOR_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipcdata_start(const char*, int32_t, const char*, int32_t,
                                                        int32_t) {
    return 0;
}

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipcdata_write(const char* data, int32_t length, int32_t) {
    // Reads the message's ends, as any module must, so the call is not empty.
    return length > 0 && data[0] == 0 && data[length - 1] == 0 ? 1 : 0;
}

QOR_MODULE_EXPORT int32_t QOR_MODULE_CALL ipcdata_close(int32_t) { return 0; }
