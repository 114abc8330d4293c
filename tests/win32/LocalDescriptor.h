#pragma once
#include <windows.h>
// After windows.h, whose types it uses.
#include <sddl.h>

#include <string>

// A security descriptor made from its SDDL text (null when the text does not
// parse), freed when the object goes.
struct LocalDescriptor {
    explicit LocalDescriptor(const std::string& sddl) {
        ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                             &descriptor, nullptr);
    }
    ~LocalDescriptor() { LocalFree(descriptor); }
    LocalDescriptor(const LocalDescriptor&) = delete;
    LocalDescriptor& operator=(const LocalDescriptor&) = delete;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
};
