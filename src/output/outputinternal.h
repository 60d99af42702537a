// The output library's own pieces: what its writers share and the helpers the tests check
// one by one. Only the output library's sources and the tests include this header; the
// rest of the program uses output/output.h.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/panel.h"
#include "common/value.h"
#include "output/output.h"

struct lxw_worksheet;

namespace zdr {
namespace db {
class Snapshot;
}  // namespace db

// The sheet geometry read from the panel like the host's integer conversions (surrounding
// spaces ignored, halves rounded to even). Counts are 64-bit so that no selection size
// overflows them.
struct SheetGeometry {
  int64_t rows = 0;    // 1..32767
  int64_t cols = 0;    // 1..32767, rows x cols at most 32767
  int64_t start = 1;   // -32768..32767; positions below 1 mean the first cell
  int64_t copies = 1;  // 0..255
};

// Reads txtRows, txtCols, txtCopies and, when `withStart`, txtStartFrom. Throws OutputError
// with a Hebrew description naming the box when a text is not a number or out of range.
SheetGeometry ReadSheetGeometry(const Panel& panel, bool withStart);

// "00.0" form of 100 / n (n > 0): at least two integer digits, one decimal, halves rounded
// away from zero. 8 gives "12.5", 12 gives "08.3", 1 gives "100.0".
std::string PercentOfOne(int64_t n);

// The lengths, in characters, the dispatch file cuts its text fields to; 0: not cut.
struct DispatchLengths {
  int name, address, city, telephone, remarks;
};
inline constexpr DispatchLengths kPostLengths{25, 40, 15, 11, 100};  // layout 0
inline constexpr DispatchLengths kCourierLengths{0, 0, 0, 0, 100};   // layout 1

// The dispatch file's two header lines (UTF-8).
inline constexpr std::string_view kPostILHeader0 =
    "מספר,שם משפחה,שם פרטי,כתובת,יישוב,טלפון 1,טלפון 2,סוג שירות,משקל,כפולה,אישור מסירה,"
    "חיוב נוסף,גוביינא,הערות,מספר משלוחים";
inline constexpr std::string_view kPostILHeader1 =
    "קוד לקוח,שם לקוח,רחוב,מספר,עיר,טלפון,נייד,איש קשר,תאריך,שעה,אסמכתא,סעיף,כמות מארזים,"
    "סכום גבייה,תשלום,איסוף,הערות לקוח";

// A value for a page (UTF-8): "&nbsp;" for Null, else its text with &, < and > escaped.
std::string HtmlValue(const db::Value& v);

// A one-row inner table holding the value's characters one per cell; a run of blanks gives
// one "&nbsp;" cell. `pClass` (when not empty) becomes the table's class.
std::string SpreadInCells(const db::Value& v, std::string_view pClass);

// A dispatch-file field (UTF-8): "" for Null, else the text with every comma, carriage
// return and line feed turned into a blank, cut to `pMaxLen` characters when pMaxLen > 0.
std::string CsvField(const db::Value& v, int pMaxLen);

// The findings sheet's name.
inline constexpr std::string_view kFindingsSheetName = "בדיקה";

// Pieces the writers share.
namespace output_internal {

// True when LibreOffice, which writes the .xls and .ods workbooks, is installed.
bool OfficeConverterInstalled();

// ASCII letters in lower case, other bytes as they are.
std::string LowerAscii(std::string s);
// The path with every symbolic link resolved, as far as it exists.
std::filesystem::path ResolvedPath(const std::filesystem::path& p);

// Column indexes of the fields a label prints, in a recipients snapshot (the label sheet and
// the label PDF print the same fields).
struct LabelFields {
  int name, key, details, address, district, city, zip, telephone;
  explicit LabelFields(const db::Snapshot& rs);
};

// Bytes made for a file before they are handed on. Room is made at the end without clearing it
// first: the writer fills it through a pointer and keeps what it filled.
class ByteBuffer {
 public:
  // Room for `n` more bytes after the kept ones; a pointer to the first, valid until the next
  // call (the kept bytes may move).
  char* Room(size_t n) {
    if (capacity_ - kept_ < n) {
      const size_t capacity = std::max(kept_ + n, capacity_ * 2);
      auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
      if (kept_ > 0) std::memcpy(bigger.get(), bytes_.get(), kept_);
      bytes_ = std::move(bigger);
      capacity_ = capacity;
    }
    return bytes_.get() + kept_;
  }
  // Keeps the bytes up to `end`, within the room made last.
  void KeepTo(const char* end) { kept_ = static_cast<size_t>(end - bytes_.get()); }
  std::string_view Kept() const { return {bytes_.get(), kept_}; }
  size_t size() const { return kept_; }
  void Clear() { kept_ = 0; }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t kept_ = 0;
  size_t capacity_ = 0;
};

// How a character outside Windows-1255 is written.
enum class Unmappable {
  kCharRef,  // as "&#NNNN;" (pages)
  kFail,     // OutputError (the dispatch file)
};

// An output file in Windows-1255, readable by its owner only. The constructor deletes an old
// file at `path` and creates the new one; text is gathered in a buffer and written in large
// blocks. Close() flushes and reports a failed write (a full disk in DiskFullMessage's words)
// and then leaves no file; so does the destructor of a file never closed, which is how a
// failed writer ends.
class CodePageFile {
 public:
  CodePageFile(const std::string& path, Unmappable mode);
  ~CodePageFile();
  CodePageFile(const CodePageFile&) = delete;
  CodePageFile& operator=(const CodePageFile&) = delete;

  // Appends UTF-8 text, encoded.
  void Put(std::string_view utf8);
  // Ends the line with CR LF.
  void EndLine();
  void Line(std::string_view utf8) {
    Put(utf8);
    EndLine();
  }
  void Close();

 private:
  void Flush();
  [[noreturn]] void FailChar(char32_t cp);
  [[noreturn]] void FailWrite(int err);

  std::string path_;
  Unmappable mode_;
  std::FILE* file_ = nullptr;
  ByteBuffer buf_;  // not yet written
  int64_t line_ = 1;
};

// The value as text (UTF-8) appended to `out`; Null appends nothing.
void AppendValueText(const db::Value& v, std::string& out);
// `text` with &, < and > escaped (and ' when `inAttribute`) appended to `out`.
void AppendHtmlEscaped(std::string_view text, std::string& out, bool inAttribute = false);
void AppendHtmlValue(const db::Value& v, std::string& out);
void AppendSpreadInCells(const db::Value& v, std::string_view pClass, std::string& out);
void AppendCsvField(const db::Value& v, int pMaxLen, std::string& out);
// The same for a value's text: its first `pMaxLen` characters (all when 0), each comma and
// line break made a blank.
void AppendCsvText(std::string_view text, int pMaxLen, std::string& out);
// Whether `text` has a comma or a line break, which AppendCsvText makes blanks.
bool HasCsvMark(std::string_view text);
// Whether `text` has two blanks one after the other.
bool HasTwoBlanks(std::string_view text);

// A recipient row's texts as the dispatch file writes them (cleaned, and cut to the layout's
// lengths), made once by the checks (PreflightChecks::Written) for DispatchLines to write:
// views valid until the next row is checked or the snapshot leaves the row. `city` only where
// the file's town is the one checked: a document header's town is checked without the zip
// that ends it.
struct WrittenTexts {
  std::string_view key, name, address, telephone, remarks;
  std::optional<std::string_view> city;
};

// The lines of the dispatch sheet (UTF-8; cells separated by commas, which no cell holds),
// header first, as a workbook reads them, once. Each is well-formed: the dispatch file's
// encoding takes nothing else on the way in, and its decoding makes nothing else on the way out.
class SheetLines {
 public:
  virtual ~SheetLines() = default;
  virtual bool Next(std::string& line) = 0;
};

// The dispatch file's lines for the rows of a recipients snapshot, from its first row: what
// CreateCSV writes, before the file's code page (which every character of a line that the
// file can hold survives unchanged). None for no rows or a layout other than 0 and 1.
class DispatchLines : public SheetLines {
 public:
  DispatchLines(db::Snapshot& rs, int16_t pFileFormat, const PostILSettings& settings, Date today);
  bool Next(std::string& line) override { return Next(line, nullptr); }
  // The same, with the row's texts `written` already (they are the snapshot's current row's,
  // for this layout), or nullptr.
  bool Next(std::string& line, const WrittenTexts* written);
  // Starts again from the header, at the snapshot's first row.
  void Rewind();

 private:
  db::Snapshot& rs_;
  int16_t format_;
  std::string service_, weight_, confirm_, date_;
  int reference_, name_, address_, city_, telephone_, key_, details_;
  bool header_ = true;
  struct {
    std::string key, name, address, city, telephone, remarks;
  } made_;  // a row's texts when no checks wrote them, kept for their buffers
};

// Where a SheetRowWriter puts a sheet's rows.
class SheetRowSink {
 public:
  virtual ~SheetRowSink() = default;
  // Takes the next bytes of the rows' XML; returns an lxw_error.
  virtual int Write(std::string_view xml) = 0;
};

// The rows of a sheet of a constant-memory libxlsxwriter workbook, made as its
// worksheet_write_string and worksheet_write_number would write them (the same bytes, the same
// sheet dimensions, the same errors), without their allocations and formatted printing per
// cell: those were nearly half a large workbook's time. The bytes go to `sink`, not to the
// library's file of the sheet's rows, which stays empty. Rows must come in order, and no cell
// of the sheet may be written through the library. Finish before the workbook is closed. The
// error codes are libxlsxwriter's (lxw_error); once one is returned the sheet is not to be
// written further.
class SheetRowWriter {
 public:
  // `ws` and `sink` must outlive the writer.
  SheetRowWriter(lxw_worksheet* ws, SheetRowSink& sink);
  SheetRowWriter(const SheetRowWriter&) = delete;
  SheetRowWriter& operator=(const SheetRowWriter&) = delete;

  // Starts row `row` (0-based); the row before it ends.
  int BeginRow(uint32_t row);
  // A cell of the current row, its columns in increasing order; an empty text is no cell.
  int Text(uint16_t col, std::string_view text);
  int Number(uint16_t col, double value);
  // Ends the last row and hands every row to the sink.
  int Finish();

 private:
  // The rows are handed to the sink in pieces of about this many bytes.
  static constexpr size_t kFlushAt = size_t{1} << 16;

  void EndRow();
  int Place(uint16_t col);
  // Writes the start of the cell placed last at `p`, within room the caller made: "<c r="A1",
  // the row's start before its first cell. Returns the end.
  char* OpenCell(char* p);
  bool PlainText(uint16_t col, std::string_view text);
  int Flush();

  lxw_worksheet* ws_;
  SheetRowSink& sink_;
  uint32_t row_ = 0;
  uint16_t col_ = 0;
  bool inRow_ = false;
  char rowNumber_[16] = {};  // the row's number as the sheet writes it, "1" for row 0
  uint8_t rowDigits_ = 0;
  bool rowHasCells_ = false;
  ByteBuffer out_;  // rows not yet in the sink
};

// A sheet's rows deflated as they come, for the workbook's close to splice into the sheet's
// member (PackedSheetsInClose). The XML is cut every 1 MB, whatever the writes, and each block
// is deflated on a thread of this object's own while the next is made: raw deflate at zlib's
// fastest level, from a fresh state, ended on a byte boundary by a sync flush. The bytes
// therefore depend only on the XML, on every platform and at any timing; blocks with no
// references into the ones before them made a large workbook 0.3 % larger. The deflated rows
// are held in memory: about a seventh of the XML.
class PackedSheetRows final : public SheetRowSink {
 public:
  PackedSheetRows();
  ~PackedSheetRows() override;
  PackedSheetRows(const PackedSheetRows&) = delete;
  PackedSheetRows& operator=(const PackedSheetRows&) = delete;

  int Write(std::string_view xml) override;
  // Deflates the last block and waits for the thread. Returns an lxw_error; with
  // LXW_NO_ERROR, what follows is complete.
  int Finish();

  // The deflated blocks, in order.
  const std::vector<std::string>& deflated() const { return deflated_; }
  unsigned long crc() const { return crc_; }  // of the XML
  uint64_t size() const { return size_; }     // of the XML

 private:
  bool Send();
  void Run();
  void Stop();
  void Deflate(const std::string& block);

  struct Deflater;
  std::unique_ptr<Deflater> deflater_;
  std::string block_;  // XML not yet sent
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;  // blocks sent, the first being deflated
  bool closing_ = false;
  std::atomic<bool> failed_{false};
  // Written by the deflating thread only; read after Finish.
  std::vector<std::string> deflated_;
  unsigned long crc_ = 0;
  uint64_t size_ = 0;
  std::thread thread_;
};

// While alive, workbook_close on this thread writes each sheet member named in `sheets`
// ("xl/worksheets/sheet1.xml") with its packed rows between "<sheetData>" and "</sheetData>"
// (the library's own file of its rows being empty). `sheets` and the rows must outlive it, and
// each must have been finished without error. `workbookFd`, when not -1, is the workbook's file:
// after each sheet's rows, what is written of it is handed to the disk at once (Linux), so the
// file's sync when it is kept has little left to wait for.
class PackedSheetsInClose {
 public:
  explicit PackedSheetsInClose(
      const std::map<std::string, const PackedSheetRows*, std::less<>>& sheets,
      int workbookFd = -1);
  ~PackedSheetsInClose();
  PackedSheetsInClose(const PackedSheetsInClose&) = delete;
  PackedSheetsInClose& operator=(const PackedSheetsInClose&) = delete;
};

// The head lines both pages start with: "<HTML>", the saved-from comment, "<HEAD>", the
// title and the code-page meta line.
void WritePageHead(CodePageFile& f);
// The saved-from comment line, its length in four digits.
std::string SavedFromLine();

}  // namespace output_internal
}  // namespace zdr
