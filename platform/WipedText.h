#pragma once
#include <sodium.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Text that holds part of a secret, wiped before its memory is freed. Size it
// once: text that grows leaves its old copy behind, unwiped.
class WipedText {
public:
    WipedText() = default;
    explicit WipedText(size_t size) : text_(size, '\0') {}
    ~WipedText() { sodium_memzero(text_.data(), text_.size()); }
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;

    char* data() { return text_.data(); }
    size_t size() const { return text_.size(); }
    std::string_view view() const { return text_; }
    // For a reader that sizes it once and cuts it to what it read.
    std::string* get() { return &text_; }

private:
    std::string text_;
};

}  // namespace platform
