#pragma once
#include <string>

namespace standin {

// One plain message as a log line: kind, every key and value (a UTF-16 blob
// shown as text), then the whole message in hex for byte-exact checks.
std::string DescribeMessage(const std::string& message);

}  // namespace standin
