// The ledger, the temporary batches and the cash receipts: rows of tTransact and tCash.
// Keys are stored in display order, so a stored "K1" reads back as "1K".

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "common/panel.h"
#include "import/importers.h"
#include "support/importtest.h"
#include "zdrgen/generator.h"

namespace zdr {
namespace {

using Strings = std::vector<std::string>;
using Keys = std::array<std::string, 4>;
using ::testing::ElementsAre;
using zdrgen::HostDate;

zdrgen::LedgerFields Tx(int16_t journal, std::string type, Keys keys,
                        HostDate date = HostDate::Of(2020, 6, 15),
                        HostDate valueDate = HostDate::Of(2020, 6, 15)) {
  return {journal, std::move(type), std::move(keys), date, valueDate};
}
zdrgen::BatchFields Bx(std::string type, Keys keys, HostDate date = HostDate::Of(2020, 6, 15),
                       HostDate valueDate = HostDate::Of(2020, 6, 15)) {
  return {std::move(type), std::move(keys), date, valueDate};
}

class LedgerImport : public test::ImportTest {
 protected:
  void SetUp() override {
    ImportTest::SetUp();
    db_ = WorkDb();
  }
  void WriteLedger(const std::vector<zdrgen::LedgerFields>& txs) {
    std::vector<std::string> recs;
    for (const auto& t : txs) recs.push_back(zdrgen::LedgerRecord(t));
    Write("amv.fix", recs);
  }
  void WriteBatch(const std::string& name, const std::vector<zdrgen::BatchFields>& txs) {
    std::vector<std::string> recs;
    for (const auto& t : txs) recs.push_back(zdrgen::BatchRecord(t));
    Write(name, recs);
  }
  int16_t Run() { return ReadTransactions(company_, db_, true, panel_, seam_); }
  void RunBatches() { ReadAllTempTrans(company_, db_, true, panel_, seam_); }
  // "FileID|TransID|AccountKey" in that order.
  Strings Transacts() {
    return Rows(db_,
                "SELECT FileID, TransID, AccountKey FROM tTransact ORDER BY FileID, "
                "TransID, AccountKey");
  }
  Strings Column(const char* sql) { return Rows(db_, sql); }
  // Each case's criteria on a fresh panel, `read` into a fresh database, and the rows `sql`
  // then gives.
  using Cases = std::vector<std::pair<std::function<void(Panel&)>, Strings>>;
  void ExpectRows(const Cases& cases, const std::function<void()>& read, const char* sql) {
    for (size_t i = 0; i < cases.size(); ++i) {
      panel_ = Panel{};
      cases[i].first(panel_);
      db_ = WorkDb();
      read();
      EXPECT_TRUE(seam_.messages.empty()) << "case " << i;
      EXPECT_EQ(Column(sql), cases[i].second) << "case " << i;
    }
  }
  void ExpectOneFault() {
    EXPECT_THAT(seam_.messages, ElementsAre(test::MessageIs("תקלה", MsgIcon::Information)));
    seam_.messages.clear();
  }

  Panel panel_;
  std::string db_;
};

TEST_F(LedgerImport, OneRowPerDistinctKeyReversedMirroredAndTrimmed) {
  WriteLedger({Tx(1, "AB", {"K1", "", "(12", ""}), Tx(-2, "AB", {"", "", "", ""}),
               Tx(3, "AB", {"", "", "", test::HostText("אבג", 8)}),
               Tx(4, "AB", {"K4", "K4", "K5", "K4"})});
  EXPECT_EQ(Run(), -1);
  EXPECT_TRUE(seam_.messages.empty());
  EXPECT_EQ(Transacts(), (Strings{"-1|1|1K", "-1|1|21)", "-1|3|אבג", "-1|4|4K", "-1|4|5K"}));
}

// Each case sets criteria on a fresh panel and names the transactions that pass.
TEST_F(LedgerImport, JournalTypeAndDateCriteria) {
  const Keys k = {"K", "", "", ""};
  // Types "AB", "A", "B", "7", "ab", "אב" (Hebrew in display order).
  WriteLedger({Tx(4, "AB", k, HostDate::Of(2020, 1, 1), HostDate::Of(2020, 5, 1)),
               Tx(5, "A", k, HostDate::Of(2020, 1, 31), HostDate::Of(2020, 5, 1)),
               Tx(7, "B", k, HostDate::Of(2020, 2, 1), HostDate::Of(2020, 5, 1)),
               Tx(8, "7", k, HostDate::Of(2020, 1, 15), HostDate::Of(2020, 4, 30)),
               Tx(-3, "ab", k, HostDate::Of(2020, 1, 15), HostDate::Of(2020, 6, 1)),
               Tx(6, test::HostText("אב", 3), k, HostDate::Of(1999, 1, 1))});
  auto type = [](const char* pattern) {
    return [pattern](Panel& p) { p.chkTransType = 1, p.txtTransType = pattern; };
  };
  const Cases cases = {
      // clang-format off
      {[](Panel& p) { p.ChkJournal = 1, p.txtFromJournal = "5", p.txtToJournal = "7"; }, {"2", "3", "6"}},
      {[](Panel& p) { p.ChkJournal = 1, p.txtFromJournal = "5"; }, {"2", "3", "4", "6"}},
      {[](Panel& p) { p.txtFromJournal = "5"; }, {"1", "2", "3", "4", "5", "6"}},
      {type("*"), {"1", "2", "3", "4", "5", "6"}}, {type("?"), {"2", "3", "4"}}, {type("#"), {"4"}},
      {type("[A-C]"), {"2", "3"}}, {type("[!A]"), {"3", "4"}}, {type("A*"), {"1", "2"}},
      {type("אב"), {"6"}}, {type("א?"), {"6"}},
      // Regression: the spaced conversion ends a Latin or digit type with a space, so a
      // pattern typed as the type reads never matched it. The converted form still matches.
      {type("AB"), {"1"}}, {type("# "), {"4"}},
      {[](Panel& p) { p.chkTransDates = 1, p.txtFromTransDate = "1/1/20", p.txtToTransDate = "31/01/2020";
                      p.chkTransVDate = 1, p.txtFromTransVDate = "01/05/2020", p.txtToTransVDate = "31/5/20"; },
       {"1", "2"}},
      {[](Panel& p) { p.chkTransDates = 1, p.txtFromTransDate = "", p.txtToTransDate = ""; },
       {"1", "2", "3", "4", "5", "6"}},
      // clang-format on
  };
  ExpectRows(
      cases, [&] { Run(); }, "SELECT TransID FROM tTransact ORDER BY TransID");
}

// A bound that is not a number, not 16 bits or not a date stops the import before any row;
// so does a missing file. A ragged file is reported after the rows before it. Progress comes
// every fifth record.
TEST_F(LedgerImport, FaultsKeepTheRowsBeforeThemAndProgressEveryFifth) {
  const std::function<void(Panel&)> bad[] = {
      [](Panel& p) { p.ChkJournal = 1, p.txtToJournal = "x1"; },
      [](Panel& p) { p.ChkJournal = 1, p.txtFromJournal = "40000"; },
      [](Panel& p) { p.chkTransVDate = 1, p.txtFromTransVDate = "yesterday"; }};
  for (const auto& set : bad) {
    WriteLedger({Tx(4, "A", {"K", "", "", ""})});
    panel_ = Panel{};
    set(panel_);
    EXPECT_EQ(Run(), 0);
    ExpectOneFault();
  }
  EXPECT_EQ(Count(db_, "tTransact"), 0);
  std::filesystem::remove(PathFromUtf8(company_) / "amv.fix");
  EXPECT_EQ(Run(), 0);
  ExpectOneFault();
  panel_ = Panel{};
  WriteLedger(std::vector<zdrgen::LedgerFields>(10, Tx(1, "A", {"K", "", "", ""})));
  seam_.progress.clear();
  Run();
  EXPECT_EQ(seam_.progress, (std::vector<int>{0, 1500, 3000, 0}));
  db_ = WorkDb();
  WriteLedger({Tx(1, "A", {"K1", "", "", ""}), Tx(1, "A", {"K2", "", "", ""})});
  AppendBytes("amv.fix", std::string(120, ' '));
  EXPECT_EQ(Run(), 0);
  ExpectOneFault();
  EXPECT_EQ(Transacts(), (Strings{"-1|1|1K", "-1|2|2K"}));
}

// ---- Temporary batches.

// Regressions: a012.tmp used to be read as the file a12.tmp, and a batch number past 16 bits
// used to end the whole data load.
TEST_F(LedgerImport, WhichBatchesAreRead) {
  for (const char* name : {"a3.tmp", "a5.tmp", "A900.TMP", "a012.tmp", "a99999.tmp", "a0.tmp",
                           "a.tmp", "abc.tmp", "b7.tmp", "a7.tmpx"}) {
    WriteBatch(name, {Bx("A", {"K1", "", "K2", ""}), Bx("A", {"", "", "", ""})});
  }
  std::filesystem::create_directory(PathFromUtf8(company_) / "a8.tmp");
  const Cases cases = {
      {[](Panel&) {}, {"3", "5", "12", "900"}},
      {[](Panel& p) { p.ChkJournal = 1, p.txtFromJournal = "5"; }, {"5", "12", "900"}},
      {[](Panel& p) { p.ChkJournal = 1, p.txtFromJournal = "10", p.txtToJournal = "20"; }, {"12"}},
      {[](Panel& p) { p.ChkJournal = 1, p.txtFromJournal = "13", p.txtToJournal = "20"; }, {}},
  };
  ExpectRows(
      cases, [&] { RunBatches(); }, "SELECT DISTINCT FileID FROM tTransact ORDER BY FileID");
  EXPECT_EQ(Transacts(), Strings{});
  db_ = WorkDb();
  EXPECT_EQ(ReadTempTransactions(company_, db_, 12, "a012.tmp", true, panel_, seam_), -1);
  EXPECT_EQ(Transacts(), (Strings{"12|1|1K", "12|1|2K"}));
}

TEST_F(LedgerImport, BatchAppliesTypeAndDatesButNotTheJournalRangeInside) {
  WriteBatch("a6.tmp",
             {Bx("AB", {"K1", "", "", ""}), Bx("CD", {"K2", "", "", ""}),
              Bx("AB", {"K3", "", "", ""}, HostDate::Of(2019, 1, 1)),
              Bx("AB", {"K4", "", "", ""}, HostDate::Of(2020, 6, 15), HostDate::Of(2019, 12, 31))});
  panel_.ChkJournal = 1, panel_.txtFromJournal = "7", panel_.chkTransType = 1;
  panel_.txtTransType = "A*", panel_.chkTransDates = 1, panel_.txtFromTransDate = "1/1/2020";
  panel_.chkTransVDate = 1, panel_.txtFromTransVDate = "1/1/2020";
  EXPECT_EQ(ReadTempTransactions(company_, db_, 6, true, panel_, seam_), -1);
  EXPECT_EQ(Transacts(), Strings{"6|1|1K"});
}

TEST_F(LedgerImport, BatchFaults) {
  EXPECT_EQ(ReadTempTransactions(company_, db_, 44, true, panel_, seam_), 0);
  ExpectOneFault();
  WriteBatch("a1.tmp", {Bx("A", {"K1", "", "", ""})});
  AppendBytes("a1.tmp", std::string(200, ' '));
  WriteBatch("a2.tmp", {Bx("A", {"K2", "", "", ""})});
  RunBatches();
  ExpectOneFault();
  EXPECT_EQ(Transacts(), (Strings{"1|1|1K", "2|1|2K"}));
  // A journal bound that is not a number escapes the listing: test_dataload's
  // BadJournalBoundEndsTheLoadAtTheBatches.
}

// ---- Cash receipts.

TEST_F(LedgerImport, CashReceipts) {
  const std::pair<const char*, HostDate> receipts[] = {
      {"A", HostDate::Of(2008, 12, 31)}, {"B", HostDate::Of(2009, 1, 1)},
      {"C", HostDate::Of(2009, 1, 2)},   {"", HostDate::Of(2009, 1, 2)},
      {"(K5", HostDate::Of(2009, 1, 3)},
  };
  std::vector<std::string> recs;
  for (const auto& [key, date] : receipts) recs.push_back(zdrgen::CashRecord({key, date}));
  Write("icash2.fix", recs);
  const Cases cases = {
      {[](Panel&) {}, {"1|A", "2|B", "3|C", "5|5K)"}},
      // Five characters: no bound for documents, but a bound here.
      {[](Panel& p) { p.ChkDates = 1, p.TxtFromDate = "1/1/9", p.TxtToDate = "2/1/09"; },
       {"2|B", "3|C"}},
      {[](Panel& p) { p.TxtFromDate = "1/1/2010"; }, {"1|A", "2|B", "3|C", "5|5K)"}},
      {[](Panel& p) { p.ChkDates = 1; }, {"1|A", "2|B", "3|C", "5|5K)"}},
  };
  ExpectRows(
      cases, [&] { EXPECT_EQ(ReadCash(company_, db_, true, panel_, seam_), -1); },
      "SELECT TransID, AccountKey FROM tCash ORDER BY TransID");
  panel_.TxtToDate = "12-12";
  EXPECT_EQ(ReadCash(company_, db_, true, panel_, seam_), 0);
  ExpectOneFault();
  db_ = WorkDb();
  AppendBytes("icash2.fix", std::string(60, ' '));
  panel_ = Panel{};
  EXPECT_EQ(ReadCash(company_, db_, true, panel_, seam_), 0);
  ExpectOneFault();
  EXPECT_EQ(Count(db_, "tCash"), 4);
  std::filesystem::remove(PathFromUtf8(company_) / "icash2.fix");
  EXPECT_EQ(ReadCash(company_, db_, true, panel_, seam_), 0);
  ExpectOneFault();
}

}  // namespace
}  // namespace zdr
