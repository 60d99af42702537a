// The dispatch checks: one row per rule on a hand-made company, the layouts' differences,
// the findings sheet and CSV.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>

#include "output/outputtest.h"
#include "output/preflight.h"

namespace zdr::test {
namespace {

using Rows = std::pair<std::vector<int64_t>, std::vector<RuleId>>;
using enum RuleId;

// The findings' rows and their rules, in order.
Rows Found(const PreflightResult& r) {
  Rows out;
  for (const Finding& f : r.findings) {
    out.first.push_back(f.row);
    out.second.push_back(f.rule);
  }
  return out;
}

class PreflightTest : public OutputTest {
 protected:
  PreflightResult Check(const std::vector<AccountRow>& rows, int16_t layout,
                        const std::vector<HeadRow>& heads = {}) {
    return RunPreflight(BuildDb(rows, heads), layout, panel, docTypes, "", seam);
  }
};

const AccountRow kClean{"1", "כהן משה", "הרצל 5", "חיפה", "31000", "", "", "04-8500000"};

AccountRow With(std::string key, Text AccountRow::*field, Text value) {
  AccountRow r = kClean;
  r.key = std::move(key);
  r.name = "לקוח " + r.key;  // distinct from the clean row: no duplicate
  r.*field = std::move(value);
  return r;
}

// One row per rule after a clean row (row 2), so that each rule is found once, on its row.
std::vector<AccountRow> OneRowPerRule() {
  AccountRow duplicate = kClean;
  duplicate.key = "13";
  duplicate.name = " כהן  משה ";  // blanks do not make it another recipient
  return {
      kClean,                                                            // row 2
      With("3", &AccountRow::name, std::nullopt),                        // 3 name missing
      With("4", &AccountRow::address, " "),                              // 4 address missing
      With("5", &AccountRow::city, std::nullopt),                        // 5 city missing
      With("6", &AccountRow::zip, std::nullopt),                         // 6 zip empty
      With("7", &AccountRow::zip, "3100A"),                              // 7 zip malformed
      With("8", &AccountRow::telephone, "8500000"),                      // 8 not a telephone
      With("9", &AccountRow::name, std::string(26, 'n') + "xy"),         // 9 name cut
      With("10", &AccountRow::address, "רחוב " + std::string(40, 'a')),  // 10 address cut
      With("11", &AccountRow::city, "ירושלים עיר הקודש"),                // 11 city cut
      With("12", &AccountRow::telephone, "03-555-1234/5"),               // 12 telephone cut
      duplicate,                                                         // 13 duplicate
      With("14", &AccountRow::address, "הרצל Ж 5"),                      // 14 character
  };
}

// Each rule found once, on its row, with the account key, the field, the value as the books
// hold it and what was lost. The courier layout cuts only the remarks and carries the account
// key.
TEST_F(PreflightTest, EachRuleFoundOnceOnItsRow) {
  std::vector<AccountRow> rows = OneRowPerRule();
  rows.push_back(With("קוד\t15", &AccountRow::name, "לקוח 15"));  // 15: a tab in the key
  const PreflightResult courier = Check(rows, 1);
  EXPECT_EQ(Found(courier),
            Rows({3, 4, 5, 6, 7, 8, 12, 13, 14, 15},
                 {kNameMissing, kAddressMissing, kCityMissing, kZipEmpty, kZipMalformed,
                  kTelephoneMalformed, kTelephoneMalformed, kDuplicate, kCharacter, kCharacter}));
  EXPECT_EQ(courier.findings.back().field(), "מפתח חשבון");
  EXPECT_EQ(FindingCells(courier.findings.back())[6], "תווים שהקובץ אינו יכול לשאת: U+0009");
  const PreflightResult r = Check(rows, 0);
  EXPECT_EQ(Found(r), Rows({3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
                           {kNameMissing, kAddressMissing, kCityMissing, kZipEmpty, kZipMalformed,
                            kTelephoneMalformed, kNameCut, kAddressCut, kCityCut, kTelephoneCut,
                            kDuplicate, kCharacter}));
  EXPECT_EQ(std::tuple(r.rows, r.errors, r.warnings), std::tuple(14, 6, 6));
  EXPECT_EQ(seam.progress.back(), 0);
  std::map<int64_t, std::array<std::string, 8>> cells;
  for (const Finding& f : r.findings) cells[f.row] = FindingCells(f);
  using Cells = std::array<std::string, 8>;
  EXPECT_EQ(cells[9], (Cells{"אזהרה", "9", "9", "", "שם", std::string(26, 'n') + "xy",
                             "השם נחתך ל-25 תווים: החלק שאבד \"nxy\"", "כרטיס החשבון 9"}));
  EXPECT_EQ(cells[12], (Cells{"אזהרה", "12", "12", "", "טלפון", "03-555-1234/5",
                              "הטלפון נחתך ל-11 תווים: החלק שאבד \"/5\"", "כרטיס החשבון 12"}));
  EXPECT_EQ(cells[13], (Cells{"אזהרה", "13", "13", "", "שם וכתובת", " כהן  משה  / הרצל 5 / חיפה",
                              "אותו שם וכתובת כבר מופיעים בקובץ: שורה 2", "כרטיס החשבון 13"}));
  EXPECT_EQ(cells[14], (Cells{"שגיאה", "14", "14", "", "כתובת", "הרצל Ж 5",
                              "תווים שהקובץ אינו יכול לשאת: U+0416 Ж", "כרטיס החשבון 14"}));
  EXPECT_EQ(cells[7][5], "3100A");
  // The table shows the errors first, each kind still in the order of the rows.
  std::vector<int64_t> shown;
  for (const Finding& f : FindingsBySeverity(r)) shown.push_back(f.row);
  EXPECT_EQ(shown, (std::vector<int64_t>{3, 4, 5, 7, 8, 14, 6, 9, 10, 11, 12, 13}));
  // A layout CreateCSV writes nothing for, and no rows: no findings.
  const PreflightResult none = Check(rows, 2);
  EXPECT_EQ(std::pair(none.rows, none.findings.size()), std::pair(int64_t{0}, size_t{0}));
  EXPECT_EQ(Check({}, 0).rows, 0);
}

// Which telephones, zips and characters a row may hold.
// Regression for the telephones: 1-700 and 1-800 numbers and the +972 forms, valid business
// numbers, were errors, and with --strict one such customer stopped the dispatch file.
TEST_F(PreflightTest, TelephonesZipsAndCharacters) {
  const auto kTel = &AccountRow::telephone, kZip = &AccountRow::zip, kName = &AccountRow::name;
  const std::tuple<Text AccountRow::*, Text, bool> cases[] = {
      // clang-format off
      {kTel, "052-1234567", false}, {kTel, "052 123 4567", false}, {kTel, "0521234567", false},
      {kTel, std::nullopt, false}, {kTel, "4-8500000", true}, {kTel, "+972-52-1234567", false},
      {kTel, "+97231234567", false}, {kTel, "1-800-123456", false}, {kTel, "1700-500-500", false},
      {kTel, "1-900-123456", true}, {kTel, "+1-800-123456", true}, {kTel, "+972-052-1234567", true},
      {kTel, "972-52-1234567", true}, {kTel, "05+2-1234567", true}, {kTel, "1-800-12345", true},
      {kTel, "0-52-123-45", true}, {kTel, "אין", true},
      {kZip, "1234567", false}, {kZip, "123456", true}, {kZip, "3100", true},
      {kName, "א €₪\"'", false}, {kName, "é", true}, {kName, "\xC3\x99", true}, {kName, "א\x7F", true},
      // The Hebrew letters' edges, the code points beside them that the code page lacks, and
      // a ligature it has.
      {kName, "אתװ", false}, {kName, "\xD7\xAB", true}, {kName, "\xD7\x8F", true},
      // clang-format on
  };
  std::vector<AccountRow> rows;
  std::set<int64_t> expected, found;
  for (const auto& [field, value, bad] : cases) {
    rows.push_back(With(std::to_string(rows.size() + 2), field, value));
    if (field == kName) rows.back().name = *value + " " + rows.back().key;
    if (bad) expected.insert(static_cast<int64_t>(rows.size()) + 1);
  }
  for (const Finding& f : Check(rows, 1).findings) found.insert(f.row);
  EXPECT_EQ(found, expected);
}

// Regression: a weight of "abc" went into every row and the checks found nothing, though the
// post would refuse the file. The dispatch settings' columns of layout 0, the same on every
// row, are checked once, as findings of every row; the courier layout does not carry them.
TEST_F(PreflightTest, FixedColumnsAreCheckedOnceForEveryRow) {
  const std::string db = BuildDb({kClean, With("2", &AccountRow::city, "עכו")});
  const std::string huge(kWorkbookCellLength + 1, 'x');
  const std::tuple<std::string, std::string, std::string, std::vector<RuleId>> cases[] = {
      // clang-format off
      {"", "", "", {}}, {"רשום", "0.5", "כן", {}}, {"", "12", "", {}},
      {"", "abc", "", {kWeightMalformed}}, {"", "0", "", {kWeightMalformed}},
      {"", "-1", "", {kWeightMalformed}}, {"", "0,5", "", {kWeightMalformed}},
      {"", ".5", "", {kWeightMalformed}}, {"א\tב", "", "", {kCharacter}},
      {"", "", "Ж", {kCharacter}}, {huge, "", "", {kFixedTooLong}},
      // clang-format on
  };
  for (const auto& [service, weight, confirm, rules] : cases) {
    SCOPED_TRACE(service.substr(0, 10) + "|" + weight + "|" + confirm);
    const PostILSettings fixed{service, weight, confirm, "", 0, 0};
    const PreflightResult r = RunPreflight(db, 0, panel, docTypes, "", seam, fixed);
    EXPECT_EQ(Found(r), Rows(std::vector<int64_t>(rules.size(), 0), rules));
    EXPECT_EQ(r.errors, static_cast<int64_t>(rules.size()));
    if (!r.findings.empty()) {
      EXPECT_EQ(FindingCells(r.findings[0])[1], "כל השורות");
    }
    EXPECT_TRUE(RunPreflight(db, 1, panel, docTypes, "", seam, fixed).findings.empty());
  }
}

// With the address from the document header there is no zip to check; the rest reads the
// header's name and address, and a finding names the document to mend by its number. The
// header's city line ends in the zip ("חיפה 3100001"): cutting the line at 15 loses zip digits,
// not the town, and a line that is only a zip has no town. Before, the zip's digits were
// reported as a town cut short. The courier layout cuts no town.
TEST_F(PreflightTest, DocumentHeaderIsCheckedAndItsCityLineWithoutItsZip) {
  UseDocuments();
  for (int16_t layout : {0, 1}) {
    const PreflightResult r =
        Check({kClean}, layout,
              {{"1", 501, "כהן משה", "הרצל 5", "חיפה", "הערה"},
               {"1", 502, "לוי", std::nullopt, "עכו", std::string(100, 'r')},
               {"1", 601, "כהן", "הרצל 5", "תל אביב-יפו 6100001", std::nullopt},
               {"1", 602, "לוי", "הרצל 6", "קריית שמונה הגלילית 1", std::nullopt},
               {"1", 603, "דן", "הרצל 7", "6100001", std::nullopt}});
    std::map<std::string, RuleId> found;  // by the document's number
    for (const Finding& f : r.findings) found.emplace(f.documentNumber(), f.rule);
    std::map<std::string, RuleId> expected{{"502", kAddressMissing}, {"603", kCityMissing}};
    if (layout == 0) expected.emplace("602", kCityCut);
    EXPECT_EQ(found, expected) << layout;
    EXPECT_EQ(r.findings.at(0).row, 3);
    EXPECT_EQ(FindingCells(r.findings.at(0))[7],
              "מסמך " + docTypes.Row(panel.cmbDocType).HebName + " 502");
    for (const Finding& f : r.findings) {
      if (f.rule == kCityCut) {
        EXPECT_EQ(f.value(), "קריית שמונה הגלילית 1");  // as the books hold it
      }
    }
  }
}

TEST(FindingsCsvTest, HeaderThenQuotedCells) {
  PreflightResult r;
  Finding& f = r.findings.emplace_back();
  f.rule = RuleId::kNameCut;
  f.severity = Severity::kWarning;
  f.row = 4;
  f.inDocument = true;
  f.SetTexts("A1", "שם", "כהן, \"משה\"", "החלק שאבד", "77", "חשבונית");
  EXPECT_EQ(FindingsCsv(r),
            "חומרה,שורה,מפתח חשבון,מספר מסמך,שדה,ערך,הודעה,לתיקון\n"
            "אזהרה,4,A1,77,שם,\"כהן, \"\"משה\"\"\",השם נחתך ל-25 תווים: החלק שאבד,מסמך "
            "חשבונית 77\n");
  r.errors = 1;
  r.warnings = 2;
  EXPECT_EQ(PreflightCounts(r), "שגיאות: 1, אזהרות: 2");
}

// The workbook's findings sheet, read back with Python: the dispatch sheet is the same with
// and without it; it reads right to left, holds text only and can open first.
TEST_F(PreflightTest, FindingsSheetLeavesTheDispatchSheetAsItWas) {
  if (!HavePython()) GTEST_SKIP() << "python3 with openpyxl is not installed";
  std::vector<AccountRow> rows = OneRowPerRule();
  rows.pop_back();  // a character the file cannot hold would stop CreateCSV
  const std::string db = BuildDb(rows);
  const std::string csv = PathOf("zdpost1.csv");
  CreateCSV(csv, db, 1, panel, docTypes, "", post, seam, Date::FromParts(2024, 3, 5));
  const PreflightResult r = RunPreflight(db, 1, panel, docTypes, "", seam);
  ASSERT_FALSE(r.findings.empty());
  for (bool open : {false, true}) {
    const std::string tag = open ? "open" : "closed";
    ConvertToExcel(csv, PathOf("plain-" + tag + ".xlsx"), open, seam);
    ConvertToExcel(csv, PathOf("checked-" + tag + ".xlsx"), open, seam, {}, r.findings);
  }
  ConvertToExcel(csv, PathOf("shown.xlsx"), false, seam, {}, r.findings, true);
  const std::string got = RunPython(
      "import sys, zipfile, openpyxl\n"
      "for tag in ('closed', 'open'):\n"
      "    a = zipfile.ZipFile(sys.argv[1] + '/plain-' + tag + '.xlsx')\n"
      "    b = zipfile.ZipFile(sys.argv[1] + '/checked-' + tag + '.xlsx')\n"
      "    print(a.read('xl/worksheets/sheet1.xml') == b.read('xl/worksheets/sheet1.xml'))\n"
      "wb = openpyxl.load_workbook(sys.argv[1] + '/shown.xlsx')\n"
      "print(wb.sheetnames, wb.active.title)\n"
      "ws = wb['בדיקה']\n"
      "print(ws.sheet_view.rightToLeft, ws.max_row)\n"
      "print(set(type(c.value).__name__ for row in ws.iter_rows() for c in row if c.value is "
      "not None))\n"
      "print('|'.join(c.value or '' for c in ws[1]))\n"
      "print('|'.join(c.value or '' for c in ws[2]))\n",
      Utf8Path(dir_));
  EXPECT_EQ(got, "True\nTrue\n['Sheet1', 'בדיקה'] בדיקה\nTrue " +
                     std::to_string(r.findings.size() + 1) +
                     "\n{'str'}\nחומרה|שורה|מפתח חשבון|מספר מסמך|שדה|ערך|הודעה|לתיקון\n"
                     "שגיאה|3|3||שם||חסר שם הנמען|כרטיס החשבון 3\n");
}

}  // namespace
}  // namespace zdr::test
