// The main server's side of the report mailslot under Wine, for the
// end-to-end run: owns \\.\mailslot\QorBus_MainServer, says "ready", and
// prints every message it receives as one line "mailslot: TEXT" until no
// message has come for the given number of seconds.
//   qor_mailslot_owner SECONDS
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Mailslot.h"

int main(int argc, char** argv) {
    const long quietSeconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 30;
    platform::BindFailure failure;
    platform::DatagramSocket owner =
        platform::CreateMailslot("\\\\.\\mailslot\\QorBus_MainServer", &failure);
    if (!owner.IsOpen()) {
        std::printf("mailslot: cannot own it (error %d)\n", failure.error);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char buffer[65536];
    for (;;) {
        const long size = owner.Receive(buffer, sizeof(buffer), quietSeconds * 1000);
        if (size < 0) break;
        std::printf("mailslot: %s\n", std::string(buffer, static_cast<size_t>(size)).c_str());
        std::fflush(stdout);
    }
    return 0;
}
