/*
 * Turns a failed bind into one error line, with its own wording for the two error numbers whose
 * system text would not tell that the path was refused.
 */
#include "tools/common/BindFailureText.h"

#include <cerrno>
#include <cstring>

namespace {

std::string Cause(int error) {
    if (error == ENOTSOCK) return "not a socket, left as it is";
    if (error == ELOOP) return "a symbolic link, refused";
    return std::strerror(error);
}

}  // namespace

std::string BindFailureText(const std::string& socketPath, int error, const std::string& where) {
    std::string text = "cannot bind " + socketPath + ": ";
    if (!where.empty() && where != socketPath) text += where + ": ";
    return text + Cause(error);
}
