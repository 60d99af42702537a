// Pieces the three outputs share: the Windows-1255 output file, value texts, page escaping,
// the sheet geometry and the head of both pages.
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "common/diskfull.h"
#include "hosttext/codepage.h"
#include "hosttext/hosttext.h"
#include "output/outputinternal.h"
#include "platform/platform.h"

namespace zdr {
namespace output_internal {
namespace {

constexpr size_t kFlushAt = 1 << 18;

// Code point -> Windows-1255 byte for the Basic Multilingual Plane, -1 where the code page
// has no byte. Built once from the code page's own table.
const std::array<int16_t, 0x10000>& BmpToWin1255() {
  static const auto table = [] {
    auto t = std::make_unique<std::array<int16_t, 0x10000>>();
    t->fill(-1);
    for (int b = 0; b < 256; ++b) {
      const char32_t cp = Win1255ToCodePoint(static_cast<unsigned char>(b));
      if (cp < 0x10000) (*t)[cp] = static_cast<int16_t>(b);
    }
    return t;
  }();
  return *table;
}

// The address in the saved-from comment; the comment carries its length.
constexpr std::string_view kSavedFromUrl = "http://www.vornak.co.il/";

}  // namespace

CodePageFile::CodePageFile(const std::string& path, Unmappable mode) : path_(path), mode_(mode) {
  // The temporary folder may be shared: a link planted at the path is removed, never
  // followed, and the new file is created exclusively, so no link put there meanwhile is
  // followed either.
  const std::filesystem::path file = PathFromUtf8(path);
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::symlink_status(file, ec);
  if (std::filesystem::exists(st)) {
    if (std::filesystem::is_directory(st)) {
      throw OutputError("לא ניתן ליצור את הקובץ " + path + ": קיימת תיקייה בשם זה");
    }
    if ((ec = RemoveFileNow(file))) {
      throw OutputError("לא ניתן למחוק את הקובץ הקודם " + path + ": " + ec.message());
    }
  }
  // Binary: the lines end in CR LF as written, never CR CR LF. Readable by its owner only,
  // like the working database: it holds the same names.
  file_ = CreateNewFile(file, 0600);
  if (file_ == nullptr) {
    throw OutputError("לא ניתן ליצור את הקובץ " + path + ": " + ErrorText(errno));
  }
  buf_.Room(kFlushAt + 4096);
  BmpToWin1255();
}

CodePageFile::~CodePageFile() {
  // Not closed: the writer failed. Half a page or file is worse than none.
  if (file_ != nullptr) {
    std::fclose(file_);
    ::unlink(path_.c_str());
  }
}

void CodePageFile::Put(std::string_view utf8) {
  const auto& table = BmpToWin1255();
  // Every character the code page has takes one byte, no more than its UTF-8: the text is
  // encoded in place at the buffer's end, which grows only for a character reference.
  char* out = buf_.Room(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    // ASCII goes in as it is, eight bytes at a time while it lasts.
    while (utf8.size() - i >= 8) {
      uint64_t word;
      std::memcpy(&word, utf8.data() + i, 8);
      if ((word & 0x8080808080808080u) != 0) break;
      std::memcpy(out, &word, 8);
      out += 8;
      i += 8;
    }
    while (i < utf8.size() && static_cast<unsigned char>(utf8[i]) < 0x80) *out++ = utf8[i++];
    if (i == utf8.size()) break;
    // Hebrew letters, most of what is not ASCII: D7 90 to D7 AA are U+05D0 to U+05EA, which the
    // code page has in order at E0 to FA.
    while (utf8.size() - i >= 2 && utf8[i] == '\xD7' &&
           static_cast<unsigned char>(utf8[i + 1]) - 0x90u <= 0xAAu - 0x90u) {
      *out++ = static_cast<char>(static_cast<unsigned char>(utf8[i + 1]) + 0x50);
      i += 2;
    }
    if (i == utf8.size() || static_cast<unsigned char>(utf8[i]) < 0x80) continue;
    // A two-byte character is decoded here, the rest by NextCodePoint.
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
    char32_t cp;
    if (lead >= 0xC2 && lead <= 0xDF && (next & 0xC0) == 0x80) {
      cp = static_cast<char32_t>((lead & 0x1F) << 6 | (next & 0x3F));
      i += 2;
    } else {
      cp = NextCodePoint(utf8, i);
    }
    const int byte = cp < 0x10000 ? table[cp] : -1;
    if (byte >= 0) {
      *out++ = static_cast<char>(byte);
    } else if (mode_ == Unmappable::kCharRef) {
      const std::string ref = "&#" + std::to_string(static_cast<uint32_t>(cp)) + ";";
      buf_.KeepTo(out);
      out = buf_.Room(ref.size() + (utf8.size() - i));
      std::memcpy(out, ref.data(), ref.size());
      out += ref.size();
    } else {
      buf_.KeepTo(out);
      FailChar(cp);
    }
  }
  buf_.KeepTo(out);
}

void CodePageFile::FailChar(char32_t cp) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
  throw OutputError(std::string("התו ") + hex + " בשורה " + std::to_string(line_) + " של הקובץ " +
                    path_ + " אינו קיים בקידוד העברי של חלונות (1255) ולא ניתן לכתוב אותו בקובץ");
}

void CodePageFile::EndLine() {
  char* end = buf_.Room(2);
  *end++ = '\r';
  *end++ = '\n';
  buf_.KeepTo(end);
  ++line_;
  if (buf_.size() >= kFlushAt) Flush();
}

void CodePageFile::Flush() {
  if (file_ == nullptr || buf_.size() == 0) return;
  if (std::fwrite(buf_.Kept().data(), 1, buf_.size(), file_) != buf_.size()) {
    const int err = errno;
    buf_.Clear();
    FailWrite(err);
  }
  buf_.Clear();
}

void CodePageFile::FailWrite(int err) {
  if (IsDiskFullError(err)) throw OutputError(DiskFullMessage(path_));
  throw OutputError("כתיבת הקובץ " + path_ + " נכשלה: " + std::strerror(err));
}

void CodePageFile::Close() {
  if (file_ == nullptr) return;
  Flush();
  std::FILE* f = file_;
  file_ = nullptr;
  if (std::fclose(f) != 0) {
    const int err = errno;
    ::unlink(path_.c_str());
    FailWrite(err);
  }
}

void AppendValueText(const db::Value& v, std::string& out) {
  if (const auto* s = std::get_if<std::string>(&v)) {
    out += *s;
  } else if (const auto* i = std::get_if<int64_t>(&v)) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, *i).ptr);
  } else if (const auto* d = std::get_if<double>(&v)) {
    if (std::isfinite(*d) && *d == std::trunc(*d) && std::fabs(*d) < 1e15) {
      char digits[24];
      out.append(digits,
                 std::to_chars(digits, digits + sizeof digits, static_cast<int64_t>(*d)).ptr);
    } else {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.15G", *d);
      out += buf;
    }
  }
}

void AppendHtmlEscaped(std::string_view text, std::string& out, bool inAttribute) {
  // The characters that need nothing go in as runs, found eight bytes at a time.
  const auto plain = [inAttribute](char c) {
    return c != '&' && c != '<' && c != '>' && (c != '\'' || !inAttribute);
  };
  while (!text.empty()) {
    size_t run = 0;
    for (uint64_t word; text.size() - run >= 8; run += 8) {
      std::memcpy(&word, text.data() + run, 8);
      if (WordHasByte(word, '&') || WordHasByte(word, '<') || WordHasByte(word, '>') ||
          (inAttribute && WordHasByte(word, '\''))) {
        break;
      }
    }
    while (run < text.size() && plain(text[run])) ++run;
    out.append(text.data(), run);
    if (run == text.size()) return;
    const char c = text[run];
    text.remove_prefix(run + 1);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:  // '\'', in an attribute
        out += "&#39;";
    }
  }
}

void AppendHtmlValue(const db::Value& v, std::string& out) {
  if (db::IsNull(v)) {
    out += "&nbsp;";
    return;
  }
  if (const auto* s = std::get_if<std::string>(&v)) {
    AppendHtmlEscaped(*s, out);
    return;
  }
  AppendValueText(v, out);
}

void AppendSpreadInCells(const db::Value& v, std::string_view pClass, std::string& out) {
  thread_local std::string text;
  text.clear();
  AppendValueText(v, text);
  out += "<table";
  if (!pClass.empty()) {
    out += " class='";
    AppendHtmlEscaped(pClass, out, true);
    out += '\'';
  }
  out += " cellspacing='0' cellpadding='0' border='0' align='right' dir='rtl'><tr>";
  bool prevBlank = false;
  size_t i = 0;
  while (i < text.size()) {
    const size_t from = i;
    NextCodePoint(text, i);
    const std::string_view c(text.data() + from, i - from);
    if (c == " ") {
      if (!prevBlank) out += "<td>&nbsp;</td>";
      prevBlank = true;
    } else {
      out += "<td>";
      AppendHtmlEscaped(c, out);
      out += "</td>";
      prevBlank = false;
    }
  }
  out += "</tr></table>";
}

std::string SavedFromLine() {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04zu", kSavedFromUrl.size());
  return std::string("<!-- saved from url=(") + digits + ")" + std::string(kSavedFromUrl) + " -->";
}

void WritePageHead(CodePageFile& f) {
  f.Line("<HTML>");
  f.Line(SavedFromLine());
  f.Line("<HEAD>");
  f.Line("<TITLE>Vornak מערכות מידע מציגה</TITLE>");
  f.Line("<meta http-equiv='Content-Type' content='text/html; charset=windows-1255'>");
}

}  // namespace output_internal

Date Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  return Date::FromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

namespace {

// A panel number read like the host's CInt: throws OutputError(message) when it is not a
// number or falls outside [lo, hi].
int64_t PanelInt(const std::string& text, int64_t lo, int64_t hi, const std::string& message) {
  int64_t v = 0;
  try {
    v = HostIntValue(text);
  } catch (const std::exception&) {
    throw OutputError(message + " (\"" + text + "\")");
  }
  if (v < lo || v > hi) throw OutputError(message + " (\"" + text + "\")");
  return v;
}

}  // namespace

SheetGeometry ReadSheetGeometry(const Panel& panel, bool withStart) {
  SheetGeometry g;
  g.rows = PanelInt(panel.txtRows, 1, 32767, "מספר השורות חייב להיות מספר שלם בין 1 ל-32767");
  g.cols = PanelInt(panel.txtCols, 1, 32767, "מספר העמודות חייב להיות מספר שלם בין 1 ל-32767");
  if (withStart) {
    g.start =
        PanelInt(panel.txtStartFrom, -32768, 32767, "מדבקת ההתחלה חייבת להיות מספר שלם עד 32767");
  }
  g.copies = PanelInt(panel.txtCopies, 0, 255, "מספר העותקים חייב להיות מספר שלם בין 0 ל-255");
  if (g.rows * g.cols > 32767) {
    throw OutputError("מספר המדבקות בדף (שורות × עמודות) לא יכול לעלות על 32767 (" +
                      std::to_string(g.rows) + " × " + std::to_string(g.cols) + ")");
  }
  return g;
}

std::string PercentOfOne(int64_t n) {
  if (n <= 0) throw OutputError("חלוקה באפס");
  // Tenths of 100 / n, rounded half up, in whole numbers so that 6.25 gives 6.3.
  const int64_t tenths = (2000 + n) / (2 * n);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld.%lld", static_cast<long long>(tenths / 10),
                static_cast<long long>(tenths % 10));
  return buf;
}

std::string HtmlValue(const db::Value& v) {
  std::string out;
  output_internal::AppendHtmlValue(v, out);
  return out;
}

std::string SpreadInCells(const db::Value& v, std::string_view pClass) {
  std::string out;
  output_internal::AppendSpreadInCells(v, pClass, out);
  return out;
}

}  // namespace zdr
