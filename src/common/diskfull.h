// The one message for a full disk, shared by every writer: the database engine, the pages and
// the dispatch file, the label PDF.
#pragma once

#include <filesystem>
#include <string>

namespace zdr {

// Names the folder of `file` and the full disk (Hebrew).
inline std::string DiskFullMessage(const std::filesystem::path& file) {
  // As UTF-8: on Windows string() gives the ANSI code page, where Hebrew names are lost.
  const auto utf8 = [](const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
  };
  const std::filesystem::path folder = file.parent_path();
  return "אין מקום פנוי בדיסק: התיקייה " + (folder.empty() ? std::string(".") : utf8(folder)) +
         " מלאה, ולא ניתן לכתוב בה את הקובץ " + utf8(file.filename()) +
         ". יש לפנות מקום בדיסק ולנסות שוב";
}

}  // namespace zdr
