// What a module file opened once is on every system: moving it hands the
// open file over. Opening and closing are the backend's (posix/, win32/).
#include "platform/ModuleFile.h"

#include <utility>

namespace platform {

ModuleFile::ModuleFile(ModuleFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      state_(std::exchange(other.state_, State::Closed)),
      path_(std::move(other.path_)) {}

ModuleFile& ModuleFile::operator=(ModuleFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        state_ = std::exchange(other.state_, State::Closed);
        path_ = std::move(other.path_);
    }
    return *this;
}

}  // namespace platform
