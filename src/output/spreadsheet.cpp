// The dispatch file as a workbook: libxlsxwriter writes .xlsx; other formats go through
// LibreOffice's headless converter when it is installed.
#include <xlsxwriter.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "hosttext/codepage.h"
#include "output/outputinternal.h"
#include "output/targetfile.h"
#include "platform/platform.h"

namespace zdr {
namespace {

namespace fs = std::filesystem;

using output_internal::LowerAscii;
using output_internal::ResolvedPath;

using output_internal::SheetLines;

// The dispatch file read line by line, decoded to UTF-8, so memory does not grow with the file.
class CsvLineReader : public SheetLines {
 public:
  explicit CsvLineReader(const std::string& path) : in_(PathFromUtf8(path), std::ios::binary) {
    if (!in_) throw OutputError("לא ניתן לקרוא את הקובץ " + path);
  }
  bool Next(std::string& line) override {
    if (!std::getline(in_, raw_)) return false;
    if (!raw_.empty() && raw_.back() == '\r') raw_.pop_back();
    line.clear();
    AppendWin1255AsUtf8(raw_, line);
    return true;
  }

 private:
  std::ifstream in_;
  std::string raw_;
};

bool ParseNumber(std::string_view text, double& out) {
  const size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return false;
  const size_t e = text.find_last_not_of(' ');
  const std::string_view trimmed = text.substr(b, e - b + 1);
  // The usual cell of the column, a reference, is digits alone: fewer than 16 are exact in a
  // double, and read so without the C library's.
  if (trimmed.size() < 16 &&
      std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    uint64_t whole = 0;
    std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), whole);
    out = static_cast<double>(whole);
    return true;
  }
  const std::string t(trimmed);
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || errno != 0 || !std::isfinite(v)) return false;
  out = v;
  return true;
}

void Check(lxw_error err, const std::string& what) {
  if (err != LXW_NO_ERROR) {
    throw OutputError("כתיבת גיליון העבודה " + what + " נכשלה: " + lxw_strerror(err));
  }
}

// The findings sheet's rows: the findings of the lines read so far, on the thread that writes
// the workbook. They may all be there before the first line, or grow as the lines are read. No
// findings: no findings sheet.
struct SheetFindings {
  const std::vector<Finding>* arrived = nullptr;
  // Asked once the rows and their findings are written; false: the workbook is not kept.
  std::function<bool()> keep;
  bool show = false;  // the workbook opens on the findings sheet
  // Called once the workbook is complete, before it takes its name; throwing leaves the old.
  std::function<void()> beforeCommit;
};

// Adds the findings sheet, after the dispatch sheet; FindingsSheetRows fills it.
lxw_worksheet* AddFindingsSheet(lxw_workbook* wb, bool show) {
  lxw_worksheet* ws = workbook_add_worksheet(wb, std::string(kFindingsSheetName).c_str());
  if (ws == nullptr) return nullptr;
  worksheet_right_to_left(ws);
  if (show) worksheet_activate(ws);
  return ws;
}

// Where the cell that begins at `from` ends: the next comma, or the line's end. Cells are short,
// so a block of sixteen bytes usually holds the comma, found without a call.
size_t NextComma(std::string_view line, size_t from) {
#ifdef __SSE2__
  const __m128i comma = _mm_set1_epi8(',');
  for (; line.size() - from >= 16; from += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + from));
    if (const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(v, comma)); found != 0) {
      return from + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(found)));
    }
  }
#endif
  while (from < line.size() && line[from] != ',') ++from;
  return from;
}

// Widens a column's `width` (in characters) to take `text`. A text has no more characters than
// bytes, so one no longer in bytes than the width is not counted. The characters are counted
// as the bytes that do not continue one: exact for well-formed UTF-8, which every cell is (a
// SheetLines line is, see there, and the findings' texts are the working database's and the
// rules'). A stray continuation byte would make the column a character narrower, no more.
void Widen(size_t& width, std::string_view text) {
  if (text.size() <= width) return;
  constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  size_t continuing = 0, i = 0;
  for (uint64_t word; text.size() - i >= 8; i += 8) {
    std::memcpy(&word, text.data() + i, sizeof word);
    // 10xxxxxx: the high bit without the next one, summed a byte at a time by the multiply.
    continuing += (((word & ~(word << 1) & kHighs) >> 7) * kOnes) >> 56;
  }
  for (; i < text.size(); ++i) continuing += (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  width = std::max(width, text.size() - continuing);
}

// The findings sheet: the headings, then one row per finding, every cell text, into `packed`.
// Touches only `ws` and `packed`, so it may be written beside another sheet.
class FindingsSheetRows {
 public:
  FindingsSheetRows(lxw_worksheet* ws, output_internal::PackedSheetRows& packed)
      : ws_(ws), packed_(packed), rows_(ws, packed) {
    err_ = rows_.BeginRow(0);
    for (size_t c = 0; c < kFindingHeadings.size() && err_ == LXW_NO_ERROR; ++c) {
      widths_[c] = Utf8Length(kFindingHeadings[c]);
      err_ = rows_.Text(static_cast<uint16_t>(c), kFindingHeadings[c]);
    }
  }

  int Add(const Finding& f) {
    if (err_ != LXW_NO_ERROR) return err_;
    const auto cells = FindingCellViews(f, made_);
    err_ = rows_.BeginRow(next_++);
    for (size_t c = 0; c < cells.size() && err_ == LXW_NO_ERROR; ++c) {
      Widen(widths_[c], cells[c]);
      err_ = rows_.Text(static_cast<uint16_t>(c), cells[c]);
    }
    return err_;
  }

  // The widths go into the sheet's head, written when the workbook is closed.
  lxw_error Finish() {
    for (size_t c = 0; c < widths_.size(); ++c) {
      const double width = std::clamp(static_cast<double>(widths_[c]) * 1.1 + 2.0, 6.0, 80.0);
      worksheet_set_column(ws_, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), width,
                           nullptr);
    }
    if (err_ == LXW_NO_ERROR) err_ = rows_.Finish();
    if (err_ == LXW_NO_ERROR) err_ = packed_.Finish();
    return static_cast<lxw_error>(err_);
  }

 private:
  lxw_worksheet* ws_;
  output_internal::PackedSheetRows& packed_;
  output_internal::SheetRowWriter rows_;
  std::array<size_t, kFindingHeadings.size()> widths_{};
  uint32_t next_ = 1;
  FindingTexts made_;  // the texts made for the row being added
  int err_ = LXW_NO_ERROR;
};

// The workbook of the sheet's `lines`, read once; each column is as wide as its longest cell
// (characters, the header's included) asks. The lines may throw: the workbook is then closed
// and the exception passed on. `fd`: the file at `xlsxPath` when it is open, else -1.
bool WriteXlsx(SheetLines& lines, const std::string& xlsxPath, bool rightToLeft,
               const SheetFindings& sheetFindings, int fd = -1) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* wb = workbook_new_opt(xlsxPath.c_str(), &options);
  if (wb == nullptr) throw OutputError("לא ניתן ליצור את גיליון העבודה " + xlsxPath);
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  if (ws == nullptr) {
    workbook_close(wb);
    throw OutputError("לא ניתן ליצור את גיליון העבודה " + xlsxPath);
  }
  if (rightToLeft) worksheet_right_to_left(ws);
  lxw_worksheet* findingsSheet = nullptr;
  // Each sheet's rows are deflated as they are made, on a thread of their own.
  output_internal::PackedSheetRows packedRows;
  output_internal::PackedSheetRows packedFindings;
  output_internal::SheetRowWriter rows(ws, packedRows);
  int err = LXW_NO_ERROR;
  // The findings are written as they come, between the lines, into a sheet added with the
  // first of them. No cell has a format, the one thing the sheets would share.
  std::optional<FindingsSheetRows> findingRows;
  size_t findingsWritten = 0;
  const auto writeArrived = [&]() -> int {
    if (sheetFindings.arrived == nullptr) return LXW_NO_ERROR;
    const std::vector<Finding>& arrived = *sheetFindings.arrived;
    if (findingsWritten == arrived.size()) return LXW_NO_ERROR;
    if (!findingRows) {
      findingsSheet = AddFindingsSheet(wb, sheetFindings.show);
      if (findingsSheet == nullptr) return LXW_ERROR_MEMORY_MALLOC_FAILED;
      findingRows.emplace(findingsSheet, packedFindings);
    }
    int e = LXW_NO_ERROR;
    while (findingsWritten < arrived.size() && e == LXW_NO_ERROR) {
      e = findingRows->Add(arrived[findingsWritten++]);
    }
    return e;
  };
  std::vector<size_t> widths;  // characters, by column
  try {
    std::string line;
    // The reference column is numeric; which column it is depends on the layout.
    int numericCol = -1;
    for (size_t r = 0; err == LXW_NO_ERROR && lines.Next(line); ++r) {
      if (r == 0 && line == kPostILHeader0) numericCol = 0;
      if (r == 0 && line == kPostILHeader1) numericCol = 10;
      err = rows.BeginRow(static_cast<uint32_t>(r));
      // The cells are read in place, between the commas.
      const std::string_view all = line;
      for (size_t c = 0, from = 0; from <= all.size() && err == LXW_NO_ERROR; ++c) {
        const size_t comma = NextComma(all, from);
        const std::string_view cell = all.substr(from, comma - from);
        from = comma + 1;
        if (widths.size() <= c) widths.resize(c + 1, 0);
        if (cell.empty()) continue;
        Widen(widths[c], cell);
        double number = 0;
        const auto col = static_cast<uint16_t>(c);
        if (r > 0 && static_cast<int>(c) == numericCol && ParseNumber(cell, number)) {
          err = rows.Number(col, number);
        } else {
          err = rows.Text(col, cell);
        }
      }
      if (err == LXW_NO_ERROR) err = writeArrived();
    }
    if (err == LXW_NO_ERROR) err = writeArrived();
  } catch (...) {
    workbook_close(wb);  // frees it; the file is not kept
    throw;
  }
  // The widths go into the sheet's head, written when the workbook is closed.
  for (size_t c = 0; c < widths.size(); ++c) {
    const double width = std::clamp(static_cast<double>(widths[c]) * 1.1 + 2.0, 6.0, 80.0);
    worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), width, nullptr);
  }
  if (err == LXW_NO_ERROR) err = rows.Finish();
  if (err == LXW_NO_ERROR) err = packedRows.Finish();
  if (err == LXW_NO_ERROR && sheetFindings.keep) {
    bool keep = false;
    try {
      keep = sheetFindings.keep();
    } catch (...) {
      workbook_close(wb);
      throw;
    }
    if (!keep) {
      workbook_close(wb);  // frees it; the file is not kept
      return false;
    }
  }
  if (err == LXW_NO_ERROR && findingRows) err = findingRows->Finish();
  lxw_error closed = LXW_NO_ERROR;
  if (err == LXW_NO_ERROR) {
    // The sheets are named by their order.
    std::map<std::string, const output_internal::PackedSheetRows*, std::less<>> packed{
        {"xl/worksheets/sheet1.xml", &packedRows}};
    if (findingsSheet != nullptr) packed.emplace("xl/worksheets/sheet2.xml", &packedFindings);
    const output_internal::PackedSheetsInClose splice(packed, fd);
    closed = workbook_close(wb);
  } else {
    workbook_close(wb);  // frees it; the file is not kept
  }
  Check(static_cast<lxw_error>(err), xlsxPath);
  Check(closed, xlsxPath);
  return true;
}

fs::path TempDir() {
  const std::optional<std::string> t = EnvironmentValue("Temp");
  if (t && !t->empty()) return PathFromUtf8(*t);
  return fs::temp_directory_path();
}

std::string FindOffice() {
  std::string office = FindProgram("soffice");
  if (office.empty()) office = FindProgram("libreoffice");
  return office;
}

bool ConvertWithOffice(SheetLines& lines, const fs::path& target, const fs::path& into,
                       bool rightToLeft, const SheetFindings& findings) {
  const std::string office = FindOffice();
  if (office.empty()) {
    throw OutputError("לא נמצאה תוכנה שממירה לתבנית " + Utf8Path(target.extension()) +
                      ". יש לבחור קובץ פלט שסיומתו .xlsx");
  }
  fs::path work;
  try {
    work = CreateUniqueFolder(TempDir(), "zdrxls.");
  } catch (const std::system_error& e) {
    throw OutputError("לא ניתן ליצור תיקייה זמנית: " + e.code().message());
  }
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{work};

  const fs::path xlsx = work / PathFromUtf8(Utf8Path(target.stem()) + ".xlsx");
  if (!WriteXlsx(lines, Utf8Path(xlsx), rightToLeft, findings)) return false;
  const fs::path outDir = work / "out";
  fs::create_directories(outDir);
  const std::string ext = Utf8Path(target.extension()).substr(1);
  const int rc = RunProgram(
      {office, "--headless", "--convert-to", ext, "--outdir", Utf8Path(outDir), Utf8Path(xlsx)});
  const fs::path produced = outDir / PathFromUtf8(Utf8Path(target.stem()) + "." + ext);
  std::error_code ec;
  if (rc != 0 || !fs::exists(produced, ec)) {
    throw OutputError("ההמרה לתבנית " + ext + " נכשלה. יש לבחור קובץ פלט שסיומתו .xlsx");
  }
  // Copied through the writer's name for the new file, which may be one with no file name.
  std::ifstream from(produced, std::ios::binary);
  std::ofstream to(into, std::ios::binary | std::ios::trunc);
  to << from.rdbuf();
  to.close();
  if (!from || !to) throw OutputError("לא ניתן לשמור את הקובץ " + Utf8Path(target));
  return true;
}

}  // namespace

namespace output_internal {

namespace {

// Longest text a cell holds, in characters (libxlsxwriter's own limit).
constexpr size_t kCellTextMax = 32767;

// A cell's column letters, as lxw_rowcol_to_cell writes them, at `p`; returns their end.
char* PutColumnName(char* p, uint16_t col) {
  char letters[4];
  int n = 0;
  for (unsigned c = col + 1u; c > 0; c = (c - 1) / 26)
    letters[n++] = static_cast<char>('A' + (c - 1) % 26);
  while (n > 0) *p++ = letters[--n];
  return p;
}

char* Put(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// Whether the escaping below keeps byte `c` as it is.
bool KeptByEscaping(unsigned char c) {
  return c >= 0x20 ? c != '&' && c != '<' && c != '>' : c == '\t' || c == '\n';
}

// Whether eight bytes may hold one the escaping changes: a byte under 0x20 (tab and line feed
// too, which the caller looks at byte by byte) or one of the three. A byte under 0x20 sets the
// high bit of its byte in the difference (bytes of 0x80 and over are masked out by the word's
// complement).
bool MayEscape(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  return ((word - kOnes * 0x20) & ~word & kHighs) != 0 || WordHasByte(word, '&') ||
         WordHasByte(word, '<') || WordHasByte(word, '>');
}

// The index of the first byte of `text` the escaping below changes (a control character, '&',
// '<' or '>', and so also a NUL), or its size when there is none: most cells.
size_t FirstToEscape(std::string_view text) {
  size_t i = 0;
  for (uint64_t word; text.size() - i >= 8; i += 8) {
    std::memcpy(&word, text.data() + i, sizeof word);
    if (MayEscape(word)) break;
  }
  while (i < text.size() && KeptByEscaping(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

// Bytes the escaping may make of one byte at most ("_x001F_").
constexpr size_t kEscapedMax = 7;

// A text as the library keeps it and writes it, at `p`: its control characters as "_xHHHH_"
// (tab and line feed aside), then '&', '<' and '>' as entities. Room for kEscapedMax bytes per
// byte of the text is the caller's; returns the end.
char* PutEscaped(char* p, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (size_t from = 0; from < text.size();) {
    const size_t at = from + FirstToEscape(text.substr(from));
    p = Put(p, text.substr(from, at - from));
    if (at == text.size()) break;
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '&') {
      p = Put(p, "&amp;");
    } else if (c == '<') {
      p = Put(p, "&lt;");
    } else if (c == '>') {
      p = Put(p, "&gt;");
    } else {
      p = Put(p, "_x00");
      *p++ = kHex[c >> 4];
      *p++ = kHex[c & 15];
      *p++ = '_';
    }
    from = at + 1;
  }
  return p;
}

// White space the escaping keeps as it is (the rest of C's white space is escaped).
bool KeptSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// The most a cell's opening takes besides its row's start: "<c r=\"", three letters, the row's
// number (at most ten digits; OpenCell copies its whole buffer of sixteen, then counts them) and
// the longest text's opening.
constexpr std::string_view kTextOpen = "\" t=\"inlineStr\"><is><t>";
constexpr std::string_view kTextOpenKept = "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
constexpr std::string_view kTextClose = "</t></is></c>";
constexpr size_t kCellOpenMax = 6 + 3 + 10 + kTextOpenKept.size();
static_assert(kCellOpenMax >= 6 + 3 + 16, "the cell's start with its number's whole buffer");
// The most a row's start takes: "<row r=\"", its number, its height's attribute and ">".
constexpr size_t kRowOpenMax = 64;
static_assert(kRowOpenMax >= 8 + 16 + 26, "the row's start with its number's whole buffer");

}  // namespace

SheetRowWriter::SheetRowWriter(lxw_worksheet* ws, SheetRowSink& sink) : ws_(ws), sink_(sink) {
  out_.Room(kFlushAt * 2);
}

int SheetRowWriter::BeginRow(uint32_t row) {
  EndRow();
  row_ = row;
  inRow_ = true;
  rowHasCells_ = false;
  rowDigits_ = static_cast<uint8_t>(
      std::to_chars(rowNumber_, rowNumber_ + sizeof rowNumber_, static_cast<uint64_t>(row) + 1)
          .ptr -
      rowNumber_);
  return LXW_NO_ERROR;
}

// The cell's place in the sheet's dimensions, as the library checks and records it (also for a
// cell it then refuses).
int SheetRowWriter::Place(uint16_t col) {
  if (!inRow_) return LXW_ERROR_PARAMETER_VALIDATION;
  col_ = col;
  if (row_ >= LXW_ROW_MAX || col >= LXW_COL_MAX) return LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE;
  ws_->dim_rowmin = std::min<lxw_row_t>(ws_->dim_rowmin, row_);
  ws_->dim_rowmax = std::max<lxw_row_t>(ws_->dim_rowmax, row_);
  ws_->dim_colmin = std::min<lxw_col_t>(ws_->dim_colmin, col);
  ws_->dim_colmax = std::max<lxw_col_t>(ws_->dim_colmax, col);
  return LXW_NO_ERROR;
}

char* SheetRowWriter::OpenCell(char* p) {
  // The row's number is copied as its whole buffer, the room allows it, and then counted.
  const auto putNumber = [this](char* at) {
    std::memcpy(at, rowNumber_, sizeof rowNumber_);
    return at + rowDigits_;
  };
  if (!rowHasCells_) {
    p = putNumber(Put(p, "<row r=\""));
    p = ws_->excel_version == 2010 ? Put(p, "\" x14ac:dyDescent=\"0.25\">") : Put(p, "\">");
    rowHasCells_ = true;
  }
  p = Put(p, "<c r=\"");
  if (col_ < 26) {
    *p++ = static_cast<char>('A' + col_);
  } else {
    p = PutColumnName(p, col_);
  }
  return putNumber(p);
}

int SheetRowWriter::Text(uint16_t col, std::string_view text) {
  if (!text.empty() && inRow_ && row_ < LXW_ROW_MAX && col < LXW_COL_MAX &&
      text.size() <= kCellTextMax && PlainText(col, text)) {
    return out_.size() >= kFlushAt ? Flush() : LXW_NO_ERROR;
  }
  const size_t toEscape = FirstToEscape(text);
  if (toEscape < text.size())
    text = text.substr(0, text.find('\0'));  // the library reads C strings
  if (text.empty()) return LXW_NO_ERROR;
  if (const int err = Place(col); err != LXW_NO_ERROR) return err;
  if (text.size() > kCellTextMax) {  // bytes: no text shorter has too many characters
    const auto characters = std::count_if(text.begin(), text.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    if (static_cast<size_t>(characters) > kCellTextMax) {
      return LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED;
    }
  }
  const bool plain = toEscape >= text.size();
  char* p = out_.Room(kRowOpenMax + kCellOpenMax + kTextClose.size() +
                      text.size() * (plain ? 1 : kEscapedMax));
  p = OpenCell(p);
  // Leading or trailing white space is kept by saying so.
  p = Put(p, KeptSpace(text.front()) || KeptSpace(text.back()) ? kTextOpenKept : kTextOpen);
  p = plain ? Put(p, text) : PutEscaped(p, text);
  p = Put(p, kTextClose);
  out_.KeepTo(p);
  return out_.size() >= kFlushAt ? Flush() : LXW_NO_ERROR;
}

// Most cells: a text in the sheet's bounds with nothing to escape, copied as it is scanned.
// Returns false, having written nothing, for a text with a byte to escape (or a NUL).
bool SheetRowWriter::PlainText(uint16_t col, std::string_view text) {
  const bool hadCells = rowHasCells_;
  col_ = col;
  // Eight bytes of slack: whole words are copied before they are looked at.
  char* p = OpenCell(out_.Room(kRowOpenMax + kCellOpenMax + kTextClose.size() + text.size() + 8));
  p = KeptSpace(text.front()) || KeptSpace(text.back()) ? Put(p, kTextOpenKept) : Put(p, kTextOpen);
  size_t i = 0;
  for (uint64_t word; text.size() - i >= 8; i += 8) {
    std::memcpy(&word, text.data() + i, sizeof word);
    std::memcpy(p + i, &word, sizeof word);
    if (MayEscape(word)) break;
  }
  // The rest a byte at a time (a word that stopped the loop may hold only tabs or line feeds).
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!KeptByEscaping(c)) {
      rowHasCells_ = hadCells;
      return false;
    }
    p[i] = static_cast<char>(c);
  }
  p = Put(p + text.size(), kTextClose);
  Place(col);
  out_.KeepTo(p);
  return true;
}

int SheetRowWriter::Number(uint16_t col, double value) {
  if (const int err = Place(col); err != LXW_NO_ERROR) return err;
  char number[40];
  size_t length;
  // As the library prints it, "%.16G": a whole number under 1e15 (every reference) is its
  // digits, which to_chars makes without the formatting machinery.
  if (value == std::trunc(value) && std::fabs(value) < 1e15 &&
      !(value == 0 && std::signbit(value))) {
    length = static_cast<size_t>(
        std::to_chars(number, number + sizeof number, static_cast<int64_t>(value)).ptr - number);
  } else {
    length = static_cast<size_t>(std::max(0, std::snprintf(number, sizeof number, "%.16G", value)));
  }
  char* p = out_.Room(kRowOpenMax + kCellOpenMax + sizeof number + 16);
  p = OpenCell(p);
  p = Put(p, "\"><v>");
  p = Put(p, std::string_view(number, std::min(length, sizeof number - 1)));
  p = Put(p, "</v></c>");
  out_.KeepTo(p);
  return LXW_NO_ERROR;
}

void SheetRowWriter::EndRow() {
  if (inRow_ && rowHasCells_) {
    constexpr std::string_view kEnd = "</row>";
    out_.KeepTo(Put(out_.Room(kEnd.size()), kEnd));
  }
  inRow_ = false;
}

int SheetRowWriter::Flush() {
  if (out_.size() == 0) return LXW_NO_ERROR;
  const int err = sink_.Write(out_.Kept());
  out_.Clear();
  return err;
}

int SheetRowWriter::Finish() {
  EndRow();
  return Flush();
}

bool OfficeConverterInstalled() {
  return !FindOffice().empty();
}

}  // namespace output_internal

namespace {

// The workbook of `lines` at `pXlsFile` (checked already), as ConvertToExcel describes.
// Returns false, keeping the old file, when the findings say the workbook is not to be kept.
bool SaveWorkbook(SheetLines& lines, const std::string& pXlsFile, bool pOpenExcel, UserSeam& ui,
                  const SheetFindings& findings) {
  const fs::path target = PathFromUtf8(pXlsFile);
  // Written beside the file a link points to, so the link keeps pointing at the workbook.
  ReplacingFile pending(ResolvedPath(target));
  const bool kept =
      LowerAscii(Utf8Path(target.extension())) == ".xlsx"
          ? WriteXlsx(lines, pending.writePath(), pOpenExcel, findings, pending.fd())
          : ConvertWithOffice(lines, target, pending.writePath(), pOpenExcel, findings);
  if (!kept) return false;
  if (findings.beforeCommit) findings.beforeCommit();
  pending.Commit();
  if (pOpenExcel && !ui.OpenInSpreadsheet(pXlsFile)) {
    throw OutputError("לא ניתן לפתוח את הקובץ " + pXlsFile + " בתוכנת הגיליונות");
  }
  return true;
}

// The dispatch file's lines on their way into the workbook, each also written to the dispatch
// file, which is closed (its errors thrown) at the last line, before the workbook is.
class LinesIntoFile : public SheetLines {
 public:
  LinesIntoFile(SheetLines& lines, output_internal::CodePageFile& file, UserSeam& ui, int64_t rows)
      : lines_(lines), file_(file), progress_(ui, static_cast<double>(rows)) {}

  bool Next(std::string& line) override {
    if (!lines_.Next(line)) {
      file_.Close();
      return false;
    }
    file_.Line(line);
    // The header is line 0.
    if (++linesRead_ % 2 == 1) progress_.Update(static_cast<double>(linesRead_ - 1));
    return true;
  }

 private:
  SheetLines& lines_;
  output_internal::CodePageFile& file_;
  ProgressReporter progress_;
  int64_t linesRead_ = 0;
};

// Lines made on one thread and read on another, with the findings of their rows, handed over
// in batches, a few batches ahead at most. The reading side is a SheetLines, which appends the
// findings of the lines it has read to `arrived`.
class LineQueue : public SheetLines {
 public:
  // `bounded`: the maker waits while kAhead batches are waiting; otherwise the maker runs to
  // its end before anything is read (where no thread could be started). `findings` moves the
  // findings made so far into a batch, on the making thread, as the batch is handed over.
  LineQueue(bool bounded, std::function<void(std::vector<Finding>&)> findings,
            std::vector<Finding>& arrived)
      : bounded_(bounded), findings_(std::move(findings)), arrived_(arrived) {}

  // The making side. False when the reader has stopped: the maker stops too.
  bool Push(std::string_view line) {
    making_.text.append(line);
    making_.ends.push_back(making_.text.size());
    return making_.text.size() < kBatch || Hand();
  }
  // No more lines; `failed` is the maker's failure, thrown to the reader after the last line.
  void Finish(std::exception_ptr failed) {
    if (!failed) findings_(making_.findings);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!making_.ends.empty() || !making_.findings.empty()) {
        waiting_.push_back(std::move(making_));
      }
      failed_ = std::move(failed);
      finished_ = true;
    }
    changed_.notify_all();
  }

  // The reading side.
  bool Next(std::string& line) override {
    while (line_ == reading_.ends.size()) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !waiting_.empty() || finished_; });
      if (waiting_.empty()) {
        if (failed_) std::rethrow_exception(failed_);
        return false;
      }
      // The batch read goes back to the maker, its buffers with it.
      reading_.text.clear();
      reading_.ends.clear();
      if (reading_.text.capacity() >= kBatch) spare_.push_back(std::move(reading_));
      reading_ = std::move(waiting_.front());
      waiting_.pop_front();
      line_ = 0;
      lock.unlock();
      changed_.notify_all();
      std::move(reading_.findings.begin(), reading_.findings.end(), std::back_inserter(arrived_));
      reading_.findings.clear();
    }
    const size_t from = line_ == 0 ? 0 : reading_.ends[line_ - 1];
    line.assign(reading_.text, from, reading_.ends[line_] - from);
    ++line_;
    return true;
  }
  // The reader reads no more.
  void Stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }

 private:
  static constexpr size_t kBatch = size_t{1} << 18;  // bytes of lines handed over at once
  static constexpr size_t kAhead = 4;

  struct Batch {
    std::string text;
    std::vector<size_t> ends;  // where each line ends in `text`
    std::vector<Finding> findings;
  };

  bool Hand() {
    findings_(making_.findings);
    std::unique_lock<std::mutex> lock(mutex_);
    if (bounded_) changed_.wait(lock, [this] { return waiting_.size() < kAhead || stopped_; });
    if (stopped_) return false;
    waiting_.push_back(std::move(making_));
    making_ = Batch{};
    if (!spare_.empty()) {
      making_ = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    changed_.notify_all();
    return true;
  }

  const bool bounded_;
  const std::function<void(std::vector<Finding>&)> findings_;
  std::vector<Finding>& arrived_;
  Batch making_;   // the maker's
  Batch reading_;  // the reader's
  size_t line_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch> waiting_;
  std::vector<Batch> spare_;  // batches read, for the maker to fill again
  bool finished_ = false, stopped_ = false;
  std::exception_ptr failed_;
};

}  // namespace

void ConvertToExcel(const std::string& pCsvFile, const std::string& pXlsFile, bool pOpenExcel,
                    UserSeam& ui, const std::vector<std::string>& companyFolders,
                    const std::vector<Finding>& findings, bool showFindings) {
  CheckOutputTarget(pXlsFile, TargetKind::kWorkbook, companyFolders);
  CsvLineReader lines(pCsvFile);  // a missing file is reported before writing
  SaveWorkbook(lines, pXlsFile, pOpenExcel, ui, SheetFindings{&findings, {}, showFindings, {}});
}

CheckedDispatch SaveCheckedDispatchFiles(
    const std::string& pCsvFile, db::Snapshot& recipients, int16_t pFileFormat, const Panel& panel,
    const DocTypeTable& docTypes, const PostILSettings& settings, Date today,
    const std::string& pXlsFile, bool pOpenExcel, UserSeam& ui,
    const std::vector<std::string>& companyFolders,
    const std::function<bool(const PreflightResult&)>& writeDespiteErrors) {
  CheckOutputTarget(pXlsFile, TargetKind::kWorkbook, companyFolders);
  // The file is written under a name of its own, and takes its name only when the workbook
  // is to be written too: until then an old file stays as it was.
  const std::string pendingCsv = pCsvFile + ".new";
  // Removes the new file however this leaves without putting it in place.
  struct Pending {
    const std::string& path;
    bool placed = false;
    ~Pending() {
      if (!placed) RemoveFileNow(PathFromUtf8(path));
    }
  } pending{pendingCsv};
  output_internal::CodePageFile file(pendingCsv, output_internal::Unmappable::kFail);
  output_internal::DispatchLines lines(recipients, pFileFormat, settings, today);
  lines.Rewind();
  PreflightChecks checks(recipients, pFileFormat, panel, docTypes, settings);
  const int64_t count = recipients.TotalRows();
  // This thread's: the findings arrive here with the lines, and the counts when the maker
  // is done.
  PreflightResult result;
  PreflightResult counted;                              // the maker's, read after it has ended
  result.findings.reserve(static_cast<size_t>(count));  // as the checks do

  // The rows are checked, and made into the file's lines, on a second thread; this one writes
  // the lines into the file and the workbook, and the findings into the workbook.
  const auto make = [&](LineQueue& queue) {
    try {
      std::string line;
      if (lines.Next(line) && queue.Push(line)) {  // the header
        while (!recipients.AtStart() && !recipients.AtEnd()) {
          checks.Row(recipients);
          lines.Next(line, checks.Written());
          if (!queue.Push(line)) break;
        }
      }
      queue.Finish(nullptr);
      counted = checks.Take();
    } catch (...) {
      queue.Finish(std::current_exception());
    }
  };
  const auto moveFindings = [&checks](std::vector<Finding>& into) { checks.MoveFindingsTo(into); };
  std::thread maker;
  LineQueue queue(true, moveFindings, result.findings);
  // Stops and waits for the maker however this thread leaves.
  struct Joined {
    LineQueue& queue;
    std::thread& thread;
    ~Joined() {
      queue.Stop();
      if (thread.joinable()) thread.join();
    }
  } joined{queue, maker};
  LineQueue unbounded(false, moveFindings, result.findings);
  LineQueue* from = &queue;
  try {
    maker = std::thread([&] { make(queue); });
  } catch (const std::system_error&) {
    make(unbounded);  // no second thread: every line is made first
    from = &unbounded;
  }

  LinesIntoFile both(*from, file, ui, count);
  // The file takes its name while the workbook is packed: replacing a large old file takes as
  // long as packing a tenth of the workbook. The workbook takes its own only after. (Waited
  // for however this leaves, before `pending` looks at whether it was placed.)
  std::future<std::error_code> placing;
  const auto place = [&] {
    std::error_code ec;
    fs::rename(PathFromUtf8(pendingCsv), PathFromUtf8(pCsvFile), ec);
    if (!ec) pending.placed = true;
    return ec;
  };
  const auto keep = [&] {
    if (maker.joinable()) maker.join();  // done: its last line has been read
    result.rows = counted.rows;
    result.errors = counted.errors;
    result.warnings = counted.warnings;
    if (result.errors > 0 && !writeDespiteErrors(result)) return false;
    try {
      placing = std::async(std::launch::async, place);
    } catch (const std::system_error&) {
      placing = std::async(std::launch::deferred, place);  // no thread: placed when asked
    }
    return true;
  };
  const auto placed = [&] {
    if (const std::error_code ec = placing.get()) {
      throw OutputError("לא ניתן לשמור את הקובץ " + pCsvFile + ": " + ec.message());
    }
  };
  const bool written = SaveWorkbook(both, pXlsFile, pOpenExcel, ui,
                                    SheetFindings{&result.findings, keep, false, placed});
  return {std::move(result), written};
}

}  // namespace zdr
