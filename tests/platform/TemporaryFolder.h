#pragma once
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include "tests/platform/ScopedVariable.h"

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes. With `asSystemRoot` it also becomes the system
// root (QORCLIENT_SYSTEM_ROOT) for as long as it lives. Paths below it are
// written with the system's separator, as the platform writes them.
class TemporaryFolder {
public:
    explicit TemporaryFolder(bool asSystemRoot = false) : path_(MakeFolder()) {
        if (asSystemRoot && valid()) root_.emplace("QORCLIENT_SYSTEM_ROOT", path_);
    }
    ~TemporaryFolder() {
        root_.reset();
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }
    bool valid() const { return !path_.empty(); }
    std::string Path(const std::string& relative) const {
        return (std::filesystem::path(path_) / relative).make_preferred().string();
    }

    // Writes `bytes` to the relative path, creating its folders.
    bool WriteFile(const std::string& relative, const std::string& bytes) const {
        std::filesystem::path file = Path(relative);
        std::error_code error;
        std::filesystem::create_directories(file.parent_path(), error);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out);
    }

private:
    // A name nobody holds yet: creating the folder is the test of that.
    static std::string MakeFolder() {
        std::error_code error;
        const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
        if (error) return {};
        std::random_device seed;
        std::mt19937_64 names(seed());
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path folder = temporary / ("qortest." + std::to_string(names()));
            if (!std::filesystem::create_directory(folder, error)) continue;
            // As mkdtemp makes it: the other users of a shared /tmp keep out.
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
            return folder.string();
        }
        return {};
    }

    std::string path_;
    std::optional<ScopedVariable> root_;
};
