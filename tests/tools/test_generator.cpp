// zdrgen: host text in display order, and sample companies checked against their truth by
// the conversions that read them back. The record layouts themselves are checked by the
// importers' tests, which read records these builders write; the files' whole records and
// markers, and where the documents, receipts and ledger name their accounts and dates, by the
// selection tests, which hold a data load of a generated company to its truth.
#include "zdrgen/generator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "hostfile/hostfile.h"
#include "hosttext/codepage.h"
#include "hosttext/hosttext.h"
#include "support/files.h"
#include "support/scratchtemp.h"

namespace zdrgen {
namespace {

namespace fs = std::filesystem;
using zdr::HostRecordFile;
using zdr::TrimSpaces;
using zdr::test::ReadBytes;

// Logical UTF-8 as the Windows-1255 bytes the conversions return.
std::string W(std::string_view utf8) {
  return zdr::Utf8ToWin1255(utf8);
}

TEST(HostTextTest, HebrewInDisplayOrderInCodePage862) {
  // The first letter is the last byte, digits keep their order, brackets around Hebrew are
  // mirrored as the host shows them.
  const std::pair<const char*, std::string> cases[] = {
      // clang-format off
      {"שלום", "\x8D\x85\x8C\x99"}, {"אב 12", "12 \x81\x80"}, {"Intel Israel Ltd", "Intel Israel Ltd"},
      {"(אב)", "(\x81\x80)"}, {"א<ב", "\x81>\x80"}, {"א [1998] ב", "\x81 [1998] \x80"}, {"", ""},
      // clang-format on
  };
  for (const auto& [logical, shown] : cases) EXPECT_EQ(HostVisual(logical), shown) << logical;
  EXPECT_EQ(HostField("אב", 5), "\x81\x80   ");
  EXPECT_EQ(HostBytes("אב1ת"), std::string("\x80\x81") + "1\x9A");
  EXPECT_EQ(PadRaw("\x01", 8), std::string("\x01       ", 8));
  EXPECT_THROW(HostField("אבגדה", 4), std::length_error);
  EXPECT_THROW(PadRaw("123456789", 8), std::length_error);
  // e acute, an emoji, cut UTF-8, a Hebrew point, a tab.
  for (const char* bad : {"caf\xC3\xA9", "\xF0\x9F\x98\x80", "\xD7", "\xD6\xB0", "a\tb"}) {
    EXPECT_THROW(HostVisual(bad), std::invalid_argument) << bad;
  }
}

TEST(GeneratorTest, RecordsAreWrittenWholeOrTheFileIsNamed) {
  zdr::test::ScratchTemp dir;
  std::ofstream(dir.dir() / "plain") << "x";
  EXPECT_THAT([&] { WriteRecords(dir.dir() / "plain" / "ACT.fix", {"abc"}); },
              ::testing::ThrowsMessage<std::runtime_error>(::testing::HasSubstr("plain")));
  WriteRecords(dir.dir() / "sub" / "x.fix", {"ab", "cd"});
  EXPECT_EQ(ReadBytes(dir.dir() / "sub" / "x.fix"), "abcd");
  AccountFields f;
  f.name = std::string(31, 'x');
  EXPECT_THROW(AccountRecord(f), std::length_error);
  // splitmix64's first output for seed 0, fixed so the samples never drift between builds.
  EXPECT_EQ(Random(0).Next(), 0xE220A8397B1DCDAFull);
}

class CompanyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new zdr::test::ScratchTemp;
    truth_ = new CompanyTruth(WriteCompany(dir_->dir() / "c", {.seed = 7}, "מסחר ותעשייה"));
  }
  static void TearDownTestSuite() {
    delete truth_;
    delete dir_;
  }
  static const fs::path& folder() { return truth_->folder; }
  // Account record `n` of ACT.fix.
  static std::string Account(int64_t n) {
    return std::string(HostRecordFile(folder(), "ACT.fix", 650).Record(n));
  }

  static inline zdr::test::ScratchTemp* dir_ = nullptr;
  static inline CompanyTruth* truth_ = nullptr;
};

// Every text field of an account, read back with the conversion the system reads it with.
TEST_F(CompanyTest, AccountsRoundTripThroughTheConversions) {
  int checked = 0, hebrewKeys = 0;
  for (const AccountTruth& a : truth_->accounts) {
    const std::string r = Account(a.record);
    SCOPED_TRACE("record " + std::to_string(a.record) + ": " + a.name);
    if (a.deleted) {
      EXPECT_EQ(r.substr(0, 8), std::string("\x01       ", 8));
      continue;
    }
    if (a.unambiguousText) {
      const std::pair<size_t, size_t> at[] = {{8, 30}, {90, 30}, {120, 15}, {135, 15}, {150, 5}};
      const std::string* truth[] = {&a.name, &a.address, &a.district, &a.city, &a.zip};
      for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(zdr::ConvertWithBidi(r.substr(at[i].first, at[i].second)), W(*truth[i]));
      }
      ++checked;
    }
    if (a.unambiguousKey) {
      const std::string_view key = TrimSpaces(std::string_view(r).substr(0, 8));
      EXPECT_EQ(TrimSpaces(zdr::ConvertForSort(key)), W(a.key));
      EXPECT_EQ(TrimSpaces(zdr::ConvertSpaced(key)), W(a.key));
      // A Hebrew key is stored reversed, so the ledger's reversal reads it too.
      if (static_cast<unsigned char>(key[0]) >= 0x80 && ++hebrewKeys) {
        EXPECT_EQ(zdr::ReverseAndMirror(key), W(a.key));
      }
    }
    EXPECT_EQ(TrimSpaces(zdr::ConvertSpaced(TrimSpaces(r.substr(60, 30)))), W(a.telephone));
    EXPECT_EQ(r.substr(38, 3) + r.substr(52, 4) + r[324], a.sortCode + a.cutOff + char(a.agent));
  }
  EXPECT_GT(checked, 150);
  EXPECT_GT(hebrewKeys, 0);
}

// The same seed writes the same bytes, another seed others; the chooser's companies each have
// a seed of their own and the second a blank name; empty sizes still write every file.
TEST(GeneratorTest, SeedsChooserCompaniesAndEmptySizes) {
  zdr::test::ScratchTemp dir;
  Options o;
  o.seed = 99;
  o.accounts = o.documents = o.ledger = o.items = o.receipts = o.batchSize = 5;
  o.batches = 1;
  WriteCompany(dir.dir() / "a", o, "Delta Trading");
  WriteCompany(dir.dir() / "b", o, "Delta Trading");
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir.dir() / "a")) {
    EXPECT_EQ(ReadBytes(e.path()), ReadBytes(dir.dir() / "b" / e.path().filename())) << e.path();
    ++files;
  }
  EXPECT_EQ(files, 10);  // the descriptor, eight record files and one batch
  const auto written = WriteCompanies(dir.dir() / "chooser", 3, o);
  ASSERT_EQ(written.size(), 3u);
  for (int i = 1; i <= 3; ++i) {
    const fs::path company = dir.dir() / "chooser" / ("company" + std::to_string(i));
    EXPECT_EQ(TrimSpaces(zdr::ConvertSpaced(ReadBytes(company / "ADF.FIX").substr(0, 20))),
              W(written[i - 1].companyName));
    EXPECT_EQ(written[i - 1].companyName.empty(), i == 2);
  }
  EXPECT_NE(ReadBytes(dir.dir() / "chooser" / "company1" / "ACT.fix"),
            ReadBytes(dir.dir() / "chooser" / "company3" / "ACT.fix"));
  o.accounts = o.documents = o.items = o.ledger = o.batches = o.receipts = 0;
  WriteCompany(dir.dir() / "empty", o, "");
  // The account and item files hold their two markers.
  for (auto [name, size] :
       {std::pair{"ACT.fix", 1300u}, {"ITM.fix", 1000u}, {"amv.fix", 0u}, {"IMV.FIX", 0u}}) {
    EXPECT_EQ(fs::file_size(dir.dir() / "empty" / name), size) << name;
  }
  o.linesMin = 5, o.linesMax = 4;
  EXPECT_THROW(WriteCompany(dir.dir() / "empty", o, ""), std::invalid_argument);
}

}  // namespace
}  // namespace zdrgen
