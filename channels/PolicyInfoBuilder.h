#pragma once
#include <cstdint>
#include <string>

#include "qorclient.h"

class CUnSerializePolicy;

// Number rule of PolicyInfo: leading blanks, an optional sign, decimal digits
// up to the first other byte; 0 without digits. Values beyond 32 bits
// saturate instead of wrapping to a misleading number.
int32_t PolicyNumber(const std::string& text);

// Makes the PolicyInfo handed to the host. The record points into this
// object's texts, so the builder must outlive every use of the record.
class PolicyInfoBuilder {
public:
    PolicyInfoBuilder() = default;  // the empty notification
    explicit PolicyInfoBuilder(const CUnSerializePolicy& decoder);
    PolicyInfoBuilder(const PolicyInfoBuilder&) = delete;
    PolicyInfoBuilder& operator=(const PolicyInfoBuilder&) = delete;

    PolicyInfo Build() const;

private:
    std::string id_, version_, runcycle_, runaccount_, content_, moduleswitch_, isupload_,
        uploadcycle_, isEncrypted_, encryptedType_, iscompressed_, compressedType_, deadline_,
        note_, state_, contentversion_, reserved_, module_;
};
