/*
 * Holds one policy message in decoded form: UnSerialize in the base checks the header, parses the
 * body and calls Resolve, which fills the strings the getters read. A message of a header alone
 * succeeds without reaching Resolve, so the strings keep what they held before.
 */
#pragma once
#include <string>

#include "encoding/CUnSerialize.h"

// A pushed policy: eighteen text values, copied as bytes; the policy subscriber
// turns them into numbers, flags and texts.
class CUnSerializePolicy final : public CUnSerialize {
public:
    CUnSerializePolicy() = default;
    ~CUnSerializePolicy() = default;

    // Getters return copies, so a caller's string outlives both this decoder and the next message
    // decoded into it.
    std::string GetContent() const { return content; }
    std::string GetContentVersion() const { return contentVersion; }
    std::string GetId() const { return id; }
    std::string GetVersion() const { return version; }
    std::string GetModule() const { return module; }
    std::string GetRunCycle() const { return runCycle; }
    std::string GetRunAccount() const { return runAccount; }
    std::string GetModuleSwitch() const { return moduleSwitch; }
    std::string GetIsUpload() const { return isUpload; }
    std::string GetUploadCycle() const { return uploadCycle; }
    std::string GetIsEncrypted() const { return isEncrypted; }
    std::string GetEncryptedType() const { return encryptedType; }
    std::string GetIsCompressed() const { return isCompressed; }
    std::string GetCompressedType() const { return compressedType; }
    std::string GetDeadline() const { return deadline; }
    std::string GetNote() const { return note; }
    std::string GetState() const { return state; }

protected:
    // Also called when the body's tail is malformed but some pairs were read, so success from
    // UnSerialize does not promise that every key arrived.
    void Resolve(const IpcHead& head, bsp::BStruct& bstruct) override;

private:
    std::string content;
    std::string contentVersion;
    // Decoded with the rest, but never handed to the host.
    std::string description;
    std::string id;
    std::string version;
    std::string module;
    std::string runCycle;
    std::string runAccount;
    std::string moduleSwitch;
    std::string isUpload;
    std::string uploadCycle;
    std::string isEncrypted;
    std::string encryptedType;
    std::string isCompressed;
    std::string compressedType;
    std::string deadline;
    std::string note;
    std::string state;
};
