// A thin database engine over SQLite that keeps the desktop-database semantics the rest of
// the system is written against: typed fields with widths, primary and unique indexes,
// linked tables, stored queries, append-only table recordsets, snapshot recordsets, and
// the Jet dialect of SQL (translated inside, see jetsql.h).
//
// Every failure raises EngineError with a number and a description. The numbers callers
// test are the constants below.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/value.h"
#include "platform/platform.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zdr::db {

// Error numbers.
inline constexpr int kErrDuplicateKey = 3022;     // a unique index would repeat a value
inline constexpr int kErrZeroLength = 3315;       // zero-length string in a text field
inline constexpr int kErrFieldTooSmall = 3163;    // text longer than the field's width
inline constexpr int kErrNumericOverflow = 3349;  // number outside the field's type
inline constexpr int kErrSyntax = 3075;           // statement the engine cannot run
inline constexpr int kErrNoSuchObject = 3078;     // table or query not found
inline constexpr int kErrCannotOpen = 3024;       // database file missing or unreadable
inline constexpr int kErrFileExists = 3204;       // create over an existing file
inline constexpr int kErrNoCurrentRecord = 3021;  // field read with no current row
inline constexpr int kErrNoSuchField = 3265;      // field name not in the recordset
inline constexpr int kErrEngine = 3000;           // any other engine failure
inline constexpr int kErrObjectExists = 3012;     // table, link or query name already taken
inline constexpr int kErrNotEditing = 3020;       // field set or Update without AddNew
inline constexpr int kErrNullKey = 3058;          // Null in a field of the primary index
inline constexpr int kErrTypeConversion = 3421;   // value cannot become the field's type
inline constexpr int kErrForwardOnly = 3219;      // move back in a forward-only snapshot
inline constexpr int kErrDiskFull = 3026;         // no room left on the disk

class EngineError : public std::runtime_error {
 public:
  EngineError(int number, const std::string& description)
      : std::runtime_error(description), number_(number) {}
  int number() const { return number_; }
  const char* description() const { return what(); }

 private:
  int number_;
};

enum class FieldType { Text, Byte, Integer, Long, Double, Date, Boolean };

struct FieldDef {
  std::string name;
  FieldType type = FieldType::Text;
  int size = 0;  // Text(n): at most n characters
};

struct IndexDef {
  std::string name;
  std::vector<std::string> fields;
  bool primary = false;
  bool unique = false;
};

// A table definition: fields appended in order, then indexes appended in order.
struct TableDef {
  std::string name;
  std::vector<FieldDef> fields;
  std::vector<IndexDef> indexes;
  // Text fields of the primary key whose distinct values the engine keeps in a table of their
  // own as rows are appended, so that a statement's "(Select Distinct F From T)" reads those
  // values instead of every row of T. Kept only while every row came through a recordset: a
  // statement that changes the table's rows drops them, and the subquery then reads T again.
  // Another database file writing T through a link goes unseen: keep them only for tables
  // that no other file links to.
  std::vector<std::string> keptDistinct;

  explicit TableDef(std::string n) : name(std::move(n)) {}
  TableDef& Field(std::string fieldName, FieldType type, int size = 0) {
    fields.push_back({std::move(fieldName), type, size});
    return *this;
  }
  TableDef& Index(std::string indexName, std::vector<std::string> indexFields, bool isPrimary,
                  bool isUnique) {
    indexes.push_back({std::move(indexName), std::move(indexFields), isPrimary, isUnique});
    return *this;
  }
  TableDef& KeepDistinct(std::string fieldName) {
    keptDistinct.push_back(std::move(fieldName));
    return *this;
  }
};

// How carefully a database writes. The working database is thrown away at every load and
// runs without journal or sync; the account-selection database holds the user's ticks and
// keeps a rollback journal with full sync. The choice is kept in the file and applies again
// at every Open.
enum class Durability { Scratch, Durable };

// The pragmas a scratch database is made and opened under (benchmarks measure against them).
// Its pages are 16 KB, not SQLite's 4 KB: the load appends and the statements read whole
// tables, so a quarter of the pages means a quarter of the reads and writes through the system
// and fewer levels of tree to go through (the large company's load took 5-12 % less time, its
// bare appends a fifth less, and a whole table's read 12 % less). The page size takes effect
// only as the file is made. The page cache is 8 MB: the load appends (mostly in key order) and
// runs as fast with it as with 64 MB, and the sorter of a selection spills to its file beyond
// the same size. Temporary tables and sort runs go to files, so a selection of any size (and
// the snapshot that keeps its rows, see OpenSnapshot) takes no more memory than that.
// The CHECK constraints are left unevaluated on the connection (as on a durable one): a table
// recordset checks every row it appends itself, before binding it, and paying the same checks
// again in SQLite was a third of an account load. Statements that may write (Execute, and a
// snapshot of a statement that is not read-only) run under EnforcedChecks instead.
inline constexpr const char* kScratchPragmas =
    "PRAGMA page_size=16384; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
    " PRAGMA temp_store=FILE; PRAGMA cache_size=-8192; PRAGMA ignore_check_constraints=ON;";

class Database;

class TableRecordset;

struct LeftToReader;
// The rows a forward snapshot reads (engine-internal).
class ForwardRows;

// Rows for one table, made and checked apart from its database: a converting thread fills one
// block while the database's thread appends an earlier one (TableRecordset::Append). Made by
// TableRecordset::NewBlock; it holds what it needs of the table's definition and may outlive
// the recordset. One thread at a time uses a block. Clear keeps its buffers, so a block that
// is filled again and again allocates nothing once it has held its largest rows.
class RowBlock {
 public:
  RowBlock(RowBlock&&) noexcept;
  RowBlock& operator=(RowBlock&&) noexcept;
  ~RowBlock();

  // As the recordset's own: index of a field by name; a new row with every field Null; the
  // new row's fields, converted as TableRecordset converts them.
  int FieldIndex(std::string_view name) const;
  void AddNew();
  void SetNull(int field);
  void SetText(int field, std::string_view utf8);
  void SetInt(int field, int64_t v);
  void SetDouble(int field, double v);
  void SetBool(int field, bool v);
  void SetDate(int field, Date d);
  // Checks the new row as TableRecordset::Update does and adds it to the block, throwing the
  // same refusals; the row stays current when refused. Only a repeated unique key is left to
  // the append, which alone can see the table: with `passDuplicates` such a row is then passed
  // over, without it the row is refused.
  void Add(bool passDuplicates);
  // Rows added, and bytes of text they hold, since the block was made or last cleared.
  size_t Rows() const;
  size_t TextBytes() const;
  // Forgets the rows added (and a new row not added).
  void Clear();

 private:
  friend class TableRecordset;
  friend class Database;
  struct Impl;
  explicit RowBlock(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Appends rows to one table. Opening it begins a transaction on its database (shared with
// other recordsets open at the same time); the last recordset to close commits it, so the
// rows appended stay even when the caller leaves through an exception. Rows are written
// through prepared statements, many rows to a statement when they come in a block. A
// recordset shares the connection with its Database and may outlive it: the file closes when
// both are gone. Not for use from two threads.
class TableRecordset {
 public:
  TableRecordset(TableRecordset&&) noexcept;
  TableRecordset& operator=(TableRecordset&&) noexcept;
  ~TableRecordset();

  // Starts a new row with every field Null.
  void AddNew();
  // Index of a field by name, without regard to case; throws kErrNoSuchField.
  int FieldIndex(std::string_view name) const;
  // Set a field of the new row (kErrNotEditing before AddNew). Text is UTF-8. A value of
  // another type is converted as the desktop engine does: numbers become text, numeric text
  // becomes a number (else kErrTypeConversion), any non-zero number a True (-1) Boolean, a
  // fraction a whole number by round-half-even when the row is updated.
  void SetNull(int field);
  void SetText(int field, std::string_view utf8);
  void SetInt(int field, int64_t v);
  void SetDouble(int field, double v);
  void SetBool(int field, bool v);
  void SetDate(int field, Date d);
  void Set(std::string_view name, const Value& v);
  // Checks the new row against the fields' types (zero-length text, width in characters,
  // well-formed UTF-8, number range, Null in the primary key) and inserts it. On failure
  // (kErrZeroLength, kErrFieldTooSmall, kErrTypeConversion, kErrNumericOverflow,
  // kErrNullKey, kErrDuplicateKey) nothing is stored, the row stays current and the
  // recordset and its transaction go on.
  void Update();

  // A block for rows of this table. The blocks of one recordset share what it remembers of
  // the values already kept (TableDef::keptDistinct), so each value is offered once.
  RowBlock NewBlock();
  // Appends rows [from, to) of `block`, in order. A row the table refuses (a repeated unique
  // key of a row added without passDuplicates) stops the append: the rows before it stay, no
  // row after it is stored, and its refusal is thrown as Update throws it. A failure of the
  // file itself (a full disk) is thrown as it comes; which rows stayed is then not known.
  void Append(const RowBlock& block, size_t from, size_t to);

  // Commits (when this is the last open recordset of its database). Throws when the commit
  // fails; the destructor closes the same way and keeps quiet.
  void Close();

 private:
  friend class Database;
  struct Impl;
  explicit TableRecordset(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// How a snapshot holds the rows of its statement.
enum class SnapshotKind {
  // Read whole when opened: every move is allowed, and no open database is needed after that.
  Whole,
  // Kept in a temporary file when opened and read back one row at a time as the snapshot
  // moves forward, so memory stays flat however many rows there are. Only MoveNext moves
  // forward, and MoveFirst reads the rows again from the first; the snapshot keeps the
  // database's connection and the temporary file until it is closed. For statements that only
  // read (others are read whole).
  Forward,
  // As Forward, for a reader that goes through the rows once: the rows of a statement joined
  // in memory (see Database::RunAsJoin) are read where they were joined, in the memory the
  // join is given, and not copied to the file first. That memory stays taken until the
  // snapshot is closed, so a reader that keeps much of its own while it reads, or reads the
  // rows again, asks for Forward.
  ForwardOnce,
};

// The rows of a statement. It starts on the first row (at start and at end together when there
// is none). Moving past either end, or MoveFirst/MoveLast with no rows, throws
// kErrNoCurrentRecord; moving back in a forward snapshot throws kErrForwardOnly.
class Snapshot {
 public:
  Snapshot(Snapshot&&) noexcept;
  Snapshot& operator=(Snapshot&&) noexcept;
  ~Snapshot();

  bool AtStart() const;  // before the first row (also when there are none)
  bool AtEnd() const;    // after the last row (also when there are none)
  void MoveFirst();
  void MoveLast();
  void MoveNext();
  void MovePrevious();
  // Rows seen so far: complete after MoveLast, as with the desktop engine.
  int64_t RecordCount() const;
  // Every row of the statement, known from the moment the snapshot opens.
  int64_t TotalRows() const;
  // Whether a forward snapshot's rows were made in two parts at once (see OpenSnapshot), for
  // tests and benchmarks.
  bool MadeInTwoParts() const;
  // Whether the rows were made by reading each of the statement's two tables alone and joining
  // their rows in memory (see Database::RunAsJoin).
  bool MadeAsJoin() const;
  // Column index by result name, without regard to case; throws kErrNoSuchField. A
  // qualified name ("tStockHead.Reference1") finds the column Reference1 of that table.
  int FieldIndex(std::string_view name) const;
  // The current row's value (kErrNoCurrentRecord at start or at end). The reference stays valid
  // until the next move or Close.
  const Value& Field(int index) const;
  const Value& Field(std::string_view name) const;
  // The current row's value at `index` when it is a text (or a blob's bytes), as Field would
  // give it but without copying it out of the rows; std::nullopt for Null or a number (ask
  // Field). Valid until the next move or Close. Throws as Field does.
  std::optional<std::string_view> TextAt(int index) const;
  int FieldCount() const;
  const std::string& FieldName(int index) const;
  void Close();

 private:
  friend class Database;
  struct Impl;
  explicit Snapshot(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// One connection to a database file. A Database and the recordsets and snapshots opened from
// it are used by one thread at a time (they may move between threads): the connection does
// without SQLite's own locking.
class Database {
 public:
  // Creates a new database file; the file must not exist (kErrFileExists: callers delete an
  // old one). A journal left beside an earlier file of that name is removed first. A folder
  // that is missing or not writable gives kErrCannotOpen.
  // The locale string is the desktop engine's (";LANGID=0x040D;CP=1255;COUNTRY=0" for
  // Hebrew); text fields compare by the Hebrew collation whatever it says.
  static Database Create(const std::filesystem::path& path, std::string_view locale,
                         Durability durability = Durability::Scratch);
  // Opens an existing database file and resolves its linked tables. A missing or unreadable
  // file, or one this engine did not create, gives kErrCannotOpen. A link whose file is
  // missing does not stop the open; statements that read the link fail with kErrCannotOpen.
  static Database Open(const std::filesystem::path& path);
  // The same for a path kept as a UTF-8 string, as the program keeps them (a plain
  // conversion would read it in Windows' ANSI code page).
  static Database Create(const std::string& utf8Path, std::string_view locale,
                         Durability durability = Durability::Scratch) {
    return Create(PathFromUtf8(utf8Path), locale, durability);
  }
  static Database Open(const std::string& utf8Path) { return Open(PathFromUtf8(utf8Path)); }

  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;
  ~Database();

  void Close();
  bool IsOpen() const;
  const std::filesystem::path& Path() const;

  void CreateTable(const TableDef& def);
  // A linked table `name` that reads table `sourceTable` of the database file `otherPath`.
  // The link is kept in this file and resolved at every open; statements read the other
  // file's current rows. A missing file (kErrCannotOpen) or table (kErrNoSuchObject) is
  // refused at once and nothing is kept. Not while a recordset is open.
  void LinkTable(const std::string& name, const std::filesystem::path& otherPath,
                 const std::string& sourceTable);
  // A stored query with Jet SQL text, usable by name in later statements.
  void CreateQuery(const std::string& name, std::string_view jetSql);

  // Runs a statement that changes rows (Jet SQL). Returns the number of rows changed.
  // `values` are bound to the statement's `?` marks in order: text stays text, whatever
  // it holds, so a value typed by the user is never read as SQL. A statement whose marks
  // and values differ in number is refused (kErrSyntax) before it runs.
  int64_t Execute(std::string_view jetSql, const std::vector<Value>& values = {});
  TableRecordset OpenTable(const std::string& table);
  // A forward snapshot of a sorted statement over a large table, with nothing uncommitted on
  // the connection, may be made in two parts at once, each half of that table's rows on a
  // second connection and thread, then merged: the same rows in the same order, in about
  // half the time on two cores, in the memory one connection had.
  Snapshot OpenSnapshot(std::string_view jetSql, SnapshotKind kind = SnapshotKind::Whole);
  // The same with `values` bound to the statement's `?` marks, as Execute binds them.
  Snapshot OpenSnapshot(std::string_view jetSql, const std::vector<Value>& values,
                        SnapshotKind kind = SnapshotKind::Whole);

  // The table's definition as created (fields and indexes), for tests and tools.
  TableDef Describe(const std::string& table);
  bool HasTable(const std::string& name);
  std::vector<std::string> QueryNames();
  std::string QuerySql(const std::string& name);

  // The underlying connection, for benchmarks and tests that compare with bare SQLite.
  sqlite3* Handle() const;

 private:
  struct Impl;
  explicit Database(std::unique_ptr<Impl> impl);
  // A forward snapshot's statement (`sql`, translated from `jetSql`) run in two parts at once,
  // each over half the rowids of the table its plan scans first, on a connection and thread of
  // its own; the parts' rows merged back into the statement's order, each row's `columns`
  // cells (begin, end) passed to `keep`. Returns false, having passed nothing, for a statement
  // whose parts could not be merged safely or that is too small to gain by them.
  // A forward snapshot's statement over two tables joined on a text field of each, run as one
  // statement per table (translated by TranslateJetSqlJoin) whose rows are joined in memory by
  // that field's bytes and sorted stably by the ORDER BY terms. Returns the statement's rows in
  // its order, each of `columns` cells, and sets `rowCount` to their number; a DISTINCT left to
  // the reader (`left`) is done here: of equal rows only the first is a row. The rows are read
  // from the two tables' rows, which the result holds (within the memory below) until it goes.
  // The scanned table's rows are read first, then the other table's, only for the values the
  // first rows join; the scanned table in parts of its rowids, the other in two halves, by two
  // threads on connections of their own. Returns null, having set nothing, for a statement it
  // cannot so run (its plan must scan one table in rowid order and look the other up by an index of
  // the joined field alone), one with rows not yet committed, one too small to gain by it, or one
  // whose rows would take more than the memory the engine gives them (32 MB).
  std::unique_ptr<ForwardRows> RunAsJoin(std::string_view jetSql, const std::vector<Value>& values,
                                         const std::string& sql, const LeftToReader& left,
                                         int columns, int64_t& rowCount);
  bool RunInTwoParts(std::string_view jetSql, const std::vector<Value>& values,
                     const std::string& sql, const LeftToReader& left, int columns,
                     const std::function<void(const unsigned char*, const unsigned char*)>& keep);
  std::unique_ptr<Impl> impl_;
  friend class TableRecordset;
};

}  // namespace zdr::db
