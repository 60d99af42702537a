// The dispatch file: comma-separated recipients in the national post's bulk-mail layout (0)
// or the courier's shipment layout (1). Nothing is quoted, so a field never carries a comma
// or a line break of its own.
#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "hosttext/codepage.h"
#include "output/outputinternal.h"
#include "select/select.h"

#include "engine/engine.h"

namespace zdr {
namespace output_internal {

bool HasCsvMark(std::string_view text) {
  const char* const p = text.data();
  const size_t n = text.size();
  // A text of a block and more is looked at a block at a time, its last block overlapping the
  // one before; a shorter one by its first and last words, or byte by byte.
#ifdef __SSE2__
  if (n >= 16) {
    const __m128i comma = _mm_set1_epi8(','), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    const auto marked = [&](const char* at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i found = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, lf));
      return _mm_movemask_epi8(found) != 0;
    };
    for (size_t i = 0; n - i >= 16; i += 16) {
      if (marked(p + i)) return true;
    }
    return marked(p + n - 16);
  }
#endif
  const auto marked = [&](size_t at) {
    uint64_t word;
    std::memcpy(&word, p + at, 8);
    return WordHasByte(word, ',') || WordHasByte(word, '\r') || WordHasByte(word, '\n');
  };
  if (n >= 8) {
    for (size_t i = 0; n - i >= 8; i += 8) {
      if (marked(i)) return true;
    }
    return marked(n - 8);
  }
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == ',' || p[i] == '\r' || p[i] == '\n') return true;
  }
  return false;
}

bool HasTwoBlanks(std::string_view text) {
  const char* const p = text.data();
  const size_t n = text.size();
  if (n < 9) {
    for (size_t i = 1; i < n; ++i) {
      if (p[i] == ' ' && p[i - 1] == ' ') return true;
    }
    return false;
  }
  // Eight bytes and the eight after each of them: a byte is zero in both words' blanks made
  // zero where a blank is followed by a blank. The last eight places again where they overlap.
  constexpr uint64_t kBlanks = 0x2020202020202020u;
  const auto together = [p](size_t at) {
    uint64_t here, next;
    std::memcpy(&here, p + at, 8);
    std::memcpy(&next, p + at + 1, 8);
    return WordHasByte((here ^ kBlanks) | (next ^ kBlanks), '\0');
  };
  for (size_t i = 0; n - i >= 9; i += 8) {
    if (together(i)) return true;
  }
  return together(n - 9);
}

void AppendCsvText(std::string_view text, int pMaxLen, std::string& out) {
  // Cut after pMaxLen characters, not bytes (a text no longer in bytes has no more characters).
  if (pMaxLen > 0 && text.size() > static_cast<size_t>(pMaxLen)) {
    text = text.substr(0, Utf8PrefixSize(text, static_cast<size_t>(pMaxLen)));
  }
  // Most texts have none of the three bytes, which HasCsvMark finds eight at a time.
  const bool marked = HasCsvMark(text);
  const size_t at = out.size();
  out.append(text);
  if (!marked) return;
  for (size_t i = at; i < out.size(); ++i) {
    const char c = out[i];
    if (c == ',' || c == '\r' || c == '\n') out[i] = ' ';
  }
}

void AppendCsvField(const db::Value& v, int pMaxLen, std::string& out) {
  if (db::IsNull(v)) return;
  if (const auto* s = std::get_if<std::string>(&v)) {
    AppendCsvText(*s, pMaxLen, out);
    return;
  }
  std::string number;
  AppendValueText(v, number);
  AppendCsvText(number, pMaxLen, out);
}

}  // namespace output_internal

std::string CsvField(const db::Value& v, int pMaxLen) {
  std::string out;
  output_internal::AppendCsvField(v, pMaxLen, out);
  return out;
}

namespace {

using output_internal::AppendCsvField;

// A number as the host's Print writes it: a blank (or the minus sign), the digits, a blank.
void AppendPrintedNumber(const db::Value& v, std::string& out) {
  if (db::IsNull(v)) return;
  if (std::holds_alternative<std::string>(v)) {
    AppendCsvField(v, 0, out);
    return;
  }
  std::string digits;
  output_internal::AppendValueText(v, digits);
  if (!digits.empty() && digits[0] == '-') {
    out += digits;
  } else {
    out += ' ';
    out += digits;
  }
  out += ' ';
}

// Layout 0: מספר, שם משפחה, שם פרטי, כתובת, יישוב, טלפון 1, טלפון 2, סוג שירות, משקל,
// כפולה, אישור מסירה, חיוב נוסף, גוביינא, הערות, מספר משלוחים.
// Layout 1: קוד לקוח, שם לקוח, רחוב, מספר, עיר, טלפון, נייד, איש קשר, תאריך, שעה, אסמכתא,
// סעיף, כמות מארזים, סכום גבייה, תשלום, איסוף, הערות לקוח.

// The rows of `rs` from where it stands, with the header, into `f`, which it closes.
void WriteCSV(output_internal::CodePageFile& f, db::Snapshot& rs, int16_t pFileFormat,
              const PostILSettings& settings, UserSeam& ui, Date today);

}  // namespace

void CreateCSV(const std::string& pFileName, const std::string& pDBFile, int16_t pFileFormat,
               const Panel& panel, const DocTypeTable& docTypes, const std::string& selectDbPath,
               const PostILSettings& settings, UserSeam& ui, Date today) {
  output_internal::CodePageFile f(pFileName, output_internal::Unmappable::kFail);
  ProgressReporter started(ui, 1);
  db::Database database = db::Database::Open(pDBFile);
  db::Snapshot rs = database.OpenSnapshot(BuildRecipientsStatement(panel, docTypes, selectDbPath),
                                          db::SnapshotKind::ForwardOnce);
  WriteCSV(f, rs, pFileFormat, settings, ui, today);
}

void CreateCSV(const std::string& pFileName, db::Snapshot& recipients, int16_t pFileFormat,
               const PostILSettings& settings, UserSeam& ui, Date today) {
  output_internal::CodePageFile f(pFileName, output_internal::Unmappable::kFail);
  ProgressReporter started(ui, 1);
  if (recipients.TotalRows() > 0) recipients.MoveFirst();
  WriteCSV(f, recipients, pFileFormat, settings, ui, today);
}

namespace output_internal {

DispatchLines::DispatchLines(db::Snapshot& rs, int16_t pFileFormat, const PostILSettings& settings,
                             Date today)
    : rs_(rs),
      format_(pFileFormat),
      // The fixed columns are free text from the settings: a comma or line break typed there
      // would shift every column after it, so they pass the same cleaning as the fields.
      service_(CsvField(settings.Service, 0)),
      weight_(CsvField(settings.Weight, 0)),
      confirm_(CsvField(settings.Confirm, 0)),
      date_(FormatDate(today)),
      reference_(rs.FieldIndex("Reference1")),
      name_(rs.FieldIndex("AccountName")),
      address_(rs.FieldIndex("Address")),
      city_(rs.FieldIndex("City")),
      telephone_(rs.FieldIndex("Telephone")),
      key_(rs.FieldIndex("AccountKey")),
      details_(rs.FieldIndex("DetailsLine1")) {
  // Either, right after opening: no rows, and not even a header.
  header_ = !rs.AtStart() && !rs.AtEnd() && (format_ == 0 || format_ == 1);
}

void DispatchLines::Rewind() {
  if (rs_.TotalRows() == 0 || (format_ != 0 && format_ != 1)) return;
  rs_.MoveFirst();
  header_ = true;
}

bool DispatchLines::Next(std::string& line, const WrittenTexts* written) {
  line.clear();
  if (header_) {
    header_ = false;
    line = format_ == 0 ? kPostILHeader0 : kPostILHeader1;
    return true;
  }
  if (rs_.AtStart() || rs_.AtEnd() || (format_ != 0 && format_ != 1)) return false;
  const DispatchLengths& lengths = format_ == 0 ? kPostLengths : kCourierLengths;
  // The row's texts as the checks wrote them, or made here.
  WrittenTexts t = written != nullptr ? *written : WrittenTexts{};
  const auto make = [this](std::string& into, int column, int length) {
    into.clear();
    AppendCsvField(rs_.Field(column), length, into);
    return std::string_view(into);
  };
  if (written == nullptr) {
    if (format_ == 1) t.key = make(made_.key, key_, 0);
    t.name = make(made_.name, name_, lengths.name);
    t.address = make(made_.address, address_, lengths.address);
    t.telephone = make(made_.telephone, telephone_, lengths.telephone);
    t.remarks = make(made_.remarks, details_, lengths.remarks);
  }
  if (!t.city) t.city = make(made_.city, city_, lengths.city);
  if (format_ == 0) {
    AppendPrintedNumber(rs_.Field(reference_), line);
    line += ',';
    line += t.name;
    line += ",,";
    line += t.address;
    line += ',';
    line += *t.city;
    line += ',';
    line += t.telephone;
    line += ",,";
    line += service_;
    line += ',';
    line += weight_;
    line += ",,";
    line += confirm_;
    line += ",,,";
    line += t.remarks;
    line += ",1";
  } else {
    line += t.key;
    line += ',';
    line += t.name;
    line += ',';
    line += t.address;
    line += ",,";
    line += *t.city;
    line += ',';
    line += t.telephone;
    line += ",,,";
    line += date_;
    line += ",,";
    AppendPrintedNumber(rs_.Field(reference_), line);
    line += ",1,1,,,,";
    line += t.remarks;
  }
  rs_.MoveNext();
  return true;
}

}  // namespace output_internal

namespace {

void WriteCSV(output_internal::CodePageFile& f, db::Snapshot& rs, int16_t pFileFormat,
              const PostILSettings& settings, UserSeam& ui, Date today) {
  const int64_t count = rs.TotalRows();
  output_internal::DispatchLines lines(rs, pFileFormat, settings, today);
  std::string line;
  // No recipients or no layout: an empty file, not even a header.
  if (!lines.Next(line)) {
    f.Close();
    return;
  }
  f.Line(line);
  ProgressReporter progress(ui, static_cast<double>(count));
  for (int64_t rows = 1; lines.Next(line); ++rows) {
    f.Line(line);
    if (rows % 2 == 0) progress.Update(static_cast<double>(rows));
  }
  f.Close();
}

}  // namespace

}  // namespace zdr
