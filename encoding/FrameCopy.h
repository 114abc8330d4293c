#pragma once
#include <cstddef>

// memcpy for frame-sized buffers. glibc copies large blocks with `rep movsb`,
// which on our CPUs runs 15x slower when the destination lies 1 to 63 bytes
// past the source modulo 4096. That placement is common between heap buffers
// we do not control (a caller's string, a fresh new[]), so such copies go in
// pieces small enough for glibc's vector loop. Regions must not overlap.
void CopyFrameBytes(void* destination, const void* source, size_t n);
