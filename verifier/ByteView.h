/*
 * Pairs a borrowed pointer with a length so that parsers can pass slices of a buffer without
 * copying.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace verifier {

// A read-only view of bytes owned elsewhere.
struct ByteView {
    const uint8_t* data = nullptr;
    std::size_t size = 0;

    ByteView() = default;
    ByteView(const uint8_t* bytes, std::size_t count) : data(bytes), size(count) {}
    ByteView(const std::vector<uint8_t>& bytes) : data(bytes.data()), size(bytes.size()) {}

    bool empty() const { return size == 0; }
    // Does no bounds check: the caller must already know that offset + count fits in size.
    ByteView Sub(std::size_t offset, std::size_t count) const { return {data + offset, count}; }
    std::vector<uint8_t> ToVector() const { return std::vector<uint8_t>(data, data + size); }
};

}  // namespace verifier
