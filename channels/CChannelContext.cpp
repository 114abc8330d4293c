#include "channels/CChannelContext.h"

#include <sodium.h>

#include <cstring>

#include "encoding/FrameCopy.h"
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

CChannelContext::CChannelContext() = default;

CChannelContext::~CChannelContext() {
    sodium_memzero(sharedKey_, sizeof(sharedKey_));
    sodium_memzero(workIn_, sizeof(workIn_));
    sodium_memzero(workOut_, sizeof(workOut_));
}

std::string CChannelContext::GetChannelPort(const std::string& valueName) {
    std::string text = platform::ReadRegistryText(kChannelKey, valueName).value_or("");
    return text.empty() ? DefaultPort(valueName) : text;
}

std::string CChannelContext::CachedPort(std::string CChannelContext::*field,
                                        const char* valueName) {
    {
        std::lock_guard<std::mutex> lock(fieldsMutex_);
        if (!(this->*field).empty()) return this->*field;
    }
    std::string port = GetChannelPort(valueName);
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    if ((this->*field).empty()) this->*field = port;
    return this->*field;
}

void CChannelContext::StorePort(std::string CChannelContext::*field, const std::string& port) {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    this->*field = port;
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
    StorePort(&CChannelContext::policyPort, port);
}
void CChannelContext::SetDataPort(const std::string& port) {
    StorePort(&CChannelContext::dataPort, port);
}
void CChannelContext::SetPolicyStatePort(const std::string& port) {
    StorePort(&CChannelContext::policyStatePort, port);
}
void CChannelContext::SetHostToken(const std::string& token) {
    StorePort(&CChannelContext::hostToken, token);
}
std::string CChannelContext::GetHostToken() const {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    return hostToken;
}

bool CChannelContext::IsValidPort(const std::string& text) {
    constexpr size_t kMostDigits = 5;  // "65535"
    if (text.empty() || text.size() > kMostDigits || text[0] == '0') return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value <= 65535;
}

std::string CChannelContext::MakeEndpoint(const std::string& port) {
    return "tcp://127.0.0.1:" + port;
}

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
    for (int i = 0; i < 4; ++i) token[i] = static_cast<char>((hash >> (8 * i)) & 0xFF);
    return token;
}

void CChannelContext::InstallSealSettings(const platform::SealSettings& settings) {
    std::lock_guard<std::mutex> lock(sealerMutex_);
    InstallSealSettingsLocked(settings);
}

void CChannelContext::InstallSealSettingsLocked(const platform::SealSettings& settings) {
    std::memcpy(sharedKey_, settings.key.data(), sizeof(sharedKey_));
    sealer.Crypt().InstallNonce(settings.nonce.data());
    sealSettingsLoaded_ = true;
}

bool CChannelContext::EnsureSealSettings() {
    if (sealSettingsLoaded_) return true;
    platform::SealSettings settings;
    std::string why;
    if (!platform::LoadSealSettings(&settings, &why)) return false;
    InstallSealSettingsLocked(settings);
    sodium_memzero(settings.key.data(), settings.key.size());
    sodium_memzero(settings.nonce.data(), settings.nonce.size());
    return true;
}

int CChannelContext::SealMessage(const std::string& token, const uint8_t* plain, uint64_t length,
                                 std::unique_ptr<uint8_t[]>* out, uint64_t* outLength) {
    return RunSealer(true, token, plain, length, out, outLength);
}

int CChannelContext::OpenMessage(const std::string& token, const uint8_t* frame, uint64_t length,
                                 std::unique_ptr<uint8_t[]>* out, uint64_t* outLength) {
    return RunSealer(false, token, frame, length, out, outLength);
}

namespace {
int RefuseAll(std::unique_ptr<uint8_t[]>* out, uint64_t* outLength) {
    out->reset(new uint8_t[0]);
    *outLength = 0;
    return -1;
}
}  // namespace

int CChannelContext::RunSealer(bool seal, const std::string& token, const uint8_t* input,
                               uint64_t length, std::unique_ptr<uint8_t[]>* out,
                               uint64_t* outLength) {
    if (sodium_init() < 0) return RefuseAll(out, outLength);  // no random source: nothing is sealed
    const int refused = seal ? -1 : -2;
    const uint64_t limit = seal ? kSealedPlainLimit : kFrameLimit;
    uint64_t produced = 0;
    int status = refused;

    std::lock_guard<std::mutex> lock(sealerMutex_);
    if (!EnsureSealSettings()) {
        status = -1;  // no shared key: nothing can be sealed or opened
    } else {
        uint8_t token4[4] = {};
        std::memcpy(token4, token.data(), token.size() < 4 ? token.size() : 4);
        sealer.SetKey(sharedKey_);
        sealer.SetToken(token4);
        if (input != nullptr && length <= limit) {
            CopyFrameBytes(workIn_, input, length);
            status = seal ? sealer.Seal(workIn_, length, workOut_, &produced)
                          : sealer.Open(workIn_, length, workOut_, &produced);
            if (status != 0) produced = 0;
        }
    }
    out->reset(new uint8_t[produced]);
    if (produced > 0) CopyFrameBytes(out->get(), workOut_, produced);
    *outLength = produced;
    return status;
}
