#include "tests/e2e/Harness.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "logmodule/IpcLogAdapter.h"

extern char** environ;

namespace e2e {

namespace {

// The probe socket is closed again at once, so a true result describes only this moment;
// StartService handles a port lost in between.
bool CanBind(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return free;
}

}  // namespace

// Below the kernel's ephemeral range, so that no outgoing connection of the
// bus (whose local ports come from that range) can take it meanwhile.
int FreePort() {
    static std::mt19937 random(std::random_device{}());
    for (;;) {
        // Gives 20000 to 31999, while Linux by default hands out local ports from 32768 up. The
        // generator is seeded per process, so tests running side by side do not walk through the
        // same candidates.
        int port = 20000 + static_cast<int>(random() % 12000);
        if (CanBind(port)) return port;
    }
}

// A file that does not exist reads as empty text, not as an error, so a child's output can be
// queried before it has written anything.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text, int mode) {
    // The path needs a slash: without one, substr keeps the whole name and a folder would be made
    // in place of the file. The folder is put in single quotes for the shell, so it must not
    // contain one itself.
    std::string folder = path.substr(0, path.rfind('/'));
    std::string command = "mkdir -p '" + folder + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("mkdir " + folder);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // The mode is set after writing because ofstream creates files with default permissions; the
    // copied host driver needs 0755 to be started.
    out.close();
    ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

TempRoot::TempRoot() {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/qorclient-e2e-XXXXXX";
    path_ = ::mkdtemp(pattern);
    if (sodium_init() < 0) throw std::runtime_error("sodium_init");
    randombytes_buf(seal_.key.data(), seal_.key.size());
    randombytes_buf(seal_.nonce.data(), seal_.nonce.size());
    std::string why;
    std::string sealPath = path_ + "/etc/qorclient/seal.key";
    // Creates the folder and an empty file readable by the owner only, before the key is stored
    // under that path.
    WriteFile(sealPath, "", 0600);
    if (!platform::StoreSealSettings(seal_, sealPath, &why)) throw std::runtime_error(why);
    for (const char* name : {"Register", "Policy", "PolicyState", "Data"}) ports[name] = FreePort();
    std::map<std::string, std::string> values;
    for (const auto& [name, port] : ports) values[name] = std::to_string(port);
    WriteRegistry(values);
}

TempRoot::~TempRoot() {
    std::string command = "rm -rf '" + path_ + "'";
    // A destructor should not throw, so a failed removal merely leaves the folder behind; the
    // empty branch uses the result of system.
    if (std::system(command.c_str()) != 0) {
    }
}

// Replaces the whole file, so names left out of the map disappear. Values are written without
// escaping, for example "Data"="20123", and must therefore hold no quotes or backslashes.
void TempRoot::WriteRegistry(const std::map<std::string, std::string>& values) {
    std::string text =
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\qorclient\\IpcChannelInfo]\n";
    for (const auto& [name, value] : values) text += "\"" + name + "\"=\"" + value + "\"\n";
    WriteFile(path_ + "/etc/qorclient/registry/HKEY_LOCAL_MACHINE.reg", text);
}

void TempRoot::InstallModule(const std::string& source, const std::string& name) {
    WriteFile(HostDir() + "/" + name, ReadFile(source), 0755);
}

std::string TempRoot::InstallHost() {
    std::string target = HostDir() + "/qorclient-test-host";
    WriteFile(target, ReadFile(HostDriverPath()), 0755);
    return target;
}

Process::Process(const std::string& root, const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& extraEnv) {
    // The test's own pid and a running number give each child its own log, even when several share
    // one root.
    static int counter = 0;
    outputPath_ =
        root + "/process-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".log";
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe");
    // Close-on-exec keeps this write end out of children started later. If one inherited it, this
    // child would see no end of input after the destructor closes our copy.
    stdinFd_ = pipeFds[1];
    ::fcntl(stdinFd_, F_SETFD, FD_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
    // The actions run in the order they are added. Standard error is duplicated from the opened
    // standard output, so both share one file position and do not overwrite each other.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);

    // The map leaves one entry per name, and later writers win: the inherited environment, then
    // the system root, then extraEnv. Splitting at the first equals sign keeps values such as
    // "a=b" whole.
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        size_t equals = text.find('=');
        if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
    }
    env["QORCLIENT_SYSTEM_ROOT"] = root;
    for (const auto& [name, value] : extraEnv) env[name] = value;
    std::vector<std::string> envText;
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    // These arrays point into envText and argText. Both are complete before the first address is
    // taken, since growing them could move the strings, and both must live until posix_spawn
    // returns.
    std::vector<char*> envp, args;
    for (std::string& text : envText) envp.push_back(&text[0]);
    envp.push_back(nullptr);
    std::vector<std::string> argText = argv;
    for (std::string& text : argText) args.push_back(&text[0]);
    args.push_back(nullptr);

    // posix_spawn returns the error number itself and does not search PATH, so argv[0] must be a
    // usable path.
    int failed = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
    if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);
}

Process::~Process() {
    // The child is stopped while its input is still open, so an await-stdin in it does not see an
    // early end of input.
    Stop();
    if (stdinFd_ >= 0) ::close(stdinFd_);
}

namespace {

// The stand-in service starts each log line with its local time,
// "YYYY-MM-DDTHH:MM:SS.mmm ", which the tests read past.
std::string WithoutStamp(const std::string& line) {
    // A 0 in the form stands for any digit and everything else must match exactly:
    // "2026-01-01T10:20:30.123 register:h" becomes "register:h". A line that differs anywhere is
    // returned whole, which lets tests compare line beginnings for stamped and unstamped output
    // alike.
    const std::string form = "0000-00-00T00:00:00.000 ";
    if (line.size() < form.size()) return line;
    for (size_t i = 0; i < form.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (form[i] == '0' ? !digit : line[i] != form[i]) return line;
    }
    return line.substr(form.size());
}

}  // namespace

std::vector<std::string> Process::Lines() {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(outputPath_));
    for (std::string line; std::getline(in, line);) lines.push_back(WithoutStamp(line));
    return lines;
}

std::string Process::Output() { return ReadFile(outputPath_); }

bool Process::HasLine(const std::string& text) {
    for (const std::string& line : Lines())
        if (line.find(text) != std::string::npos) return true;
    return false;
}

std::string Process::WaitForLine(const std::string& text, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The output is checked at least once, even with a limit of zero. An empty result means the
    // time ran out.
    do {
        for (const std::string& line : Lines())
            if (line.find(text) != std::string::npos) return line;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}

void Process::WriteStdin(const std::string& text) {
    if (stdinFd_ < 0) return;
    ssize_t written = ::write(stdinFd_, text.data(), text.size());
    (void)written;
}

int Process::Wait(std::chrono::milliseconds limit) {
    // waitpid hands out an exit status only once, so the first result is kept for later calls,
    // including the one made through the destructor.
    if (exited_) return exitCode_;
    auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        int status = 0;
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            exited_ = true;
            // Death by signal is reported the way a shell does it, for example 137 for SIGKILL
            // (128 + 9). Exit codes are never negative, which leaves -1 free to mean still
            // running.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exitCode_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return -1;
}

void Process::Stop() {
    // Once the child has been reaped its pid may belong to another process, so it must not be
    // signalled again.
    if (exited_ || pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (Wait(std::chrono::seconds(5)) >= 0) return;
    ::kill(pid_, SIGKILL);
    Wait(std::chrono::seconds(5));
}

std::string BuildDir() { return QOR_BUILD_DIR; }
std::string LibraryPath() { return QOR_LIBRARY_PATH; }
std::string ServicePath() { return QOR_SERVICE_PATH; }
std::string HostDriverPath() { return QOR_HOST_DRIVER_PATH; }
std::string MainServerPath() { return QOR_MAINSERVER_PATH; }
std::string StandinModulePath() { return QOR_STANDIN_MODULE_PATH; }
std::string ModuleName() { return IpcLogAdapter::ModuleFileName(); }

}  // namespace e2e

namespace e2e {

std::unique_ptr<Process> StartService(TempRoot& root, std::vector<std::string> args) {
    args.insert(args.begin(), ServicePath());
    // A port picked free can still be taken by another test before the
    // service binds it: pick new ones and try again.
    for (int attempt = 0;; ++attempt) {
        auto service = std::make_unique<Process>(root.Path(), args);
        // Wait with a zero limit still polls once and then sleeps 10 ms, which waited does not
        // count. The 500 rounds therefore take about 15 seconds, not 10. An early exit of the
        // service ends the loop at once.
        for (int waited = 0; waited < 10000 && service->Wait(std::chrono::milliseconds(0)) < 0;
             waited += 20) {
            if (service->HasLine("service: ready")) return service;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The ready line may have been written after the loop's last look, so it is checked once
        // more before the start counts as failed.
        if (service->HasLine("service: ready")) return service;
        std::string output = service->Output();
        // Only a bind failure is worth new ports; any other output is thrown at once. Attempts
        // count from 0, so the fifth failure is final.
        if (output.find("cannot bind") == std::string::npos || attempt == 4)
            throw std::runtime_error("service did not start: " + output);
        std::map<std::string, std::string> values;
        // The assignment inside the call updates root.ports as well, so the map and the registry
        // file name the same ports.
        for (auto& [name, port] : root.ports) values[name] = std::to_string(port = FreePort());
        root.WriteRegistry(values);
    }
}

std::unique_ptr<Process> RunHost(TempRoot& root, const std::vector<std::string>& commands,
                                 const std::map<std::string, std::string>& env, bool wait) {
    std::vector<std::string> args{root.InstallHost(), "--lib", LibraryPath()};
    args.insert(args.end(), commands.begin(), commands.end());
    auto host = std::make_unique<Process>(root.Path(), args, env);
    // Running out of time is not reported here: the host comes back still running, and the
    // caller's own Wait then returns its code or -1.
    if (wait) host->Wait(std::chrono::seconds(60));
    return host;
}

std::map<std::string, std::string> MemoryMeasuringEnv() {
    const char* options = std::getenv("ASAN_OPTIONS");
    std::string text = options != nullptr ? options : "";
    if (!text.empty()) text += ':';
    return {{"ASAN_OPTIONS", text + "quarantine_size_mb=0"}};
}

std::string LoggedHex(const std::string& line) {
    // Searching from the end skips any " hex=" inside logged text; 5 is the length of that marker.
    // A line without it gives an empty string.
    size_t at = line.rfind(" hex=");
    return at == std::string::npos ? std::string() : line.substr(at + 5);
}

std::string ToHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // The bytes are taken as unsigned so that c >> 4 stays within 0 to 15; a negative char would
    // index before the table. 0xA7 gives "a7".
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

namespace {
void AppendU32(std::string* out, uint32_t value) {
    // Lowest byte first, whatever the machine's own order: 60 becomes 3c 00 00 00.
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
}  // namespace

std::string PlainMessage(uint32_t type, const std::string& body) {
    std::string message;
    // Six fields of 4 bytes and 36 zero bytes make the 60-byte header. The last field counts
    // header and body together, so a 3-byte body gives 63.
    for (uint32_t field : {1u, type, 1u, 0u, 0u, static_cast<uint32_t>(60 + body.size())})
        AppendU32(&message, field);
    message.append(36, '\0');
    return message + body;
}

// Each text follows its length in two bytes, low byte first: "id" and "7" give 02 00 69 64 01 00
// 37. Lengths must stay below 65536 to fit.
std::string Pair(const std::string& key, const std::string& value) {
    std::string pair;
    pair.push_back(static_cast<char>(key.size() & 0xFF));
    pair.push_back(static_cast<char>(key.size() >> 8));
    pair += key;
    pair.push_back(static_cast<char>(value.size() & 0xFF));
    pair.push_back(static_cast<char>(value.size() >> 8));
    return pair + value;
}

std::string NameTokenHex(const std::string& name) {
    // Each step multiplies by 33 and adds the character, wrapping at 32 bits, with ASCII capitals
    // lowered first. "Ab" gives 97 * 33 + 98 = 3299, or 0x0ce3, so the result is "e30c0000". Bytes
    // from 0x80 up are sign-extended and so lower the sum.
    uint32_t hash = 0;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        hash =
            hash * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    }
    std::string token;
    AppendU32(&token, hash);
    return ToHex(token);
}

DebugCapture::DebugCapture(const TempRoot& root)
    : socket_(platform::DatagramSocket::Bind(root.Path() + "/run/qorclient/debug")) {
    if (!socket_.IsOpen()) throw std::runtime_error("cannot bind the debugger socket");
}

std::vector<std::string> DebugCapture::Drain(std::chrono::milliseconds quiet) {
    std::vector<std::string> lines;
    char buffer[65536];
    // The limit is the silence between two datagrams, not the total time: each arrival starts the
    // wait again. An empty datagram still counts as a line, and only a negative result ends the
    // loop.
    for (long got;
         (got = socket_.Receive(buffer, sizeof(buffer), static_cast<int>(quiet.count()))) >= 0;)
        lines.emplace_back(buffer, static_cast<size_t>(got));
    return lines;
}

}  // namespace e2e
