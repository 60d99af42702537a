// The text functions every connection to a ZDRLab database carries: the HEBREW collation
// that text fields are declared with, and the Jet form of LIKE in place of SQLite's.
#pragma once

#include <string>
#include <string_view>

struct sqlite3;

namespace zdr::db {

// The name text columns are declared with: `COLLATE HEBREW`.
inline constexpr const char* kHebrewCollation = "HEBREW";

// Compares two UTF-8 texts in Hebrew dictionary order (ICU, locale "he", tertiary strength).
// Texts the collator ranks equal are ordered byte by byte, so the result is 0 only for
// byte-identical texts: DISTINCT and unique indexes never merge two different names.
// Returns <0, 0 or >0.
int CompareHebrew(std::string_view a, std::string_view b);

// Appends to `out` the sort key of a UTF-8 text: bytes that, compared byte by byte (a key
// that is a prefix of another comes first), order texts exactly as CompareHebrew does, and
// are equal only for byte-identical texts. The key is the collator's own (which ends in a zero
// byte and holds no other), then the text itself for the ties the collator leaves. Safe to
// call from any thread.
void AppendHebrewSortKey(std::string_view utf8, std::string& out);

// CompareHebrew always through ICU, without the shortcut that texts of printable ASCII alone
// take; for tests that check the shortcut against it.
int CompareHebrewWithIcu(std::string_view a, std::string_view b);
// Whether texts of printable ASCII alone are compared without ICU: false when ICU has no
// collation data or the shortcut's model of the collator failed its check at first use.
bool HasAsciiShortcut();

// The SQL function zdr_hebrew_key(text): AppendHebrewSortKey's key of the text as a blob
// (Null for Null). An ORDER BY on the key gives the order ORDER BY on the text gives under the
// HEBREW collation, ties and Nulls included, with one key made per row instead of the
// collation called row against row.
inline constexpr const char* kHebrewKeyFunction = "zdr_hebrew_key";

// Registers zdr_hebrew_key on `db`. Keys of texts that repeat (cities, codes) are made once
// per connection. Returns an SQLite result code.
int RegisterHebrewSortKey(sqlite3* db);

// Registers the HEBREW collation on `db`. The collator belongs to the connection and is
// released when it closes. Returns an SQLite result code (SQLITE_OK on success).
int RegisterHebrewCollation(sqlite3* db);

// Replaces SQLite's like(X, Y) on `db` with JetLike(X, Y): SQLite evaluates `A LIKE B` as
// like(B, A), so the operator follows Jet's wildcards (`*`, `?`, `#`, `[...]`) and `%` and
// `_` match only themselves. NULL in either argument gives NULL. The three-argument form
// (LIKE ... ESCAPE) raises an error. Returns an SQLite result code.
int RegisterJetLike(sqlite3* db);

}  // namespace zdr::db
