#pragma once
#include <cstdio>

namespace platform {

// Writes `text` to `stream` and flushes it. A stream that is a closed pipe
// makes the write fail (false) but never raises SIGPIPE in the process: the
// host's disposition of SIGPIPE is its own, and a diagnostic line must not end
// it. SIGPIPE is held on the calling thread for the write only; one that the
// write caused is taken, one that was pending before is left pending.
bool WriteStreamText(std::FILE* stream, const char* text);

}  // namespace platform
