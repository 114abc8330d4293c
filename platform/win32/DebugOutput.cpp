// OutputDebugStringA/W. The debugger's side (DebugOutputPath,
// ListenDebugOutput) belongs to a debugger on Windows and is not provided.
#include "platform/DebugOutput.h"

#include <windows.h>

#include <string>

namespace platform {

void OutputDebugText(std::string_view text) { OutputDebugStringA(std::string(text).c_str()); }

void OutputDebugTextW(std::u16string_view text) {
    OutputDebugStringW(std::wstring(text.begin(), text.end()).c_str());
}

}  // namespace platform
