// The module check as the adapter sees it, for the adapter's Windows tests:
// in place of trust/ModuleCheck.cpp, which would refuse the unsigned stand-in
// module. Records each call so a test sees that the check ran, on which
// path, before loading.
#include "tests/win32/ModuleCheckRecorder.h"

#include "trust/ModuleCheck.h"

namespace win32_test {

std::vector<std::string>& CheckedModulePaths() {
    static std::vector<std::string> paths;
    return paths;
}

}  // namespace win32_test

bool CheckOpenedModuleCertificate(const platform::ModuleFile& file, const std::string&) {
    win32_test::CheckedModulePaths().push_back(file.Path());
    // The module must still be open: the file checked is the file loaded.
    return file.IsOpen();
}
