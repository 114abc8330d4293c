#pragma once
#include <string>
#include <vector>

namespace win32_test {

// The module paths CheckOpenedModuleCertificate was called with, in order.
std::vector<std::string>& CheckedModulePaths();

}  // namespace win32_test
