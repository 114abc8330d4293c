#pragma once
#include <iconv.h>

#include <cstddef>
#include <string>

// One iconv conversion direction, owned for the life of the object.
class TextCodec {
  public:
    TextCodec(const char* toCode, const char* fromCode);
    ~TextCodec();
    TextCodec(const TextCodec&) = delete;
    TextCodec& operator=(const TextCodec&) = delete;

    // Appends the converted text to *out. Stops at the first input byte that
    // does not convert and returns how many input bytes did.
    std::size_t Convert(const std::string& text, std::string* out);

  private:
    iconv_t handle_;
};

// For the terminal: bytes that are not GBK show as \xNN.
std::string GbkToUtf8ForDisplay(const std::string& gbk);
