// Policy delivery through SubPolicy and OnPolicy, from the stand-in publisher.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/e2e/Harness.h"

namespace e2e {
namespace {

// Policies go from a text file or the service's standard input through the publisher to a
// subscription loop in the host, which prints a "policy " line for each delivery; PolicyLines
// picks those out in order. The host scripts register first, run the loop on a second thread, then
// call term so that the loop returns and join can finish. The policy file has to be written before
// the service starts, since its path is a start argument.
std::vector<std::string> PolicyLines(Process& host) {
    std::vector<std::string> lines;
    for (const std::string& line : host.Lines())
        if (line.rfind("policy ", 0) == 0) lines.push_back(line);
    return lines;
}

// The text is a series of blocks of key=value lines, each closed by "end". Lines starting with "@"
// direct the publisher, such as which topic or what kind of frame to send. The returned path goes
// after "--policies".
std::string WritePolicies(TempRoot& root, const std::string& text) {
    std::string path = root.Path() + "/policies.txt";
    WriteFile(path, text);
    return path;
}

TEST(Policy, EveryKeyLandsInItsField) {
    TempRoot root;
    // The topic is the identifier that the host registers with below. The values include untidy
    // numbers, a key the host does not know and a second key that differs from Encryptedtype only
    // in case.
    std::string file = WritePolicies(
        root,
        "@topic=host-p\n"
        "content=the content\ncontentversion=41\ndescription=never delivered\nid=12abc\n"
        "version= -3\nmodule=mod.dll\nruncycle=60\nrunaccount=system\nmoduleswitch=1\n"
        "isupload=2\nuploadcycle=30\nisEncrypted=0\nEncryptedtype=aes\n"
        "Compressedtype=zip\ndeadline=2027-01-01\nnote=a\\x00b\nstate=+7\n"
        "encryptedtype=wrong case\nend\n");
    auto service = StartService(root, {"--accept-any", "--policies", file});
    auto host = RunHost(
        root, {"register:host-p:1", "subpolicy-thread", "wait-policies:1:8000", "term", "join"});
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    std::vector<std::string> policies = PolicyLines(*host);
    ASSERT_EQ(policies.size(), 1u) << host->Output();
    // Numbers are read up to the first character that does not fit: "12abc" gives 12, " -3" gives
    // -3 and "+7" gives 7. The flag isupload=2 becomes 1. Keys are case-sensitive, so the later
    // encryptedtype does not replace "aes". The keys missing from the file, iscompressed and
    // reserved, come out as 0 and empty.
    EXPECT_EQ(policies[0],
              "policy id=12 version=-3 runcycle=60 runaccount=\"system\" content=\"the content\" "
              "moduleswitch=1 isupload=1 uploadcycle=30 isEncrypted=0 Encryptedtype=\"aes\" "
              "iscompressed=0 Compressedtype=\"zip\" deadline=\"2027-01-01\" note=\"a\\x00b\" "
              "state=7 contentversion=41 reserved=\"\" module=\"mod.dll\"");
    EXPECT_EQ(host->Output().find("never delivered"), std::string::npos);
    // The loop's return value is false even when term ended it in the ordinary way.
    EXPECT_TRUE(host->HasLine("subpolicy-thread (returned) -> false"));
}

TEST(Policy, FlagRules) {
    // A flag is 1 for a nonzero number, including 2 and -1, and 0 when the value is zero, empty or
    // not given.
    struct Case {
        const char* line;
        int isupload;
    } cases[] = {{"isupload=0\n", 0},
                 {"isupload=2\n", 1},
                 {"isupload=\n", 0},
                 {"", 0},
                 {"isupload=-1\n", 1}};
    for (const Case& c : cases) {
        TempRoot root;
        std::string file = WritePolicies(root, std::string("id=1\n") + c.line + "end\n");
        auto service = StartService(root, {"--accept-any", "--policies", file});
        auto host = RunHost(
            root, {"register:h:1", "subpolicy-thread", "wait-policies:1:8000", "term", "join"});
        std::vector<std::string> policies = PolicyLines(*host);
        ASSERT_EQ(policies.size(), 1u) << c.line << host->Output();
        // The spaces on both sides make the match cover the whole field, name and value.
        EXPECT_NE(policies[0].find(" isupload=" + std::to_string(c.isupload) + " "),
                  std::string::npos)
            << c.line << policies[0];
    }
}

TEST(Policy, FramesThatDoNotOpenAreNotDeliveredAndHeaderOnlyRedeliversTheLast) {
    TempRoot root;
    // The first two frames cannot be opened and must leave no trace. The last one carries no body,
    // so the host delivers id 3 again and id 4 never shows up.
    std::string file = WritePolicies(root,
                                     "@frame=wrongkey\nid=1\nend\n"
                                     "@frame=garbage\nid=2\nend\n"
                                     "id=3\ncontent=third\nend\n"
                                     "@frame=headeronly\nid=4\nend\n");
    auto service = StartService(root, {"--accept-any", "--policies", file});
    // Waiting for two policies and then sleeping gives a wrong third delivery time to appear
    // before term.
    auto host = RunHost(root, {"register:h:1", "subpolicy-thread", "wait-policies:2:10000",
                               "sleep:300", "term", "join"});
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    std::vector<std::string> policies = PolicyLines(*host);
    ASSERT_EQ(policies.size(), 2u) << host->Output();
    EXPECT_EQ(policies[0], policies[1]);
    EXPECT_NE(policies[0].find("policy id=3 "), std::string::npos) << policies[0];
}

// The fenced block that follows the line "Policy file form:" in the README.
std::string ReadmePolicyExample() {
    std::ifstream in(std::string(QOR_SOURCE_DIR) + "/README.md");
    std::string line, block;
    bool found = false, inside = false;
    while (std::getline(in, line)) {
        if (line == "Policy file form:") found = true;
        if (!found || line.rfind("```", 0) != 0) {
            if (inside) block += line + "\n";
            continue;
        }
        if (inside) return block;
        inside = true;
    }
    return {};
}

// The README's example, as a user copies it into a file: its comments after
// '#' are comments, so the service starts and the host gets the policy.
TEST(Policy, TheReadmesExampleFileIsDelivered) {
    TempRoot root;
    const std::string example = ReadmePolicyExample();
    ASSERT_NE(example.find("@topic=demo-host"), std::string::npos) << example;
    std::string file = WritePolicies(root, example);
    auto service = StartService(root, {"--accept-any", "--policies", file});
    auto host = RunHost(
        root, {"register:demo-host:1", "subpolicy-thread", "wait-policies:1:8000", "term", "join"});
    EXPECT_EQ(host->Wait(), 0) << host->Output() << service->Output();
    std::vector<std::string> policies = PolicyLines(*host);
    ASSERT_EQ(policies.size(), 1u) << host->Output() << service->Output();
    EXPECT_EQ(policies[0].rfind("policy id=7 ", 0), 0u) << policies[0];
    EXPECT_NE(policies[0].find(" content=\"text with \\x00 a zero byte\" "), std::string::npos)
        << policies[0];
}

// Where a '#' starts a comment and where it is text, one block per case.
TEST(Policy, CommentsAndQuotedValues) {
    struct Case {
        const char* line;
        const char* content;
    } cases[] = {
        {R"(content=plain   # a comment)", R"(content="plain")"},
        {"content=\t# after a tab", R"(content="")"},
        {R"(content="kept # inside quotes"  # gone)", R"(content="kept # inside quotes")"},
        {R"(content=a#b)", R"(content="a#b")"},
        {R"(content=escaped \# hash # c)", R"(content="escaped # hash")"},
        {R"(content="a \" quote" # c)", R"(content="a \x22 quote")"},
    };
    std::string text;
    for (size_t i = 0; i < std::size(cases); ++i)
        text += "@topic=c   # the host\n# a comment line inside the block\nid=" +
                std::to_string(i + 1) + "\n" + cases[i].line + "\nend\n";
    TempRoot root;
    std::string file = WritePolicies(root, text);
    auto service = StartService(root, {"--accept-any", "--policies", file});
    auto host = RunHost(
        root, {"register:c:1", "subpolicy-thread",
               "wait-policies:" + std::to_string(std::size(cases)) + ":15000", "term", "join"});
    EXPECT_EQ(host->Wait(), 0) << host->Output() << service->Output();
    std::vector<std::string> policies = PolicyLines(*host);
    ASSERT_EQ(policies.size(), std::size(cases)) << host->Output() << service->Output();
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(policies[i].rfind("policy id=" + std::to_string(i + 1) + " ", 0), 0u);
        EXPECT_NE(policies[i].find(std::string(" ") + cases[i].content + " "), std::string::npos)
            << cases[i].line << " -> " << policies[i];
    }
}

TEST(Policy, OnlyTheHostsTopicIsDelivered) {
    TempRoot root;
    std::string file = WritePolicies(root, "@topic=other\nid=9\nend\n@topic=mine\nid=8\nend\n");
    auto service = StartService(root, {"--accept-any", "--policies", file});
    // The host registers as MINE and still gets the topic "mine", so case does not matter in the
    // match. The sleep leaves time for the other topic's policy to show up if it were let through.
    auto host = RunHost(root, {"register:MINE:1", "subpolicy-thread", "wait-policies:1:8000",
                               "sleep:1500", "term", "join"});
    std::vector<std::string> policies = PolicyLines(*host);
    ASSERT_EQ(policies.size(), 1u) << host->Output();
    EXPECT_NE(policies[0].find("policy id=8 "), std::string::npos);
}

TEST(Policy, TermStopsARunningLoopFromAnotherThread) {
    TempRoot root;
    auto service = StartService(root);
    // The sleep lets the thread enter its loop first. Otherwise the direct subpolicy call could
    // become the running loop and block the script before it reaches term.
    auto host = RunHost(
        root, {"register:h:1", "subpolicy-thread", "sleep:300", "subpolicy", "term", "join"});
    EXPECT_EQ(host->Wait(), 0) << host->Output();      // ASan's leak check runs at exit
    EXPECT_TRUE(host->HasLine("subpolicy -> false"));  // a second loop is refused
    EXPECT_TRUE(host->HasLine("subpolicy-thread (returned) -> false"));
    EXPECT_TRUE(host->HasLine("join -> true"));
}

TEST(Policy, PublishedWhileSubscribedArrivesAndTheLoopPausesBetweenFrames) {
    TempRoot root;
    auto service = StartService(root);
    auto host =
        RunHost(root, {"register:h:1", "subpolicy-thread", "wait-policies:3:15000", "term", "join"},
                {}, false);
    // Publishing begins only once the service has seen the subscription, so these policies arrive
    // live and not from a file read at start.
    ASSERT_FALSE(service->WaitForLine("subscribe: token=").empty());
    // The three are written without a wait between them, and the host must still deliver each one
    // in the order sent.
    for (int i = 1; i <= 3; ++i)
        service->WriteStdin("publish\nid=" + std::to_string(i) + "\nend\n");
    EXPECT_EQ(host->Wait(), 0) << host->Output();
    std::vector<std::string> policies = PolicyLines(*host);
    ASSERT_EQ(policies.size(), 3u) << host->Output();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(policies[i].rfind("policy id=" + std::to_string(i + 1) + " ", 0), 0u)
            << policies[i];
}

}  // namespace
}  // namespace e2e
