// Reading what a run wrote: a file's bytes, and counting a text's occurrences.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace zdr::test {

// The file's bytes; "" when it cannot be read.
inline std::string ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
// The same for a UTF-8 path: a plain conversion would read it in Windows' ANSI code page.
inline std::string ReadBytes(const std::string& utf8Path) {
  return ReadBytes(PathFromUtf8(utf8Path));
}
inline std::string ReadBytes(const char* utf8Path) {
  return ReadBytes(std::string(utf8Path));
}

// How often `what` occurs in `text`, without overlaps.
inline size_t Count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + what.size())) {
    ++n;
  }
  return n;
}

}  // namespace zdr::test
