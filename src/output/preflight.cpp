// The dispatch preflight: each recipient row of the dispatch file through the rule table.
#include "output/preflight.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "hosttext/codepage.h"
#include "output/outputinternal.h"
#include "select/select.h"

namespace zdr {
namespace {

using output_internal::AppendCsvText;
using output_internal::AppendValueText;
using output_internal::HasCsvMark;
using output_internal::HasTwoBlanks;

std::string_view Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Appends `s` trimmed, with every run of blanks folded into one (how two texts are compared);
// false when that leaves nothing.
bool AppendFolded(std::string_view s, std::string& out) {
  const std::string_view t = Trim(s);
  // Most texts have no two blanks together: appended whole.
  if (!HasTwoBlanks(t)) {
    out.append(t);
    return !t.empty();
  }
  // Runs up to and with a blank, each appended whole, then the blanks after it skipped.
  for (size_t at = 0; at < t.size();) {
    const size_t blank = std::min(t.find(' ', at), t.size() - 1);
    out.append(t, at, blank + 1 - at);
    at = t.find_first_not_of(' ', blank + 1);
  }
  return !t.empty();
}

bool AllDigits(std::string_view s) {
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// 9 or 10 digits beginning with 0, or a 1-700 or 1-800 number of 10 digits, dashes and
// blanks not counted; "+972" before the number stands for its leading 0.
bool IsIsraeliTelephone(std::string_view s) {
  std::string digits;
  bool international = false;
  for (const char c : Trim(s)) {
    if (c == '-' || c == ' ') continue;
    if (c == '+' && digits.empty() && !international) {
      international = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    digits += c;
  }
  if (international) {
    if (!digits.starts_with("972")) return false;
    digits.replace(0, 3, 1, '0');
  }
  if (digits.size() == 10 && (digits.starts_with("1700") || digits.starts_with("1800"))) {
    return !international;
  }
  return (digits.size() == 9 || digits.size() == 10) && digits[0] == '0';
}

}  // namespace

bool IsDispatchWeight(std::string_view s) {
  if (s.empty()) return true;
  const size_t point = s.find('.');
  const std::string_view whole = s.substr(0, point);
  const std::string_view part = point == std::string_view::npos ? "" : s.substr(point + 1);
  if (whole.empty() || !AllDigits(whole)) return false;
  if (point != std::string_view::npos && (part.empty() || !AllDigits(part))) return false;
  return s.find_first_of("123456789") != std::string_view::npos;
}

namespace {

// A character the file cannot carry: one Windows-1255 has no byte for (the writer refuses
// the whole file), one of the code page's undefined bytes, or a control character.
bool Uncarried(char32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return true;
  const int b = CodePointToWin1255(cp);
  return b < 0 || !IsWin1255Defined(static_cast<unsigned char>(b));
}

// "U+0416 Ж, U+00D9" for the uncarried characters of `text` (each once, at most five), or
// "" when there are none.
std::string UncarriedCharacters(std::string_view text) {
  std::string out;
  std::vector<char32_t> seen;
  for (size_t pos = 0; pos < text.size();) {
    // Printable ASCII and the Hebrew letters, most of any text, are carried: passed by their
    // bytes.
    pos += PlainHebrewRun(text.substr(pos));
    if (pos == text.size()) break;
    const char32_t cp = NextCodePoint(text, pos);
    if ((cp >= 0x20 && cp < 0x7F) || !Uncarried(cp) ||
        std::find(seen.begin(), seen.end(), cp) != seen.end())
      continue;
    seen.push_back(cp);
    if (seen.size() > 5) {
      out += ", ...";
      break;
    }
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
    if (!out.empty()) out += ", ";
    out += code;
    // Show the character itself only when it is printable.
    if (cp >= 0xA0 && cp != 0xFFFD) {
      out += ' ';
      AppendUtf8(cp, out);
    }
  }
  return out;
}

// The first `n` characters of `s`.
std::string Utf8Prefix(std::string_view s, size_t n) {
  return std::string(s.substr(0, Utf8PrefixSize(s, n)));
}

struct RowFields {
  int key, name, address, city, zip, telephone, remarks, reference;

  explicit RowFields(const db::Snapshot& rs)
      : key(rs.FieldIndex("AccountKey")),
        name(rs.FieldIndex("AccountName")),
        address(rs.FieldIndex("Address")),
        city(rs.FieldIndex("City")),
        zip(rs.FieldIndex("Zip")),
        telephone(rs.FieldIndex("Telephone")),
        remarks(rs.FieldIndex("DetailsLine1")),
        reference(rs.FieldIndex("Reference1")) {}
};

// One text field of a row: as the books hold it, and as the file carries it. The texts are
// views of the text it was set from (the row's value, which stays while the row is current)
// or of its own buffers: valid until it is set again or that text goes. Most texts need no
// cleaning, and are not copied at all.
class FieldText {
 public:
  std::string_view books;    // the value's text
  std::string_view written;  // cleaned and cut as the dispatch file writes it
  std::string_view lost;     // cleaned text cut off the end; "" when nothing was cut

  // The row's field at `index`; a text is looked at where the rows hold it, not copied.
  void Set(const db::Snapshot& rs, int index, int maxLength) {
    if (const std::optional<std::string_view> text = rs.TextAt(index)) {
      Set(*text, maxLength);
    } else {
      Set(rs.Field(index), maxLength);
    }
  }
  void Set(const db::Value& v, int maxLength) {
    if (const auto* s = std::get_if<std::string>(&v)) {
      Set(std::string_view(*s), maxLength);
      return;
    }
    number_.clear();
    AppendValueText(v, number_);
    Set(std::string_view(number_), maxLength);
  }
  void Set(std::string_view text, int maxLength) {
    books = text;
    // The cleaning changes single bytes into single bytes, so the text is cut where it would
    // be cleaned, and what was cut is the rest of it, cleaned the same way.
    const size_t cut = maxLength > 0 && text.size() > static_cast<size_t>(maxLength)
                           ? Utf8PrefixSize(text, static_cast<size_t>(maxLength))
                           : text.size();
    if (HasCsvMark(text)) {
      cleaned_.clear();
      AppendCsvText(text, 0, cleaned_);
      text = cleaned_;
    }
    written = text.substr(0, cut);
    lost = text.substr(cut);
  }

 private:
  std::string number_;   // a number's text
  std::string cleaned_;  // the text cleaned, when it had a comma or a line break
};

// The city line of a document header without the zip that ends it ("חיפה 3100001" gives
// "חיפה"): the header has no zip field of its own.
std::string_view WithoutTrailingZip(std::string_view line) {
  const std::string_view trimmed = Trim(line);
  const size_t blank = trimmed.find_last_of(' ');
  const std::string_view last =
      blank == std::string_view::npos ? trimmed : trimmed.substr(blank + 1);
  if (last.empty() || !AllDigits(last)) return line;
  return blank == std::string_view::npos ? std::string_view() : Trim(trimmed.substr(0, blank));
}

// What the rows are: the accounts', or the documents' with the address from their header.
struct RowSource {
  bool documents = false;
  std::string documentType;  // the documents' type name, when `documents`
};

// Texts, each with the row it was first seen on, all the texts in one buffer: one text a row
// costs no allocation of its own, to add or to free.
class FirstRows {
 public:
  explicit FirstRows(size_t expected) {
    size_t size = 16;
    while (size * 3 < expected * 4) size <<= 1;
    slots_.resize(size);
  }
  // The hash of `text` for FirstOf. Its slot, far off in a large table, is fetched into the
  // cache meanwhile: waiting for it was a tenth of a row's checks.
  size_t Hash(std::string_view text) const {
    const size_t hash = std::hash<std::string_view>()(text);
    __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
    return hash;
  }
  // The row `text` (whose Hash is `hash`) was first seen on; when it is new, `row`, with which
  // it is added.
  int64_t FirstOf(std::string_view text, size_t hash, int64_t row) {
    if ((count_ + 1) * 4 > slots_.size() * 3) Grow();
    for (size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (slot.row == 0) {
        slot = {hash, texts_.size(), text.size(), row};
        texts_.append(text);
        ++count_;
        return row;
      }
      if (slot.hash == hash && std::string_view(texts_).substr(slot.at, slot.size) == text) {
        return slot.row;
      }
    }
  }

 private:
  struct Slot {
    size_t hash = 0;
    size_t at = 0, size = 0;  // the text's place in texts_
    int64_t row = 0;          // 0: a free slot (rows count from 1)
  };
  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.row == 0) continue;
      size_t i = slot.hash & (slots_.size() - 1);
      while (slots_[i].row != 0) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = slot;
    }
  }
  std::vector<Slot> slots_;
  std::string texts_;
  size_t count_ = 0;
};

class Checker {
 public:
  Checker(int16_t layout, const RowSource& source, int64_t rows, PreflightResult& result)
      : lengths_(layout == 0 ? kPostLengths : kCourierLengths),
        layout_(layout),
        source_(source),
        result_(result),
        firstRow_(static_cast<size_t>(rows)) {
    // About one finding a row is common: room for them at once spares growing through copies
    // (untouched room takes no memory).
    result_.findings.reserve(static_cast<size_t>(rows));
  }

  void Check(const db::Snapshot& rs, const RowFields& c, int64_t row) {
    row_ = row;
    key_.clear();
    AppendValueText(rs.Field(c.key), key_);
    documentNumber_.clear();
    if (source_.documents) AppendValueText(rs.Field(c.reference), documentNumber_);
    FieldText& name = name_;
    FieldText& address = address_;
    FieldText& city = city_;
    FieldText& telephone = telephone_;
    FieldText& remarks = remarks_;
    name.Set(rs, c.name, lengths_.name);
    address.Set(rs, c.address, lengths_.address);
    if (source_.documents) {
      // The zip's digits are no part of the town's name: cutting them is no lost town.
      line_.clear();
      AppendValueText(rs.Field(c.city), line_);
      city.Set(WithoutTrailingZip(line_), lengths_.city);
      city.books = line_;
    } else {
      city.Set(rs, c.city, lengths_.city);
    }
    const bool keyed = KeyForDuplicate(name, address, city);
    telephone.Set(rs, c.telephone, lengths_.telephone);
    remarks.Set(rs, c.remarks, lengths_.remarks);

    if (Trim(name.written).empty()) Add(RuleId::kNameMissing, name.books);
    if (Trim(address.written).empty()) Add(RuleId::kAddressMissing, address.books);
    if (Trim(city.written).empty()) Add(RuleId::kCityMissing, city.books);
    if (!source_.documents) {
      zip_.clear();
      AppendValueText(rs.Field(c.zip), zip_);
      const std::string_view z = Trim(zip_);
      if (z.empty()) {
        Add(RuleId::kZipEmpty, zip_);
      } else if (!AllDigits(z) || (z.size() != 5 && z.size() != 7)) {
        Add(RuleId::kZipMalformed, zip_);
      }
    }
    const std::string_view phone = Trim(telephone.written);
    if (!phone.empty() && !IsIsraeliTelephone(phone)) {
      Add(RuleId::kTelephoneMalformed, telephone.books);
    }
    AddCut(RuleId::kNameCut, name);
    AddCut(RuleId::kAddressCut, address);
    AddCut(RuleId::kCityCut, city);
    AddCut(RuleId::kTelephoneCut, telephone);
    AddCut(RuleId::kRemarksCut, remarks);
    if (keyed) CheckDuplicate(name, address, city);

    if (layout_ == 1) {
      keyText_.Set(rs.Field(c.key), 0);
      AddCharacters("מפתח חשבון", keyText_);
    }
    AddCharacters(RuleOf(RuleId::kNameMissing).field, name);
    AddCharacters(RuleOf(RuleId::kAddressMissing).field, address);
    AddCharacters(RuleOf(RuleId::kCityMissing).field, city);
    AddCharacters(RuleOf(RuleId::kTelephoneMalformed).field, telephone);
    AddCharacters(RuleOf(RuleId::kRemarksCut).field, remarks);
  }

  // The texts of the row checked last as the file writes them.
  output_internal::WrittenTexts Written() const {
    output_internal::WrittenTexts t;
    t.key = keyText_.written;
    t.name = name_.written;
    t.address = address_.written;
    t.telephone = telephone_.written;
    t.remarks = remarks_.written;
    if (!source_.documents) t.city = city_.written;
    return t;
  }

  // The dispatch settings' columns of layout 0, the same on every row: found once, row 0.
  void CheckFixed(const PostILSettings& fixed) {
    row_ = 0;
    key_.clear();
    documentNumber_.clear();
    const std::pair<std::string_view, const std::string*> columns[] = {
        {"סוג שירות", &fixed.Service}, {"משקל", &fixed.Weight}, {"אישור מסירה", &fixed.Confirm}};
    for (const auto& [caption, text] : columns) {
      FieldText f;
      f.Set(std::string_view(*text), 0);
      if (text == &fixed.Weight && !IsDispatchWeight(*text)) Add(RuleId::kWeightMalformed, *text);
      if (Utf8Length(f.written) > kWorkbookCellLength) {
        Add(RuleId::kFixedTooLong, Utf8Prefix(*text, 40) + "...",
            std::to_string(Utf8Length(f.written)) + " תווים", caption);
      }
      AddCharacters(caption, f);
    }
  }

 private:
  // Built in place, each text at its size: on a large company a row in two has a finding, and
  // a finding built as a temporary copied its texts again and grew them a piece at a time.
  void Add(RuleId id, std::string_view value, std::string_view detail = {},
           std::string_view field = {}) {
    const PreflightRule& rule = RuleOf(id);
    Finding& f = result_.findings.emplace_back();
    f.rule = id;
    f.severity = rule.severity;
    f.row = row_;
    const std::string_view caption = field.empty() ? rule.field : field;
    // The message and where to mend it are made when shown: stored, they were two texts more
    // to allocate and free for every finding, a finding for every other row of a large company.
    f.inDocument = row_ != 0 && source_.documents && FromDocumentHeader(caption);
    f.SetTexts(key_, caption, value, detail, documentNumber_,
               f.inDocument ? std::string_view(source_.documentType) : std::string_view());
    (rule.severity == Severity::kError ? result_.errors : result_.warnings) += 1;
  }

  // The fields a document header gives, by their captions.
  static bool FromDocumentHeader(std::string_view caption) {
    for (RuleId id : {RuleId::kNameMissing, RuleId::kAddressMissing, RuleId::kCityMissing,
                      RuleId::kRemarksCut, RuleId::kDuplicate}) {
      if (caption == RuleOf(id).field) return true;
    }
    return false;
  }

  // Only a cut that loses more than blanks is reported.
  void AddCut(RuleId id, const FieldText& f) {
    if (Trim(f.lost).empty()) return;
    detail_ = "החלק שאבד \"";
    detail_ += f.lost;
    detail_ += '"';
    Add(id, f.books, detail_);
  }

  void AddCharacters(std::string_view field, const FieldText& f) {
    const std::string found = UncarriedCharacters(f.written);
    if (!found.empty()) Add(RuleId::kCharacter, f.books, found, field);
  }

  // Rows with the same name, address and city as an earlier row; rows missing the name or
  // the address are left to those rules. The key the row is looked up by, made early so that
  // its slot is on its way while the other rules run; false for a row not looked up.
  bool KeyForDuplicate(const FieldText& name, const FieldText& address, const FieldText& city) {
    std::string& key = duplicateKey_;
    key.clear();
    if (!AppendFolded(name.written, key)) return false;
    key += '\n';
    if (!AppendFolded(address.written, key)) return false;
    key += '\n';
    AppendFolded(city.written, key);
    duplicateHash_ = firstRow_.Hash(key);
    return true;
  }
  void CheckDuplicate(const FieldText& name, const FieldText& address, const FieldText& city) {
    const int64_t first = firstRow_.FirstOf(duplicateKey_, duplicateHash_, row_);
    if (first == row_) return;
    std::string& value = value_;
    value = name.books;
    value += " / ";
    value += address.books;
    if (!Trim(city.books).empty()) {
      value += " / ";
      value += city.books;
    }
    char number[24];
    detail_ = "שורה ";
    detail_.append(number, std::to_chars(number, number + sizeof number, first).ptr);
    Add(RuleId::kDuplicate, value, detail_);
  }

  DispatchLengths lengths_;
  int16_t layout_;
  const RowSource& source_;
  PreflightResult& result_;
  int64_t row_ = 0;
  std::string key_, documentNumber_;
  FirstRows firstRow_;
  // The current row's, kept from row to row for their buffers.
  FieldText keyText_, name_, address_, city_, telephone_, remarks_;
  std::string line_, zip_, duplicateKey_;
  size_t duplicateHash_ = 0;
  // Scratch for a finding's texts.
  std::string value_, detail_;
};

}  // namespace

// The table lists the rules in the order of their ids, so a rule is found at its id's place:
// looked for one by one, the rules were found 417,000 times in a large company's dispatch file.
constexpr bool RulesInIdOrder() {
  for (size_t i = 0; i < kPreflightRules.size(); ++i) {
    if (static_cast<size_t>(kPreflightRules[i].id) != i) return false;
  }
  return true;
}
static_assert(RulesInIdOrder(), "kPreflightRules must list the rules in the order of RuleId");

const PreflightRule& RuleOf(RuleId id) {
  const auto at = static_cast<size_t>(id);
  if (at >= kPreflightRules.size()) throw std::logic_error("preflight rule missing from the table");
  return kPreflightRules[at];
}

std::string_view SeverityText(Severity s) {
  return s == Severity::kError ? "שגיאה" : "אזהרה";
}

namespace {
RowSource SourceOf(const Panel& panel, const DocTypeTable& docTypes) {
  RowSource source;
  source.documents = AddressFromDocumentHeader(panel, docTypes);
  if (source.documents) source.documentType = docTypes.Row(panel.cmbDocType).HebName;
  return source;
}

// The checks over the rows of `rs` from where it stands.
PreflightResult CheckRows(db::Snapshot& rs, PreflightChecks& checks, UserSeam& ui) {
  if (rs.AtStart() || rs.AtEnd()) return checks.Take();
  const int64_t count = rs.TotalRows();
  ProgressReporter progress(ui, static_cast<double>(count));
  for (int64_t rows = 1; !rs.AtEnd(); ++rows) {
    checks.Row(rs);
    rs.MoveNext();
    if (rows % 64 == 0) progress.Update(static_cast<double>(rows));
  }
  return checks.Take();
}
}  // namespace

struct PreflightChecks::Impl {
  Impl(const db::Snapshot& rs, int16_t layout, RowSource rowSource, int64_t rows)
      : source(std::move(rowSource)), fields(rs), checker(layout, source, rows, result) {}
  RowSource source;
  RowFields fields;
  PreflightResult result;
  Checker checker;
  output_internal::WrittenTexts written;
};

PreflightChecks::PreflightChecks(const db::Snapshot& recipients, int16_t pFileFormat,
                                 const Panel& panel, const DocTypeTable& docTypes,
                                 const PostILSettings& fixed)
    : fixed_(fixed) {
  if (pFileFormat != 0 && pFileFormat != 1) return;  // CreateCSV writes no rows
  layout_ = pFileFormat;
  impl_ = std::make_unique<Impl>(recipients, pFileFormat, SourceOf(panel, docTypes),
                                 recipients.TotalRows());
}

PreflightChecks::~PreflightChecks() = default;

void PreflightChecks::Row(const db::Snapshot& rs) {
  if (impl_ == nullptr) return;
  // The fixed columns are checked with the first row: with no rows there is no file to carry
  // them.
  if (impl_->result.rows == 0 && layout_ == 0) impl_->checker.CheckFixed(fixed_);
  ++impl_->result.rows;
  impl_->checker.Check(rs, impl_->fields, impl_->result.rows + 1);  // the header is row 1
}

const output_internal::WrittenTexts* PreflightChecks::Written() {
  if (impl_ == nullptr || impl_->result.rows == 0) return nullptr;
  impl_->written = impl_->checker.Written();
  return &impl_->written;
}

void PreflightChecks::MoveFindingsTo(std::vector<Finding>& into) {
  if (impl_ == nullptr) return;
  std::vector<Finding>& made = impl_->result.findings;
  if (into.empty()) {
    // The vector itself, and as much room for the next findings.
    into.swap(made);
    made.reserve(into.size());
    return;
  }
  std::move(made.begin(), made.end(), std::back_inserter(into));
  made.clear();
}

PreflightResult PreflightChecks::Take() {
  if (impl_ == nullptr) return {};
  PreflightResult taken = std::move(impl_->result);
  impl_.reset();
  return taken;
}

PreflightResult RunPreflight(const std::string& pDBFile, int16_t pFileFormat, const Panel& panel,
                             const DocTypeTable& docTypes, const std::string& selectDbPath,
                             UserSeam& ui, const PostILSettings& fixed) {
  ProgressReporter started(ui, 1);
  if (pFileFormat != 0 && pFileFormat != 1) return {};  // CreateCSV writes no rows
  db::Database database = db::Database::Open(pDBFile);
  db::Snapshot rs = database.OpenSnapshot(BuildRecipientsStatement(panel, docTypes, selectDbPath),
                                          db::SnapshotKind::ForwardOnce);
  PreflightChecks checks(rs, pFileFormat, panel, docTypes, fixed);
  return CheckRows(rs, checks, ui);
}

PreflightResult RunPreflight(db::Snapshot& recipients, int16_t pFileFormat, const Panel& panel,
                             const DocTypeTable& docTypes, UserSeam& ui,
                             const PostILSettings& fixed) {
  ProgressReporter started(ui, 1);
  if (pFileFormat != 0 && pFileFormat != 1) return {};
  if (recipients.TotalRows() > 0) recipients.MoveFirst();
  PreflightChecks checks(recipients, pFileFormat, panel, docTypes, fixed);
  return CheckRows(recipients, checks, ui);
}

void Finding::SetTexts(std::string_view accountKey, std::string_view field, std::string_view value,
                       std::string_view detail, std::string_view documentNumber,
                       std::string_view documentType) {
  const std::array<std::string_view, 6> texts = {accountKey, field,          value,
                                                 detail,     documentNumber, documentType};
  size_t size = 0;
  for (const std::string_view t : texts) size += t.size();
  texts_.clear();
  texts_.reserve(size);
  for (size_t i = 0; i < texts.size(); ++i) {
    texts_ += texts[i];
    ends_[i] = static_cast<uint32_t>(texts_.size());
  }
}

void Finding::MessageInto(std::string& out) const {
  const std::string_view message = RuleOf(rule).message;
  out.assign(message);
  if (!detail().empty()) {
    out += ": ";
    out += detail();
  }
}

void Finding::FixInInto(std::string& out) const {
  if (row == 0) {
    out = "הגדרות קובץ לדואר";  // a fixed column, the same on every row
  } else if (inDocument) {
    out = "מסמך ";
    out += documentType();
    out += ' ';
    out += documentNumber();
  } else {
    out = "כרטיס החשבון ";
    out += accountKey();
  }
}

std::array<std::string_view, kFindingHeadings.size()> FindingCellViews(const Finding& f,
                                                                       FindingTexts& made) {
  if (f.row == 0) {
    made.number = "כל השורות";
  } else {
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), f.row).ptr;
    made.number.assign(digits, end);
  }
  f.MessageInto(made.message);
  f.FixInInto(made.fixIn);
  return {SeverityText(f.severity),
          made.number,
          f.accountKey(),
          f.documentNumber(),
          f.field(),
          f.value(),
          made.message,
          made.fixIn};
}

std::array<std::string, kFindingHeadings.size()> FindingCells(const Finding& f) {
  FindingTexts made;
  const auto views = FindingCellViews(f, made);
  std::array<std::string, kFindingHeadings.size()> cells;
  for (size_t c = 0; c < cells.size(); ++c) cells[c] = views[c];
  return cells;
}

std::vector<Finding> FindingsBySeverity(const PreflightResult& result) {
  std::vector<Finding> sorted = result.findings;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Finding& a, const Finding& b) {
    return a.severity == Severity::kError && b.severity != Severity::kError;
  });
  return sorted;
}

std::string FindingsCsv(const PreflightResult& result) {
  std::string out;
  auto cell = [&out](std::string_view text, bool first) {
    if (!first) out += ',';
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
      out += text;
      return;
    }
    out += '"';
    for (const char c : text) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  };
  for (size_t i = 0; i < kFindingHeadings.size(); ++i) cell(kFindingHeadings[i], i == 0);
  out += '\n';
  for (const Finding& f : result.findings) {
    const auto cells = FindingCells(f);
    for (size_t i = 0; i < cells.size(); ++i) cell(cells[i], i == 0);
    out += '\n';
  }
  return out;
}

std::string PreflightCounts(const PreflightResult& result) {
  return "שגיאות: " + std::to_string(result.errors) +
         ", אזהרות: " + std::to_string(result.warnings);
}

}  // namespace zdr
