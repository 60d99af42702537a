/*
 * Reads and writes INI text in the format QSettings uses, holding the whole file in memory as
 * ordered sections of key and value pairs. The constructor reads the file once, and Parse turns it
 * into sections, undoing key escapes with UnescapedKey and value escapes with UnescapedValue. Save
 * changes the sections in memory, turns them back into text with Format (through EscapedKey and
 * EscapedValue) and replaces the whole file. Get and Save name an entry "<section>/<key>" inside
 * the section <app>; on disk the '/' is written as '\'. NextCodePoint and AppendUtf8 convert
 * between UTF-8 and code points for the escapes.
 */
#include "winstore/inisettings.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/platform.h"

namespace zdr {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Encodes one code point as one to four UTF-8 bytes; 0x5D0 gives 0xD7 0x90.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The code point at `i` of UTF-8 text, moving `i` past it; a stray byte stands for itself.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte alone decides how many bytes follow: three from 0xF0 up, two from 0xE0, one from
  // 0xC0, and none for anything lower.
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  // A lead byte too close to the end to have all its followers is taken alone, so `i` never runs
  // past the text.
  if (i + static_cast<size_t>(extra) >= s.size()) extra = 0;
  // Only the lead byte's payload bits are kept. For 0xD7 with one follower, 0xD7 & 0x1F = 0x17,
  // and with 0x90 next the result is (0x17 << 6) | 0x10 = 0x5D0.
  char32_t c = extra == 0 ? b : static_cast<char32_t>(b & (0x3F >> extra));
  for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += 1 + static_cast<size_t>(extra);
  return c;
}

// Returns -1 for anything that is not a hex digit; both letter cases are taken.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A key or section name as QSettings escapes it: '/' as '\', letters, digits, '_', '-' and
// '.' as they are, anything else as %XX or %UXXXX.
std::string EscapedKey(std::string_view key) {
  std::string out;
  for (size_t i = 0; i < key.size();) {
    const char32_t c = NextCodePoint(key, i);
    // '/' is the separator Get and Save put between section and key, so in the file
    // "Params/SortBy" becomes "Params\SortBy".
    if (c == '/') {
      out += '\\';
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '.') {
      out += static_cast<char>(c);
    } else if (c <= 0xFF) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += "%U";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    }
  }
  return out;
}

std::string UnescapedKey(std::string_view key) {
  std::string out;
  for (size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    // Reverses EscapedKey; a '%' that is not followed by a full escape is kept as itself.
    if (c == '\\') {
      out += '/';
    } else if (c == '%' && i + 5 < key.size() && key[i + 1] == 'U') {
      char32_t v = 0;
      for (size_t k = 2; k < 6; ++k) v = (v << 4) | static_cast<char32_t>(HexValue(key[i + k]));
      AppendUtf8(out, v);
      i += 5;
    } else if (c == '%' && i + 2 < key.size() && HexValue(key[i + 1]) >= 0 &&
               HexValue(key[i + 2]) >= 0) {
      AppendUtf8(out, static_cast<char32_t>(HexValue(key[i + 1]) * 16 + HexValue(key[i + 2])));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// A value as QSettings writes it.
std::string EscapedValue(std::string_view value) {
  std::string out;
  // UnescapedValue drops one '@' of the doubled pair again, so "@x" reads back as "@x".
  if (!value.empty() && value.front() == '@') out += '@';  // "@" starts QSettings' own types
  // `start` marks where the value's own text begins, so the blank test and the opening quote below
  // skip the doubled '@'.
  const size_t start = out.size();
  bool needsQuotes = false;
  bool escapeNextIfDigit = false;
  for (size_t i = 0; i < value.size();) {
    const char32_t c = NextCodePoint(value, i);
    // These characters make the whole value quoted; unquoted, the reader would split the value at
    // ',' or stop at ';'.
    if (c == ';' || c == ',' || c == '=') needsQuotes = true;
    // After a \0 or \xNN escape, the reader's octal and \x loops would take a following hex digit
    // into the same number, so such a digit is itself written as \xNN: "\x01" followed by "A"
    // becomes "\x01\x41". The continue keeps the flag set, so a whole run of digits is escaped.
    if (escapeNextIfDigit && c < 0x80 && HexValue(static_cast<char>(c)) >= 0) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      continue;
    }
    escapeNextIfDigit = false;
    switch (c) {
      case 0:
        out += "\\0";
        escapeNextIfDigit = true;
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      case '"':
      case '\\':
        out += '\\';
        out += static_cast<char>(c);
        break;
      default:
        // Other control characters below 0x20 become \xNN, with the same guard on a digit that
        // follows.
        if (c <= 0x1F) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
          escapeNextIfDigit = true;
        } else {
          AppendUtf8(out, c);
        }
    }
  }
  // Blanks at either end force quotes because UnescapedValue trims unquoted blanks, so " a" is
  // written inside quotes.
  if (needsQuotes || (out.size() > start && (out[start] == ' ' || out.back() == ' '))) {
    out.insert(start, 1, '"');
    out += '"';
  }
  return out;
}

// A value as QSettings reads it: quotes and escapes undone, blanks outside quotes trimmed at
// both ends, a ';' outside quotes starting a comment; the parts between unquoted commas
// joined again with commas.
std::string UnescapedValue(std::string_view text) {
  // Starts with one empty part; each unquoted comma closes the current part and opens the next.
  std::vector<std::string> parts(1);
  bool quoted = false;
  size_t trailingBlanks = 0;  // unquoted blanks at the end of the current part
  // Drops only the blanks counted since the last other character, so blanks inside a part stay and
  // those at its end go.
  auto endPart = [&] {
    parts.back().resize(parts.back().size() - trailingBlanks);
    trailingBlanks = 0;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    std::string& part = parts.back();
    if (c == '"') {
      // A quote toggles quoting and is not kept. It also stops the blanks before it from being
      // trimmed, so `a "b"` reads as "a b".
      quoted = !quoted;
      trailingBlanks = 0;
      continue;
    }
    if (!quoted && (c == ' ' || c == '\t')) {
      // Unquoted blanks at the start of a part are dropped at once; later ones are kept for now
      // and counted.
      if (!part.empty()) {
        part += c;
        ++trailingBlanks;
      }
      continue;
    }
    // An unquoted ';' ends the value, because the rest of the line is a comment.
    if (!quoted && c == ';') break;
    if (!quoted && c == ',') {
      endPart();
      parts.emplace_back();
      continue;
    }
    trailingBlanks = 0;
    // A backslash as the last character has nothing to escape and is kept as it is.
    if (c != '\\' || i + 1 == text.size()) {
      part += c;
      continue;
    }
    const char e = text[++i];
    switch (e) {
      case 'a':
        part += '\a';
        break;
      case 'b':
        part += '\b';
        break;
      case 'f':
        part += '\f';
        break;
      case 'n':
        part += '\n';
        break;
      case 'r':
        part += '\r';
        break;
      case 't':
        part += '\t';
        break;
      case 'v':
        part += '\v';
        break;
      case 'x': {
        char32_t v = 0;
        // \x takes every hex digit that follows, not a fixed count, which is why EscapedValue
        // guards the digit after its own escapes.
        while (i + 1 < text.size() && HexValue(text[i + 1]) >= 0) {
          v = (v << 4) | static_cast<char32_t>(HexValue(text[++i]));
        }
        AppendUtf8(part, v);
        break;
      }
      default:
        // A digit from 0 to 7 starts an octal number of any length, so "\0" gives the character 0.
        if (e >= '0' && e <= '7') {
          char32_t v = static_cast<char32_t>(e - '0');
          while (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7') {
            v = (v << 3) | static_cast<char32_t>(text[++i] - '0');
          }
          AppendUtf8(part, v);
        } else {
          part += e;  // \" \' \\ \? and anything else: the character itself
        }
    }
  }
  // Trace: ` x , y ;c` gives the parts "x" and "y" (leading blanks dropped, trailing ones trimmed,
  // ";c" a comment) and reads back as "x,y".
  endPart();
  std::string joined;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) joined += ',';
    joined += parts[k];
  }
  // Undoes the '@' doubling done by EscapedValue.
  if (joined.starts_with("@@")) joined.erase(0, 1);
  return joined;
}

std::string Trimmed(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(" \t");
  return std::string(s.substr(first, last - first + 1));
}

#ifdef _WIN32
constexpr const char* kEol = "\r\n";
#else
constexpr const char* kEol = "\n";
#endif

}  // namespace

std::vector<IniSettingsStore::Section> IniSettingsStore::Parse(std::string_view text) {
  // A UTF-8 byte order mark at the start is skipped.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<Section> sections;
  size_t at = 0;
  while (at < text.size()) {
    // A line ends at either '\r' or '\n'. A "\r\n" pair leaves an empty line between the two,
    // which the blank-line test below skips.
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = Trimmed(text.substr(at, end - at));
    // When no line end was found, `at` moves one past the text and the loop ends.
    at = end + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      // A header with no ']' takes the rest of the line as its name. A repeated header opens a
      // second section of the same name rather than joining the first.
      sections.emplace_back(
          UnescapedKey(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)),
          Section::second_type{});
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Entries that come before any header go to a section named "General".
    if (sections.empty()) sections.emplace_back("General", Section::second_type{});
    const std::string raw = Trimmed(std::string_view(line).substr(eq + 1));
    if (raw == "@Invalid()") continue;  // QSettings' empty value: no value
    auto& entries = sections.back().second;
    std::string key = UnescapedKey(Trimmed(std::string_view(line).substr(0, eq)));
    std::string value = UnescapedValue(raw);
    bool replaced = false;
    // A key seen again in the same section replaces the earlier value but keeps the key's first
    // place.
    for (auto& [k, v] : entries) {
      if (k == key) {
        v = value;
        replaced = true;
      }
    }
    if (!replaced) entries.emplace_back(std::move(key), std::move(value));
  }
  return sections;
}

std::string IniSettingsStore::Format(const std::vector<Section>& sections) {
  std::string out;
  for (const auto& [name, entries] : sections) {
    // A blank line is written between sections; kEol follows the platform's line end.
    if (!out.empty()) out += kEol;
    out += '[' + EscapedKey(name) + ']' + kEol;
    for (const auto& [key, value] : entries) {
      out += EscapedKey(key) + '=' + EscapedValue(value) + kEol;
    }
  }
  return out;
}

IniSettingsStore::IniSettingsStore(std::string utf8Path) : path_(std::move(utf8Path)) {
  // The file is read in binary so "\r\n" reaches Parse as written. A file that cannot be opened
  // yields no text and so no sections.
  std::ifstream in(PathFromUtf8(path_), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  sections_ = Parse(text);
}

std::string IniSettingsStore::Get(std::string_view app, std::string_view section,
                                  std::string_view key, std::string_view defaultValue) {
  // Matches the unescaped key, in which the file's '\' is already '/'. Every section named `app`
  // is searched, and the first match wins.
  const std::string name = std::string(section) + '/' + std::string(key);
  for (const auto& [s, entries] : sections_) {
    if (s != app) continue;
    for (const auto& [k, v] : entries) {
      if (k == name) return v;
    }
  }
  return std::string(defaultValue);
}

void IniSettingsStore::Save(std::string_view app, std::string_view section, std::string_view key,
                            std::string_view value) {
  const std::string name = std::string(section) + '/' + std::string(key);
  Section* into = nullptr;
  for (auto& s : sections_) {
    // The loop does not stop at the first match, so with several sections named `app` the last one
    // receives the value.
    if (s.first == app) into = &s;
  }
  // A missing section is added at the end, so the file gains a new header on save.
  if (into == nullptr) into = &sections_.emplace_back(std::string(app), Section::second_type{});
  bool replaced = false;
  for (auto& [k, v] : into->second) {
    if (k == name) {
      v = value;
      replaced = true;
    }
  }
  // A new key goes at the end of its section.
  if (!replaced) into->second.emplace_back(name, std::string(value));

  // Written beside the file and renamed over it: a failed write leaves the old file whole.
  const std::string text = Format(sections_);
  const std::filesystem::path target = PathFromUtf8(path_);
  const std::string failed = "לא ניתן לשמור את ההגדרות ב-" + path_;
  std::filesystem::path temp;
  try {
    std::filesystem::path folder = target.parent_path();
    // A bare file name has no parent folder, so the current folder is used.
    if (folder.empty()) folder = ".";
    // The temporary name is "." plus the target's name plus ".", as in ".settings.ini.", followed
    // by CreateUniqueFile's unique part. It is made in the target's own folder, so the rename
    // stays on one file system.
    std::string prefix = ".";
    prefix += Utf8Path(target.filename());
    prefix += '.';
    temp = CreateUniqueFile(folder, prefix);
  } catch (const std::system_error&) {
    throw SettingsStoreError(failed);
  }
  std::FILE* f = OpenBinaryFile(temp, "wb");
  bool written = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose's result counts as well, because buffered bytes are flushed on close and the flush can
  // fail there.
  if (f != nullptr) written = std::fclose(f) == 0 && written;
  // A true result from RenameOver is handled like a short write: the temporary file is removed and
  // the error thrown.
  if (!written || RenameOver(temp, target)) {
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    throw SettingsStoreError(failed);
  }
}

}  // namespace zdr
