#include "engine/engine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

#include "common/diskfull.h"
#include "engine/collation.h"
#include "engine/engineinternal.h"
#include "engine/jetsql.h"
#include "platform/platform.h"

namespace zdr::db {
namespace fs = std::filesystem;

namespace {

// Definitions live in these tables of every file, so a reopened file describes itself.
constexpr const char* kMetadataDdl =
    "CREATE TABLE _zdr_info (key TEXT PRIMARY KEY, value TEXT);"
    "CREATE TABLE _zdr_fields (tbl TEXT COLLATE NOCASE, pos INTEGER, name TEXT, type TEXT,"
    " size INTEGER, PRIMARY KEY (tbl, pos));"
    "CREATE TABLE _zdr_indexes (tbl TEXT COLLATE NOCASE, pos INTEGER, name TEXT, fields TEXT,"
    " is_primary INTEGER, is_unique INTEGER, PRIMARY KEY (tbl, pos));"
    "CREATE TABLE _zdr_links (name TEXT PRIMARY KEY COLLATE NOCASE, path TEXT, source TEXT);"
    "CREATE TABLE _zdr_queries (name TEXT PRIMARY KEY COLLATE NOCASE, jet TEXT);";

// Pragmas per durability. The working database is rebuilt at every load and needs neither
// journal nor sync; the account-selection database keeps the user's ticks. kScratchPragmas,
// the working database's, are in engine.h.
constexpr const char* kDurablePragmas =
    "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA ignore_check_constraints=ON;";

// Passed to sqlite3_busy_timeout: a file another connection has locked is retried for up to five
// seconds before the call fails with SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 5000;

// Only A-Z are folded; every other byte passes unchanged, including the bytes of UTF-8 Hebrew, so
// the no-case comparisons below fold Latin letters alone.
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Refusal that a failed CHECK constraint stands for (see the constraint names above).
EngineError CheckFailure(std::string_view message) {
  // SQLite reports a failed CHECK as "... failed: <name>", and the name follows the 8 characters
  // of "failed: ". When that text is missing, the name is empty and the call falls through to the
  // generic refusal with the whole message.
  const size_t at = message.find("failed: ");
  const std::string_view name = at == std::string_view::npos ? "" : message.substr(at + 8);
  // The constraint name is a known prefix followed by the field name, so dropping the prefix
  // leaves the field to show the user.
  if (name.starts_with(kCheckZeroLength)) {
    return EngineError(kErrZeroLength, "השדה '" +
                                           std::string(name.substr(kCheckZeroLength.size())) +
                                           "' אינו יכול להכיל מחרוזת באורך אפס.");
  }
  if (name.starts_with(kCheckTooLong)) {
    return EngineError(
        kErrFieldTooSmall,
        "הטקסט ארוך מדי עבור השדה '" + std::string(name.substr(kCheckTooLong.size())) + "'.");
  }
  if (name.starts_with(kCheckRange)) {
    return EngineError(
        kErrNumericOverflow,
        "הערך חורג מתחום השדה '" + std::string(name.substr(kCheckRange.size())) + "'.");
  }
  // A CHECK whose name has none of the known prefixes is reported with SQLite's whole message.
  return EngineError(kErrEngine, "תנאי תקינות נכשל: " + std::string(message));
}

// "file:" URI for a path, so ATTACH can ask for an existing file only (mode=rw) and never
// creates an empty one where the other database should be.
std::string FileUri(const fs::path& path, const char* mode) {
  // Each byte is turned into % plus two hex digits, high nibble first. For example a space (0x20)
  // becomes %20, and the UTF-8 byte 0xD7 of a Hebrew letter becomes %D7.
  static const char* kHex = "0123456789ABCDEF";
  std::string uri = "file:";
  // generic_u8string gives forward slashes on Windows too. Every byte outside the unreserved set
  // and '/' is escaped, so a '?' or '#' in a folder name cannot end the file part and be read as
  // URI parameters.
  for (unsigned char c : path.generic_u8string()) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
        c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  // "rw" opens an existing file only and fails on a missing one; "rwc" may create it. Callers
  // choose which one.
  uri += "?mode=";
  uri += mode;
  return uri;
}

std::string PathText(const fs::path& p) {
  // u8string yields char8_t in C++20, so its bytes are copied into a std::string for messages.
  const auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace

// Strings of different byte lengths are never equal. The remaining bytes are compared after ASCII
// folding.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Doubles each double quote so the whole name stays one identifier: a"b becomes "a""b".
std::string QuoteId(std::string_view id) {
  std::string out = "\"";
  for (char c : id) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// A null handle, or a handle with no message, gives the fixed fallback text instead of a null
// pointer.
std::string SqliteMessage(sqlite3* db) {
  const char* m = db != nullptr ? sqlite3_errmsg(db) : nullptr;
  return m != nullptr ? m : "unknown SQLite failure";
}

// The engine error for a failed step or exec on `db`.
EngineError StepFailure(sqlite3* db, int rc, std::string_view sql) {
  // The extended code tells the constraint kind apart. This relies on OpenConnection turning
  // extended result codes on.
  const int extended = sqlite3_extended_errcode(db);
  const std::string message = SqliteMessage(db);
  switch (extended) {
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_UNIQUE:
      return EngineError(kErrDuplicateKey,
                         "הרשומה לא נשמרה: הערך כבר קיים באינדקס ייחודי (" + message + ").");
    case SQLITE_CONSTRAINT_NOTNULL:
      return EngineError(kErrNullKey,
                         "שדה של המפתח הראשי אינו יכול להיות ריק (Null) (" + message + ").");
    case SQLITE_CONSTRAINT_CHECK:
      return CheckFailure(message);
    default:
      break;
  }
  // The low byte of rc is its primary code, so any extended variant of CANTOPEN or NOTADB counts.
  if ((rc & 0xFF) == SQLITE_CANTOPEN || (rc & 0xFF) == SQLITE_NOTADB) {
    return EngineError(kErrCannotOpen, "לא ניתן לקרוא את מסד הנתונים: " + message);
  }
  // Both codes are checked because RecordsetClosed passes a bare SQLITE_FULL while the handle's
  // own code may be extended.
  if ((rc & 0xFF) == SQLITE_FULL || (extended & 0xFF) == SQLITE_FULL) {
    // An in-memory or temporary main database has an empty file name; the message then names
    // zdrlab.DB.
    const char* file = db != nullptr ? sqlite3_db_filename(db, "main") : nullptr;
    return EngineError(kErrDiskFull,
                       DiskFullMessage(file != nullptr && *file != '\0' ? file : "zdrlab.DB"));
  }
  std::string description = "תקלה במנוע מסד הנתונים: " + message;
  // Statements without text, such as the disk-full case from RecordsetClosed, leave the statement
  // line out.
  if (!sql.empty()) description += "\nבמשפט: " + std::string(sql);
  return EngineError(kErrEngine, description);
}

void ExecOrThrow(sqlite3* db, const char* sql) {
  // SQLite's own error string is freed unread; the message is taken again from the handle by
  // StepFailure.
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
  sqlite3_free(err);
  if (rc != SQLITE_OK) throw StepFailure(db, rc, sql);
}

// ---------------------------------------------------------------------------------------
// Connection

Connection::~Connection() {
  if (db == nullptr) return;
  // A transaction this connection opened for its recordsets is committed, so rows written through
  // them are kept when the last holder lets go.
  if (ownsTransaction) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  // sqlite3_close_v2 does not fail on unfinalized statements; it defers the close until they are
  // finalized.
  sqlite3_close_v2(db);
}

void Connection::RecordsetOpened() {
  // A transaction is begun only for the first recordset, and only when none is open. If the caller
  // already holds a transaction, ownsTransaction stays false and committing is left to that
  // caller.
  if (openRecordsets == 0 && sqlite3_get_autocommit(db) != 0) {
    ExecOrThrow(db, "BEGIN");
    ownsTransaction = true;
  }
  ++openRecordsets;
}

std::optional<EngineError> Connection::RecordsetClosed() {
  // The guard keeps an extra close from wrapping the count below zero.
  if (openRecordsets > 0) --openRecordsets;
  // COMMIT runs only when the last recordset closes and this connection began the transaction.
  if (openRecordsets == 0 && ownsTransaction) {
    ownsTransaction = false;
    const int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      const int code = sqlite3_extended_errcode(db);
      std::optional<EngineError> failure;
      if ((rc & 0xFF) == SQLITE_FULL || (code & 0xFF) == SQLITE_FULL) {
        // An empty statement text makes StepFailure produce the disk-full message that names the
        // file.
        failure = StepFailure(db, SQLITE_FULL, "");
      } else {
        failure = EngineError(kErrEngine, "לא ניתן לשמור את הרשומות בקובץ: " + SqliteMessage(db));
      }
      // A failed COMMIT may leave the transaction open; end it so the connection does not
      // keep holding the file's lock.
      if (sqlite3_get_autocommit(db) == 0) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      }
      // The failure is returned rather than thrown, so the caller can report it from a close path.
      return failure;
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// Database

void Database::Impl::Prepare(const std::string& sql, Statement& st,
                             std::string_view shownSql) const {
  sqlite3* h = db();
  const char* tail = nullptr;
  // The length is passed explicitly; tail is set to the text after the first statement.
  const int rc = sqlite3_prepare_v2(h, sql.c_str(), static_cast<int>(sql.size()), st.out(), &tail);
  // SQLITE_OK with no statement means the text held only whitespace or comments.
  if (rc == SQLITE_OK && st.get() == nullptr) {
    throw EngineError(kErrSyntax, "המשפט ריק: " + std::string(shownSql));
  }
  if (rc == SQLITE_OK) {
    // Only spaces, semicolons and line breaks may follow the statement. "SELECT 1; " passes, but
    // "SELECT 1; DELETE FROM t" is refused, since prepare_v2 would quietly ignore the second
    // statement.
    while (tail != nullptr && *tail != '\0' &&
           (*tail == ' ' || *tail == ';' || *tail == '\n' || *tail == '\r' || *tail == '\t'))
      ++tail;
    if (tail != nullptr && *tail != '\0') {
      throw EngineError(kErrSyntax, "תווים אחרי סוף המשפט: " + std::string(shownSql));
    }
    return;
  }
  const std::string message = SqliteMessage(h);
  // An unreadable or non-database file is reported as such, not as bad syntax.
  if ((rc & 0xFF) == SQLITE_NOTADB || (rc & 0xFF) == SQLITE_CANTOPEN) {
    throw EngineError(kErrCannotOpen, "לא ניתן לקרוא את מסד הנתונים: " + message);
  }
  constexpr std::string_view kNoSuchTable = "no such table: ";
  if (message.starts_with(kNoSuchTable)) {
    // The message may name a qualified table such as main.X; the text after the last dot is the
    // bare name.
    std::string missing = message.substr(kNoSuchTable.size());
    if (const size_t dot = missing.rfind('.'); dot != std::string::npos) {
      missing = missing.substr(dot + 1);
    }
    // A link with an empty schema failed to resolve, so the stored reason is given instead of
    // "does not exist".
    for (const LinkState& link : links) {
      if (EqualsNoCase(link.name, missing) && link.schema.empty()) {
        throw EngineError(kErrCannotOpen, "לא ניתן לקרוא את הטבלה המקושרת '" + link.name +
                                              "' מהקובץ '" + link.path + "': " + link.failure);
      }
    }
    // A query whose view could not be built at open is missing for that reason, kept by
    // LoadQueries.
    for (const auto& [query, failure] : brokenQueries) {
      if (EqualsNoCase(query, missing)) {
        throw EngineError(kErrSyntax,
                          "לא ניתן להריץ את השאילתה השמורה '" + query + "': " + failure);
      }
    }
    // Neither a broken link nor a broken query: the object does not exist.
    throw EngineError(kErrNoSuchObject, "הטבלה או השאילתה '" + missing +
                                            "' אינה קיימת.\nבמשפט: " + std::string(shownSql));
  }
  throw EngineError(kErrSyntax,
                    "לא ניתן להריץ את המשפט: " + message + "\nבמשפט: " + std::string(shownSql));
}

void Database::Impl::Exec(const std::string& sql) const {
  ExecOrThrow(db(), sql.c_str());
}

const LinkState* Database::Impl::FindLink(std::string_view name) const {
  for (const LinkState& link : links) {
    if (EqualsNoCase(link.name, name)) return &link;
  }
  return nullptr;
}

bool Database::Impl::HasLocalObject(const std::string& name, const char* metaTable) const {
  // metaTable is placed into the SQL text as is, so callers pass the metadata table names.
  // _zdr_fields is keyed by tbl and the others by name; both columns are declared NOCASE.
  Statement st;
  const std::string sql = std::string("SELECT 1 FROM ") + metaTable + " WHERE " +
                          (std::string_view(metaTable) == "_zdr_fields" ? "tbl" : "name") +
                          " = ?1 LIMIT 1";
  Prepare(sql, st, sql);
  sqlite3_bind_text(st.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(st.get());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw StepFailure(db(), rc, sql);
  return rc == SQLITE_ROW;
}

void Database::Impl::RefuseTakenName(const std::string& name) const {
  // Every name is refused when empty. Names starting "_zdr_" (exact case) or "sqlite_" (any case)
  // are also refused; the substr stops at the string's end for names shorter than 7.
  if (name.empty()) throw EngineError(kErrEngine, "חסר שם לטבלה או לשאילתה.");
  if (name.starts_with("_zdr_") ||
      EqualsNoCase(name.substr(0, std::min<size_t>(7, name.size())), "sqlite_")) {
    throw EngineError(kErrEngine, "השם '" + name + "' שמור למנוע מסד הנתונים.");
  }
  // Tables, queries and links share one namespace, because queries and links become views of their
  // own name.
  if (HasLocalObject(name, "_zdr_fields") || HasLocalObject(name, "_zdr_queries") ||
      FindLink(name) != nullptr) {
    throw EngineError(kErrObjectExists, "האובייקט '" + name + "' כבר קיים.");
  }
}

void Database::Impl::Resolve(LinkState& link) {
  sqlite3* h = db();
  // The schema is cleared first, so any failure below leaves the link marked unresolved.
  link.schema.clear();
  std::error_code ec;
  const fs::path other = fs::u8path(link.path);
  if (!fs::is_regular_file(other, ec)) {
    throw EngineError(kErrCannotOpen,
                      "לא נמצא הקובץ '" + link.path + "' של הטבלה המקושרת '" + link.name + "'.");
  }
  // The counter advances even when the attach fails, so a schema name is never reused within this
  // Database.
  const std::string schema = "zdr_link_" + std::to_string(nextLinkSchema++);
  {
    Statement st;
    const std::string sql = "ATTACH ?1 AS " + QuoteId(schema);
    Prepare(sql, st, sql);
    // A mode=rw URI makes ATTACH fail rather than create an empty file. This needs
    // SQLITE_OPEN_URI, which OpenConnection sets.
    const std::string uri = FileUri(other, "rw");
    sqlite3_bind_text(st.get(), 1, uri.data(), static_cast<int>(uri.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st.get());
    if (rc != SQLITE_DONE) {
      throw EngineError(kErrCannotOpen, "לא ניתן לפתוח את הקובץ '" + link.path +
                                            "' של הטבלה המקושרת '" + link.name +
                                            "': " + SqliteMessage(h));
    }
  }
  try {
    Statement st;
    // The source table or view is looked up case-insensitively in the attached file's own
    // catalogue.
    const std::string sql = "SELECT 1 FROM " + QuoteId(schema) +
                            ".sqlite_master WHERE type IN ('table', 'view') AND name = ?1 "
                            "COLLATE NOCASE";
    const int prc = sqlite3_prepare_v2(h, sql.c_str(), -1, st.out(), nullptr);
    // When the prepare fails, rc keeps its code; it is then neither DONE nor ROW and is reported
    // as an unreadable file.
    int rc = prc;
    if (prc == SQLITE_OK) {
      sqlite3_bind_text(st.get(), 1, link.source.data(), static_cast<int>(link.source.size()),
                        SQLITE_TRANSIENT);
      rc = sqlite3_step(st.get());
    }
    if (rc == SQLITE_DONE) {
      throw EngineError(kErrNoSuchObject,
                        "הטבלה '" + link.source + "' אינה קיימת בקובץ '" + link.path + "'.");
    }
    if (rc != SQLITE_ROW) {
      throw EngineError(kErrCannotOpen, "לא ניתן לקרוא את הקובץ '" + link.path +
                                            "' של הטבלה המקושרת '" + link.name +
                                            "': " + SqliteMessage(h));
    }
    // The temp view carries the link's name, so statements read the linked table as if it were
    // local.
    Exec("CREATE TEMP VIEW " + QuoteId(link.name) + " AS SELECT * FROM " + QuoteId(schema) + "." +
         QuoteId(link.source));
  } catch (...) {
    // Any failure after ATTACH detaches the schema again, so a failed link leaves nothing
    // attached.
    sqlite3_exec(h, ("DETACH " + QuoteId(schema)).c_str(), nullptr, nullptr, nullptr);
    throw;
  }
  // Only a complete success records the schema and clears the stored failure.
  link.schema = schema;
  link.failure.clear();
}

void Database::Impl::CreateQueryView(const std::string& name, std::string_view jet) {
  // The Jet text is translated first; errors show the Jet text, not the translation.
  const std::string select = TranslateJetSql(jet);
  Statement view;
  // Temp views are not stored in the file, so LoadQueries rebuilds each one at every open.
  Prepare("CREATE TEMP VIEW " + QuoteId(name) + " AS " + select, view, jet);
  const int rc = sqlite3_step(view.get());
  if (rc != SQLITE_DONE) throw StepFailure(db(), rc, jet);
}

void Database::Impl::LoadQueries() {
  Statement st;
  // Rowid order is creation order, so a query that reads an earlier query finds that view already
  // made.
  const std::string sql = "SELECT name, jet FROM _zdr_queries ORDER BY rowid";
  Prepare(sql, st, sql);
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
    const std::string jet = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
    try {
      CreateQueryView(name, jet);
    } catch (const EngineError& e) {
      // One bad query does not stop the rest; its reason is kept for Prepare to report.
      brokenQueries.emplace_back(name, e.description());
    }
  }
  if (rc != SQLITE_DONE) throw StepFailure(db(), rc, sql);
}

void Database::Impl::LoadLinks() {
  Statement st;
  const std::string sql = "SELECT name, path, source FROM _zdr_links ORDER BY rowid";
  Prepare(sql, st, sql);
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    LinkState link;
    link.name = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
    link.path = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
    link.source = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 2));
    // All rows are read before any link is resolved.
    links.push_back(std::move(link));
  }
  if (rc != SQLITE_DONE) throw StepFailure(db(), rc, sql);
  // A link whose file is missing now leaves the database usable; statements that read the
  // link report the reason.
  for (LinkState& link : links) {
    try {
      Resolve(link);
    } catch (const EngineError& e) {
      link.failure = e.description();
    }
  }
}

bool Database::Impl::Locate(const std::string& table, std::string& schema, TableDef& def) const {
  // A link maps to its attached schema and the source table's own name, which may differ from the
  // link's name.
  if (const LinkState* link = FindLink(table)) {
    // An unresolved link throws its stored failure.
    if (link->schema.empty()) {
      throw EngineError(kErrCannotOpen, "לא ניתן לקרוא את הטבלה המקושרת '" + link->name +
                                            "' מהקובץ '" + link->path + "': " + link->failure);
    }
    schema = link->schema;
    if (!ReadTableDef(db(), schema, link->source, def)) return false;
    def.name = link->source;
    return true;
  }
  // Anything that is not a link is looked up in main; false from ReadTableDef means no such table.
  schema = "main";
  return ReadTableDef(db(), schema, table, def);
}

namespace {

// Whether `text` holds `word`, without regard to the case of ASCII letters.
bool ContainsNoCase(std::string_view text, std::string_view word) {
  // An empty word is always found. A word longer than the text is never found.
  if (word.empty() || word.size() > text.size()) return word.empty();
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (EqualsNoCase(text.substr(i, word.size()), word)) return true;
  }
  return false;
}

}  // namespace

std::string Database::Impl::FindKeptDistinct(std::string_view table, std::string_view field) const {
  // Kept distinct-value tables live only in main, so a linked table never has one.
  if (FindLink(table) != nullptr) return "";
  Statement st;
  const std::string sql =
      "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE";
  Prepare(sql, st, sql);
  const std::string name = KeptDistinctTable(table, field);
  sqlite3_bind_text(st.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(st.get());
  // The stored name is returned with its case as written in the catalogue; an empty string means
  // there is none.
  if (rc == SQLITE_ROW) return reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
  if (rc != SQLITE_DONE) throw StepFailure(db(), rc, sql);
  return "";
}

std::vector<std::string> Database::Impl::KeptDistinctFields(const std::string& table) const {
  Statement st;
  // Returns the part of each matching table name after the prefix, that is, the field part of each
  // kept table for `table`.
  const std::string sql =
      "SELECT substr(name, length(?1) + 1) FROM main.sqlite_master WHERE type = 'table'"
      " AND substr(name, 1, length(?1)) = ?1 COLLATE NOCASE";
  Prepare(sql, st, sql);
  // The prefix is KeptDistinctTable's name with an empty field.
  const std::string prefix = KeptDistinctTable(table, "");
  sqlite3_bind_text(st.get(), 1, prefix.data(), static_cast<int>(prefix.size()), SQLITE_TRANSIENT);
  std::vector<std::string> fields;
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    fields.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)));
  }
  if (rc != SQLITE_DONE) throw StepFailure(db(), rc, sql);
  return fields;
}

void Database::Impl::DropKeptDistinctNamedIn(std::string_view jetSql) const {
  std::vector<std::string> drop;
  {
    Statement st;
    // The text before ".distinct." is the owning table's name.
    const std::string sql =
        "SELECT name, substr(name, 1, instr(name, '.distinct.') - 1) FROM main.sqlite_master"
        " WHERE type = 'table' AND instr(name, '.distinct.') > 0";
    Prepare(sql, st, sql);
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
      const auto* table = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
      // A plain substring test: a kept table is dropped whenever its table's name appears anywhere
      // in the statement, even inside a longer word, so a write may drop more caches than it
      // touches.
      if (ContainsNoCase(jetSql, table)) {
        drop.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)));
      }
    }
    if (rc != SQLITE_DONE) throw StepFailure(db(), rc, sql);
  }
  // The drops run only after the reading statement has ended with its block.
  for (const std::string& name : drop) Exec("DROP TABLE main." + QuoteId(name));
}

bool Database::Impl::IsTextField(std::string_view table, std::string_view field) const {
  // Gives false for an unknown table, an unknown field, or a link that cannot be read.
  TableDef def{std::string(table)};
  std::string schema;
  try {
    if (!Locate(std::string(table), schema, def)) return false;
  } catch (const EngineError&) {
    return false;  // a link that cannot be read: the statement itself says so
  }
  // The field name is compared without ASCII case; the first match decides.
  for (const FieldDef& f : def.fields) {
    if (EqualsNoCase(f.name, field)) return f.type == FieldType::Text;
  }
  return false;
}

KeptData Database::Impl::KeptSource() const {
  KeptData kept;
  // Both callbacks capture this Impl and may be called only while it lives.
  kept.distinctValues = [this](std::string_view table, std::string_view field) {
    return FindKeptDistinct(table, field);
  };
  kept.hebrewText = [this](std::string_view table, std::string_view field) {
    return IsTextField(table, field);
  };
  return kept;
}

// Defaulted here, where Impl is complete, because unique_ptr needs the full type to destroy it.
Database::Database(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

namespace {

#ifdef _WIN32
// SQLite opens its files without FILE_SHARE_DELETE, and Windows then refuses to delete or
// rename them: a working database that an earlier connection still held could not be made
// again. Its files share deleting here, as files on Linux may be unlinked under their readers.
HANDLE WINAPI CreateFileSharingDelete(LPCWSTR name, DWORD access, DWORD share,
                                      LPSECURITY_ATTRIBUTES security, DWORD disposition,
                                      DWORD flags, HANDLE templateFile) {
  // Keeps whatever share mode SQLite asks for and adds delete sharing.
  return CreateFileW(name, access, share | FILE_SHARE_DELETE, security, disposition, flags,
                     templateFile);
}

// Installs it in the engine's table of system calls, once, before the first file is opened.
void ShareDeleteOfDatabaseFiles() {
  // Runs once per process. If the default VFS lacks version 3 or xSetSystemCall, nothing is
  // installed and files open with SQLite's usual sharing.
  static const bool installed = [] {
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    return vfs != nullptr && vfs->iVersion >= 3 && vfs->xSetSystemCall != nullptr &&
           vfs->xSetSystemCall(vfs, "CreateFileW",
                               reinterpret_cast<sqlite3_syscall_ptr>(&CreateFileSharingDelete)) ==
               SQLITE_OK;
  }();
  (void)installed;
}
#endif

std::shared_ptr<Connection> OpenConnection(const fs::path& path, int flags) {
  // SQLite counts every allocation under a lock of its own unless told not to, before it
  // starts; nothing here reads the counts. (When SQLite was started already, it keeps
  // counting: only slower.)
  static const int kNoMemoryCounts = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)kNoMemoryCounts;
#ifdef _WIN32
  // After the configuration: finding the file system starts SQLite.
  ShareDeleteOfDatabaseFiles();
#endif
  auto conn = std::make_shared<Connection>();
  // One thread at a time uses a connection (see Database): no lock around every call.
  const int rc = sqlite3_open_v2(FileUri(path, (flags & SQLITE_OPEN_CREATE) ? "rwc" : "rw").c_str(),
                                 &conn->db, flags | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  // On failure, conn may already hold a handle; its destructor closes it when conn goes out of
  // scope with the throw.
  if (rc != SQLITE_OK) {
    const std::string message = SqliteMessage(conn->db);
    throw EngineError(kErrCannotOpen,
                      "לא ניתן לפתוח את קובץ מסד הנתונים '" + PathText(path) + "': " + message);
  }
  // Extended result codes let StepFailure tell UNIQUE, PRIMARYKEY, NOTNULL and CHECK failures
  // apart.
  sqlite3_extended_result_codes(conn->db, 1);
  sqlite3_busy_timeout(conn->db, kBusyTimeoutMs);
  // Each connection needs all three functions; without them, HEBREW columns and Jet LIKE could not
  // be used.
  if (RegisterHebrewCollation(conn->db) != SQLITE_OK || RegisterJetLike(conn->db) != SQLITE_OK ||
      RegisterHebrewSortKey(conn->db) != SQLITE_OK) {
    throw EngineError(kErrEngine, "לא ניתן להכין את החיבור: " + SqliteMessage(conn->db));
  }
  return conn;
}

// The databases hold customers' names and addresses and live in a temporary folder that may
// be shared: the file is made here, exclusively, readable by its owner only and never
// through a link, before the engine opens it (the engine gives its journals the same mode).
void CreatePrivateFile(const fs::path& path) {
  std::FILE* f = CreateNewFile(path, 0600);
  if (f == nullptr) {
    // errno is read at once, before other calls can change it. EEXIST becomes kErrFileExists so
    // callers can tell an existing file apart.
    const int err = errno;
    throw EngineError(err == EEXIST ? kErrFileExists : kErrCannotOpen,
                      "לא ניתן ליצור את קובץ מסד הנתונים '" + PathText(path) +
                          "': " + std::generic_category().message(err));
  }
  std::fclose(f);
}

// 128 random bits, in hexadecimal.
std::string NewInstance() {
  std::random_device random;
  std::string id;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    // Each value is printed as eight hex digits. Four parts give 32 hex digits, 128 bits when the
    // device yields 32-bit values.
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    id += part;
  }
  return id;
}

bool IsLink(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow the link; an error counts as no link.
  return fs::is_symlink(fs::symlink_status(path, ec));
}

}  // namespace

Database Database::Create(const fs::path& path, std::string_view locale, Durability durability) {
  std::error_code ec;
  // symlink_status makes a dangling link count as an existing file, so nothing is created through
  // it.
  if (fs::exists(fs::symlink_status(path, ec))) {
    throw EngineError(kErrFileExists, "קובץ מסד הנתונים '" + PathText(path) + "' כבר קיים.");
  }
  // A journal left beside a deleted file would be rolled into the new one on first open.
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    fs::path companion = path;
    companion += suffix;
    fs::remove(companion, ec);
  }
  // The file is made before SQLite opens it, so the file SQLite uses is the one made here.
  CreatePrivateFile(path);
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->conn = OpenConnection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  sqlite3* h = impl->conn->db;
  ExecOrThrow(h, durability == Durability::Scratch ? kScratchPragmas : kDurablePragmas);
  // Metadata tables and info rows are committed together, so no file is left half-described.
  ExecOrThrow(h, "BEGIN");
  ExecOrThrow(h, kMetadataDdl);
  const std::string instance = NewInstance();
  {
    Statement st;
    const char* sql = "INSERT INTO _zdr_info (key, value) VALUES (?1, ?2)";
    if (sqlite3_prepare_v2(h, sql, -1, st.out(), nullptr) != SQLITE_OK) {
      throw StepFailure(h, sqlite3_errcode(h), sql);
    }
    // The strings outlive each step, so SQLITE_STATIC binding does not copy them. The statement is
    // reset after each row and the next row's values are bound over the old ones.
    const std::pair<std::string, std::string> rows[] = {
        {"durability", durability == Durability::Scratch ? "scratch" : "durable"},
        {"locale", std::string(locale)},
        {"format", "1"},
        {"instance", instance}};
    for (const auto& [key, value] : rows) {
      sqlite3_bind_text(st.get(), 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
      sqlite3_bind_text(st.get(), 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
      const int rc = sqlite3_step(st.get());
      if (rc != SQLITE_DONE) throw StepFailure(h, rc, sql);
      sqlite3_reset(st.get());
    }
  }
  ExecOrThrow(h, "COMMIT");
  impl->instance = instance;
  return Database(std::move(impl));
}

Database Database::Open(const fs::path& path) {
  std::error_code ec;
  // is_regular_file follows links, so the link test below is needed as well.
  if (!fs::is_regular_file(path, ec)) {
    throw EngineError(kErrCannotOpen, "לא נמצא קובץ מסד הנתונים '" + PathText(path) + "'.");
  }
  if (IsLink(path)) {
    throw EngineError(kErrCannotOpen,
                      "קובץ מסד הנתונים '" + PathText(path) + "' הוא קישור סמלי; הוא לא נפתח.");
  }
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->conn = OpenConnection(path, SQLITE_OPEN_READWRITE);
  sqlite3* h = impl->conn->db;
  std::string durability;
  {
    Statement st;
    const char* sql = "SELECT key, value FROM _zdr_info WHERE key IN ('durability', 'instance')";
    const int rc = sqlite3_prepare_v2(h, sql, -1, st.out(), nullptr);
    if (rc != SQLITE_OK) {
      // A file without _zdr_info opens as SQLite but is not this program's database, and is
      // reported as such.
      const bool foreign = SqliteMessage(h).starts_with("no such table");
      throw EngineError(
          kErrCannotOpen,
          "לא ניתן לפתוח את קובץ מסד הנתונים '" + PathText(path) + "': " +
              (foreign ? std::string("הקובץ אינו מסד נתונים של התוכנה.") : SqliteMessage(h)));
    }
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
      const std::string_view key = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
      const char* value = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1));
      (key == "durability" ? durability : impl->instance) = value != nullptr ? value : "";
    }
  }
  ExecOrThrow(h, durability == "scratch" ? kScratchPragmas : kDurablePragmas);
  // Links load before queries, so stored queries that read linked tables find their views.
  impl->LoadLinks();
  impl->LoadQueries();
  return Database(std::move(impl));
}

void Database::Close() {
  // Other holders of the shared Connection keep it open until they release it; Impl stays, so Path
  // still answers.
  if (impl_) impl_->conn.reset();
}

bool Database::IsOpen() const {
  return impl_ && impl_->conn;
}

const fs::path& Database::Path() const {
  // A moved-from Database has no Impl and gives this empty path.
  static const fs::path kNone;
  return impl_ ? impl_->path : kNone;
}

sqlite3* Database::Handle() const {
  return impl_ && impl_->conn ? impl_->conn->db : nullptr;
}

void Database::LinkTable(const std::string& name, const fs::path& otherPath,
                         const std::string& sourceTable) {
  if (!impl_) throw EngineError(kErrEngine, "מסד הנתונים סגור.");
  Impl& d = *impl_;
  d.RefuseTakenName(name);
  LinkState link;
  link.name = name;
  // The absolute path is stored, so resolving at a later open does not depend on the working
  // folder.
  link.path = PathText(fs::absolute(otherPath));
  link.source = sourceTable;
  // Resolving before the INSERT means a link that cannot be read is never recorded.
  d.Resolve(link);
  Statement st;
  const std::string sql = "INSERT INTO _zdr_links (name, path, source) VALUES (?1, ?2, ?3)";
  d.Prepare(sql, st, sql);
  sqlite3_bind_text(st.get(), 1, link.name.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_text(st.get(), 2, link.path.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_text(st.get(), 3, link.source.c_str(), -1, SQLITE_STATIC);
  const int rc = sqlite3_step(st.get());
  if (rc != SQLITE_DONE) {
    const EngineError error = StepFailure(d.db(), rc, sql);
    // When the row cannot be saved, the view and the attached schema are removed again so no
    // unrecorded link remains.
    sqlite3_exec(d.db(), ("DROP VIEW temp." + QuoteId(link.name)).c_str(), nullptr, nullptr,
                 nullptr);
    sqlite3_exec(d.db(), ("DETACH " + QuoteId(link.schema)).c_str(), nullptr, nullptr, nullptr);
    throw error;
  }
  d.links.push_back(std::move(link));
}

void Database::CreateQuery(const std::string& name, std::string_view jetSql) {
  if (!impl_) throw EngineError(kErrEngine, "מסד הנתונים סגור.");
  Impl& d = *impl_;
  d.RefuseTakenName(name);
  // Building the view first checks that the Jet text translates and prepares before it is stored.
  d.CreateQueryView(name, jetSql);
  Statement st;
  const std::string sql = "INSERT INTO _zdr_queries (name, jet) VALUES (?1, ?2)";
  d.Prepare(sql, st, sql);
  sqlite3_bind_text(st.get(), 1, name.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_text(st.get(), 2, jetSql.data(), static_cast<int>(jetSql.size()), SQLITE_STATIC);
  const int rc = sqlite3_step(st.get());
  if (rc != SQLITE_DONE) {
    const EngineError error = StepFailure(d.db(), rc, sql);
    // When the row cannot be saved, the view is dropped so no query exists without its stored
    // text.
    sqlite3_exec(d.db(), ("DROP VIEW temp." + QuoteId(name)).c_str(), nullptr, nullptr, nullptr);
    throw error;
  }
}

void BindValues(Statement& st, const std::vector<Value>& values, std::string_view shownSql) {
  const int marks = sqlite3_bind_parameter_count(st.get());
  // The number of values must equal the number of ? marks exactly, or the statement is refused
  // before binding.
  if (marks != static_cast<int>(values.size())) {
    throw EngineError(kErrSyntax, "במשפט " + std::to_string(marks) + " סימני ? ולו " +
                                      std::to_string(values.size()) +
                                      " ערכים: " + std::string(shownSql));
  }
  for (int i = 0; i < marks; ++i) {
    const Value& v = values[static_cast<size_t>(i)];
    // Text is copied, numbers are bound by value, and any other alternative of the Value is bound
    // as Null.
    if (const auto* text = std::get_if<std::string>(&v)) {
      sqlite3_bind_text(st.get(), i + 1, text->data(), static_cast<int>(text->size()),
                        SQLITE_TRANSIENT);
    } else if (const auto* n = std::get_if<int64_t>(&v)) {
      sqlite3_bind_int64(st.get(), i + 1, *n);
    } else if (const auto* d = std::get_if<double>(&v)) {
      sqlite3_bind_double(st.get(), i + 1, *d);
    } else {
      sqlite3_bind_null(st.get(), i + 1);
    }
  }
}

int64_t Database::Execute(std::string_view jetSql, const std::vector<Value>& values) {
  if (!impl_) throw EngineError(kErrEngine, "מסד הנתונים סגור.");
  const std::string sql = TranslateJetSql(jetSql);
  const EnforcedChecks checks(impl_->db());
  Statement st;
  impl_->Prepare(sql, st, jetSql);
  BindValues(st, values, jetSql);
  // Statements that may write first discard the kept distinct values of every table their text
  // names.
  if (!sqlite3_stmt_readonly(st.get())) impl_->DropKeptDistinctNamedIn(jetSql);
  int rc;
  // Rows a statement returns are stepped through and ignored.
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) throw StepFailure(impl_->db(), rc, jetSql);
  // sqlite3_changes64 counts the rows of the most recent INSERT, UPDATE or DELETE; for any other
  // statement it repeats that earlier count.
  return sqlite3_changes64(impl_->db());
}

bool Database::HasTable(const std::string& name) {
  if (!impl_) throw EngineError(kErrEngine, "מסד הנתונים סגור.");
  // Local tables and links count as tables; stored queries do not.
  return impl_->FindLink(name) != nullptr || impl_->HasLocalObject(name, "_zdr_fields");
}

std::vector<std::string> Database::QueryNames() {
  if (!impl_) throw EngineError(kErrEngine, "מסד הנתונים סגור.");
  Statement st;
  const std::string sql = "SELECT name FROM _zdr_queries ORDER BY rowid";
  impl_->Prepare(sql, st, sql);
  std::vector<std::string> names;
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)));
  }
  if (rc != SQLITE_DONE) throw StepFailure(impl_->db(), rc, sql);
  return names;
}

std::string Database::QuerySql(const std::string& name) {
  if (!impl_) throw EngineError(kErrEngine, "מסד הנתונים סגור.");
  Statement st;
  // The name column is declared NOCASE, so the lookup ignores ASCII case.
  const std::string sql = "SELECT jet FROM _zdr_queries WHERE name = ?1";
  impl_->Prepare(sql, st, sql);
  sqlite3_bind_text(st.get(), 1, name.c_str(), -1, SQLITE_STATIC);
  const int rc = sqlite3_step(st.get());
  if (rc == SQLITE_ROW) return reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
  if (rc != SQLITE_DONE) throw StepFailure(impl_->db(), rc, sql);
  throw EngineError(kErrNoSuchObject, "השאילתה '" + name + "' אינה קיימת.");
}

}  // namespace zdr::db
