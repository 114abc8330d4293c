#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes. With `asSystemRoot` it also becomes the system
// root (QORCLIENT_SYSTEM_ROOT) for as long as it lives.
class TemporaryFolder {
public:
    explicit TemporaryFolder(bool asSystemRoot = false) : asSystemRoot_(asSystemRoot) {
        std::string pattern = (std::filesystem::temp_directory_path() / "qortest.XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
        if (asSystemRoot_) ::setenv("QORCLIENT_SYSTEM_ROOT", path_.c_str(), 1);
    }
    ~TemporaryFolder() {
        if (asSystemRoot_) ::unsetenv("QORCLIENT_SYSTEM_ROOT");
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }
    bool valid() const { return !path_.empty(); }
    std::string Path(const std::string& relative) const { return path_ + "/" + relative; }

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
    bool asSystemRoot_;
    std::string path_;
};
