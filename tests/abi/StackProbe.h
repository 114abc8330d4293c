#pragma once
// Calls a function the way the hardware sees it, not the way its declared type
// says, to find out which side removes the arguments. 32-bit x86 only: that is
// the one target with more than one calling convention.
#include <cstdint>

#if defined(__i386__)

struct ProbeResult {
    uint32_t result;        // eax after the call
    uint32_t calleePopped;  // argument bytes the function itself removed
};

// Pushes `count` 32-bit `arguments` right to left on a 16-byte aligned stack,
// calls `function` and measures the stack pointer after it returns.
ProbeResult ProbeCall(const void* function, const uint32_t* arguments, uint32_t count);

#endif
