/*
 * Turns one received string into stamped lines. It splits at line feeds before DisplayText runs,
 * since DisplayText would show them as escapes.
 */
#include "tools/debugview/DebugLines.h"

#include <cstdio>

#include "tools/common/DisplayText.h"

std::string StampText(const std::tm& local, int milliseconds) {
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, milliseconds);
    return stamp;
}

std::vector<std::string> DebugLines(std::string_view text, const std::string& stamp) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    std::vector<std::string> lines;
    for (;;) {
        const std::size_t end = text.find('\n');
        // Without another line feed, end is npos and substr takes the whole rest. Empty text
        // therefore still gives one line: the stamp and a space.
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(stamp + " " + DisplayText(line));
        if (end == std::string_view::npos) return lines;
        text.remove_prefix(end + 1);
    }
}
