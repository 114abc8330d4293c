#pragma once
#include <cstddef>
#include <string>

namespace standin {

// One plain message as a log line: kind, every key and value (a UTF-16 blob
// shown as text), then, with `hex`, the whole message in hex for byte-exact
// checks. hexLimit > 0 shows only the first hexLimit bytes in hex, then how
// many more.
std::string DescribeMessage(const std::string& message, bool hex, size_t hexLimit = 0);

}  // namespace standin
