/*
 * Sets up what the tests of socket-owning tools need on disk and in other processes. SquatCases
 * and UnmakeableCases pair a layout function with the reason the tool should print; the layout
 * runs before the tool starts, and ReasonFor turns the reason into the text expected for that root
 * and socket. Each squat layout returns a file of known content, so that reading it afterwards
 * shows whether the tool touched it. The other functions change the user a command or datagram
 * comes from, leave a dead socket behind and read a mode back.
 */
#include "tests/tools/SocketOwnerCases.h"

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr const char* kKept = "keep me";

// The stream is a temporary, so the text is written out and the file closed before the path is
// returned.
fs::path KeptFile(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << kKept;
    return path;
}

fs::path FileAtSocket(const fs::path& root, const fs::path& relative) {
    return KeptFile(root / relative);
}

// Making the parents of "inside" turns the socket path itself into a folder, and one that is not
// empty, so a plain rmdir would fail on it too.
fs::path FolderAtSocket(const fs::path& root, const fs::path& relative) {
    return KeptFile(root / relative / "inside");
}

// The link leads to an existing file outside the socket's folder. A tool that followed the link
// would change that file, so the target is returned and not the link.
fs::path LinkAtSocket(const fs::path& root, const fs::path& relative) {
    const fs::path target = KeptFile(root / "outside" / "target");
    fs::create_directories((root / relative).parent_path());
    fs::create_symlink(target, root / relative);
    return target;
}

// For run/a/b, run is a real folder, run/a links to outside, and outside/b is the kept file. It
// bears the socket's own name so that following the link hits it.
fs::path LinkedSocketFolder(const fs::path& root, const fs::path& relative) {
    const fs::path outside = root / "outside";
    const fs::path target = KeptFile(outside / relative.filename());
    const fs::path folder = (root / relative).parent_path();
    // Stops one level above the socket's folder, because the link can only be created while that
    // name is free.
    fs::create_directories(folder.parent_path());
    fs::create_directory_symlink(outside, folder);
    return target;
}

fs::path LinkedRunFolder(const fs::path& root, const fs::path& relative) {
    const fs::path outside = root / "outside";
    // Takes the leading "run" off, so run/a/b is kept as outside/a/b and is reached again through
    // the link. The relative path must therefore start with run.
    const fs::path target = KeptFile(outside / relative.lexically_relative("run"));
    fs::create_directory_symlink(outside, root / "run");
    return target;
}

void RunIsAFile(const fs::path& root) { std::ofstream(root / "run") << "x"; }

// The whole mode is replaced, giving 0555: the folder can be entered and listed, but nothing can
// be created in it.
void RunIsReadOnly(const fs::path& root) {
    fs::create_directory(root / "run");
    fs::permissions(root / "run", fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
}

// The search resumes behind the inserted text, so a replacement that contains the pattern ends:
// "a" to "aa" turns "a" into "aa" and stops. The pattern must not be empty.
void Replace(std::string* text, const std::string& from, const std::string& to) {
    for (size_t at = text->find(from); at != std::string::npos;
         at = text->find(from, at + to.size()))
        text->replace(at, from.size(), to);
}

}  // namespace

const std::vector<SquatCase>& SquatCases() {
    static const std::vector<SquatCase> cases = {
        {"a regular file at the socket path", FileAtSocket, "not a socket, left as it is"},
        {"a folder at the socket path", FolderAtSocket, "not a socket, left as it is"},
        {"a symbolic link at the socket path", LinkAtSocket, "a symbolic link, refused"},
        {"the socket's folder is a symbolic link", LinkedSocketFolder,
         "{folder}: a symbolic link, refused"},
        {"the run folder is a symbolic link", LinkedRunFolder,
         "{root}/run: a symbolic link, refused"},
    };
    return cases;
}

// The causes are the C library's texts for ENOTDIR and EACCES. The read-only case names the folder
// below run, since run itself exists, and so fits only sockets in run/qorclient.
const std::vector<UnmakeableCase>& UnmakeableCases() {
    static const std::vector<UnmakeableCase> cases = {
        {"the run folder is a regular file", RunIsAFile, "{root}/run: Not a directory"},
        {"the run folder is read-only", RunIsReadOnly, "{root}/run/qorclient: Permission denied"},
    };
    return cases;
}

std::string ReasonFor(const char* reason, const fs::path& root, const fs::path& relative) {
    std::string text = reason;
    Replace(&text, "{folder}", (root / relative).parent_path().string());
    Replace(&text, "{root}", root.string());
    return text;
}

std::vector<std::string> Unprivileged(const std::vector<std::string>& argv) {
    if (::geteuid() != 0) return argv;
    const std::string id = std::to_string(kOtherUser);
    // setpriv wants to be told what to do with the supplementary groups when it changes the group
    // id. The "--" keeps options in argv from being read as its own.
    std::vector<std::string> wrapped = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id,
                                        "--clear-groups", "--"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

int SendAsUser(uid_t uid, const std::string& path, const std::string& text) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that fills sun_path is refused as well, which leaves at least one byte of the zeroed
    // address as the terminator.
    if (path.size() >= sizeof(address.sun_path)) return ENAMETOOLONG;
    std::memcpy(address.sun_path, path.data(), path.size());
    const pid_t child = ::fork();
    if (child < 0) return errno;
    // Groups and group id are given up before the user id, because a process that is no longer
    // root may not change them. Failures travel to the parent as the exit status, and _exit keeps
    // the child from running the parent's exit handlers or flushing its copied buffers.
    if (child == 0) {
        // Only calls that are safe after fork from here on.
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) _exit(errno);
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        if (fd < 0) _exit(errno);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            _exit(errno);
        if (::send(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
            _exit(errno);
        _exit(0);
    }
    int status = 0;
    // A child ended by a signal has no error number to pass on, so it gives -1, as does a failed
    // wait.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool LayStaleSocket(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.string().size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.string().size());
    fs::create_directories(path.parent_path());
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    // Closing a bound socket does not remove its name, so the file stays with nobody behind it. A
    // name already taken makes bind fail.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound && fs::symlink_status(path).type() == fs::file_type::socket;
}

// lstat reports on a link itself, not its target. The mask drops the file type and keeps the
// set-id and sticky bits: 0140660 becomes 0660.
int ModeOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return -1;
    return static_cast<int>(info.st_mode & 07777);
}
