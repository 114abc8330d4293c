// A module file whose code runs as soon as it is loaded: it writes the file
// named by QOR_LOAD_MARKER, then hangs or aborts when QOR_LOAD_MARKER_THEN
// says so. It exports no entry point.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

__attribute__((constructor)) static void MarkLoaded() {
    const char* marker = getenv("QOR_LOAD_MARKER");
    if (marker != nullptr) {
        const int fd = open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
    }
    const char* then = getenv("QOR_LOAD_MARKER_THEN");
    if (then == nullptr) return;
    if (strcmp(then, "hang") == 0) pause();
    if (strcmp(then, "abort") == 0) abort();
}
