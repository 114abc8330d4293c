#pragma once
#include <cstdint>
#include <string>

#include "platform/ModuleFile.h"
#include "trust/SignInfo.h"

// Where a failed check's report line goes: the main server's mailslot.
constexpr const char* kMainServerMailslot = "\\\\.\\mailslot\\QorBus_MainServer";

// Checks a module file's signatures before it is loaded; a failed check sends
// one report line to the main server's mailslot. True: passed or skipped.
bool CheckModuleCertificate(const std::string& modulePath, const std::string& expectedSigner);
// The same check on a module file opened once: the inspection and the digest
// read the opened file, the report names it by file.Path(). A file that did not
// open is a missing module: false, nothing sent.
bool CheckOpenedModuleCertificate(const platform::ModuleFile& file,
                                  const std::string& expectedSigner);

bool SendMsgInfo(const std::string& line);
std::string GetProcessPath();
std::string GetFileMd5(const std::string& path);

// The pieces of the check's verdict, shared with the signature inspector tool.
// A match: some record's signer name (GBK) contains the expected signer as whole
// characters, from a character start of the name to another; ASCII letters
// compared without regard to case, every other byte exactly.
bool AnySignerMatches(const SignInfoList& records, const std::string& expectedSigner);
// Passes: at least one record, the first one trusted, and a signer match.
bool SignaturesPass(const SignInfoList& records, const std::string& expectedSigner);
// The report line about a module that failed the check.
std::string FormatModuleReport(uint32_t processId, const std::string& hostPath,
                               const std::string& cleanModulePath, const SignInfoList& records,
                               const std::string& moduleMd5);
