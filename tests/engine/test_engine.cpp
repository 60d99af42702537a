// The database engine: its files, table definitions, appended rows and what they refuse,
// snapshots, statements, links, and the Hebrew collation every connection carries. Jet's LIKE
// is checked in test_jetsql (and in SQL here, in BoundValuesStayValues), the tables the system
// defines in test_schema.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/collation.h"
#include "engine/engine.h"
#include "engine/jetsql.h"
#include "support/scratchtemp.h"

namespace zdr::db {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

constexpr const char* kLocale = ";LANGID=0x040D;CP=1255;COUNTRY=0";

TableDef AccountDef() {
  return TableDef("tAccount")
      .Field("AccountKey", FieldType::Text, 20)
      .Field("AccountName", FieldType::Text, 100)
      .Field("CategoryCode", FieldType::Text, 3)
      .Field("City", FieldType::Text, 50)
      .Field("Include", FieldType::Boolean)
      .Field("SortByKey", FieldType::Text, 20)
      .Index("PrimaryKey", {"AccountKey"}, true, true)
      .Index("SortByKey", {"SortByKey"}, false, true);
}

TableDef NumbersDef() {
  return TableDef("tNumbers")
      .Field("B", FieldType::Byte)
      .Field("I", FieldType::Integer)
      .Field("L", FieldType::Long)
      .Field("D", FieldType::Double)
      .Field("When", FieldType::Date)
      .Field("Flag", FieldType::Boolean)
      .Field("Code", FieldType::Text, 3);
}

// Ledger rows keyed by Id and Key, the table keeping its distinct keys as rows are appended.
TableDef LedgerDef() {
  return TableDef("tLedger")
      .Field("Id", FieldType::Long)
      .Field("Key", FieldType::Text, 8)
      .Index("PrimaryKey", {"Id", "Key"}, true, true)
      .KeepDistinct("Key");
}

struct Outcome {
  int number = 0;  // 0 when nothing was raised
  std::string description;
};
Outcome Try(const std::function<void()>& f) {
  try {
    f();
  } catch (const EngineError& e) {
    return {e.number(), e.description()};
  }
  return {};
}
int ErrorOf(const std::function<void()>& f) {
  return Try(f).number;
}

// Appends one account; returns the engine error number, 0 when stored.
int AddAccount(TableRecordset& rs, const std::string& key, const std::string& name,
               const std::string& city = "", std::optional<std::string> sortKey = std::nullopt) {
  return ErrorOf([&] {
    rs.AddNew();
    rs.SetText(rs.FieldIndex("AccountKey"), key);
    rs.SetText(rs.FieldIndex("AccountName"), name);
    rs.SetText(rs.FieldIndex("SortByKey"), sortKey.value_or(key));
    if (!city.empty()) rs.SetText(rs.FieldIndex("City"), city);
    rs.SetBool(rs.FieldIndex("Include"), true);
    rs.Update();
  });
}

// Starts a new row of `rows` (a recordset or a block) with `values` in its first fields, in
// the table's order; the caller stores it.
template <typename Rows>
void NewRow(Rows& rows, std::initializer_list<Value> values) {
  rows.AddNew();
  int field = 0;
  for (const Value& v : values) {
    if (IsNull(v)) rows.SetNull(field);
    if (const auto* text = std::get_if<std::string>(&v)) rows.SetText(field, *text);
    if (const auto* n = std::get_if<int64_t>(&v)) rows.SetInt(field, *n);
    if (const auto* d = std::get_if<double>(&v)) rows.SetDouble(field, *d);
    ++field;
  }
}

// The rows of a snapshot from its current one on, each cell as text.
std::vector<Texts> RowsOf(Snapshot& s) {
  std::vector<Texts> rows;
  for (; !s.AtEnd(); s.MoveNext()) {
    Texts& row = rows.emplace_back();
    for (int i = 0; i < s.FieldCount(); ++i) {
      const Value& v = s.Field(i);
      row.push_back(IsNull(v) ? "<null>"
                    : std::holds_alternative<std::string>(v)
                        ? std::get<std::string>(v)
                        : std::to_string(std::get<int64_t>(v)));
    }
  }
  return rows;
}

// The first column of every row, as text.
Texts Column(Database& db, const std::string& sql) {
  Snapshot s = db.OpenSnapshot(sql);
  Texts out;
  for (const Texts& row : RowsOf(s)) out.push_back(row.at(0));
  return out;
}

std::string Count(Database& db, const std::string& from) {
  return Column(db, "SELECT Count(*) FROM " + from).at(0);
}

class EngineTest : public ::testing::Test {
 protected:
  fs::path File(const std::string& name) const { return temp_.dir() / name; }
  test::ScratchTemp temp_;
};

// ---------------------------------------------------------------------------------------
// Files and definitions

TEST_F(EngineTest, FilesAreMadeOnlyNewAndOpenedOnlyWhenTheEngineMadeThemAndBadDefinitionsRefused) {
  { std::ofstream(File("old.DB")) << "keep me"; }
  { std::ofstream(File("junk.DB"), std::ios::binary) << std::string(5000, '\x5a'); }
  // A hot journal left by a crashed run of an earlier file of the same name is not replayed.
  { std::ofstream(File("d.DB-journal"), std::ios::binary) << std::string(4096, '\x01'); }
  sqlite3* raw = nullptr;  // an SQLite file of another program
  ASSERT_EQ(sqlite3_open(Utf8Path(File("plain.db")).c_str(), &raw), SQLITE_OK);
  sqlite3_exec(raw, "CREATE TABLE t (a)", nullptr, nullptr, nullptr);
  sqlite3_close(raw);
  const std::pair<std::function<void()>, int> cases[] = {
      {[&] { Database::Create(File("old.DB"), kLocale); }, kErrFileExists},
      {[&] { Database::Open(File("missing.DB")); }, kErrCannotOpen},
      {[&] { Database::Open(File("junk.DB")); }, kErrCannotOpen},
      {[&] { Database::Open(File("plain.db")); }, kErrCannotOpen}};
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ErrorOf(cases[i].first), cases[i].second) << i;
  EXPECT_NE(Try(cases[1].first).description.find("missing.DB"), std::string::npos);
  EXPECT_FALSE(fs::exists(File("missing.DB")));
  EXPECT_EQ(fs::file_size(File("old.DB")), 7u);  // left as it was
  Database::Create(File("d.DB"), kLocale).CreateTable(AccountDef());
  EXPECT_FALSE(fs::exists(File("d.DB-journal")));
  Database db = Database::Open(File("d.DB"));
  EXPECT_TRUE(db.HasTable("TACCOUNT") && !db.HasTable("tItem"));
  EXPECT_EQ(ErrorOf([&] { db.Describe("tNothing"); }), kErrNoSuchObject);

  // Bad definitions are refused before anything is created.
  auto w = [] { return TableDef("tW").Field("A", FieldType::Long); };
  const std::pair<TableDef, int> definitions[] = {
      {TableDef("TACCOUNT").Field("A", FieldType::Long), kErrObjectExists},
      {TableDef("tW"), kErrEngine},
      {TableDef("tW").Field("A", FieldType::Text, 256), kErrEngine},
      {w().Field("a", FieldType::Long), kErrObjectExists},
      {w().Index("PrimaryKey", {"B"}, true, true), kErrNoSuchField},
      {w().Index("X", {"A"}, false, false).Index("x", {"A"}, false, true), kErrObjectExists},
      {w().Field("B", FieldType::Long).Index("P", {"A"}, true, true).Index("Q", {"B"}, true, true),
       kErrEngine}};
  for (size_t i = 0; i < std::size(definitions); ++i)
    EXPECT_EQ(ErrorOf([&] { db.CreateTable(definitions[i].first); }), definitions[i].second) << i;
  EXPECT_FALSE(db.HasTable("tW"));
}

// ---------------------------------------------------------------------------------------
// Appending rows

TEST_F(EngineTest, RowsAreCheckedAndConvertedToTheFieldTypes) {
  Database db = Database::Create(File("r.DB"), kLocale);
  db.CreateTable(NumbersDef());
  TableRecordset rs = db.OpenTable("tNumbers");
  EXPECT_EQ(ErrorOf([&] { rs.SetInt(0, 1); }), kErrNotEditing);
  rs.AddNew();
  rs.Update();
  EXPECT_EQ(ErrorOf([&] { rs.Update(); }), kErrNotEditing);  // no second copy of the row
  auto add = [&](const char* field, const Value& v) {
    return ErrorOf([&] {
      rs.AddNew();
      rs.Set(field, v);
      rs.Update();
    });
  };
  // Three Hebrew letters (six bytes) fit in Text(3); a cut UTF-8 sequence is no text.
  const std::pair<std::string, int> texts[] = {
      {"", kErrZeroLength}, {"אבג", 0}, {"אבגד", kErrFieldTooSmall}, {"\xd7", kErrTypeConversion}};
  for (const auto& [text, error] : texts) EXPECT_EQ(add("code", text), error) << text;
  using Range = std::tuple<const char*, int64_t, int64_t>;
  for (auto [field, lo, hi] :
       {Range{"B", 0, 255}, {"I", -32768, 32767}, {"L", INT32_MIN, INT32_MAX}}) {
    EXPECT_EQ(add(field, lo) + add(field, hi), 0) << field;
    EXPECT_EQ(add(field, lo - 1), kErrNumericOverflow) << field;
    EXPECT_EQ(add(field, hi + 1), kErrNumericOverflow) << field;
  }
  EXPECT_EQ(add("I", 32767.5), kErrNumericOverflow);
  EXPECT_EQ(add("L", NAN), kErrNumericOverflow);
  EXPECT_EQ(add("L", std::string("12x")), kErrTypeConversion);
  EXPECT_EQ(Count(db, "tNumbers"), "8");
  // What is stored is converted as the desktop engine converts.
  rs.AddNew();
  rs.SetDouble(1, 2.5);  // half to even
  rs.SetText(2, " 42 ");
  rs.SetDate(4, Date::FromParts(2024, 2, 29));
  rs.SetInt(5, 5);
  rs.SetInt(rs.FieldIndex("code"), 123);
  rs.Update();
  rs.Close();
  Snapshot s = db.OpenSnapshot("SELECT * FROM tNumbers WHERE L = 42");
  const Value stored[] = {
      Value(),     int64_t{2}, int64_t{42}, Value(), double(Date::FromParts(2024, 2, 29).serial),
      int64_t{-1}, "123"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(s.Field(i), stored[i]) << s.FieldName(i);
}

// The rows appended stay in the file when the recordset goes, also after its Database;
// recordsets open together share one transaction that the last one to close commits.
TEST_F(EngineTest, AppendedRowsReachTheFileWhenTheLastRecordsetCloses) {
  {
    Database db = Database::Create(File("t.DB"), kLocale, Durability::Durable);
    db.CreateTable(AccountDef());
    db.CreateTable(NumbersDef());
  }
  std::optional<TableRecordset> accounts;
  Database reader = Database::Open(File("t.DB"));
  {
    Database db = Database::Open(File("t.DB"));
    accounts.emplace(db.OpenTable("tAccount"));
    TableRecordset numbers = db.OpenTable("tNumbers");
    numbers.AddNew();
    numbers.Update();
    EXPECT_EQ(AddAccount(*accounts, "1", "ראשון"), 0);
    EXPECT_EQ(Count(db, "tAccount"), "1");  // the writer sees its rows, others not yet
    EXPECT_EQ(Count(reader, "tAccount"), "0");
    numbers.Close();
    EXPECT_EQ(Count(reader, "tNumbers"), "0");
  }
  EXPECT_EQ(AddAccount(*accounts, "2", "עדיין פתוח"), 0);
  accounts.reset();
  EXPECT_EQ(Count(reader, "tAccount"), "2");
  EXPECT_EQ(Count(reader, "tNumbers"), "1");
}

// ---------------------------------------------------------------------------------------
// Snapshots and statements

class SnapshotTest : public EngineTest {
 protected:
  void SetUp() override {
    db_.emplace(Database::Create(File("s.DB"), kLocale));
    db_->CreateTable(AccountDef());
    TableRecordset rs = db_->OpenTable("tAccount");
    AddAccount(rs, "1", "אלף", "חיפה");
    AddAccount(rs, "2", "בית");
    AddAccount(rs, "3", "גימל", "אילת");
  }
  std::optional<Database> db_;
};

TEST_F(SnapshotTest, KeysRefuseRepeatsAndNullsAndTheRefusalNamesTheIndex) {
  TableRecordset rs = db_->OpenTable("tAccount");
  EXPECT_EQ(AddAccount(rs, "1", "אחר", "", "999"), kErrDuplicateKey);  // primary
  EXPECT_EQ(AddAccount(rs, "4", "אחר", "", "2"), kErrDuplicateKey);    // SortByKey only
  // The row stays current after a refusal; each refusal names its index or field.
  EXPECT_NE(Try([&] { rs.Update(); }).description.find("'SortByKey'"), std::string::npos);
  rs.SetText(rs.FieldIndex("City"), "");
  EXPECT_NE(Try([&] { rs.Update(); }).description.find("'City'"), std::string::npos);
  // No Null in the primary key; a unique index takes any number of Nulls.
  for (const char* key : {"", "5", "6"}) {
    rs.AddNew();
    if (*key) rs.SetText(0, key);
    EXPECT_EQ(ErrorOf([&] { rs.Update(); }), *key ? 0 : kErrNullKey) << key;
  }
  rs.Close();
  EXPECT_EQ(Column(*db_, "SELECT AccountName FROM tAccount ORDER BY AccountKey"),
            (Texts{"אלף", "בית", "גימל", "<null>", "<null>"}));
}

// Fields are found by their name, also qualified, or by their place.
TEST_F(SnapshotTest, NavigationAndRecordCountFollowTheDesktopEngine) {
  Snapshot s = db_->OpenSnapshot(
      "SELECT tAccount.AccountKey, tAccount.City FROM tAccount ORDER BY AccountKey");
  EXPECT_FALSE(s.AtStart() || s.AtEnd());
  EXPECT_EQ(s.TotalRows(), 3);
  EXPECT_EQ(s.RecordCount(), 1);
  EXPECT_EQ(std::get<std::string>(s.Field("accountkey")), "1");
  EXPECT_EQ(std::get<std::string>(s.Field("tAccount.City")), "חיפה");
  EXPECT_EQ(ErrorOf([&] { s.Field("Nope"); }) + ErrorOf([&] { s.Field(2); }), 2 * kErrNoSuchField);
  s.MoveNext();
  EXPECT_EQ(s.RecordCount(), 2);
  s.MoveLast();
  EXPECT_EQ(s.RecordCount(), 3);
  EXPECT_EQ(std::get<std::string>(s.Field(0)), "3");
  s.MoveNext();
  EXPECT_TRUE(s.AtEnd());
  EXPECT_EQ(ErrorOf([&] { s.Field(0); }) + ErrorOf([&] { s.MoveNext(); }), 2 * kErrNoCurrentRecord);
  s.MoveFirst();
  s.MovePrevious();
  EXPECT_TRUE(s.AtStart() && !s.AtEnd());
  EXPECT_EQ(ErrorOf([&] { s.Field("AccountKey"); }), kErrNoCurrentRecord);
  for (SnapshotKind kind : {SnapshotKind::Whole, SnapshotKind::Forward}) {
    Snapshot none = db_->OpenSnapshot("SELECT AccountKey FROM tAccount WHERE 1 = 0", kind);
    EXPECT_TRUE(none.AtStart() && none.AtEnd());
    EXPECT_EQ(none.TotalRows() + none.RecordCount(), 0);
    EXPECT_EQ(ErrorOf([&] { none.MoveFirst(); }) + ErrorOf([&] { none.MoveLast(); }),
              2 * kErrNoCurrentRecord);
  }
  EXPECT_EQ(ErrorOf([&] { db_->OpenSnapshot("SELECT * FROM tMissing"); }), kErrNoSuchObject);
}

// A forward snapshot gives the rows in the statement's order, knows their number at once,
// refuses to move back but reads them again from the first, needs no connection once open,
// and leaves nothing behind, in the database or beside it: a few rows or rows enough to go
// to its temporary file.
TEST_F(SnapshotTest, ForwardSnapshotStreamsTheRowsAndCountsThemAtOpen) {
  // The name makes each row over a hundred bytes: enough rows go to the temporary file.
  const char* sql = "SELECT AccountKey, City, AccountName FROM tAccount ORDER BY AccountName DESC";
  const char* temporary = "SELECT count(*) FROM sqlite_temp_master";
  const auto filesBeside = [&] {
    return std::distance(fs::directory_iterator(temp_.dir()), fs::directory_iterator());
  };
  const auto before = filesBeside();
  for (const int more : {0, 12000}) {
    db_.emplace(Database::Open(File("s.DB")));
    Texts expected{"3", "2 without a city", "1"};
    if (more > 0) {
      // Rows enough for more than the megabyte kept in memory.
      TableRecordset rs = db_->OpenTable("tAccount");
      for (int i = 0; i < more; ++i) {
        ASSERT_EQ(AddAccount(rs, "x" + std::to_string(10000 + i),
                             "0" + std::to_string(10000 + i) + std::string(50, 'n'),
                             std::string(45, static_cast<char>('a' + i % 26))),
                  0);
      }
      rs.Close();
      for (int i = more - 1; i >= 0; --i) expected.push_back("x" + std::to_string(10000 + i));
    }
    Snapshot f = db_->OpenSnapshot(sql, SnapshotKind::Forward);
    EXPECT_EQ(Column(*db_, temporary), Texts{"0"});
    EXPECT_EQ(f.TotalRows(), static_cast<int64_t>(expected.size()));
    f.MoveFirst();  // already there
    db_->Close();
    // The rows from the current one on; back and last are refused on the way.
    const auto rest = [&] {
      Texts rows;
      for (; !f.AtEnd(); f.MoveNext()) {
        // A text is looked at where the rows hold it, before and after it is read as a value.
        const std::optional<std::string_view> key = f.TextAt(0), city = f.TextAt(1);
        rows.push_back(std::string(key.value_or("not a text")) +
                       (IsNull(f.Field(1)) ? " without a city" : ""));
        EXPECT_EQ(f.TextAt(0), std::get<std::string>(f.Field("AccountKey")));
        EXPECT_EQ(city.has_value(), !IsNull(f.Field(1)));
        if (rows.size() == 2) {
          EXPECT_EQ(ErrorOf([&] { f.MovePrevious(); }), kErrForwardOnly);
          EXPECT_EQ(ErrorOf([&] { f.MoveLast(); }), kErrForwardOnly);
        }
      }
      return rows;
    };
    EXPECT_EQ(rest(), expected);
    EXPECT_EQ(f.RecordCount(), static_cast<int64_t>(expected.size()));
    EXPECT_EQ(ErrorOf([&] { f.MoveNext(); }), kErrNoCurrentRecord);
    f.MoveFirst();  // read again from the first
    EXPECT_EQ(rest(), expected);
    // The rows' temporary file has no name on Linux; on Windows it lies beside the database
    // until the snapshot closes. Regression: on Windows it went to the drive's root, where
    // a clerk may not create files, and every large forward snapshot failed.
#ifdef _WIN32
    EXPECT_EQ(filesBeside(), before + (more > 0 ? 1 : 0));
#else
    EXPECT_EQ(filesBeside(), before);
#endif
    f.Close();
    EXPECT_EQ(filesBeside(), before);
  }
}

// The rows' temporary file is read at 64-bit places. Regression: on Windows the C library's
// seek takes a 32-bit long, and a snapshot whose rows passed 2 GB read back from a place cut
// to those bits. (Nothing is written before the place: on Linux, and under wine, the file is
// sparse; on NTFS the test would write 5 GB.)
TEST_F(EngineTest, FilePlacesPastFourGigabytesAreReached) {
  const uint64_t far = (uint64_t{5} << 30) + 3;
  {
    std::FILE* f = OpenBinaryFile(File("far"), "w+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(SeekFile(f, far), 0);
    ASSERT_EQ(std::fwrite("abcd", 1, 4, f), 4u);
    char got[4] = {};
    ASSERT_EQ(SeekFile(f, 0), 0);
    ASSERT_EQ(SeekFile(f, far + 1), 0);
    ASSERT_EQ(std::fread(got, 1, 3, f), 3u);
    EXPECT_EQ(std::string(got, 3), "bcd");
    std::fclose(f);
  }
  EXPECT_EQ(fs::file_size(File("far")), far + 4);
}

// Every row of a statement, each cell as text, as the engine's forward snapshot reads it.
std::vector<Texts> Rows(Database& db, const std::string& jet) {
  Snapshot s = db.OpenSnapshot(jet, SnapshotKind::Forward);
  return RowsOf(s);
}

// "(Select Distinct F From T)" reads the values kept as rows were appended; every way the
// table's rows change must leave the answer what the rows themselves give.
TEST_F(EngineTest, KeptDistinctValuesAnswerAsTheRowsDo) {
  Database d = Database::Create(File("k.DB"), kLocale);
  d.CreateTable(LedgerDef());
  d.CreateTable(AccountDef());
  {
    TableRecordset a = d.OpenTable("tAccount");
    for (const char* key : {"1", "2", "3", "4", "א"}) AddAccount(a, key, "x");
  }
  const auto append = [&](std::vector<std::pair<int, std::string>> rows) {
    TableRecordset t = d.OpenTable("tLedger");
    for (const auto& [id, key] : rows) {
      NewRow(t, {id, key});
      ErrorOf([&] { t.Update(); });  // a repeated key is passed over
    }
  };
  const auto members = [&](const std::string& in, const char* where = "") {
    std::string keys;
    for (const Texts& row :
         Rows(d, "SELECT AccountKey FROM tAccount WHERE AccountKey " + in +
                     " (Select Distinct Key From tLedger" + where + ") ORDER BY AccountKey"))
      keys += row[0];
    return keys;
  };
  EXPECT_EQ(members("In"), "");
  append({{1, "1"}, {2, "1"}, {2, "א"}, {2, "א"}});
  append({{3, "3"}, {4, "1"}});  // a second recordset adds to what is kept
  EXPECT_EQ(members("In"), "13א");
  EXPECT_EQ(members("Not In"), "24");
  // The answer comes from the kept values, and only for the bare subquery.
  sqlite3_exec(d.Handle(), "INSERT INTO \"tLedger.distinct.Key\" VALUES ('4')", nullptr, nullptr,
               nullptr);
  EXPECT_EQ(members("In"), "134א");
  EXPECT_EQ(members("In", " Where Id > 0"), "13א");
  d.Execute("DELETE FROM tLedger WHERE Key = \"3\"");
  // A statement changed the rows: the table itself answers.
  EXPECT_EQ(Count(d, "sqlite_master WHERE instr(name, '.distinct.') > 0"), "0");
  EXPECT_EQ(members("In"), "1א");
  append({{5, "2"}});
  EXPECT_EQ(members("In"), "12א");
  // Kept values come only from a text field of the primary key.
  TableDef wrong("tWrong");
  wrong.Field("Id", FieldType::Long).Field("K", FieldType::Text, 8).KeepDistinct("K");
  EXPECT_EQ(ErrorOf([&] { d.CreateTable(wrong); }), kErrEngine);
}

// The same statement read as written, nothing kept read in its place: straight through SQLite
// on the engine's connection, with its Hebrew collation.
std::vector<Texts> PlainRows(Database& db, const std::string& jet) {
  sqlite3_stmt* st = nullptr;
  const std::string sql = TranslateJetSql(jet);
  EXPECT_EQ(sqlite3_prepare_v2(db.Handle(), sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
  std::vector<Texts> rows;
  while (sqlite3_step(st) == SQLITE_ROW) {
    Texts& row = rows.emplace_back();
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      row.push_back(text == nullptr ? "<null>" : std::string(text, sqlite3_column_bytes(st, i)));
    }
  }
  sqlite3_finalize(st);
  return rows;
}

// Texts that try the collation: final letters, points, case, an accent in both forms, digits,
// blanks and punctuation, control and invisible characters, characters Windows-1255 lacks.
// clang-format off
const Texts kHostileTexts = {
    "אבכ", "אבך", "אבכא", "אבךב", "ת", "שָׁלוֹם", "שלום", "ג'ון", "ג׳ון", "haifa", "Haifa", "HAIFA",
    "Caf\xc3\xa9", "Cafe\xcc\x81", "12", "012", "2", "10", " a", "a ", "a-b", "ab", "a b", "'", "*",
    "\t", "a\x01", "a\u200bb", "\u200fא", "日本", "\xf0\x9f\x98\x80", "Ω", std::string(50, 'z'), "z"};
// clang-format on

// Every text of up to `n` characters from 0x1F to DEL: printable ASCII and its neighbours.
Texts ShortTexts(int n) {
  Texts texts(1);
  for (size_t from = 0, to = 1; n-- > 0; from = std::exchange(to, texts.size())) {
    for (size_t i = from; i < to; ++i)
      for (int c = 0x1F; c <= 0x7F; ++c) texts.push_back(texts[i] + static_cast<char>(c));
  }
  return texts;
}

std::string KeyOf(const std::string& text) {
  std::string key;
  AppendHebrewSortKey(text, key);
  return key;
}

// Keys made on threads that end leave nothing of the thread's to be destroyed after it: on
// Windows a collator kept per thread crashed the program as the thread ended (the second part
// of a statement runs on such a thread).
TEST(SortKeyTest, KeysAreMadeOnThreadsThatEnd) {
  const std::string expected = KeyOf("שלום");
  for (int i = 0; i < 16; ++i) {
    std::string key;
    std::thread([&key] { AppendHebrewSortKey("שלום", key); }).join();
    EXPECT_EQ(key, expected);
  }
}

// ORDER BY on sort keys and DISTINCT on bytes give exactly the rows the statement gives read
// as written: ties in the order the rows came, Nulls first, in both directions, texts that
// repeat included; and still after a statement changes the texts. (So the keys' bytes order
// every pair of the hostile texts as CompareHebrew does, and tell two texts apart exactly when
// their bytes differ; every short text of printable ASCII: ShortTextsTest.)
TEST_F(EngineTest, SortKeysAnswerAsTheStatementReadAsWritten) {
  Database d = Database::Create(File("o.DB"), kLocale);
  d.CreateTable(TableDef("tName")
                    .Field("Id", FieldType::Long)
                    .Field("Name", FieldType::Text, 50)
                    .Field("Other", FieldType::Text, 50)
                    .Field("Flag", FieldType::Boolean)
                    .Index("PrimaryKey", {"Id"}, true, true));
  d.CreateTable(TableDef("tTag").Field("Id", FieldType::Long).Field("Tag", FieldType::Text, 5));
  {
    TableRecordset names = d.OpenTable("tName");
    TableRecordset tags = d.OpenTable("tTag");
    RowBlock block = names.NewBlock();
    int id = 0;
    for (int round = 0; round < 2; ++round) {  // every text twice: ties
      for (const std::string& text : kHostileTexts) {
        ++id;
        NewRow(block, {id, text, id % 3 != 0 ? Value(id % 2 ? "b" : "a") : Value()});
        block.Add(false);
        for (const char* tag : {"x", "y"}) {
          NewRow(tags, {id, id % 5 ? tag : "x"});  // some joined rows repeat for DISTINCT
          tags.Update();
        }
      }
      NewRow(names, {++id});  // and some Nulls, through the recordset's own rows
      names.Update();
    }
    names.Append(block, 0, block.Rows());
  }
  const std::string statements[] = {
      "SELECT Id, Name FROM tName ORDER BY tName.Name ASC",
      "SELECT Id, Name FROM tName ORDER BY tName.Name DESC",
      "SELECT Id, Name FROM tName ORDER BY tName.Name ",
      "SELECT Id, Other, Name FROM tName ORDER BY tName.Other DESC, tName.Name",
      "SELECT DISTINCT tName.Name, tTag.Tag FROM tName, tTag WHERE tName.Id = tTag.Id ORDER BY "
      "tName.Other, tName.Name DESC",
      // The DISTINCT left to the snapshot: runs of one name, and one long run of each tag.
      "SELECT DISTINCT tName.Name, tTag.Tag FROM tName, tTag WHERE tName.Id = tTag.Id ORDER BY "
      "tName.Name DESC",
      "SELECT DISTINCT tTag.Tag, tName.Other, tName.Name, 'k' AS K FROM tName, tTag WHERE "
      "tName.Id = tTag.Id ORDER BY tTag.Tag"};
  const auto same = [&](const char* when) {
    for (const std::string& jet : statements) {
      const std::vector<Texts> rows = Rows(d, jet);
      EXPECT_GT(rows.size(), kHostileTexts.size()) << when << jet;
      EXPECT_EQ(rows, PlainRows(d, jet)) << when << jet;
    }
  };
  same("appended: ");
  d.Execute("UPDATE tName SET Name = 'אבכ' WHERE Id = 7");
  same("changed: ");
  Database e = Database::Create(File("p.DB"), kLocale);
  e.CreateTable(TableDef("tName").Field("Name", FieldType::Text, 50));
  e.Execute("INSERT INTO tName (Name) VALUES ('ב'), ('א')");
  EXPECT_EQ(Rows(e, "SELECT Name FROM tName ORDER BY tName.Name"),
            (std::vector<Texts>{{"א"}, {"ב"}}));
}

// A DISTINCT the snapshot does itself keeps the first of equal rows where the statement would,
// also when the first lies in the spool's file, far back in one long run, and when the rows are
// made in two parts at once, each sorted on its own (a name's first row and its repeats lie in
// different parts, and the long runs of equal tags cross from one part to the other).
TEST_F(EngineTest, DistinctRowsAreTheStatementsPastTheSpoolsMemory) {
  Database d = Database::Create(File("r.DB"), kLocale);
  d.CreateTable(TableDef("tName")
                    .Field("Id", FieldType::Long)
                    .Field("Name", FieldType::Text, 250)
                    .Index("PrimaryKey", {"Id"}, true, true));
  d.CreateTable(TableDef("tTag")
                    .Field("Id", FieldType::Long)
                    .Field("Tag", FieldType::Text, 5)
                    .Field("Num", FieldType::Double));
  constexpr int kNames = 24000;
  {
    TableRecordset names = d.OpenTable("tName");
    TableRecordset tags = d.OpenTable("tTag");
    for (int id = 0; id < kNames; ++id) {
      // Every name and tag three times, kNames / 3 rows apart: two megabytes of rows between.
      const int twin = id % (kNames / 3);
      NewRow(names, {id, std::to_string(twin) + std::string(240, 'n')});
      names.Update();
      NewRow(tags, {id, twin % 3 != 0 ? "x" : "y", id % 5 == 0 ? Value() : Value((id % 7) / 2.0)});
      tags.Update();
    }
  }
  const std::string jet =
      "SELECT DISTINCT tTag.Tag, tName.Name FROM tName, tTag WHERE tName.Id = tTag.Id ORDER BY "
      "tTag.Tag DESC";
  KeptData kept;
  kept.hebrewText = [](std::string_view, std::string_view) { return true; };
  LeftToReader left;
  TranslateJetSql(jet, kept, &left);
  ASSERT_TRUE(left.distinct);
  const std::vector<Texts> rows = Rows(d, jet);
  EXPECT_EQ(rows.size(), static_cast<size_t>(kNames / 3));
  EXPECT_EQ(rows, PlainRows(d, jet));
  const bool twoCores = std::thread::hardware_concurrency() >= 2;
  EXPECT_EQ(d.OpenSnapshot(jet, SnapshotKind::Forward).MadeInTwoParts(), twoCores);
  // Numbers and Nulls, descending, then texts by their keys.
  const std::string byNumber =
      "SELECT tName.Id FROM tName, tTag WHERE tName.Id = tTag.Id ORDER BY tTag.Num "
      "DESC, tTag.Tag";
  EXPECT_EQ(Rows(d, byNumber), PlainRows(d, byNumber));
  EXPECT_EQ(d.OpenSnapshot(byNumber, SnapshotKind::Forward).MadeInTwoParts(), twoCores);
  EXPECT_EQ(d.OpenSnapshot(jet, SnapshotKind::Forward).TotalRows(), kNames / 3);

  // Rows not yet committed are the first connection's alone: the statement runs whole there.
  TableRecordset names = d.OpenTable("tName");
  NewRow(names, {kNames, "new"});
  names.Update();
  TableRecordset tags = d.OpenTable("tTag");
  NewRow(tags, {kNames, "z"});
  tags.Update();
  Snapshot pending = d.OpenSnapshot(jet, SnapshotKind::Forward);
  EXPECT_FALSE(pending.MadeInTwoParts());
  EXPECT_EQ(pending.TotalRows(), kNames / 3 + 1);
  EXPECT_EQ(std::get<std::string>(pending.Field(0)), "z");
}

// A statement over two tables joined on a text field, made from each table's rows joined in
// memory, gives SQLite's own rows in its order: texts joined by their bytes (never "k1" with
// "K1"), Nulls joined with nothing, rows of equal sort keys in the scanned table's order and,
// where the other table has several rows for one value, in theirs; terms from either table.
TEST_F(EngineTest, JoinedRowsAreTheStatementsInItsOrder) {
  Database d = Database::Create(File("j.DB"), kLocale);
  // Names and codes are ranked by their indexes (one unique) where they are sort keys.
  d.CreateTable(TableDef("tAcc")
                    .Field("Key", FieldType::Text, 20)
                    .Field("Name", FieldType::Text, 20)
                    .Field("Val", FieldType::Double)
                    .Field("Code", FieldType::Text, 20)
                    .Index("PrimaryKey", {"Key"}, true, true)
                    .Index("ByName", {"Name"}, false, false)
                    .Index("ByCode", {"Code"}, false, true));
  d.CreateTable(TableDef("tMulti")
                    .Field("Key", FieldType::Text, 20)
                    .Field("Tag", FieldType::Text, 10)
                    .Index("ByKey", {"Key"}, false, false));
  d.CreateTable(TableDef("tDoc")
                    .Field("Id", FieldType::Long)
                    .Field("Key", FieldType::Text, 20)
                    .Field("Note", FieldType::Text, 20)
                    .Field("Flag", FieldType::Boolean));
  d.CreateTable(LedgerDef());
  constexpr int kAccounts = 3000, kDocs = 4000;
  // Keys short and long: the joined values' index keeps a short one in its slot, a long one
  // apart.
  const auto key = [](int n) {
    if (n == 1) return std::string("K1");
    return (n % 5 == 2 ? "account-k" : "k") + std::to_string(n);
  };
  {
    TableRecordset acc = d.OpenTable("tAcc");
    TableRecordset multi = d.OpenTable("tMulti");
    TableRecordset ledger = d.OpenTable("tLedger");
    for (int n = 0; n < kAccounts; ++n) {
      // Forty names, many accounts each, and some without; codes Hebrew and Latin of both
      // cases, and some without.
      const std::string code = (n % 3 == 0 ? "ק" : n % 3 == 1 ? "k" : "K") + std::to_string(n);
      NewRow(acc, {key(n), n % 13 == 5 ? Value() : Value("שם " + std::to_string(n % 40)),
                   n % 9 == 0 ? Value() : Value((n % 11) / 2.0 - 2),
                   n % 7 == 3 ? Value() : Value(code)});
      acc.Update();
      for (int copy = 0; copy < n % 4; ++copy) {
        NewRow(multi, {key(n), "t" + std::to_string(copy)});
        multi.Update();
      }
      if (n % 3 != 0 && key(n).size() <= 8) {
        NewRow(ledger, {n, key(n)});
        ledger.Update();
      }
    }
    TableRecordset doc = d.OpenTable("tDoc");
    for (int i = 0; i < kDocs; ++i) {
      // Every fifth document repeats the key and note of the one before: rows for DISTINCT.
      const int like = i % 5 == 4 ? i - 1 : i;
      // Some keys no account has, and "k1", which only differs from "K1" by its case; notes
      // that differ in their first letters, and many alike.
      const std::string k = like % 17 == 0 ? std::string("k1") : key(like * 7 % (kAccounts + 100));
      NewRow(doc, {i, like % 13 == 0 ? Value() : Value(k), std::to_string(like % 30) + " הערה"});
      doc.SetBool(3, i % 4 != 0);
      doc.Update();
    }
  }
  const std::string statements[] = {
      "SELECT DISTINCT tAcc.Key, tDoc.Note, tAcc.Name FROM tAcc, tDoc WHERE (1 > 0) AND "
      "tDoc.Flag AND tAcc.Key = tDoc.Key AND tAcc.Key In (Select Distinct Key From tLedger) "
      "ORDER BY tAcc.Name",
      "SELECT tDoc.Id, tAcc.Name FROM tDoc, tAcc WHERE tDoc.Key = tAcc.Key ORDER BY tAcc.Val "
      "DESC, tDoc.Note",
      "SELECT tDoc.Id, tMulti.Tag, '' As Zip FROM tMulti, tDoc WHERE tMulti.Key = tDoc.Key AND "
      "tDoc.Id > 5 ORDER BY tDoc.Note DESC",
      "SELECT tDoc.Id, tAcc.Code FROM tDoc, tAcc WHERE tDoc.Key = tAcc.Key ORDER BY tAcc.Code "
      "DESC",
      "SELECT tDoc.Id, tAcc.Name FROM tDoc, tAcc WHERE tDoc.Key = tAcc.Key ORDER BY tAcc.Val",
      // Few documents, one in twenty of each part: the names' keys are made, not ranked.
      "SELECT tDoc.Id, tAcc.Name FROM tDoc, tAcc WHERE tDoc.Key = tAcc.Key AND tDoc.Id Mod 20 = 0 "
      "ORDER BY tAcc.Name DESC",
  };
  for (const std::string& jet : statements) {
    const std::vector<Texts> plain = PlainRows(d, jet);
    EXPECT_GT(plain.size(), 100u) << jet;
    // Spooled, and read where they were joined.
    for (const SnapshotKind kind : {SnapshotKind::Forward, SnapshotKind::ForwardOnce}) {
      Snapshot s = d.OpenSnapshot(jet, kind);
      EXPECT_TRUE(s.MadeAsJoin()) << jet;
      EXPECT_EQ(s.TotalRows(), static_cast<int64_t>(plain.size())) << jet;
      EXPECT_EQ(RowsOf(s), plain) << jet;
      // Read again from the first, as the dispatch file is after its checks.
      s.MoveFirst();
      EXPECT_EQ(RowsOf(s), plain) << jet;
    }
  }

  // Rows not yet committed are the first connection's alone: the statement runs in SQLite.
  TableRecordset doc = d.OpenTable("tDoc");
  NewRow(doc, {kDocs, key(2)});
  doc.Update();
  Snapshot pending = d.OpenSnapshot(statements[1], SnapshotKind::Forward);
  EXPECT_FALSE(pending.MadeAsJoin());
  EXPECT_EQ(Rows(d, statements[1]), PlainRows(d, statements[1]));
}

// A block appended with one statement to many rows: a row refused midway stops it there. The
// rows before it stay, with their kept values; no row after it is stored, and
// no value first seen after it is kept. Repeats passed over do not stop it.
TEST_F(EngineTest, BlockAppendStopsAtTheRefusedRowAndKeepsWhatCameBefore) {
  Database d = Database::Create(File("b.DB"), kLocale);
  d.CreateTable(LedgerDef());
  TableRecordset rs = d.OpenTable("tLedger");
  RowBlock block = rs.NewBlock();
  for (int i = 0; i < 100; ++i) {
    // Row 10 repeats row 9's key and is passed over; 70 repeats 69's, in the middle of the
    // 64 rows of one statement, and is refused.
    const int id = i == 10 || i == 70 ? i - 1 : i;
    NewRow(block, {id, i == 80 ? "new" : "k" + std::to_string(id % 7)});
    block.Add(i == 10);
  }
  const Outcome refused = Try([&] { rs.Append(block, 0, block.Rows()); });
  EXPECT_EQ(refused.number, kErrDuplicateKey);
  EXPECT_NE(refused.description.find("'PrimaryKey'"), std::string::npos);
  rs.Close();
  EXPECT_EQ(Count(d, "tLedger"), "69");
  EXPECT_EQ(Count(d, "tLedger WHERE Id >= 70"), "0");
  for (const std::string jet :
       {"SELECT Key FROM tLedger ORDER BY tLedger.Key DESC",
        "SELECT AccountKey FROM (SELECT 'new' AS AccountKey UNION SELECT 'k3') WHERE AccountKey "
        "In (Select Distinct Key From tLedger)"}) {
    EXPECT_EQ(Rows(d, jet), PlainRows(d, jet)) << jet;
  }
  // Rows that do not fit the table are refused before they reach it.
  RowBlock other = d.OpenTable("tLedger").NewBlock();
  other.AddNew();
  other.SetInt(0, 1);
  EXPECT_EQ(ErrorOf([&] { other.Add(true); }), kErrNullKey);
  other.SetText(1, "123456789");
  EXPECT_EQ(ErrorOf([&] { other.Add(true); }), kErrFieldTooSmall);
  EXPECT_EQ(other.Rows(), 0u);
}

// What one recordset offered to a kept table spares the next recordset of the same file only
// what the file holds: a value seen in a refused row is offered again, and a new file at the
// same path starts afresh.
TEST_F(EngineTest, KeptValuesAreOfferedAgainWhereTheFileLacksThem) {
  const auto append = [](Database& d, std::vector<std::tuple<int, const char*, int, bool>> rows) {
    TableRecordset rs = d.OpenTable("tLedger");
    RowBlock block = rs.NewBlock();
    for (const auto& [id, key, code, pass] : rows) {
      NewRow(block, {id, key, code});
      block.Add(pass);
    }
    ErrorOf([&] { rs.Append(block, 0, block.Rows()); });
  };
  const char* kept = "SELECT Key FROM tLedger WHERE Key In (Select Distinct Key From tLedger)";
  for (int file = 0; file < 2; ++file) {
    fs::remove(File("l.DB"));
    Database d = Database::Create(File("l.DB"), kLocale);
    d.CreateTable(LedgerDef().Field("Code", FieldType::Long).Index("Code", {"Code"}, false, true));
    append(d, {{1, "a", 10, true}, {2, "b", 10, false}});  // b: refused by Code
    append(d, {{3, "b", 11, true}, {4, "a", 12, true}});
    EXPECT_EQ(Rows(d, kept), (std::vector<Texts>{{"a"}, {"b"}, {"a"}})) << file;
  }
}

// Rows that statements write keep the field rules, whichever way the statement is sent and
// while a recordset appends with its own checks.
TEST_F(SnapshotTest, StatementsThatWriteKeepTheFieldRules) {
  db_->CreateTable(NumbersDef());
  const std::pair<const char*, int> refused[] = {
      {"UPDATE tAccount SET City = \"\"", kErrZeroLength},
      {"UPDATE tAccount SET CategoryCode = \"אבגד\"", kErrFieldTooSmall},
      {"UPDATE tAccount SET SortByKey = \"x\"", kErrDuplicateKey},
      {"INSERT INTO tNumbers (I) VALUES (-32769)", kErrNumericOverflow}};
  for (bool appending : {false, true}) {
    std::optional<TableRecordset> rs;
    if (appending) rs.emplace(db_->OpenTable("tAccount"));
    for (const auto& [sql, error] : refused) {
      EXPECT_EQ(ErrorOf([&] { db_->Execute(sql); }), error) << sql;
      EXPECT_EQ(ErrorOf([&] { db_->OpenSnapshot(sql); }), error) << sql;
    }
    if (!appending) {  // the failed statements left no row half-changed
      EXPECT_EQ(Column(*db_, "SELECT SortByKey FROM tAccount ORDER BY AccountKey"),
                (Texts{"1", "2", "3"}));
    }
    if (rs) {  // appends after the statements still refuse what they refused before
      EXPECT_EQ(AddAccount(*rs, "4", ""), kErrZeroLength);
      EXPECT_EQ(AddAccount(*rs, "5", "ו", "", "123456789012345678901"), kErrFieldTooSmall);
      EXPECT_EQ(AddAccount(*rs, "4", "דלת"), 0);
    }
  }
  EXPECT_EQ(db_->Execute("UPDATE tAccount SET Include = False WHERE City Is Null"), 2);
  EXPECT_EQ(db_->Execute("INSERT INTO tNumbers (B, I, Code) VALUES (255, -32768, \"abc\")"), 1);
  EXPECT_EQ(ErrorOf([&] { db_->Execute("UPDATE tNumbers SET B = B + 1"); }), kErrNumericOverflow);
}

// A bound value is only ever a value: text that reads as SQL, quotes, LIKE patterns and a
// Null reach the statement as themselves, in every way a statement runs.
TEST_F(SnapshotTest, BoundValuesStayValues) {
  const std::vector<Value> hostile{std::string("x' Or 'a' = 'a"), std::string("2")};
  const char* select = "SELECT AccountKey FROM tAccount WHERE AccountName = ? Or AccountKey = ?";
  for (SnapshotKind kind : {SnapshotKind::Whole, SnapshotKind::Forward}) {
    Snapshot s = db_->OpenSnapshot(select, hostile, kind);
    EXPECT_EQ(s.TotalRows(), 1);
    EXPECT_EQ(std::get<std::string>(s.Field(0)), "2");
  }
  EXPECT_EQ(db_->OpenSnapshot("SELECT AccountKey FROM tAccount WHERE AccountName Like ?",
                              {std::string("*מל")})
                .TotalRows(),
            1);
  for (const auto& [city, key] :
       {std::pair<Value, const char*>{"ג'ון; DROP TABLE tAccount", "1"}, {Value(), "3"}}) {
    EXPECT_EQ(db_->Execute("UPDATE tAccount SET City = ? WHERE AccountKey = ?", {city, key}), 1);
  }
  EXPECT_EQ(Column(*db_, "SELECT City FROM tAccount ORDER BY AccountKey"),
            (Texts{"ג'ון; DROP TABLE tAccount", "<null>", "<null>"}));
  // Marks and values must agree in number before anything runs.
  for (const auto& values :
       {std::vector<Value>{}, std::vector<Value>{std::string("1"), int64_t{2}}}) {
    EXPECT_EQ(ErrorOf([&] {
                db_->Execute("UPDATE tAccount SET City = 'z' WHERE AccountKey = ?", values);
              }),
              kErrSyntax);
  }
  EXPECT_EQ(ErrorOf([&] { db_->OpenSnapshot("SELECT 1 FROM tAccount", {Value{int64_t{1}}}); }),
            kErrSyntax);
  EXPECT_EQ(Column(*db_, "SELECT count(*) FROM tAccount WHERE City = 'z'"), Texts{"0"});
}

// ---------------------------------------------------------------------------------------
// Links (read through in test_statements; a missing file at link time in test_schema)

TEST_F(EngineTest, LinkToAMissingFileFailsAtUse) {
  Database work = Database::Create(File("zdrlab.DB"), kLocale);
  const fs::path selectDb = File("zdracc.DB");
  Database::Create(selectDb, kLocale, Durability::Durable).CreateTable(AccountDef());
  EXPECT_EQ(ErrorOf([&] { work.LinkTable("tOther", selectDb, "tNoSuch"); }), kErrNoSuchObject);
  work.LinkTable("tSelectAccount", selectDb, "tAccount");
  work.Close();
  fs::remove(selectDb);
  Database again = Database::Open(File("zdrlab.DB"));  // opens despite the missing file
  const Outcome use = Try([&] { again.OpenSnapshot("SELECT * FROM tSelectAccount"); });
  EXPECT_EQ(use.number, kErrCannotOpen);
  EXPECT_NE(use.description.find("zdracc.DB"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Hebrew collation

TEST_F(EngineTest, DictionaryOrderWithFinalLettersBesideTheirBaseAndLatinAfterHebrew) {
  Database db = Database::Create(File("c.DB"), kLocale);
  db.CreateTable(
      TableDef("tName").Field("Name", FieldType::Text, 50).Index("N", {"Name"}, false, true));
  const std::pair<Texts, Texts> cases[] = {
      // By code point ך comes before כ; in the dictionary they are one letter.
      {{"אבל", "אבךב", "אבכא", "ת", "אבך", "אבכ", "ב"},
       {"אבכ", "אבך", "אבכא", "אבךב", "אבל", "ב", "ת"}},
      {{"תל אביב", "Haifa", "אילת", "haifa", "Akko", "12", "באר שבע"},
       {"12", "אילת", "באר שבע", "תל אביב", "Akko", "haifa", "Haifa"}},
      // The collator ranks é as one code point and as e with an accent equal; both are
      // kept (the index is unique) and their bytes order them.
      {{"Caf\xc3\xa9", "Cafe\xcc\x81"}, {"Cafe\xcc\x81", "Caf\xc3\xa9"}}};
  for (const auto& [names, order] : cases) {
    db.Execute("DELETE FROM tName");
    TableRecordset rs = db.OpenTable("tName");
    for (const std::string& n : names) {
      NewRow(rs, {n});
      rs.Update();
    }
    rs.Close();
    EXPECT_EQ(Column(db, "SELECT Name FROM tName ORDER BY Name"), order);
    EXPECT_EQ(Column(db, "SELECT Name FROM tName ORDER BY Name DESC"),
              Texts(order.rbegin(), order.rend()));
  }
  EXPECT_EQ(Column(db, "SELECT DISTINCT Name FROM tName").size(), 2u);
  EXPECT_EQ(Count(db, "tName WHERE Name = \"Caf\xc3\xa9\""), "1");
  // Bytes that are not UTF-8 still compare, consistently.
  EXPECT_EQ(CompareHebrew("\xff\x01", "\xff\x02"), -CompareHebrew("\xff\x02", "\xff\x01"));
  EXPECT_NE(CompareHebrew("\xff\x01", "\xff\x02"), 0);
}

// Texts of printable ASCII alone are ordered without ICU; the order must be ICU's to the pair,
// also next to the bytes just outside that range (0x1F and DEL), which go to ICU. The sort keys'
// bytes order them the same way.
TEST(ShortTextsTest, AsciiShortcutAndSortKeysOrderThemAsIcuDoes) {
  ASSERT_TRUE(HasAsciiShortcut());
  // Every text of up to three such characters. The orders are total (bytes break the
  // collator's ties), so if neighbours in one's sorted order are in the other's order too,
  // the two agree on every pair: 900,000 texts checked in full without 10^11 comparisons.
  Texts texts = ShortTexts(3);
  std::sort(texts.begin(), texts.end(),
            [](const std::string& x, const std::string& y) { return CompareHebrew(x, y) < 0; });
  std::string lastKey = KeyOf(texts[0]);
  for (size_t i = 1; i < texts.size(); ++i) {
    ASSERT_LT(CompareHebrewWithIcu(texts[i - 1], texts[i]), 0) << texts[i - 1] << "|" << texts[i];
    std::string key = KeyOf(texts[i]);
    ASSERT_LT(lastKey, key) << texts[i - 1] << "|" << texts[i];
    lastKey = std::move(key);
  }
}

}  // namespace
}  // namespace zdr::db
