#pragma once
#include <string>
#include <string_view>

// Bytes that other programs wrote (debugger strings, names in certificates)
// made safe for a terminal and for JSON: valid UTF-8 passes unchanged, except
// control characters (C0, DEL and C1, tab aside); those and every byte that
// is not part of a valid UTF-8 sequence show as \xNN.
std::string DisplayText(std::string_view bytes);
