// Windows has no SIGPIPE: a write to a closed pipe fails and nothing else.
#include "platform/StreamLine.h"

namespace platform {

bool WriteStreamText(std::FILE* stream, const char* text) {
    const bool written = std::fputs(text, stream) >= 0;
    return std::fflush(stream) == 0 && written;
}

}  // namespace platform
