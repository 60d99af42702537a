/*
 * Builds the account picker's SQL over tSelectAccount, as statement text plus the values for its
 * `?` marks, and runs such statements on the account-selection database. BuildNameFilter's clause
 * is handed to BuildPickerSQL as its filter, and the record source that results goes to
 * ReadPickerRows. BuildSetIncludeSQL and the mark-all statements go to ExecutePickerSQL. Each
 * database call opens the database afresh through OpenSelection, so nothing is held between calls.
 */
#include "select/picker.h"

#include <variant>

#include "engine/engine.h"

namespace zdr {

std::string BuildPickerSQL(std::string& pFilter, bool pMarkedOnly, int16_t pickerSortIndex) {
  std::string sql = "Select SortByKey, SortByName, Include";
  sql += " From tSelectAccount";
  // Rows with an empty key are left out here, as they are in CountPicks, so the total there
  // matches what the picker can show.
  sql += " Where SortByKey > ''";
  if (pMarkedOnly) sql += " And Include = True";
  if (!pFilter.empty()) {
    pFilter += " Or Include = True";
    sql += pFilter;
  }
  sql += " Order By ";
  sql += pickerSortIndex >= 1 ? "SortByName" : "SortByKey";
  return sql;
}

PickerStatement BuildNameFilter(std::string_view text) {
  // The pattern is wrapped in '*' on both sides so the text matches anywhere in the name: "a*b"
  // gives "*a[*]b*".
  std::string pattern = "*";
  for (char c : text) {
    switch (c) {
      case '*':
      case '?':
      case '#':
      case '[':
        // A bracketed character matches itself only.
        pattern += '[';
        pattern += c;
        pattern += ']';
        break;
      default:
        pattern += c;
    }
  }
  pattern += '*';
  return {" And SortByName Like ?", {std::move(pattern)}};
}

PickerStatement BuildSetIncludeSQL(std::string_view sortByKey, bool include) {
  std::string sql = "Update tSelectAccount Set Include = ";
  sql += include ? "True" : "False";
  sql += " Where SortByKey = ?";
  return {std::move(sql), {std::string(sortByKey)}};
}

namespace {

// Any field that is not a string reads as empty text.
std::string TextOf(const db::Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

// Include counts as ticked when it comes back as a nonzero integer or double; any other kind of
// value counts as unticked.
bool TrueOf(const db::Value& v) {
  if (const auto* i = std::get_if<int64_t>(&v)) return *i != 0;
  if (const auto* d = std::get_if<double>(&v)) return *d != 0;
  return false;
}

db::Database OpenSelection(const std::string& dbPath) {
  // Before the first scan there is no database to open.
  if (dbPath.empty()) throw db::EngineError(db::kErrCannotOpen, "לא נוצר בסיס נתוני הבחירה");
  return db::Database::Open(dbPath);
}

}  // namespace

std::vector<PickerRow> ReadPickerRows(const std::string& dbPath,
                                      const PickerStatement& recordSource) {
  db::Database database = OpenSelection(dbPath);
  db::Snapshot snap = database.OpenSnapshot(recordSource.sql, recordSource.values);
  // Field positions are looked up once, before the rows are walked.
  const int key = snap.FieldIndex("SortByKey");
  const int name = snap.FieldIndex("SortByName");
  const int include = snap.FieldIndex("Include");
  std::vector<PickerRow> rows;
  if (!snap.AtEnd()) snap.MoveFirst();
  while (!snap.AtEnd()) {
    rows.push_back(
        {TextOf(snap.Field(key)), TextOf(snap.Field(name)), TrueOf(snap.Field(include))});
    snap.MoveNext();
  }
  return rows;
}

void ExecutePickerSQL(const std::string& dbPath, const PickerStatement& statement) {
  OpenSelection(dbPath).Execute(statement.sql, statement.values);
}

PickCount CountPicks(const std::string& dbPath) {
  db::Database database = OpenSelection(dbPath);
  const auto count = [&database](const char* sql) -> int64_t {
    db::Snapshot snap = database.OpenSnapshot(sql);
    // The count is the first field of the first row; a result that is not an integer gives 0.
    const auto* n = std::get_if<int64_t>(&snap.Field(0));
    return n != nullptr ? *n : 0;
  };
  return {count("Select Count(*) From tSelectAccount Where SortByKey > '' And Include = True"),
          count("Select Count(*) From tSelectAccount Where SortByKey > ''")};
}

}  // namespace zdr
