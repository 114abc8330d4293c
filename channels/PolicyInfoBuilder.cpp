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
    : id(decoder.GetId()),
      version(decoder.GetVersion()),
      runcycle(decoder.GetRunCycle()),
      runaccount(decoder.GetRunAccount()),
      content(decoder.GetContent()),
      moduleswitch(decoder.GetModuleSwitch()),
      isupload(decoder.GetIsUpload()),
      uploadcycle(decoder.GetUploadCycle()),
      isEncrypted(decoder.GetIsEncrypted()),
      encryptedType(decoder.GetEncryptedType()),
      iscompressed(decoder.GetIsCompressed()),
      compressedType(decoder.GetCompressedType()),
      deadline(decoder.GetDeadline()),
      note(decoder.GetNote()),
      state(decoder.GetState()),
      contentversion(decoder.GetContentVersion()),
      module(decoder.GetModule()) {}

PolicyInfo PolicyInfoBuilder::Build() const {
    PolicyInfo info{};
    info.id = PolicyNumber(id);
    info.version = PolicyNumber(version);
    info.runcycle = PolicyNumber(runcycle);
    info.runaccount = Text(runaccount);
    info.content = Text(content);
    info.moduleswitch = PolicyNumber(moduleswitch);
    info.isupload = PolicyNumber(isupload) != 0;
    info.uploadcycle = PolicyNumber(uploadcycle);
    info.isEncrypted = PolicyNumber(isEncrypted) != 0;
    info.Encryptedtype = Text(encryptedType);
    info.iscompressed = PolicyNumber(iscompressed) != 0;
    info.Compressedtype = Text(compressedType);
    info.deadline = Text(deadline);
    info.note = Text(note);
    info.state = PolicyNumber(state);
    info.contentversion = PolicyNumber(contentversion);
    info.reserved = Text(reserved);
    info.module = Text(module);
    return info;
}
