// The one message for a full disk, shared by every writer: the database engine, the pages and
// the dispatch file, the label PDF.
#pragma once

#include <cerrno>
#include <filesystem>
#include <string>

namespace zdr {

// True for the C library's errors of a full disk or an exhausted quota (Windows has no quota
// error number).
inline bool IsDiskFullError(int err) {
#ifdef EDQUOT
  if (err == EDQUOT) return true;
#endif
  return err == ENOSPC;
}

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
// The same for a path kept as UTF-8 text (a plain conversion would read it in Windows' ANSI
// code page).
inline std::string DiskFullMessage(const std::string& utf8Path) {
  return DiskFullMessage(std::filesystem::path(std::u8string(utf8Path.begin(), utf8Path.end())));
}
inline std::string DiskFullMessage(const char* utf8Path) {
  return DiskFullMessage(std::string(utf8Path));
}

}  // namespace zdr
