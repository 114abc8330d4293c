#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace standin {

// Counts the slot messages of a long run instead of logging each one, and
// checks their order: a message whose sequence text ("log" of a data record,
// "id" of a policy state report) starts with digits must carry the number after
// the previous one of its channel and identity.
class SlotTally {
public:
    static constexpr uint64_t kReportEvery = 10000;
    static constexpr uint64_t kBreaksLogged = 10;

    using Logger = std::function<void(const std::string&)>;

    explicit SlotTally(Logger log) : log_(std::move(log)) {}

    void Add(const std::string& channel, const std::string& identity, const std::string& message);
    // One "tally:" line per channel and identity seen so far.
    void Report() const;

private:
    struct Count {
        uint64_t received = 0;
        uint64_t orderBreaks = 0;
        bool sequenced = false;
        uint64_t last = 0;
    };
    using Key = std::pair<std::string, std::string>;  // channel, identity

    void ReportOne(const Key& key, const Count& count) const;

    Logger log_;
    std::map<Key, Count> counts_;
};

}  // namespace standin
