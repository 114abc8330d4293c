#include "standins/service/SlotTally.h"

#include <optional>
#include <vector>

#include "standins/service/WireFormat.h"

namespace standin {
namespace {

// The leading decimal number of a text; nullopt when it starts otherwise.
std::optional<uint64_t> LeadingNumber(const std::string& text) {
    uint64_t value = 0;
    size_t digits = 0;
    for (char c : text) {
        // Nineteen digits are the most that surely fit 64 bits; a longer number is cut to its
        // first nineteen.
        if (c < '0' || c > '9' || digits == 19) break;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
}

std::optional<uint64_t> SequenceOf(const std::string& message) {
    Header header;
    std::vector<Pair> pairs;
    std::string error;
    if (!DecodeMessage(message, &header, &pairs, &error)) return std::nullopt;
    const char* key = header.type == kNarrowDataKind    ? "log"
                      : header.type == kPolicyStateKind ? "id"
                                                        : nullptr;
    if (key == nullptr) return std::nullopt;
    for (const Pair& pair : pairs)
        if (pair.first == key) return LeadingNumber(pair.second);
    return std::nullopt;
}

}  // namespace

void SlotTally::Add(const std::string& channel, const std::string& identity,
                    const std::string& message) {
    const Key key{channel, identity};
    Count& count = counts_[key];
    ++count.received;
    if (std::optional<uint64_t> sequence = SequenceOf(message)) {
        // After 5, a 7 is one break and last becomes 7, so 8 passes: a gap costs one break, not
        // one for each later message.
        if (count.sequenced && *sequence != count.last + 1) {
            if (++count.orderBreaks <= kBreaksLogged) {
                log_("order: channel=" + channel + " identity=" + Hex(identity) + " expected=" +
                     std::to_string(count.last + 1) + " got=" + std::to_string(*sequence));
            }
        }
        count.sequenced = true;
        count.last = *sequence;
    }
    if (count.received % kReportEvery == 0) ReportOne(key, count);
}

void SlotTally::Report() const {
    for (const auto& [key, count] : counts_) ReportOne(key, count);
}

void SlotTally::ReportOne(const Key& key, const Count& count) const {
    std::string line = "tally: channel=" + key.first + " identity=" + Hex(key.second) +
                       " received=" + std::to_string(count.received) +
                       " order-breaks=" + std::to_string(count.orderBreaks);
    if (count.sequenced) line += " last=" + std::to_string(count.last);
    log_(line);
}

}  // namespace standin
