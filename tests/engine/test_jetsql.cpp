// The Jet SQL translator as text, and Jet's LIKE. What the statements the system sends select
// and change on real databases is checked in test_statements.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "engine/jetsql.h"
#include "support/statements.h"

namespace zdr::db {
namespace {

using ::testing::Property, ::testing::Throws;

TEST(TranslateTest, StatementsReadAsMeant) {
  const std::pair<std::string, const char*> cases[] = {
      // Literals: one quoting for SQLite, and nothing inside a literal rewritten.
      {"SELECT \"it's\", \"say \"\"hi\"\"\", 'ג''ון', \"\" FROM t WHERE c LIKE \"חי*\"",
       "SELECT 'it''s', 'say \"hi\"', 'ג''ון', '' FROM t WHERE c LIKE 'חי*'"},
      {"SELECT 'True', \"False\", 'Select * From x', 'Error', 'DISTINCTROW; DROP TABLE x' FROM t",
       "SELECT 'True', 'False', 'Select * From x', 'Error', 'DISTINCTROW; DROP TABLE x' FROM t"},
      // Yes/no constants, except as a field name.
      {"SELECT * FROM t WHERE Include = True OR x = false",
       "SELECT * FROM t WHERE Include = -1 OR x = 0"},
      {"SELECT t.True, [Error] FROM t", "SELECT t.True, [Error] FROM t"},
      {"select distinctrow a from t", "select DISTINCT a from t"},
      {"SELECT [Include], tAccount![City] FROM [tAccount]",
       "SELECT [Include], tAccount.[City] FROM [tAccount]"},
      // Two-digit years 00-29 are 20xx, 30-99 19xx.
      {"SELECT #12/31/1999#, #1899-12-30#, #3/1/00#, #1/1/29#, #1/1/30#",
       "SELECT 36525, 0, 36586, 47119, 10959"},
      // Minus minus must not become a comment.
      {"SELECT HeadIndx Mod 2, Mod, 3--2, 1-True FROM t",
       "SELECT HeadIndx % 2, Mod, 3- -2, 1- -1 FROM t"},
      {"SELECT a FROM t;  ", "SELECT a FROM t"},
      // Values bound at run time keep their order through a rewrite that moves them.
      {"UPDATE tAccount INNER JOIN tSelectAccount AS S ON tAccount.AccountKey = S.AccountKey "
       "SET tAccount.AccountName = ? WHERE S.SortByName Like ? And tAccount.City = '?'",
       "UPDATE tAccount SET AccountName = ?1 WHERE EXISTS (SELECT 1 FROM tSelectAccount AS S "
       "WHERE (tAccount.AccountKey = S.AccountKey) AND (S.SortByName Like ?2 And tAccount.City "
       "= '?'))"},
      // Updates: the target's own qualifier dropped, a joined table read through EXISTS.
      {"UPDATE DISTINCTROW tAccount SET tAccount.Include = True, tAccount.Zip = \"1\" WHERE "
       "tAccount.City = 'x'",
       "UPDATE tAccount SET Include = -1, Zip = '1' WHERE tAccount.City = 'x'"},
      {"UPDATE tAccount AS A SET A.Include = False", "UPDATE tAccount AS A SET Include = 0"},
      {"UPDATE tStockHead INNER JOIN qHeadByItem ON tStockHead.HeadIndx = qHeadByItem.HeadIndx "
       "SET tStockHead.Include = True WHERE tStockHead.CompID = 1",
       "UPDATE tStockHead SET Include = -1 WHERE EXISTS (SELECT 1 FROM qHeadByItem WHERE "
       "tStockHead.HeadIndx = qHeadByItem.HeadIndx) AND (tStockHead.CompID = 1)"},
      // A value read from the joined row comes from the matching row.
      {"UPDATE tAccount INNER JOIN tSelectAccount AS S ON tAccount.AccountKey = S.AccountKey "
       "SET tAccount.AccountName = S.SortByName, tAccount.Include = True WHERE S.Include",
       "UPDATE tAccount SET AccountName = (SELECT S.SortByName FROM tSelectAccount AS S WHERE "
       "(tAccount.AccountKey = S.AccountKey) AND (S.Include)), Include = -1 WHERE EXISTS (SELECT 1 "
       "FROM tSelectAccount AS S WHERE (tAccount.AccountKey = S.AccountKey) AND (S.Include))"},
      {"DELETE tItem.* FROM tItem WHERE ItemKey = \"A\"", "DELETE FROM tItem WHERE ItemKey = 'A'"},
  };
  for (const auto& [jet, sql] : cases) EXPECT_EQ(TranslateJetSql(jet), sql) << jet;
}

// With tAccount.SortByName and tStockHead.SortByName the only Hebrew texts: an ORDER BY term
// T.F orders by the text's sort key where T is a plain table of the FROM list, and a DISTINCT
// over more than one table with an ORDER BY compares bytes; everything else reads as written.
TEST(TranslateTest, SortKeysAndDistinctAsBytesOnlyWhereTheAnswerStaysTheSame) {
  KeptData kept;
  kept.hebrewText = [](std::string_view table, std::string_view field) {
    return field == "SortByName" && (table == "tAccount" || table == "tStockHead");
  };
  const auto key = [](const char* t) {
    return "zdr_hebrew_key(" + std::string(t) + ".SortByName)";
  };
  const std::pair<std::string, std::string> cases[] = {
      {"SELECT a FROM tAccount ORDER BY tAccount.SortByName DESC, tAccount.City",
       "SELECT a FROM tAccount ORDER BY " + key("tAccount") + " DESC, tAccount.City"},
      {"SELECT Distinct tAccount.AccountKey, tStockHead.SortByName As N, x, 1 As One, 'a' "
       "FROM tAccount, tStockHead Where (1 > 0) ORDER BY tAccount.SortByName ASC,"
       "tStockHead.SortByName",
       "SELECT Distinct tAccount.AccountKey COLLATE BINARY AS AccountKey, tStockHead.SortByName "
       "COLLATE BINARY AS N, x COLLATE BINARY AS x, 1 As One, 'a' FROM tAccount, tStockHead "
       "Where (1 > 0) ORDER BY " +
           key("tAccount") + " ASC," + key("tStockHead")},
      // One table: a unique index may make the DISTINCT needless, as long as it stays itself.
      {"SELECT DISTINCT AccountKey FROM tAccount ORDER BY tAccount.SortByName",
       "SELECT DISTINCT AccountKey FROM tAccount ORDER BY " + key("tAccount")},
  };
  for (const auto& [jet, sql] : cases) EXPECT_EQ(TranslateJetSql(jet, kept), sql) << jet;
  const char* asWritten[] = {
      // No ORDER BY: the scan's order is the answer's.
      "SELECT DISTINCT a FROM tAccount, tStockHead",
      // An alias, a join, an unqualified or unkept field, an expression.
      "SELECT a FROM tAccount AS A ORDER BY A.SortByName",
      "SELECT a FROM tAccount INNER JOIN tCash ON tAccount.AccountKey = tCash.AccountKey ORDER "
      "BY tAccount.SortByName",
      "SELECT a FROM tAccount ORDER BY SortByName, tAccount.City, tItem.SortByName, "
      "tAccount.SortByName COLLATE HEBREW",
      // Subqueries and literals keep their own ORDER BY and FROM.
      "SELECT 'ORDER BY tAccount.SortByName' FROM tAccount WHERE x In (SELECT y FROM tStockHead "
      "ORDER BY tStockHead.SortByName)",
      "SELECT a FROM tAccount UNION SELECT a FROM tStockHead ORDER BY tAccount.SortByName"};
  for (const char* jet : asWritten) EXPECT_EQ(TranslateJetSql(jet, kept), jet);
  // Without what is kept, nothing of it is read.
  EXPECT_EQ(TranslateJetSql(cases[1].first), TranslateJetSql(cases[1].first, KeptData{}));
}

// A DISTINCT its reader can do is taken out only where every ORDER BY term is a plain column
// of the list (by its sort key or not), and every column is plain or a literal; the reader is
// told which columns make the runs.
TEST(TranslateTest, DistinctLeftToTheReaderOnlyWhereItsRunsAreColumns) {
  KeptData kept;
  kept.hebrewText = [](std::string_view, std::string_view field) { return field != "Val"; };
  const std::string from = " FROM tAccount, tStockHead WHERE tAccount.K = tStockHead.K";
  const std::string columns =
      "SELECT DISTINCT tAccount.K, '' As Zip, tStockHead.Name, 1 One,"
      " tAccount.Val AS V";
  struct Case {
    std::string jet;
    std::vector<int> runColumns;  // empty: the DISTINCT stays
  };
  const Case cases[] = {
      {columns + from + " ORDER BY tAccount.K ASC", {0}},
      {columns + from + " ORDER BY tAccount.val DESC,tStockHead.Name", {4, 2}},
      // A term that is not a column, or not qualified, or not of the list; a column that is
      // an expression; a statement with no ORDER BY, or over one table.
      {columns + from + " ORDER BY tStockHead.Other", {}},
      {columns + from + " ORDER BY Name", {}},
      {columns + from + " ORDER BY tAccount.K + 1", {}},
      {columns + ", tAccount.K + 1 AS K1" + from + " ORDER BY tAccount.K", {}},
      {columns + ", Upper(tAccount.K)" + from + " ORDER BY tAccount.K", {}},
      {columns + from, {}},
      {"SELECT DISTINCT tAccount.K FROM tAccount ORDER BY tAccount.K", {}},
  };
  for (const Case& c : cases) {
    LeftToReader left;
    left.runColumns = {9};  // whatever was there is replaced
    const std::string sql = TranslateJetSql(c.jet, kept, &left);
    EXPECT_EQ(left.distinct, !c.runColumns.empty()) << c.jet;
    EXPECT_EQ(left.runColumns, left.distinct ? c.runColumns : std::vector<int>{}) << c.jet;
    // Without DISTINCT the statement is the same one.
    std::string with = TranslateJetSql(c.jet, kept);
    if (left.distinct) with.replace(with.find(" DISTINCT"), 9, "");
    EXPECT_EQ(sql, with) << c.jet;
  }
}

// A statement in two parts: its ORDER BY terms follow its columns, and its WHERE takes the
// part's rowids. Only statements whose parts merge by those values are split.
TEST(TranslateTest, PartsOnlyOfStatementsWhoseSortValuesMergeThem) {
  KeptData kept;
  kept.hebrewText = [](std::string_view, std::string_view field) { return field != "Val"; };
  const RowidPart part{"tStockHead", -5, 40};
  const std::string columns =
      "SELECT DISTINCT tAccount.K, '' As Zip, tStockHead.Name, tAccount.Val";
  const std::string from = " FROM tAccount, tStockHead";
  struct Case {
    std::string jet;
    std::string sql;  // "": not split
  };
  const Case cases[] = {
      {columns + from + " WHERE a = 1 OR b = 2 ORDER BY tStockHead.Name DESC, tAccount.Val",
       "SELECT tAccount.K COLLATE BINARY AS K, '' As Zip, tStockHead.Name COLLATE BINARY AS Name,"
       " tAccount.Val COLLATE BINARY AS Val, zdr_hebrew_key(tStockHead.Name), tAccount.Val"
       " FROM tAccount, tStockHead WHERE (a = 1 OR b = 2) AND tStockHead.rowid BETWEEN -5 AND"
       " 40 ORDER BY zdr_hebrew_key(tStockHead.Name) DESC, tAccount.Val"},
      {"SELECT [tAccount].K" + from + " ORDER BY tAccount.Val",
       "SELECT [tAccount].K, tAccount.Val FROM tAccount, tStockHead WHERE tStockHead.rowid"
       " BETWEEN -5 AND 40 ORDER BY tAccount.Val"},
      // No ORDER BY, a DISTINCT the reader cannot do, GROUP BY, a function among the
      // columns, a term that is an expression, unqualified, or another table's, and a table
      // not in the FROM list or named twice there.
      {columns + from, ""},
      {columns + ", tAccount.K + 1 AS K1" + from + " ORDER BY tAccount.K", ""},
      {"SELECT tAccount.K" + from + " GROUP BY tAccount.K ORDER BY tAccount.K", ""},
      {"SELECT Count(tAccount.K)" + from + " ORDER BY tAccount.K", ""},
      {"SELECT tAccount.K" + from + " ORDER BY tAccount.Val + 1", ""},
      {"SELECT tAccount.K" + from + " ORDER BY Val", ""},
      {"SELECT tAccount.K" + from + " ORDER BY tItem.Val", ""},
      {"SELECT tAccount.K FROM tAccount ORDER BY tAccount.Val", ""},
      {"SELECT tAccount.K FROM tStockHead, tStockHead ORDER BY tStockHead.Val", ""},
  };
  for (const Case& c : cases) {
    LeftToReader left;
    PartKeys keys;
    EXPECT_EQ(TranslateJetSqlPart(c.jet, kept, left, part, keys), c.sql) << c.jet;
    if (c.sql.empty()) {
      EXPECT_TRUE(keys.descending.empty() && !left.distinct) << c.jet;
    } else if (&c == &cases[0]) {  // its terms' directions, and the columns of the reader's runs
      EXPECT_EQ(keys.descending, (std::vector<bool>{true, false}));
      EXPECT_EQ(left.runColumns, (std::vector<int>{2, 3}));
    }
  }
}

// A statement over two tables is cut into one statement per table only when every column,
// condition and ORDER BY term but the join reads one table or none.
TEST(TranslateTest, JoinSidesOnlyOfStatementsWhosePartsReadOneTable) {
  KeptData kept;
  kept.hebrewText = [](std::string_view, std::string_view field) {
    return field != "Val" && field != "D";
  };
  kept.distinctValues = [](std::string_view table, std::string_view field) {
    return table == "tTransact" ? std::string(table) + ".distinct." + std::string(field) : "";
  };
  const std::string columns =
      "SELECT tAccount.K, '' As Zip, tStockHead.Name, tAccount.Val FROM tAccount, tStockHead";
  const std::string jet = columns +
                          " WHERE (1 > 0) AND tStockHead.Include AND tAccount.K = tStockHead.K "
                          "AND tAccount.K In (Select Distinct K From tTransact) AND tStockHead.D "
                          "BETWEEN 1 AND 5 ORDER BY tAccount.Name DESC, tStockHead.D";
  LeftToReader left;
  JoinSides join;
  // Taken (the rows it gives are checked in test_engine's JoinedRowsAreTheStatementsInItsOrder).
  ASSERT_TRUE(TranslateJetSqlJoin(jet, kept, left, "tStockHead", join));
  EXPECT_NE(join.side[1].sql.find("zdr_hebrew_key(tAccount.Name)"), std::string::npos);
  // The other table's key, where the caller can rank its rows, is read as their rank.
  std::vector<std::string> asked;
  const auto ranked = [&](std::string_view table, std::string_view field) {
    asked.push_back(std::string(table) + "." + std::string(field));
    return true;
  };
  ASSERT_TRUE(TranslateJetSqlJoin(jet, kept, left, "tStockHead", join, ranked));
  EXPECT_EQ(asked, std::vector<std::string>{"tAccount.Name"});
  EXPECT_EQ(join.rankedField, "Name");
  EXPECT_NE(join.side[1].sql.find("zdr_join_rank(tAccount.rowid)"), std::string::npos);
  EXPECT_EQ(join.side[1].sql.find("zdr_hebrew_key"), std::string::npos);

  const std::string from = "SELECT tAccount.K FROM tAccount, tStockHead WHERE ";
  const std::string join1 = "tAccount.K = tStockHead.K";
  const std::string refused[] = {
      // No join, two, or one inside an expression.
      from + "tAccount.K = 'x' ORDER BY tAccount.Val",
      from + join1 + " AND tAccount.B = tStockHead.B ORDER BY tAccount.Val",
      from + "(" + join1 + ") ORDER BY tAccount.Val",
      // A condition or column that reads both tables, a name without its table's, a
      // parameter, a subquery that reads the statement's tables.
      from + join1 + " AND (tAccount.A = 1 OR tStockHead.B = 2) ORDER BY tAccount.Val",
      "SELECT tAccount.Val + tStockHead.D FROM tAccount, tStockHead WHERE " + join1 +
          " ORDER BY tAccount.Val",
      from + join1 + " AND Include ORDER BY tAccount.Val",
      from + join1 + " AND tAccount.Val = ? ORDER BY tAccount.Val",
      from + join1 +
          " AND tAccount.K In (Select K From tX Where tX.A = tAccount.A) ORDER BY tAccount.Val",
      // No ORDER BY, a term that is not a field, GROUP BY, three tables, a scanned table not
      // in the FROM list.
      from + join1,
      from + join1 + " ORDER BY tAccount.Val + 1",
      from + join1 + " GROUP BY tAccount.K ORDER BY tAccount.K",
      "SELECT tAccount.K FROM tAccount, tStockHead, tItem WHERE " + join1 +
          " ORDER BY tAccount.Val",
  };
  for (const std::string& statement : refused) {
    EXPECT_FALSE(TranslateJetSqlJoin(statement, kept, left, "tStockHead", join)) << statement;
  }
  EXPECT_FALSE(TranslateJetSqlJoin(jet, kept, left, "tItem", join));
}

TEST(TranslateTest, WhatCannotBeTranslatedIsASyntaxError) {
  const std::string cases[] = {
      "", "   ", "SELECT 'open", "SELECT \"open", "SELECT (a FROM t", "SELECT a) FROM t",
      "SELECT a & b FROM t", "SELECT TOP 5 a FROM t", "DROP TABLE tAccount", "SELECT 12abc FROM t",
      std::string("SELECT 'a\0b'", 12), "SELECT a FROM t; DROP TABLE t",
      "SELECT a FROM t WHERE DISTINCTROW", "SELECT [Include FROM t", "SELECT [] FROM t",
      "SELECT #2/30/2001#", "SELECT #12/31/1999 10:00#", "SELECT #12/31/1999", "UPDATE tAccount",
      "UPDATE tAccount SET", "UPDATE tAccount SET Include",
      "UPDATE tAccount SET Include = True WHERE", "UPDATE tAccount SET tItem.ItemKey = 'x'",
      "UPDATE tAccount INNER JOIN tItem ON tAccount.Zip = tItem.ItemKey SET tItem.ItemKey = 'x'",
      "UPDATE tAccount LEFT JOIN tCash ON tAccount.AccountKey = tCash.AccountKey SET "
      "tAccount.Include = True",
      "UPDATE tAccount INNER JOIN tCash SET tAccount.Include = True",
      "UPDATE tAccount INNER JOIN tCash ON tAccount.AccountKey = tCash.AccountKey INNER JOIN "
      "tItem ON tItem.ItemKey = tAccount.Zip SET tAccount.Include = True",
      // The criteria builder's "Error" in place of the WHERE clause must not run.
      std::string(test::kAccountColumns) + " FROM tAccount Error ORDER BY tAccount.SortByKey"};
  for (const std::string& jet : cases) {
    EXPECT_THAT([&] { TranslateJetSql(jet); },
                Throws<EngineError>(Property(&EngineError::number, kErrSyntax)))
        << jet;
  }
}

// ---------------------------------------------------------------------------------------
// LIKE

// "pattern|text": pairs that match, then pairs that do not. Latin letters (Latin-1 ones too,
// in a list as well) match their other case.
TEST(JetLikeTest, WildcardsAndBrokenUtf8) {
  const std::string matches[] = {
      "*|",      "*|anything", "|",          "abc|ABC",        "a**c|abcbc", "a?c|abc",
      "?|ש",     "#|0",        "#|9",        "04*|04-8123",    "[abc]|b",    "[a-c]x|bx",
      "[a-c]|B", "[!A]|B",     "[-a]|-",     "[a-]|-",         "[*]|*",      "a[]b|ab",
      "[ab|[ab", "%|%",        "a%b_|a%b_",  "[!]|!",          "É*|école",   "é|É",
      "[é]|É",   "חי*|חיפה",   "[א-ט]*|בית", "[!א-ט]*|ירושלים"};
  const std::string misses[] = {
      "|a",      "a|",          "abc|abcd",       "abc|ab",   "*x*|abc",     "a**c|abcb",
      "?|",      "?|ab",        "???|של",         "#|x",      "04*|03-8123", "[abc]|d",
      "[A-C]|D", "[!A]|A",      "[!A]|a",         "[!a-c]|b", "[*]|x",       "%|abc",
      "_|a",     "חי*|תל אביב", "[א-ט]*|ירושלים", "ם|מ"};
  const auto like = [](const std::string& m) {
    return JetLike(m.substr(0, m.find('|')), m.substr(m.find('|') + 1));
  };
  for (const std::string& m : matches) EXPECT_TRUE(like(m)) << m;
  for (const std::string& m : misses) EXPECT_FALSE(like(m)) << m;
  EXPECT_FALSE(JetLike("ABC", "abc", true) || JetLike("[a-c]", "B", true));  // matching case
  // Broken UTF-8 matches byte for byte: a lead byte cut off is one character, an overlong
  // sequence three.
  EXPECT_TRUE(JetLike("a\xD7", "a\xD7") && JetLike("a?", "a\xD7") &&
              JetLike("???", "\xE0\x80\x80"));
  EXPECT_FALSE(JetLike("a\xD7", "a\xD8") || JetLike("??", "\xE0\x80\x80"));
  // Stars stay linear.
  const std::string text(4000, 'a');
  EXPECT_FALSE(JetLike("*a*a*a*a*a*a*a*a*a*a*a*a*b", text));
  EXPECT_TRUE(JetLike("*a*a*a*a*a*a*a*a*a*a*a*a*", text));
}

}  // namespace
}  // namespace zdr::db
