#include "hosttext/codepage.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zdr {
namespace {

// Windows-1255, bytes 0x80 to 0xFF. A zero marks a byte the code page leaves undefined; it
// stands for the code point of the same value.
constexpr char16_t kWin1255High[128] = {
    // 0x80
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0, 0x2039, 0, 0, 0, 0,                      //
    // 0x90
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0, 0x203A, 0, 0, 0, 0,                      //
    // 0xA0
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x20AA, 0x00A5, 0x00A6, 0x00A7,  //
    0x00A8, 0x00A9, 0x00D7, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,  //
    // 0xB0
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  //
    0x00B8, 0x00B9, 0x00F7, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  //
    // 0xC0: Hebrew points
    0x05B0, 0x05B1, 0x05B2, 0x05B3, 0x05B4, 0x05B5, 0x05B6, 0x05B7,  //
    0x05B8, 0x05B9, 0, 0x05BB, 0x05BC, 0x05BD, 0x05BE, 0x05BF,       //
    // 0xD0
    0x05C0, 0x05C1, 0x05C2, 0x05C3, 0x05F0, 0x05F1, 0x05F2, 0x05F3,  //
    0x05F4, 0, 0, 0, 0, 0, 0, 0,                                     //
    // 0xE0: Hebrew letters
    0x05D0, 0x05D1, 0x05D2, 0x05D3, 0x05D4, 0x05D5, 0x05D6, 0x05D7,  //
    0x05D8, 0x05D9, 0x05DA, 0x05DB, 0x05DC, 0x05DD, 0x05DE, 0x05DF,  //
    // 0xF0
    0x05E0, 0x05E1, 0x05E2, 0x05E3, 0x05E4, 0x05E5, 0x05E6, 0x05E7,  //
    0x05E8, 0x05E9, 0x05EA, 0, 0, 0x200E, 0x200F, 0,                 //
};

constexpr char32_t Win1255At(unsigned b) {
  if (b < 0x80) return b;
  const char16_t cp = kWin1255High[b - 0x80];
  return cp == 0 ? b : cp;
}

// Each byte's code point, and its UTF-8 form (length in the first byte), for the hot
// conversion loop.
struct Win1255Utf8Table {
  std::array<std::array<char, 4>, 256> bytes{};
  std::array<unsigned char, 256> length{};
};

void EncodeUtf8(char32_t cp, char* buf, unsigned char& len) {
  if (cp < 0x80) {
    buf[0] = static_cast<char>(cp);
    len = 1;
  } else if (cp < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (cp >> 6));
    buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
    len = 2;
  } else if (cp < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (cp >> 12));
    buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
    len = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (cp >> 18));
    buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
    len = 4;
  }
}

const Win1255Utf8Table& Utf8Table() {
  static const Win1255Utf8Table table = [] {
    Win1255Utf8Table t;
    for (unsigned b = 0; b < 256; ++b) EncodeUtf8(Win1255At(b), t.bytes[b].data(), t.length[b]);
    return t;
  }();
  return table;
}

// Decodes one UTF-8 sequence; false on a malformed one (then `pos` has moved one byte).
bool DecodeUtf8(std::string_view s, size_t& pos, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[pos++]);
  if (b0 < 0x80) {
    cp = b0;
    return true;
  }
  int extra;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    return false;
  }
  if (pos + extra > s.size()) return false;
  for (int i = 0; i < extra; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  pos += extra;
  return true;
}

}  // namespace

char32_t Win1255ToCodePoint(unsigned char b) {
  return Win1255At(b);
}

bool IsWin1255Defined(unsigned char b) {
  return b < 0x80 || kWin1255High[b - 0x80] != 0;
}

int CodePointToWin1255(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  // Bytes whose code point is the byte's own value: the undefined ones and most of
  // 0xA0-0xBF.
  if (cp < 0x100 && Win1255At(cp) == cp) return static_cast<int>(cp);
  if (cp >= 0x05D0 && cp <= 0x05EA) return static_cast<int>(cp - 0x05D0 + 0xE0);
  for (unsigned i = 0; i < 128; ++i) {
    if (kWin1255High[i] == cp) return static_cast<int>(0x80 + i);
  }
  return -1;
}

void AppendWin1255AsUtf8(std::string_view bytes, std::string& out) {
  const Win1255Utf8Table& t = Utf8Table();
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      out.append(t.bytes[b].data(), t.length[b]);
    }
  }
}

std::string Win1255ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  AppendWin1255AsUtf8(bytes, out);
  return out;
}

std::string Utf8ToWin1255(std::string_view utf8,
                          const std::function<std::string(char32_t)>& fallback) {
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    const auto b0 = static_cast<unsigned char>(utf8[pos]);
    if (b0 < 0x80) {
      out.push_back(static_cast<char>(b0));
      ++pos;
      continue;
    }
    const size_t at = pos;
    char32_t cp;
    if (!DecodeUtf8(utf8, pos, cp)) {
      throw CodePageError("malformed UTF-8 at byte " + std::to_string(at));
    }
    const int b = CodePointToWin1255(cp);
    if (b >= 0) {
      out.push_back(static_cast<char>(b));
    } else if (fallback) {
      out += fallback(cp);
    } else {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
      throw CodePageError(std::string("character ") + hex + " has no Windows-1255 form");
    }
  }
  return out;
}

char32_t NextCodePoint(std::string_view utf8, size_t& pos) {
  char32_t cp;
  return DecodeUtf8(utf8, pos, cp) ? cp : char32_t{0xFFFD};
}

void AppendUtf8(char32_t cp, std::string& out) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  char buf[4];
  unsigned char len;
  EncodeUtf8(cp, buf, len);
  out.append(buf, len);
}

namespace {

// Moves `pos` past one code point, as NextCodePoint does. ASCII and two-byte characters (every
// Hebrew letter is one), most of any text, are passed here; the rest are decoded.
inline void SkipCodePoint(std::string_view utf8, size_t& pos) {
  const auto lead = static_cast<unsigned char>(utf8[pos]);
  if (lead < 0x80) {
    ++pos;
  } else if (lead >= 0xC2 && lead <= 0xDF && pos + 1 < utf8.size() &&
             (static_cast<unsigned char>(utf8[pos + 1]) & 0xC0) == 0x80) {
    pos += 2;
  } else {
    NextCodePoint(utf8, pos);
  }
}

// Whether `word` is eight bytes of ASCII and whole two-byte sequences (a lead of C2 to DF, then
// a continuation), none cut at its ends; then `characters` is how many it holds. Hebrew text is
// such words, and is counted a word at a time.
inline bool PlainWord(uint64_t word, size_t& characters) {
  if constexpr (std::endian::native != std::endian::little) return false;  // bytes in order
  constexpr uint64_t kHighs = 0x8080808080808080u;
  const uint64_t high = word & kHighs;         // bytes of 0x80 and over
  const uint64_t bit6 = (word << 1) & kHighs;  // each byte's 0x40, at its high bit
  const uint64_t bit5 = (word << 2) & kHighs;  // each byte's 0x20, at its high bit
  const uint64_t lead = high & bit6;           // 11xxxxxx
  const uint64_t continuation = high & ~bit6;  // 10xxxxxx
  // Each continuation right after a lead and each lead before one; no lead of three or four
  // bytes, and no C0 or C1 (an overlong form).
  if ((lead & bit5) != 0 || (lead << 8) != continuation || (lead >> 63) != 0) return false;
  if (lead != 0 && (WordHasByte(word, '\xC0') || WordHasByte(word, '\xC1'))) return false;
  // Summed by a multiply: without the processor's popcount in the baseline instruction set,
  // std::popcount is a library call per word.
  characters = 8 - static_cast<size_t>(((continuation >> 7) * 0x0101010101010101u) >> 56);
  return true;
}

}  // namespace

size_t Utf8Length(std::string_view utf8) {
  size_t n = 0;
  for (size_t pos = 0; pos < utf8.size();) {
    if (utf8.size() - pos >= 8) {
      uint64_t word;
      std::memcpy(&word, utf8.data() + pos, sizeof word);
      size_t characters = 0;
      if (PlainWord(word, characters)) {
        n += characters;
        pos += 8;
        continue;
      }
    }
    SkipCodePoint(utf8, pos);
    ++n;
  }
  return n;
}

size_t PlainHebrewRun(std::string_view utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t size = utf8.size();
  size_t pos = 0;
#ifdef __SSE2__
  // Per byte: printable ASCII, the lead of a Hebrew letter (D7) or its second byte (90 to AA),
  // compared as signed bytes. The block is plain when every byte is one of the three and each
  // second byte follows a lead; a lead at its end is left to the next block.
  const __m128i below = _mm_set1_epi8(0x20 - 1), del = _mm_set1_epi8(0x7F);
  const __m128i lead = _mm_set1_epi8(static_cast<char>(0xD7));
  const __m128i fromSecond = _mm_set1_epi8(static_cast<char>(0x90 - 1));
  const __m128i toSecond = _mm_set1_epi8(static_cast<char>(0xAA + 1));
  while (size - pos >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + pos));
    const auto ascii = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, below), _mm_cmplt_epi8(v, del))));
    const auto leads = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lead)));
    const auto seconds = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpgt_epi8(v, fromSecond), _mm_cmplt_epi8(v, toSecond))));
    if ((ascii | leads | seconds) != 0xFFFF || ((leads << 1) & 0xFFFF) != seconds) break;
    pos += (leads & 0x8000) != 0 ? 15 : 16;
  }
#endif
  while (pos < size) {
    const unsigned char b = p[pos];
    if (b >= 0x20 && b < 0x7F) {
      ++pos;
    } else if (b == 0xD7 && pos + 1 < size && p[pos + 1] >= 0x90 && p[pos + 1] <= 0xAA) {
      pos += 2;
    } else {
      break;
    }
  }
  return pos;
}

size_t Utf8PrefixSize(std::string_view utf8, size_t n) {
  size_t pos = 0;
  for (size_t i = 0; i < n && pos < utf8.size(); ++i) SkipCodePoint(utf8, pos);
  return pos;
}

}  // namespace zdr
