/*
 * Forwards the text to the platform layer, which does the whole conversion.
 */
#include "trust/WideToGbk.h"

#include "platform/Gbk.h"

std::string WideToGbk(std::u16string_view text) { return platform::Utf16ToGbk(text); }
