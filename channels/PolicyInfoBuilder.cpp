#include "channels/PolicyInfoBuilder.h"

#include <limits>

#include "encoding/CUnSerializePolicy.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

PolicyText Text(const std::string& text) {
    return PolicyText{text.c_str(), static_cast<uint32_t>(text.size())};
}

}  // namespace

int32_t PolicyNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const int64_t limit = negative ? -int64_t(std::numeric_limits<int32_t>::min())
                                   : int64_t(std::numeric_limits<int32_t>::max());
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > limit) value = limit;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

PolicyInfoBuilder::PolicyInfoBuilder(const CUnSerializePolicy& decoder)
    : id_(decoder.GetId()),
      version_(decoder.GetVersion()),
      runcycle_(decoder.GetRunCycle()),
      runaccount_(decoder.GetRunAccount()),
      content_(decoder.GetContent()),
      moduleswitch_(decoder.GetModuleSwitch()),
      isupload_(decoder.GetIsUpload()),
      uploadcycle_(decoder.GetUploadCycle()),
      isEncrypted_(decoder.GetIsEncrypted()),
      encryptedType_(decoder.GetEncryptedType()),
      iscompressed_(decoder.GetIsCompressed()),
      compressedType_(decoder.GetCompressedType()),
      deadline_(decoder.GetDeadline()),
      note_(decoder.GetNote()),
      state_(decoder.GetState()),
      contentversion_(decoder.GetContentVersion()),
      module_(decoder.GetModule()) {}

PolicyInfo PolicyInfoBuilder::Build() const {
    PolicyInfo info{};
    info.id = PolicyNumber(id_);
    info.version = PolicyNumber(version_);
    info.runcycle = PolicyNumber(runcycle_);
    info.runaccount = Text(runaccount_);
    info.content = Text(content_);
    info.moduleswitch = PolicyNumber(moduleswitch_);
    info.isupload = PolicyNumber(isupload_) != 0;
    info.uploadcycle = PolicyNumber(uploadcycle_);
    info.isEncrypted = PolicyNumber(isEncrypted_) != 0;
    info.Encryptedtype = Text(encryptedType_);
    info.iscompressed = PolicyNumber(iscompressed_) != 0;
    info.Compressedtype = Text(compressedType_);
    info.deadline = Text(deadline_);
    info.note = Text(note_);
    info.state = PolicyNumber(state_);
    info.contentversion = PolicyNumber(contentversion_);
    info.reserved = Text(reserved_);
    info.module = Text(module_);
    return info;
}
