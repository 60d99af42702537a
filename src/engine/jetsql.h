// The Jet dialect of SQL, translated for SQLite.
//
// The translation works on tokens (string literals in single or double quotes with doubled
// quotes inside, bracketed and plain identifiers, numbers, keywords, operators), never by
// text substitution over the raw statement, so a literal that holds `*`, `True` or `Select`
// stays a literal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zdr::db {

// For a table and a field, as a statement spells them: the name of a table the database
// keeps about that field, or "" when it keeps none.
using KeptTable = std::function<std::string(std::string_view table, std::string_view field)>;

// What a SELECT may read in place of what it names: the same answer, cheaper.
struct KeptData {
  // A table holding exactly the field's distinct values. A subquery "(Select Distinct F From
  // T)" reads it instead of every row of T.
  KeptTable distinctValues;
  // Whether the field is text that the HEBREW collation orders. In a SELECT whose FROM lists
  // plain tables, an ORDER BY term "T.F" on such a field then orders by the text's sort key
  // (zdr_hebrew_key, see collation.h), made once per row, instead of calling the collation
  // row against row: the same order, ties and Nulls included. And a DISTINCT over two tables
  // or more with an ORDER BY compares its columns' bytes: the collation ranks two texts equal
  // only when their bytes are, so the same rows stay, in the same order.
  std::function<bool(std::string_view table, std::string_view field)> hebrewText;
};

// What a translated SELECT leaves to the code that reads its rows.
struct LeftToReader {
  // The statement's DISTINCT was taken out, and the reader drops every row equal to one it
  // already gave, column by column as DISTINCT compares them (texts by their bytes, numbers by
  // their value, Null equal to Null). Equal rows are equal in `runColumns` too, which are the
  // columns the ORDER BY sorts on: they come in one run of rows with the same values there, so
  // a row needs comparing only with the rows of its own run. The rows kept, and their order,
  // are the statement's with its DISTINCT (SQLite's sorter keeps rows of equal keys in the
  // order they came, and a DISTINCT keeps the first of equal rows).
  bool distinct = false;
  std::vector<int> runColumns;  // 0-based result columns
};

// Translates one Jet statement (SELECT, UPDATE, including UPDATE ... INNER JOIN ... SET)
// into SQLite SQL. `LIKE` is kept as LIKE: the engine replaces SQLite's like() with
// JetLike. A `?` marks a value bound when the statement runs; the marks become ?1, ?2, ...
// in the order they are written. Throws EngineError(kErrSyntax) for what it cannot translate.
// `kept` says what a SELECT may read instead (nothing when empty).
std::string TranslateJetSql(std::string_view jet, const KeptData& kept = {});

// The same, and with `left` given, a SELECT DISTINCT over two tables or more whose ORDER BY
// terms are all among its plain columns (and whose other columns are plain or literals) comes
// back without its DISTINCT: `left` then says what its reader must do. A DISTINCT over rows
// SQLite is about to sort anyway costs a temporary index, kept in a file and searched and
// grown at every row; the run of rows with one sort key is small beside it.
std::string TranslateJetSql(std::string_view jet, const KeptData& kept, LeftToReader* left);

// One part of a SELECT run in two parts at once: the rows of `table` (a table of its FROM list)
// whose rowid is in [firstRowid, lastRowid].
struct RowidPart {
  std::string table;
  int64_t firstRowid = 0;
  int64_t lastRowid = 0;
};

// How the rows of a statement's parts are merged back into the statement's order.
struct PartKeys {
  // After the statement's own columns, one column per ORDER BY term, holding the term's value;
  // a term that sorts descending has its entry set here.
  std::vector<bool> descending;
};

// The SELECT `jet`, translated as TranslateJetSql(jet, kept, left) translates it, restricted
// to the rows of `part`, with its ORDER BY terms appended as result columns after its own.
// Each part's rows then come in the statement's order, and merging the parts by those columns
// (as SQLite compares values: Null first, then numbers, then texts and blobs by their bytes;
// a descending term reversed) gives the statement's rows in its order, provided the plan scans
// `part.table` first, in rowid order, and sorts everything after (the caller checks the plan),
// and rows of equal keys are taken from the lower part first. Returns "" for a statement
// whose parts cannot be merged so: without ORDER BY, with DISTINCT left in it, GROUP BY, a
// function or subquery among its columns, or an ORDER BY term other than a field of a
// table in its FROM list that is not Hebrew text, or the sort key of one that is.
std::string TranslateJetSqlPart(std::string_view jet, const KeptData& kept, LeftToReader& left,
                                const RowidPart& part, PartKeys& keys);

// The function by which the joined table's statement (JoinSide 1) keeps only the rows whose
// joined field has a value among the scanned table's: the caller defines it.
inline constexpr const char* kJoinedFunction = "zdr_joined";

// A SELECT over two tables joined on one field of each, as one statement over each table
// alone, whose rows the caller joins, sorts and puts back together.
struct JoinSide {
  std::string table;  // as the FROM list names it
  // "SELECT ... FROM table [WHERE ...]": the statement's columns and ORDER BY terms that read
  // this table (a literal column goes to side 0), its conditions that read only this table
  // (and those that read none, on side 0), then the joined field, the fields of `keptIn`, and
  // the rowid.
  std::string sql;
  bool hasWhere = false;  // `sql` ends with its WHERE clause
  std::string joinField;
  int joinColumn = 0;
  // A condition "table.F In (Select G From N)": the row is kept only when its value of F
  // (column `column`) is among N.G's values. The caller checks it, so that it is not looked
  // up in N's index row by row.
  struct KeptIn {
    int column = 0;
    std::string field;
    std::string valuesTable, valuesField;
  };
  std::vector<KeptIn> keptIn;
  int rowidColumn = 0;
};
struct JoinSides {
  JoinSide side[2];  // [0] the table scanned first, [1] the other
  // Per column of the statement, and per ORDER BY term: (side, column of that side's sql).
  std::vector<std::pair<int, int>> columns;
  std::vector<std::pair<int, int>> terms;
  PartKeys keys;  // the terms' directions
  // The field of the other table whose sort key a term reads as the row's rank instead
  // (kJoinRankFunction), or "" when none does.
  std::string rankedField;
};

// The function by which the other table's statement reads a row's rank by `rankedField` (see
// TranslateJetSqlJoin) from its rowid: the caller defines it.
inline constexpr const char* kJoinRankFunction = "zdr_join_rank";

// The SELECT `jet`, translated as TranslateJetSql(jet, kept, left) translates it, cut into the
// statements of `join` when it reads two tables (`scanned` one of them) joined by a condition
// "T1.F1 = T2.F2" and its other conditions, columns and ORDER BY terms each read one table or
// none. The statement's rows are then those of each pair of the two sides' rows whose joined
// fields compare equal, provided that comparison is by bytes (the caller checks the fields'
// collation), and each side's row passes its KeptIn tests. In the statement's order when the
// pairs come with the rows of `scanned` in rowid order, the other side's in rowid order for
// each, and are then sorted stably by the terms as TranslateJetSqlPart's parts are merged
// (the caller checks the plan makes them so). False for any other statement: one with
// parameters, DISTINCT left in it, GROUP BY, a condition that reads both tables other than
// the join, or a name the statement does not qualify with its table's.
// The first ORDER BY term of the other table that is the sort key of its field F, when
// `ranked(T, F)` says so, reads "zdr_join_rank(T.rowid)" instead: a number that sorts as the key
// does (Null for Null), which the caller makes from an index of F.
bool TranslateJetSqlJoin(
    std::string_view jet, const KeptData& kept, LeftToReader& left, std::string_view scanned,
    JoinSides& join,
    const std::function<bool(std::string_view table, std::string_view field)>& ranked = {});

// Jet's LIKE over UTF-8 text: `*` any run, `?` one character, `#` one digit, `[abc]`,
// `[a-z]` and `[!abc]` one character of (or not of) the list; every other character,
// `%` and `_` included, stands for itself. Covers the whole text. Latin letters match
// without regard to case unless `caseSensitive`.
bool JetLike(std::string_view pattern, std::string_view text, bool caseSensitive = false);

}  // namespace zdr::db
