#pragma once
// Output pinned byte for byte against a template committed beside the test.
// What changes with every fixture build (paths, digests of freshly signed
// files, thumbprints of freshly made keys) stands in the template as a
// {name} placeholder and is filled in from independent tools; everything else
// must match exactly. QORCLIENT_WRITE_PINS=1 writes the templates from the
// current output instead (to be reviewed in the diff, never to make a test pass).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace pinned {

// Placeholder name (without braces) and the value it stands for.
using Values = std::vector<std::pair<std::string, std::string>>;

inline std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

inline std::string Fill(std::string text, const Values& values) {
    for (const auto& [name, value] : values) text = ReplaceAll(text, "{" + name + "}", value);
    return text;
}

// Longer values first, so that a value inside another is not taken from it.
inline std::string Abstract(std::string text, Values values) {
    std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) {
        return a.second.size() > b.second.size();
    });
    for (const auto& [name, value] : values) text = ReplaceAll(text, value, "{" + name + "}");
    return text;
}

inline bool Writing() {
    const char* flag = getenv("QORCLIENT_WRITE_PINS");
    return flag != nullptr && std::string(flag) == "1";
}

inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Compares `actual` with the template at `path`, filled with `values`.
inline void ExpectPinned(const std::filesystem::path& path, const std::string& actual,
                         const Values& values) {
    if (Writing()) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << Abstract(actual, values);
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing";
    EXPECT_EQ(actual, Fill(ReadAll(path), values)) << "differs from " << path;
}

}  // namespace pinned
