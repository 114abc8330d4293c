#pragma once
// The Windows form of "a secret file": judged from the file's security
// descriptor (its owner and its access list), the way the POSIX backend
// judges the mode bits. Only the Windows backends and their tests include it.
#include <windows.h>

#include <string>

namespace platform {

// Empty when the descriptor keeps the file a secret: no one but its owner,
// SYSTEM and the Administrators group may write it (change its bytes, its
// access list or its owner, or delete it), and none of the groups that stand
// for every user (Everyone, Users, Authenticated Users, Interactive,
// Anonymous Logon, Guests) may read it or owns it. Otherwise one line saying
// who may do what ("writable by Users"). A missing (null) access list grants
// everyone everything; denying entries are not counted (they can only take
// rights away), nor are entries only inherited by the children.
std::string SecretFileRefusal(PSECURITY_DESCRIPTOR descriptor);

// A descriptor for a new secret file: owned by its creator, who alone (with
// SYSTEM and the Administrators) has access, nothing inherited from the
// folder. Released with LocalFree; null when it cannot be made.
PSECURITY_DESCRIPTOR MakeSecretFileDescriptor();

}  // namespace platform
