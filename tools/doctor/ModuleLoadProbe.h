#pragma once
#include <string>
#include <vector>

#include "platform/ModuleFile.h"

namespace doctor {

// Loading a module runs its code (its constructors) as the caller, so the
// doctor loads one only when asked, and then in a child process of its own:
// whatever the module does on load, a hang or a crash included, stays there.
struct ModuleLoadResult {
    enum class Outcome { Loaded, Refused, TimedOut, Died };
    Outcome outcome = Outcome::Died;
    std::string cause;                 // the loader's words, or how the child ended
    std::vector<std::string> missing;  // entry points the loaded module lacks
};

// Loads the opened file in a child process, binds the entry points there,
// and waits at most `boundMs` for the child's answer.
ModuleLoadResult ProbeModuleLoad(platform::ModuleFile file, int boundMs);

}  // namespace doctor
