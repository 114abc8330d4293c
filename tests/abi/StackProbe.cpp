#include "tests/abi/StackProbe.h"

#if defined(__i386__)

// uint32_t qor_probe_call(const void* function, const uint32_t* arguments,
//                         uint32_t count, uint32_t* popped)
// edi holds the stack pointer right before the call; the callee must preserve
// it, so esp - edi afterwards is what the callee removed. The same probe for
// ELF and, on 32-bit Windows, for COFF (a leading underscore on C names, no
// ELF symbol types).
#if defined(_WIN32)
#define QOR_PROBE_NAME "_qor_probe_call"
#define QOR_PROBE_BEGIN "    .text\n    .globl " QOR_PROBE_NAME "\n"
#define QOR_PROBE_END ""
#else
#define QOR_PROBE_NAME "qor_probe_call"
#define QOR_PROBE_BEGIN "    .pushsection .text\n    .type " QOR_PROBE_NAME ", @function\n"
#define QOR_PROBE_END "    .size " QOR_PROBE_NAME ", .-" QOR_PROBE_NAME "\n    .popsection\n"
#endif
asm(QOR_PROBE_BEGIN "    .p2align 4\n" QOR_PROBE_NAME
                    ":\n"
                    R"(
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    leal (,%ecx,4), %eax
    movl %esp, %edx
    subl %eax, %edx
    andl $-16, %edx
    addl %eax, %edx
    movl %edx, %esp
    testl %ecx, %ecx
    jz 2f
1:
    pushl -4(%esi,%ecx,4)
    decl %ecx
    jnz 1b
2:
    movl %esp, %edi
    call *8(%ebp)
    movl %esp, %ecx
    subl %edi, %ecx
    movl 20(%ebp), %edx
    movl %ecx, (%edx)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)" QOR_PROBE_END);

extern "C" uint32_t qor_probe_call(const void* function, const uint32_t* arguments, uint32_t count,
                                   uint32_t* popped);

ProbeResult ProbeCall(const void* function, const uint32_t* arguments, uint32_t count) {
    ProbeResult probe{};
    probe.result = qor_probe_call(function, arguments, count, &probe.calleePopped);
    return probe;
}

#endif
