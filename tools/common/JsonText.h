#pragma once
#include <string>
#include <string_view>

// A JSON string literal, quotes included, of UTF-8 text (run bytes of unknown
// origin through DisplayText first: JSON must be valid UTF-8).
std::string JsonQuoted(std::string_view utf8);
