#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The sealing key and nonce shared with the service: a deployment secret kept in
// SystemPath("etc/qorclient/seal.key") as the lines "key=<64 hex>" and
// "nonce=<16 hex>". The file must be a regular file of at most
// kSealSettingsLimit bytes, not readable or writable by others and not
// writable by its group. On Windows the same rule in Windows terms, judged
// from the file's security descriptor (win32/FileSecurity.h): no one but its
// owner, SYSTEM and the Administrators may write it, and Everyone, Users and
// the other groups of every user may not read it.
struct SealSettings {
    std::array<uint8_t, 32> key{};
    std::array<uint8_t, 8> nonce{};
};

constexpr size_t kSealSettingsLimit = 4096;

std::string SealSettingsPath();

// False with a one-line reason in *why when the file is missing, not a
// regular file, open to others, writable by its group, too large, or malformed
// (on Windows: writable by someone else or readable by every user).
bool LoadSealSettings(SealSettings* settings, std::string* why);
bool ParseSealSettings(const std::string& text, SealSettings* settings, std::string* why);
// The file's text: the key= and nonce= lines. *text is sized once to hold it;
// it is the secret, so the caller wipes it.
void FormatSealSettings(const SealSettings& settings, std::string* text);
// Writes the file with mode 0600 (for tools and tests that set up a machine);
// on Windows with an access list of its own: its creator, SYSTEM and the
// Administrators, nothing inherited.
bool StoreSealSettings(const SealSettings& settings, const std::string& path, std::string* why);

}  // namespace platform
