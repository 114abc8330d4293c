#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "channels/ClientShared.h"
#include "channels/DataChannel.h"
#include "encoding/CSerialize.h"
#include "encoding/IpcHead.h"

// The data sender: narrow and wide records, as plain messages on data slot 1
// of the log module.
class CSendData {
public:
    static constexpr const char* kDefaultDataPort = "46075";
    static constexpr size_t kMaxWideUnits = 4096;  // the 8192-byte data area of a blob

    explicit CSendData(ClientShared& shared) : channel("log", 1, &CSendData::DataPort, shared) {}

    bool Send(const std::string& record);
    // False, with nothing written, for more than kMaxWideUnits code units.
    bool Send(const std::u16string& record);

private:
    static std::string DataPort();
    bool Write();

    CSerialize builder;
    IpcHead headTemplate;
    std::unique_ptr<uint8_t[]> lastMessage;
    uint32_t lastLength = 0;
    std::string narrowPayload;
    std::u16string widePayload;
    DataChannel channel;  // slot 1
};
