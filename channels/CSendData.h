#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

    bool Send(std::string_view record);
    // False, with nothing written, for more than kMaxWideUnits code units.
    bool Send(const std::u16string& record);

private:
    static std::string DataPort();
    // Builds the message straight into the buffer the log module receives:
    // the record's one copy. False, with nothing written, when it cannot be
    // encoded or does not fit.
    template <typename Pair>
    bool Write(const IpcHead& head, const Pair& pair);

    // Each message's header, made once and only read after: no per-send copy
    // to change (the changed copy, read back at once, would stall the
    // processor), and every thread's send shares this line unwritten.
    const IpcHead narrowHead = PlainHead(IpcHead{}, MessageKind::NarrowData);
    const IpcHead wideHead = PlainHead(IpcHead{}, MessageKind::WideData);
    DataChannel channel;  // slot 1
};
