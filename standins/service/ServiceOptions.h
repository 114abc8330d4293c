#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/common/CommandLine.h"

namespace standin {

// How the service answers registration requests.
enum class ReplyMode { Normal, Garbage, WrongKey, Silent, Oversize, Limit, HeaderOnly };

bool ParseReplyMode(const std::string& text, ReplyMode* mode);
// A decimal number from 1 to 65535, digits only, without a leading zero.
bool IsPort(const std::string& text);
const char* ReplyModeName(ReplyMode mode);

struct ServiceOptions {
    std::set<std::string> accepted;  // identifiers accepted, exact bytes
    bool acceptAny = false;
    std::string policyFile;
    // Ports handed out in replies; empty: the port bound from the registry.
    std::string offerPolicyPort, offerDataPort, offerStatePort;
    // Reply values handed out as they are, in place of the port (nothing is
    // bound for them): for hosts given a port text that is no port.
    std::map<std::string, std::string> replyValues;
    ReplyMode reply = ReplyMode::Normal;
    std::set<std::string> omittedKeys;  // reply keys left out
    bool hex = false;                   // log each message in hex too
    size_t hexLimit = 0;                // log at most this many bytes of hex; 0: all
    bool quietData = false;             // tally slot messages instead of logging each
};

constexpr const char* kUsage =
    "usage: qorclient-service [options]\n"
    "Stand-in local service: answers registration requests, publishes policies and\n"
    "logs the data and policy state messages that the log module delivers.\n"
    "Ports come from the registry under QORCLIENT_SYSTEM_ROOT (Register, Policy,\n"
    "PolicyState, Data; defaults 46000, 46025, 46050, 46075; a value that is not a\n"
    "decimal number from 1 to 65535 is refused), the sealing key from\n"
    "etc/qorclient/seal.key there. Log lines go to standard output, each after its\n"
    "local time \"YYYY-MM-DDTHH:MM:SS.mmm\"; errors and status lines to standard\n"
    "error. Stops on SIGINT or SIGTERM, or on \"quit\".\n"
    "\n"
    "  --accept ID            accept the host with this identifier (repeatable)\n"
    "  --accept-any           accept every host\n"
    "  --policies FILE        policies to publish to a host when it subscribes\n"
    "  --offer-policy-port P  hand out P as the policy port (and publish there too)\n"
    "  --offer-data-port P    hand out P as the data port (and listen there too)\n"
    "  --offer-state-port P   hand out P as the policy state port (and listen there too)\n"
    "  --reply-value KEY=TEXT give TEXT as the reply's value of KEY as it is, checked\n"
    "                         and bound nowhere (a port text that is no port)\n"
    "  --reply MODE           normal, garbage, wrongkey, silent, oversize (a frame of\n"
    "                         32769 bytes), limit (a sealed frame of exactly 32768\n"
    "                         bytes), headeronly\n"
    "  --omit KEY             leave KEY out of replies (repeatable)\n"
    "  --hex                  log each message in hex as well (\"hex=...\" at the end)\n"
    "  --hex-limit N          --hex, showing at most N bytes of each message (0: all)\n"
    "  --quiet-data           do not log each data and policy state message: count\n"
    "                         them per channel and identity, check that their\n"
    "                         sequence numbers (the leading digits of \"log\" or\n"
    "                         \"id\") follow each other, log \"order: ...\" for a break\n"
    "                         and \"tally: channel=C identity=HEX received=N\n"
    "                         order-breaks=B last=S\" every 10000 messages, on the\n"
    "                         command \"tally\" and when stopping\n"
    "  --help                 this text\n"
    "  --version              the program's version\n"
    "\n"
    "Commands on standard input, one per line:\n"
    "  reply MODE | omit KEY | accept ID | reject ID | tally | quit\n"
    "  publish          followed by one policy block (key=value lines, then \"end\")\n"
    "\n"
    "Policy file (--policies) and publish blocks, one key=value per line:\n"
    "  @topic=ID        the host identifier; without it, every registered host\n"
    "  @frame=KIND      how the body frame goes out: sealed (the default), or a\n"
    "                   fault for the tests: wrongkey, garbage, headeronly,\n"
    "                   topiconly (no body frame), extraframe (a third frame)\n"
    "  KEY=VALUE        a body pair; \\\\, \\n, \\t, \\\", \\# and \\xNN escapes; a value in\n"
    "                   double quotes keeps its blanks and '#'\n"
    "  end              ends the block, as an empty line does\n"
    "  A '#' at the start of a line or after a blank, outside quotes, starts a\n"
    "  comment.\n"
    "On SIGHUP the service reads its --policies file again (a file that does not\n"
    "read keeps the policies it has) and goes on.\n"
    "Under systemd (JOURNAL_STREAM names standard output) log lines carry no time\n"
    "of their own: the journal stamps them.\n"
    "Options take their value as \"--opt VALUE\" or \"--opt=VALUE\".\n"
    "Exit status: 0 stopped, 1 a port cannot be bound, 2 bad arguments or settings.\n";

// Bad with a one-line reason in *why.
tools::Parsed ParseServiceOptions(int argc, char** argv, ServiceOptions* options, std::string* why);

}  // namespace standin
