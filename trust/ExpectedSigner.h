#pragma once
#include <string>

// The expected signer in the form the module check compares it in. The
// setting (the build's, or one typed to a tool) is UTF-8; certificate names
// are compared as GBK bytes, so the name is brought to GBK the one way that
// the library and every tool share: the same name gives the same verdict
// wherever it is checked.
std::string ExpectedSignerGbk(const std::string& utf8);
