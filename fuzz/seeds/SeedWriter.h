#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Writes numbered seed files: the input as it is, or after a selector byte
// for the targets whose first byte picks what the rest is.
class SeedWriter {
public:
    explicit SeedWriter(std::filesystem::path folder) : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
    }

    void AddRaw(const std::string& bytes);
    void Add(uint8_t selector, const std::string& bytes) {
        AddRaw(std::string(1, static_cast<char>(selector)) + bytes);
    }
    void Add(uint8_t selector, const std::vector<uint8_t>& bytes) {
        Add(selector, std::string(bytes.begin(), bytes.end()));
    }
    void AddRaw(const std::vector<uint8_t>& bytes) {
        AddRaw(std::string(bytes.begin(), bytes.end()));
    }
    int Count() const { return count_; }

private:
    std::filesystem::path folder_;
    int count_ = 0;
};

// The signature seeds: fixture files, their PKCS #7 blobs, their time-stamp
// tokens and a counter-signer. `fixtures` is the output of the fixture script.
void AddSignatureSeeds(const std::filesystem::path& fixtures, const std::filesystem::path& out);
