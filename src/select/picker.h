// The account picker's statements over tSelectAccount of the account-selection database,
// and the calls that run them there. The statements are pure functions of their arguments;
// only ReadPickerRows, ExecutePickerSQL and CountPicks touch the database.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/value.h"

namespace zdr {

// A statement of the picker with the values of its `?` marks, in order. What the clerk
// types only ever travels as a value, never as part of the statement's text.
struct PickerStatement {
  std::string sql;
  std::vector<db::Value> values;
};

// The picker's record source: the accounts with a key, optionally only the ticked ones,
// optionally narrowed by `pFilter` (a clause starting " And ...", whose marks' values go
// with the record source), ordered by SortByKey when `pickerSortIndex` is 0 or below and
// by SortByName from 1 up.
// When `pFilter` is not empty, " Or Include = True" is appended to the caller's `pFilter`
// itself before it goes into the statement, so the ticked accounts always stay in view.
std::string BuildPickerSQL(std::string& pFilter, bool pMarkedOnly, int16_t pickerSortIndex);

// The find-by-description filter: " And SortByName Like ?" with the pattern "*<text>*", the
// pattern characters of LIKE ("*", "?", "#", "[") in the text taken literally.
PickerStatement BuildNameFilter(std::string_view text);

// The statement that ticks (or unticks) one account of the picker, found by its sort key.
PickerStatement BuildSetIncludeSQL(std::string_view sortByKey, bool include);

// The statements of "mark all" and "unmark all".
inline constexpr std::string_view kMarkAllSQL =
    "Update tSelectAccount Set Include = True Where Include = False";
inline constexpr std::string_view kUnmarkAllSQL =
    "Update tSelectAccount Set Include = False Where Include = True";

// One account of the picker.
struct PickerRow {
  std::string key;   // SortByKey
  std::string name;  // SortByName
  bool include = false;
};

// The rows of `recordSource` (a statement of BuildPickerSQL) in the account-selection
// database at `dbPath`, opened for this call alone. Throws the engine's error when the
// database or the statement fails; an empty path is such a failure.
std::vector<PickerRow> ReadPickerRows(const std::string& dbPath,
                                      const PickerStatement& recordSource);

// Runs a statement that changes rows (a tick, mark all) on the account-selection database
// at `dbPath`, opened for this call alone. Throws as ReadPickerRows does.
void ExecutePickerSQL(const std::string& dbPath, const PickerStatement& statement);

// How many accounts of the account-selection database are ticked, of how many with a key.
struct PickCount {
  int64_t ticked = 0;
  int64_t total = 0;
};
// Throws as ReadPickerRows does.
PickCount CountPicks(const std::string& dbPath);

}  // namespace zdr
