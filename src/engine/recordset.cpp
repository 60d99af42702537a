#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/engineinternal.h"

namespace zdr::db {

namespace {

// Number of code points in `s`, or -1 when `s` is not well-formed UTF-8.
int64_t CountUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  int64_t count = 0;
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
    } else if (c >= 0xC2 && c <= 0xDF) {
      if (end - p < 2 || (p[1] & 0xC0) != 0x80) return -1;
      p += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return -1;
      if (c == 0xE0 && p[1] < 0xA0) return -1;   // overlong
      if (c == 0xED && p[1] >= 0xA0) return -1;  // surrogate
      p += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      if (end - p < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80)
        return -1;
      if (c == 0xF0 && p[1] < 0x90) return -1;   // overlong
      if (c == 0xF4 && p[1] >= 0x90) return -1;  // above U+10FFFF
      p += 4;
    } else {
      return -1;
    }
    ++count;
  }
  return count;
}

bool ParseNumber(std::string_view s, int64_t& i, double& d, bool& isInt) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  const char* end = s.data() + s.size();
  auto ri = std::from_chars(s.data(), end, i);
  if (ri.ec == std::errc() && ri.ptr == end) {
    isInt = true;
    return true;
  }
  auto rd = std::from_chars(s.data(), end, d);
  if (rd.ec == std::errc() && rd.ptr == end) {
    isInt = false;
    return true;
  }
  return false;
}

// A set of short texts for the hot path of making rows: a key of up to 15 bytes lives in its
// slot of an open-addressing table, so a lookup of a key already there (nearly every lookup)
// touches one cache line. Longer keys go to an ordinary set.
class TextSet {
 public:
  // Adds `s`; returns false when it was there already.
  bool Insert(std::string_view s) {
    if (s.size() > kInline) return long_.emplace(s).second;
    if ((count_ + 1) * 4 > slots_.size() * 3) Grow();
    Slot& slot = Find(s);
    if (slot.len != 0) return false;
    slot.len = static_cast<uint8_t>(s.size() + 1);
    std::memcpy(slot.bytes, s.data(), s.size());
    ++count_;
    return true;
  }

  // Removes `s` when it is there.
  void Erase(std::string_view s) {
    if (s.size() > kInline) {
      long_.erase(std::string(s));
      return;
    }
    if (slots_.empty()) return;
    Slot* hole = &Find(s);
    if (hole->len == 0) return;
    --count_;
    // Backward shift: later keys of the same probe run move into the hole.
    const size_t mask = slots_.size() - 1;
    size_t i = static_cast<size_t>(hole - slots_.data());
    for (size_t j = (i + 1) & mask; slots_[j].len != 0; j = (j + 1) & mask) {
      const size_t home = Hash({slots_[j].bytes, slots_[j].len - 1u}) & mask;
      // Whether `home` lies cyclically in (i, j]: then the key may not move before it.
      const bool stays = i <= j ? (home > i && home <= j) : (home > i || home <= j);
      if (stays) continue;
      slots_[i] = slots_[j];
      i = j;
    }
    slots_[i] = Slot{};
  }

 private:
  static constexpr size_t kInline = 15;
  struct Slot {
    uint8_t len = 0;  // the key's length + 1; 0: empty
    char bytes[kInline] = {};
  };

  static uint64_t Hash(std::string_view s) {
    uint64_t a = 0, b = 0;
    std::memcpy(&a, s.data(), std::min<size_t>(s.size(), 8));
    if (s.size() > 8) std::memcpy(&b, s.data() + 8, s.size() - 8);
    // Every byte reaches the low bits the table indexes by.
    uint64_t h = (a ^ (s.size() << 56)) * 0x9E3779B97F4A7C15ULL ^ b * 0xC2B2AE3D27D4EB4FULL;
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ULL;
    return h ^ (h >> 29);
  }

  // The slot that holds `s`, or the empty slot where it belongs.
  Slot& Find(std::string_view s) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = Hash(s) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.len == 0) return slot;
      if (slot.len == s.size() + 1 && std::memcmp(slot.bytes, s.data(), s.size()) == 0) {
        return slot;
      }
    }
  }

  void Grow() {
    std::vector<Slot> old(std::max<size_t>(1024, slots_.size() * 2));
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.len != 0) Find({slot.bytes, slot.len - 1u}) = slot;
    }
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
  std::unordered_set<std::string> long_;

 public:
  size_t Size() const { return count_ + long_.size(); }
};

// What a block needs of its table, fixed when the recordset opens.
struct TableShape {
  std::string table;
  std::vector<FieldDef> fields;
  std::vector<std::string> primaryKey;  // fields of the primary index, which refuse Null
  std::vector<size_t> kept;             // fields whose distinct values are kept
};

// The values of the kept fields already offered, shared by the blocks of one recordset.
struct OfferedValues {
  std::vector<TextSet> sets;  // one per TableShape::kept
  size_t Size() const {
    size_t n = 0;
    for (const TextSet& s : sets) n += s.Size();
    return n;
  }
};

// What this process offered to the kept tables of the file it last appended to, lent to the
// next recordset of the same table: the imports of one load each open the file anew, and a
// value one of them offered need not be offered again by the next. A recordset gives the
// values back only when every one of them is in the file; a file is known by its path and
// its instance, so a new file at the same path starts afresh.
class OfferedLedger {
 public:
  static OfferedLedger& Get() {
    static OfferedLedger ledger;
    return ledger;
  }

  // The values given back for `table` of `file`, or null; they are the caller's until it
  // gives them back.
  std::shared_ptr<OfferedValues> Lend(const std::string& file, const std::string& table) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (file != file_) return nullptr;
    for (auto it = tables_.begin(); it != tables_.end(); ++it) {
      if (EqualsNoCase(it->first, table)) {
        std::shared_ptr<OfferedValues> values = std::move(it->second);
        tables_.erase(it);
        return values;
      }
    }
    return nullptr;
  }

  // Values all of which are in `table` of `file`. Only the last file's are kept.
  void GiveBack(const std::string& file, const std::string& table,
                std::shared_ptr<OfferedValues> values) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (file != file_) {
      file_ = file;
      tables_.clear();
    }
    tables_.emplace_back(table, std::move(values));
  }

 private:
  std::mutex mutex_;
  std::string file_;
  std::vector<std::pair<std::string, std::shared_ptr<OfferedValues>>> tables_;
};

// One value of a row in a block. Texts live in the block's buffer.
struct Cell {
  enum Kind : uint8_t { Null, Int, Real, Text };
  Kind kind = Null;
  uint32_t len = 0;  // text: length in bytes
  int64_t v = 0;     // int: the value; real: its bits; text: offset in the buffer
};

double RealOf(const Cell& c) {
  double d;
  std::memcpy(&d, &c.v, sizeof d);
  return d;
}

Cell RealCell(double d) {
  Cell c;
  c.kind = Cell::Real;
  std::memcpy(&c.v, &d, sizeof d);
  return c;
}

constexpr std::string_view kNotEditing = "אין רשומה חדשה בעריכה: יש לקרוא ל-AddNew תחילה.";

}  // namespace

// ---------------------------------------------------------------------------------------
// RowBlock

struct RowBlock::Impl {
  std::shared_ptr<const TableShape> shape;
  std::shared_ptr<OfferedValues> offered;

  std::vector<Cell> current;  // the new row
  bool editing = false;
  size_t currentText = 0;  // where the new row's texts start in `text`

  // Added rows: their cells one row after the other, and whether a repeated key passes.
  std::vector<Cell> cells;
  std::vector<uint8_t> passes;
  // Values of kept fields offered for the first time, by row.
  struct Fresh {
    uint32_t row;
    uint32_t kept;  // index in TableShape::kept
  };
  std::vector<Fresh> fresh;
  std::string text;

  size_t Fields() const { return shape->fields.size(); }
  size_t Rows() const { return passes.size(); }
  const Cell& At(size_t row, size_t field) const { return cells[row * Fields() + field]; }
  std::string_view TextOf(const Cell& c) const {
    return std::string_view(text).substr(static_cast<size_t>(c.v), c.len);
  }

  Cell& Editable(int field) {
    if (!editing) throw EngineError(kErrNotEditing, std::string(kNotEditing));
    if (field < 0 || static_cast<size_t>(field) >= current.size()) {
      throw EngineError(kErrNoSuchField, "אין שדה במקום " + std::to_string(field) + " בטבלה '" +
                                             shape->table + "'.");
    }
    return current[static_cast<size_t>(field)];
  }

  // A whole number or a fraction into field `field` of the new row, as the field takes it:
  // its digits for text, -1 or 0 for a Boolean, else the number.
  template <typename Number>
  void PutNumber(int field, Number v) {
    Cell& c = Editable(field);
    switch (shape->fields[static_cast<size_t>(field)].type) {
      case FieldType::Text: {
        char buf[32];
        const auto res = std::to_chars(buf, buf + sizeof buf, v);
        PutText(c, std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
        return;
      }
      case FieldType::Boolean:
        c.kind = Cell::Int, c.v = v != 0 ? -1 : 0;
        return;
      default:
        if constexpr (std::is_floating_point_v<Number>) {
          c = RealCell(v);
        } else {
          c.kind = Cell::Int, c.v = v;
        }
        return;
    }
  }

  void PutText(Cell& c, std::string_view utf8) {
    c.kind = Cell::Text;
    c.v = static_cast<int64_t>(text.size());
    c.len = static_cast<uint32_t>(utf8.size());
    text.append(utf8);
  }

  [[noreturn]] void ConversionError(int field, std::string_view value) const {
    const FieldDef& f = shape->fields[static_cast<size_t>(field)];
    throw EngineError(kErrTypeConversion, "לא ניתן להמיר את הערך '" + std::string(value) +
                                              "' לסוג השדה '" + f.name + "' (" + TypeName(f.type) +
                                              ").");
  }

  [[noreturn]] static void Overflow(const FieldDef& f, const std::string& value) {
    int64_t lo, hi;
    IntegerRange(f.type, lo, hi);
    throw EngineError(kErrNumericOverflow, "הערך " + value + " חורג מתחום השדה '" + f.name + "' (" +
                                               TypeName(f.type) + ": " + std::to_string(lo) +
                                               " עד " + std::to_string(hi) + ").");
  }

  // The new row's value of field `i` as the field stores it; throws the field's refusal.
  Cell Checked(size_t i) const {
    const FieldDef& f = shape->fields[i];
    const Cell& c = current[i];
    if (c.kind == Cell::Null) return c;
    switch (f.type) {
      case FieldType::Text: {
        const std::string_view s = TextOf(c);
        if (s.empty()) {
          throw EngineError(kErrZeroLength,
                            "השדה '" + f.name + "' אינו יכול להכיל מחרוזת באורך אפס.");
        }
        const int64_t chars = CountUtf8(s);
        if (chars < 0) {
          throw EngineError(kErrTypeConversion,
                            "הטקסט לשדה '" + f.name + "' אינו UTF-8 תקין; הרשומה לא נשמרה.");
        }
        if (chars > f.size) {
          throw EngineError(kErrFieldTooSmall,
                            "הטקסט ארוך מדי עבור השדה '" + f.name + "': " + std::to_string(chars) +
                                " תווים, והשדה מקבל עד " + std::to_string(f.size) + ".");
        }
        return c;
      }
      case FieldType::Byte:
      case FieldType::Integer:
      case FieldType::Long: {
        int64_t lo, hi;
        IntegerRange(f.type, lo, hi);
        int64_t v = c.v;
        if (c.kind == Cell::Real) {
          // Whole numbers by round-half-even, as the desktop engine converts.
          const double d = RealOf(c);
          const double r = std::nearbyint(d);
          if (!std::isfinite(r) || r < static_cast<double>(lo) || r > static_cast<double>(hi)) {
            char buf[32];
            const auto res = std::to_chars(buf, buf + sizeof buf, d);
            Overflow(f, std::string(buf, res.ptr));
          }
          v = static_cast<int64_t>(r);
        }
        if (v < lo || v > hi) Overflow(f, std::to_string(v));
        Cell out;
        out.kind = Cell::Int;
        out.v = v;
        return out;
      }
      case FieldType::Double:
      case FieldType::Date:
        return c.kind == Cell::Int ? RealCell(static_cast<double>(c.v)) : c;
      case FieldType::Boolean: {
        Cell out;
        out.kind = Cell::Int;
        out.v = c.v != 0 ? -1 : 0;
        return out;
      }
    }
    return c;
  }
};

RowBlock::RowBlock(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RowBlock::RowBlock(RowBlock&&) noexcept = default;
RowBlock& RowBlock::operator=(RowBlock&&) noexcept = default;
RowBlock::~RowBlock() = default;

int RowBlock::FieldIndex(std::string_view name) const {
  const auto& fields = impl_->shape->fields;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (EqualsNoCase(fields[i].name, name)) return static_cast<int>(i);
  }
  throw EngineError(kErrNoSuchField, "השדה '" + std::string(name) + "' אינו קיים בטבלה '" +
                                         impl_->shape->table + "'.");
}

void RowBlock::AddNew() {
  Impl& b = *impl_;
  // A new row that was never added leaves nothing behind.
  if (b.editing) b.text.resize(b.currentText);
  b.current.assign(b.Fields(), Cell{});
  b.currentText = b.text.size();
  b.editing = true;
}

void RowBlock::SetNull(int field) {
  impl_->Editable(field).kind = Cell::Null;
}

void RowBlock::SetText(int field, std::string_view utf8) {
  Impl& b = *impl_;
  Cell& c = b.Editable(field);
  const FieldType type = b.shape->fields[static_cast<size_t>(field)].type;
  if (type == FieldType::Text) {
    b.PutText(c, utf8);
    return;
  }
  if (type == FieldType::Boolean) {
    if (EqualsNoCase(utf8, "true") || EqualsNoCase(utf8, "yes")) {
      c.kind = Cell::Int, c.v = -1;
      return;
    }
    if (EqualsNoCase(utf8, "false") || EqualsNoCase(utf8, "no")) {
      c.kind = Cell::Int, c.v = 0;
      return;
    }
  }
  int64_t i = 0;
  double d = 0;
  bool isInt = false;
  if (!ParseNumber(utf8, i, d, isInt)) b.ConversionError(field, utf8);
  if (isInt) {
    SetInt(field, i);
  } else {
    SetDouble(field, d);
  }
}

void RowBlock::SetInt(int field, int64_t v) {
  impl_->PutNumber(field, v);
}

void RowBlock::SetDouble(int field, double v) {
  impl_->PutNumber(field, v);
}

void RowBlock::SetBool(int field, bool v) {
  const auto& fields = impl_->shape->fields;
  if (field >= 0 && static_cast<size_t>(field) < fields.size() &&
      fields[static_cast<size_t>(field)].type == FieldType::Text) {
    SetText(field, v ? "True" : "False");
    return;
  }
  SetInt(field, v ? -1 : 0);
}

void RowBlock::SetDate(int field, Date d) {
  const auto& fields = impl_->shape->fields;
  if (field >= 0 && static_cast<size_t>(field) < fields.size() &&
      fields[static_cast<size_t>(field)].type == FieldType::Text) {
    SetText(field, FormatDate(d));
    return;
  }
  SetInt(field, d.serial);
}

void RowBlock::Add(bool passDuplicates) {
  Impl& b = *impl_;
  if (!b.editing) throw EngineError(kErrNotEditing, std::string(kNotEditing));
  const TableShape& shape = *b.shape;
  const size_t n = b.Fields();
  // Every field is checked before any is kept, in field order, then the primary key's Nulls:
  // the refusal is the one the table would give, and a refused row leaves the block as it was.
  const size_t at = b.cells.size();
  b.cells.resize(at + n);
  try {
    for (size_t i = 0; i < n; ++i) b.cells[at + i] = b.Checked(i);
    for (const std::string& key : shape.primaryKey) {
      for (size_t i = 0; i < n; ++i) {
        if (b.cells[at + i].kind == Cell::Null && EqualsNoCase(shape.fields[i].name, key)) {
          throw EngineError(kErrNullKey, "השדה '" + shape.fields[i].name +
                                             "' שייך למפתח הראשי ואינו יכול להיות ריק (Null); "
                                             "הרשומה לא נשמרה.");
        }
      }
    }
  } catch (...) {
    b.cells.resize(at);
    throw;
  }
  const auto row = static_cast<uint32_t>(b.Rows());
  for (size_t k = 0; k < shape.kept.size(); ++k) {
    const Cell& c = b.cells[at + shape.kept[k]];
    if (c.kind == Cell::Text && b.offered->sets[k].Insert(b.TextOf(c))) {
      b.fresh.push_back({row, static_cast<uint32_t>(k)});
    }
  }
  b.passes.push_back(passDuplicates ? 1 : 0);
  b.editing = false;
}

size_t RowBlock::Rows() const {
  return impl_->Rows();
}

size_t RowBlock::TextBytes() const {
  return impl_->text.size();
}

void RowBlock::Clear() {
  Impl& b = *impl_;
  b.cells.clear();
  b.passes.clear();
  b.fresh.clear();
  b.text.clear();
  b.current.clear();
  b.editing = false;
  b.currentText = 0;
}

// ---------------------------------------------------------------------------------------
// TableRecordset

namespace {

// Rows go to the table in statements of these many rows: a statement keeps its place in the
// table's trees from one row to the next, where a statement per row starts from the root every
// time. The smaller ones take what is left of a block.
constexpr size_t kChunkSizes[] = {64, 16, 4, 1};
constexpr size_t kChunkKinds = std::size(kChunkSizes);

size_t ChunkIndex(size_t rows) {
  for (size_t i = 0; i < kChunkKinds; ++i) {
    if (rows >= kChunkSizes[i]) return i;
  }
  return kChunkKinds - 1;
}

// A statement of `rows` rows of `columns` values: `head` then "(?, ...), (?, ...)".
std::string MultiRowSql(const std::string& head, size_t columns, size_t rows) {
  std::string sql = head;
  sql += " VALUES ";
  for (size_t r = 0; r < rows; ++r) {
    if (r > 0) sql += ", ";
    sql += '(';
    for (size_t c = 0; c < columns; ++c) {
      if (c > 0) sql += ", ";
      sql += '?';
    }
    sql += ')';
  }
  return sql;
}

// Statements of one kind, by chunk size, prepared when first used.
struct ChunkStatements {
  std::string head;
  size_t columns = 0;
  sqlite3_stmt* st[kChunkKinds] = {};

  ChunkStatements() = default;
  ChunkStatements(std::string h, size_t c) : head(std::move(h)), columns(c) {}
  ChunkStatements(ChunkStatements&& o) noexcept : head(std::move(o.head)), columns(o.columns) {
    std::copy(std::begin(o.st), std::end(o.st), std::begin(st));
    std::fill(std::begin(o.st), std::end(o.st), nullptr);
  }
  ChunkStatements& operator=(ChunkStatements&& o) noexcept {
    if (this != &o) {
      for (sqlite3_stmt*& s : st) sqlite3_finalize(std::exchange(s, nullptr));
      head = std::move(o.head);
      columns = o.columns;
      std::copy(std::begin(o.st), std::end(o.st), std::begin(st));
      std::fill(std::begin(o.st), std::end(o.st), nullptr);
    }
    return *this;
  }
  ChunkStatements(const ChunkStatements&) = delete;
  ChunkStatements& operator=(const ChunkStatements&) = delete;
  ~ChunkStatements() {
    for (sqlite3_stmt* s : st) sqlite3_finalize(s);
  }

  sqlite3_stmt* For(sqlite3* db, size_t kind) {
    if (st[kind] == nullptr) {
      const std::string sql = MultiRowSql(head, columns, kChunkSizes[kind]);
      if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st[kind], nullptr) !=
          SQLITE_OK) {
        const EngineError failure = StepFailure(db, sqlite3_errcode(db), sql);
        sqlite3_finalize(st[kind]);
        st[kind] = nullptr;
        throw failure;
      }
    }
    return st[kind];
  }
};

void BindCell(sqlite3_stmt* st, int param, const Cell& c, const std::string& text) {
  switch (c.kind) {
    case Cell::Null:
      sqlite3_bind_null(st, param);
      return;
    case Cell::Int:
      sqlite3_bind_int64(st, param, c.v);
      return;
    case Cell::Real:
      sqlite3_bind_double(st, param, RealOf(c));
      return;
    case Cell::Text:
      // The block stays untouched until the statement has been stepped and reset.
      sqlite3_bind_text(st, param, text.data() + c.v, static_cast<int>(c.len), SQLITE_STATIC);
      return;
  }
}

// Steps and resets `st`; returns the step's result.
int StepOnce(sqlite3_stmt* st) {
  const int rc = sqlite3_step(st);
  sqlite3_reset(st);
  return rc;
}

}  // namespace

struct TableRecordset::Impl {
  std::shared_ptr<Connection> conn;
  std::shared_ptr<const TableShape> shape;
  std::shared_ptr<OfferedValues> offered;
  std::vector<IndexDef> indexes;
  // Rows that repeat a unique key: refused (OR FAIL keeps the rows before the refused one), or
  // passed over.
  ChunkStatements refusing, passing;
  std::vector<ChunkStatements> kept;  // per TableShape::kept
  std::vector<std::string> keptTables;
  RowBlock single;  // the row Update appends
  // The file's key in the ledger of offered values (empty: not lent), how many values were
  // lent, how many this recordset offered since, and whether an offer or an append failed.
  std::string ledgerFile;
  size_t lent = 0, offeredSince = 0;
  bool offerFailed = false;

  Impl() : single(nullptr) {}
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() { CloseQuietly(); }

  // Returns the commit's failure (kErrDiskFull for a full disk), nothing when the rows are in
  // the file.
  std::optional<EngineError> CloseQuietly() {
    if (!conn) return std::nullopt;
    // Statements go before the commit, which they would otherwise hold up.
    refusing = ChunkStatements();
    passing = ChunkStatements();
    kept.clear();
    std::optional<EngineError> failure = conn->RecordsetClosed();
    conn.reset();
    // Every value marked offered is in the file only when nothing failed and each was offered.
    if (!failure && !offerFailed && !ledgerFile.empty() && offered->Size() == lent + offeredSince) {
      OfferedLedger::Get().GiveBack(ledgerFile, shape->table, std::move(offered));
    }
    return failure;
  }

  RowBlock& Single() {
    if (!conn) throw EngineError(kErrEngine, "הטבלה '" + shape->table + "' סגורה.");
    return single;
  }

  // Names the unique index that refused the row, for the description.
  std::string RefusingIndex(std::string_view message) const {
    const size_t at = message.find("failed: ");
    if (at == std::string_view::npos) return "";
    std::vector<std::string_view> cols;
    std::string_view rest = message.substr(at + 8);
    while (!rest.empty()) {
      const size_t comma = rest.find(", ");
      std::string_view item = rest.substr(0, comma);
      if (const size_t dot = item.find('.'); dot != std::string_view::npos) {
        item = item.substr(dot + 1);
      }
      cols.push_back(item);
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma + 2);
    }
    for (const IndexDef& ix : indexes) {
      if (ix.fields.size() != cols.size()) continue;
      bool same = true;
      for (size_t k = 0; k < cols.size() && same; ++k) same = EqualsNoCase(ix.fields[k], cols[k]);
      if (same) return ix.name;
    }
    return "";
  }

  // The refusal of the row whose insert just failed on the connection.
  EngineError Refusal() const {
    sqlite3* h = conn->db;
    const int extended = sqlite3_extended_errcode(h);
    const std::string message = SqliteMessage(h);
    if (extended == SQLITE_CONSTRAINT_PRIMARYKEY || extended == SQLITE_CONSTRAINT_UNIQUE) {
      const std::string index = RefusingIndex(message);
      return EngineError(kErrDuplicateKey,
                         "הרשומה לא נשמרה: הערך כבר קיים באינדקס הייחודי" +
                             (index.empty() ? std::string() : " '" + index + "'") + " של הטבלה '" +
                             shape->table + "'.");
    }
    if (extended == SQLITE_CONSTRAINT_NOTNULL) {
      std::string field = message.substr(std::min(message.size(), message.find("failed: ") + 8));
      if (const size_t dot = field.find('.'); dot != std::string::npos) {
        field = field.substr(dot + 1);
      }
      return EngineError(kErrNullKey, "השדה '" + field +
                                          "' שייך למפתח הראשי ואינו יכול להיות ריק (Null); "
                                          "הרשומה לא נשמרה.");
    }
    return StepFailure(h, extended, "");
  }

  // Inserts rows [from, from + count) of `block` with one statement of `st`. Returns the
  // step's result.
  int InsertChunk(ChunkStatements& st, const RowBlock::Impl& block, size_t from, size_t count) {
    sqlite3_stmt* s = st.For(conn->db, ChunkIndex(count));
    const size_t n = block.Fields();
    int param = 1;
    for (size_t r = from; r < from + count; ++r) {
      for (size_t f = 0; f < n; ++f) BindCell(s, param++, block.At(r, f), block.text);
    }
    return StepOnce(s);
  }

  // Appends rows [from, to) that share one way of meeting a repeated key. Returns the row
  // that stopped it, `to` when none did; its refusal goes to `refusal`.
  size_t AppendRun(const RowBlock::Impl& block, size_t from, size_t to, bool pass,
                   std::optional<EngineError>& refusal) {
    ChunkStatements& st = pass ? passing : refusing;
    size_t r = from;
    while (r < to) {
      const size_t count = kChunkSizes[ChunkIndex(to - r)];
      const int rc = InsertChunk(st, block, r, count);
      if (rc == SQLITE_DONE) {
        r += count;
        continue;
      }
      if (pass || (rc & 0xFF) != SQLITE_CONSTRAINT) throw StepFailure(conn->db, rc, "");
      // OR FAIL kept the rows before the refused one, and counted them.
      const auto stored = static_cast<size_t>(sqlite3_changes64(conn->db));
      if (stored >= count) throw StepFailure(conn->db, rc, "");
      r += stored;
      // The refused row again, alone, for the refusal's own message.
      if (InsertChunk(st, block, r, 1) != SQLITE_DONE) {
        refusal = Refusal();
        return r;
      }
      ++r;
    }
    return to;
  }

  // Offers the values first seen in rows [from, to) to the kept tables. What is kept of a
  // field whose value cannot be kept is dropped, and statements read the table itself again:
  // the rows are stored and answers stay right. Only when even that fails is the failure
  // raised.
  void Keep(const RowBlock::Impl& block, size_t from, size_t to) {
    const auto first =
        std::lower_bound(block.fresh.begin(), block.fresh.end(), from,
                         [](const RowBlock::Impl::Fresh& f, size_t row) { return f.row < row; });
    for (size_t k = 0; k < kept.size(); ++k) {
      if (keptTables[k].empty()) continue;
      std::vector<std::string_view>& values = keepScratch;
      values.clear();
      for (auto it = first; it != block.fresh.end() && it->row < to; ++it) {
        if (it->kept == k) values.push_back(block.TextOf(block.At(it->row, shape->kept[k])));
      }
      for (size_t done = 0; done < values.size();) {
        const size_t kind = ChunkIndex(values.size() - done);
        const size_t rows = kChunkSizes[kind];
        sqlite3_stmt* s = kept[k].For(conn->db, kind);
        for (size_t i = 0; i < rows; ++i) {
          const std::string_view v = values[done + i];
          sqlite3_bind_text(s, static_cast<int>(i) + 1, v.data(), static_cast<int>(v.size()),
                            SQLITE_STATIC);
        }
        const int rc = StepOnce(s);
        if (rc != SQLITE_DONE) {
          offerFailed = true;
          const EngineError failure = StepFailure(conn->db, rc, "");
          const std::string drop = "DROP TABLE main." + QuoteId(keptTables[k]);
          kept[k] = ChunkStatements();
          keptTables[k].clear();
          if (sqlite3_exec(conn->db, drop.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw failure;
          }
          break;
        }
        done += rows;
        offeredSince += rows;
      }
    }
  }

  void Append(const RowBlock::Impl& block, size_t from, size_t to) {
    if (!conn) throw EngineError(kErrEngine, "הטבלה '" + shape->table + "' סגורה.");
    if (block.shape.get() != shape.get()) {
      throw EngineError(kErrEngine, "הרשומות הוכנו לטבלה אחרת מ-'" + shape->table + "'.");
    }
    try {
      AppendRows(block, from, to);
    } catch (...) {
      offerFailed = true;
      throw;
    }
  }

  void AppendRows(const RowBlock::Impl& block, size_t from, size_t to) {
    to = std::min(to, block.Rows());
    std::optional<EngineError> refusal;
    size_t r = from;
    while (r < to && !refusal) {
      size_t end = r + 1;
      while (end < to && block.passes[end] == block.passes[r]) ++end;
      const size_t stopped = AppendRun(block, r, end, block.passes[r] != 0, refusal);
      if (refusal) {
        Keep(block, from, stopped);
        throw *refusal;
      }
      r = end;
    }
    Keep(block, from, to);
  }

  std::vector<std::string_view> keepScratch;
};

TableRecordset::TableRecordset(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TableRecordset::TableRecordset(TableRecordset&&) noexcept = default;
TableRecordset& TableRecordset::operator=(TableRecordset&&) noexcept = default;
TableRecordset::~TableRecordset() = default;

TableRecordset Database::OpenTable(const std::string& table) {
  if (!impl_) throw EngineError(kErrEngine, "מסד הנתונים סגור.");
  TableDef def(table);
  std::string schema;
  if (!impl_->Locate(table, schema, def)) {
    throw EngineError(kErrNoSuchObject, "הטבלה '" + table + "' אינה קיימת.");
  }
  auto shape = std::make_shared<TableShape>();
  shape->table = def.name;
  shape->fields = def.fields;
  for (const IndexDef& ix : def.indexes) {
    if (ix.primary) shape->primaryKey = ix.fields;
  }
  auto fieldIndex = [&](const std::string& name) {
    for (size_t i = 0; i < def.fields.size(); ++i) {
      if (EqualsNoCase(def.fields[i].name, name)) return i;
    }
    throw EngineError(kErrEngine, "השדה '" + name + "' אינו בטבלה '" + def.name + "'.");
  };
  std::vector<std::string> keptNames;
  if (schema == "main") keptNames = impl_->KeptDistinctFields(def.name);
  for (const std::string& name : keptNames) shape->kept.push_back(fieldIndex(name));

  auto rs = std::make_unique<TableRecordset::Impl>();
  rs->shape = shape;
  if (!shape->kept.empty() && !impl_->instance.empty()) {
    rs->ledgerFile = impl_->path.string() + '\n' + impl_->instance;
    rs->offered = OfferedLedger::Get().Lend(rs->ledgerFile, def.name);
  }
  if (rs->offered == nullptr || rs->offered->sets.size() != shape->kept.size()) {
    rs->offered = std::make_shared<OfferedValues>();
    rs->offered->sets.resize(shape->kept.size());
  }
  rs->lent = rs->offered->Size();
  rs->indexes = def.indexes;

  std::string columns;
  for (const FieldDef& f : def.fields) {
    if (!columns.empty()) columns += ", ";
    columns += QuoteId(f.name);
  }
  const std::string target = QuoteId(schema) + "." + QuoteId(def.name) + " (" + columns + ")";
  const size_t width = def.fields.size();
  rs->refusing = ChunkStatements("INSERT OR FAIL INTO " + target, width);
  rs->passing = ChunkStatements("INSERT OR IGNORE INTO " + target, width);
  for (const std::string& name : keptNames) {
    rs->keptTables.push_back(KeptDistinctTable(def.name, name));
    rs->kept.emplace_back("INSERT OR IGNORE INTO main." + QuoteId(rs->keptTables.back()), 1);
  }
  auto single = std::make_unique<RowBlock::Impl>();
  single->shape = shape;
  single->offered = std::make_shared<OfferedValues>();
  single->offered->sets.resize(shape->kept.size());
  rs->single = RowBlock(std::move(single));

  sqlite3* h = impl_->db();
  // The first statement is made now, so that a table that cannot take rows is refused here.
  try {
    rs->refusing.For(h, kChunkKinds - 1);
  } catch (const EngineError& e) {
    throw EngineError(kErrEngine, "לא ניתן לפתוח את הטבלה '" + table + "': " + e.description());
  }
  impl_->conn->RecordsetOpened();
  rs->conn = impl_->conn;
  return TableRecordset(std::move(rs));
}

void TableRecordset::AddNew() {
  if (!impl_) throw EngineError(kErrEngine, "הטבלה סגורה.");
  impl_->Single().AddNew();
}

int TableRecordset::FieldIndex(std::string_view name) const {
  if (impl_) return impl_->single.FieldIndex(name);
  throw EngineError(kErrNoSuchField, "השדה '" + std::string(name) + "' אינו קיים בטבלה ''.");
}

void TableRecordset::SetNull(int field) {
  if (!impl_) throw EngineError(kErrEngine, "הטבלה סגורה.");
  impl_->Single().SetNull(field);
}

void TableRecordset::SetText(int field, std::string_view utf8) {
  if (!impl_) throw EngineError(kErrEngine, "הטבלה סגורה.");
  impl_->Single().SetText(field, utf8);
}

void TableRecordset::SetInt(int field, int64_t v) {
  if (!impl_) throw EngineError(kErrEngine, "הטבלה סגורה.");
  impl_->Single().SetInt(field, v);
}

void TableRecordset::SetDouble(int field, double v) {
  if (!impl_) throw EngineError(kErrEngine, "הטבלה סגורה.");
  impl_->Single().SetDouble(field, v);
}

void TableRecordset::SetBool(int field, bool v) {
  if (!impl_) throw EngineError(kErrEngine, "הטבלה סגורה.");
  impl_->Single().SetBool(field, v);
}

void TableRecordset::SetDate(int field, Date d) {
  if (!impl_) throw EngineError(kErrEngine, "הטבלה סגורה.");
  impl_->Single().SetDate(field, d);
}

void TableRecordset::Set(std::string_view name, const Value& v) {
  const int field = FieldIndex(name);
  if (IsNull(v)) {
    SetNull(field);
  } else if (const auto* i = std::get_if<int64_t>(&v)) {
    SetInt(field, *i);
  } else if (const auto* d = std::get_if<double>(&v)) {
    SetDouble(field, *d);
  } else {
    SetText(field, std::get<std::string>(v));
  }
}

void TableRecordset::Update() {
  if (!impl_ || !impl_->conn) throw EngineError(kErrEngine, "הטבלה סגורה.");
  RowBlock::Impl& row = *impl_->single.impl_;
  // The row stays current whatever happens: a caller may mend a field and try again.
  const std::vector<Cell> current = row.current;
  const size_t currentText = row.currentText;
  impl_->single.Add(false);
  try {
    impl_->Append(row, 0, 1);
  } catch (...) {
    // A value the refused row offered first was not kept: it is offered again next time.
    for (const RowBlock::Impl::Fresh& f : row.fresh) {
      row.offered->sets[f.kept].Erase(row.TextOf(row.At(0, impl_->shape->kept[f.kept])));
    }
    row.cells.clear(), row.passes.clear(), row.fresh.clear();
    row.current = current;
    row.currentText = currentText;
    row.editing = true;
    throw;
  }
  // Nothing of the appended row is needed again.
  row.text.clear();
  row.cells.clear(), row.passes.clear(), row.fresh.clear();
  row.currentText = 0;
}

RowBlock TableRecordset::NewBlock() {
  if (!impl_ || !impl_->conn) throw EngineError(kErrEngine, "הטבלה סגורה.");
  auto block = std::make_unique<RowBlock::Impl>();
  block->shape = impl_->shape;
  block->offered = impl_->offered;
  return RowBlock(std::move(block));
}

void TableRecordset::Append(const RowBlock& block, size_t from, size_t to) {
  if (!impl_) throw EngineError(kErrEngine, "הטבלה סגורה.");
  impl_->Append(*block.impl_, from, to);
}

void TableRecordset::Close() {
  if (!impl_) return;
  if (std::optional<EngineError> failure = impl_->CloseQuietly()) throw *failure;
}

}  // namespace zdr::db
