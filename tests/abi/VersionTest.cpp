// The library's version as a host sees it: the header's macros, and the same
// version in qorclient.pc and in the library's file name.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "qorclient.h"

namespace {

#define QOR_TEXT(x) #x
#define QOR_NUMBER_TEXT(x) QOR_TEXT(x)

TEST(Version, HeaderTextIsItsThreeNumbers) {
    const std::string joined = QOR_NUMBER_TEXT(QORCLIENT_VERSION_MAJOR) "." QOR_NUMBER_TEXT(
        QORCLIENT_VERSION_MINOR) "." QOR_NUMBER_TEXT(QORCLIENT_VERSION_PATCH);
    EXPECT_EQ(joined, QORCLIENT_VERSION);
#if QORCLIENT_VERSION_MAJOR < 0 || QORCLIENT_VERSION_MINOR < 0 || QORCLIENT_VERSION_PATCH < 0
#error "the version numbers must be plain non-negative integers"
#endif
}

TEST(Version, PkgConfigFileAndLibraryNameCarryTheHeadersVersion) {
    std::ifstream pc(QOR_PC_FILE);
    ASSERT_TRUE(pc.good()) << QOR_PC_FILE;
    std::string line, version;
    while (std::getline(pc, line))
        if (line.rfind("Version: ", 0) == 0) version = line.substr(9);
    EXPECT_EQ(version, QORCLIENT_VERSION);
    const std::string library = QOR_LIBRARY_REAL_NAME;
    EXPECT_EQ(library, std::string("libqorclient.so.") + QORCLIENT_VERSION);
}

}  // namespace
