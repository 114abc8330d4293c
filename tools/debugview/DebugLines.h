#pragma once
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// "HH:MM:SS.mmm" from a local time and the milliseconds beside it.
std::string StampText(const std::tm& local, int milliseconds);

// What the viewer prints for one debugger string: one "STAMP text" line per
// line of the text (a final line end, "\n" or "\r\n", opens no extra line),
// the text made safe for the terminal.
std::vector<std::string> DebugLines(std::string_view text, const std::string& stamp);
