#include "channels/CChannelContext.h"

#include "platform/Registry.h"

namespace {

struct ChannelDefault {
    const char* valueName;
    const char* port;
};

// The data channel has no default here; its sender applies its own.
constexpr ChannelDefault kDefaults[] = {
    {"Register", "46000"},
    {"Policy", "46025"},
    {"PolicyState", "46050"},
};

std::string DefaultPort(const std::string& valueName) {
    for (const ChannelDefault& entry : kDefaults)
        if (valueName == entry.valueName) return entry.port;
    return {};
}

}  // namespace

CChannelContext& CChannelContext::Instance() {
    static CChannelContext context;
    return context;
}

std::string CChannelContext::GetChannelPort(const std::string& valueName) {
    // A failed read and an empty value both become "", so both fall back to the default.
    std::string text = platform::ReadRegistryText(kChannelKey, valueName).value_or("");
    return text.empty() ? DefaultPort(valueName) : text;
}

std::string CChannelContext::CachedPort(std::string CChannelContext::*field,
                                        const char* valueName) {
    {
        std::lock_guard<std::mutex> lock(fieldsMutex);
        if (!(this->*field).empty()) return this->*field;
    }
    // Read with the mutex released, so a slow registry does not block other users of the fields;
    // two threads may both get here.
    std::string port = GetChannelPort(valueName);
    std::lock_guard<std::mutex> lock(fieldsMutex);
    // Checked again because a setter or another caller may have filled the field meanwhile; that
    // text wins. An empty result leaves the field empty, so the next call reads again.
    if ((this->*field).empty()) this->*field = port;
    return this->*field;
}

void CChannelContext::StoreField(std::string CChannelContext::*field, const std::string& text) {
    std::lock_guard<std::mutex> lock(fieldsMutex);
    this->*field = text;
}

std::string CChannelContext::GetPolicyPort() {
    return CachedPort(&CChannelContext::policyPort, "Policy");
}
std::string CChannelContext::GetDataPort() {
    return CachedPort(&CChannelContext::dataPort, "Data");
}
std::string CChannelContext::GetPolicyStatePort() {
    return CachedPort(&CChannelContext::policyStatePort, "PolicyState");
}
void CChannelContext::SetPolicyPort(const std::string& port) {
    StoreField(&CChannelContext::policyPort, port);
}
void CChannelContext::SetDataPort(const std::string& port) {
    StoreField(&CChannelContext::dataPort, port);
}
void CChannelContext::SetPolicyStatePort(const std::string& port) {
    StoreField(&CChannelContext::policyStatePort, port);
}
void CChannelContext::SetHostToken(const std::string& token) {
    StoreField(&CChannelContext::hostToken, token);
}
std::string CChannelContext::GetHostToken() const {
    std::lock_guard<std::mutex> lock(fieldsMutex);
    return hostToken;
}

bool CChannelContext::IsValidPort(const std::string& text) {
    if (text.empty()) return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 65535) return false;  // also keeps the sum from wrapping
    }
    return value >= 1;
}

std::string CChannelContext::MakeEndpoint(const std::string& port) {
    return "tcp://127.0.0.1:" + port;
}

// Hashes as h * 33 + byte modulo 2^32, with ASCII capitals folded to lower case: "Ab" gives 97,
// then 97 * 33 + 98 = 3299 (0x0CE3).
std::string CChannelContext::MakeNameToken(const void* name, size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(name);
    uint32_t hash = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = bytes[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
        // The byte counts as signed: 0x80..0xFF subtract.
        hash =
            hash * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    }
    std::string token(4, '\0');
    // Lowest byte first on any machine: 0x0CE3 becomes E3 0C 00 00. The token can hold zero bytes,
    // so use its size, not C string functions.
    for (int i = 0; i < 4; ++i) token[i] = static_cast<char>((hash >> (8 * i)) & 0xFF);
    return token;
}
