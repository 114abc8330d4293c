// GetSecurityDescriptorOwner, GetSecurityDescriptorDacl, GetAce and EqualSid
// over the descriptor; the well-known groups from their SID texts
// (ConvertStringSidToSidA).
#include "platform/win32/FileSecurity.h"

#include <sddl.h>

#include <memory>
#include <vector>

namespace platform {
namespace {

struct LocalFreeDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};
using SidPointer = std::unique_ptr<void, LocalFreeDeleter>;

struct WellKnown {
    const char* sid;
    const char* name;
};

// Groups that every user of the machine (or every visitor) is in.
constexpr WellKnown kEveryUser[] = {
    {"S-1-1-0", "Everyone"},    {"S-1-5-32-545", "Users"},      {"S-1-5-11", "Authenticated Users"},
    {"S-1-5-4", "Interactive"}, {"S-1-5-7", "Anonymous Logon"}, {"S-1-5-32-546", "Guests"},
};
// Who may write the file besides its owner ("OWNER RIGHTS" is the owner).
constexpr WellKnown kTrustedWriters[] = {
    {"S-1-3-4", "OWNER RIGHTS"},
    {"S-1-5-18", "SYSTEM"},
    {"S-1-5-32-544", "Administrators"},
};

bool IsSid(PSID sid, const char* text) {
    PSID known = nullptr;
    if (!ConvertStringSidToSidA(text, &known)) return false;
    SidPointer owned(known);
    return EqualSid(sid, known) != FALSE;
}

const char* EveryUserName(PSID sid) {
    for (const WellKnown& group : kEveryUser) {
        if (IsSid(sid, group.sid)) return group.name;
    }
    return nullptr;
}

bool IsTrustedWriter(PSID sid, PSID owner) {
    if (EqualSid(sid, owner)) return true;
    for (const WellKnown& writer : kTrustedWriters) {
        if (IsSid(sid, writer.sid)) return true;
    }
    return false;
}

std::string NameOf(PSID sid) {
    if (const char* name = EveryUserName(sid)) return name;
    char* text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) return "an unknown account";
    std::string name(text);
    LocalFree(text);
    return name;
}

// What lets an account choose the key: its bytes, or the access list or
// owner that decide who may change them, or removing it.
constexpr ACCESS_MASK kWriteRights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | DELETE;
constexpr ACCESS_MASK kReadRights = FILE_READ_DATA;

ACCESS_MASK Specific(ACCESS_MASK mask) {
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                               FILE_ALL_ACCESS};
    MapGenericMask(&mask, &mapping);
    return mask;
}

// The entry's account and rights when it grants rights to the file itself.
bool GrantedRights(const ACE_HEADER* header, PSID* sid, ACCESS_MASK* mask, bool* readable) {
    *readable = true;
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) return false;
    switch (header->AceType) {
        case ACCESS_ALLOWED_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
            // Both lay out the mask and the account alike.
            const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
            *sid = const_cast<DWORD*>(&ace->SidStart);
            *mask = Specific(ace->Mask);
            return true;
        }
        case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
            // Not used on files: an entry this check cannot read is refused.
            *readable = false;
            return false;
        default:
            return false;  // denying, audit and label entries grant nothing
    }
}

std::string JudgeEntry(PSID sid, ACCESS_MASK mask, PSID owner) {
    if ((mask & kWriteRights) != 0 && !IsTrustedWriter(sid, owner)) {
        return "writable by " + NameOf(sid);
    }
    if ((mask & kReadRights) != 0) {
        if (const char* group = EveryUserName(sid)) return std::string("readable by ") + group;
    }
    return std::string();
}

}  // namespace

std::string SecretFileRefusal(PSECURITY_DESCRIPTOR descriptor) {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || owner == nullptr) {
        return "has no owner";
    }
    if (const char* group = EveryUserName(owner)) return std::string("is owned by ") + group;
    BOOL present = FALSE;
    PACL list = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted)) {
        return "has an unreadable access list";
    }
    if (!present || list == nullptr) return "has no access list: everyone may read and write it";
    for (DWORD index = 0; index < list->AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(list, index, &entry)) return "has an unreadable access list";
        PSID sid = nullptr;
        ACCESS_MASK mask = 0;
        bool readable = true;
        if (!GrantedRights(static_cast<const ACE_HEADER*>(entry), &sid, &mask, &readable)) {
            if (!readable) return "has an access entry this check cannot read";
            continue;
        }
        std::string refusal = JudgeEntry(sid, mask, owner);
        if (!refusal.empty()) return refusal;
    }
    return std::string();
}

PSECURITY_DESCRIPTOR MakeSecretFileDescriptor() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    const bool known =
        size != 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size) != FALSE;
    CloseHandle(token);
    char* userText = nullptr;
    if (!known ||
        !ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &userText)) {
        return nullptr;
    }
    // Protected (P): nothing inherited; full access for the creator, SYSTEM
    // and the Administrators.
    const std::string text =
        std::string("O:") + userText + "D:P(A;;FA;;;" + userText + ")(A;;FA;;;SY)(A;;FA;;;BA)";
    LocalFree(userText);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(text.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        return nullptr;
    }
    return descriptor;
}

}  // namespace platform
