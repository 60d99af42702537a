// Printing at true size through a real print system: the tests' own cupsd (support/
// cupsserver.h) with PDF printer queues whose device is a file. What a printer would get is
// rendered and measured against the label PDF; the command line's --print runs end to end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/labelstock.h"
#include "control/control.h"
#include "control/printing.h"
#include "control/settings.h"
#include "support/cupsserver.h"
#include "support/files.h"
#include "support/recordingseam.h"
#include "support/scratchtemp.h"
#include "zdrgen/generator.h"

namespace fs = std::filesystem;

namespace zdr::test {
namespace {

// ---------------------------------------------------------------------------------------
// Pages as grey pixels

struct Gray {
  int width = 0, height = 0;
  std::vector<unsigned char> px;
  bool Ink(int x, int y) const { return px[static_cast<size_t>(y) * width + x] < 128; }
};

// A binary PGM (P5, 8 bits) as ghostscript and pdftoppm write it: the magic, ghostscript's
// comment line, the width, height and depth, one blank and the pixels.
Gray ReadPgm(const fs::path& file) {
  std::istringstream in(ReadBytes(file));
  std::string magic;
  int depth = 0;
  Gray g;
  in >> magic >> std::ws;
  while (in.peek() == '#') in.ignore(1 << 20, '\n');
  in >> g.width >> g.height >> depth;
  in.get();
  g.px.assign(std::istreambuf_iterator<char>(in), {});
  if (magic == "P5" && depth == 255 && g.px.size() == static_cast<size_t>(g.width) * g.height)
    return g;
  ADD_FAILURE() << "not an 8-bit grey PGM: " << file;
  return {};
}

constexpr double kDpi = 600;
double Mm(int px) {
  return px * 25.4 / kDpi;
}
int Px(double mm) {
  return static_cast<int>(std::lround(mm * kDpi / 25.4));
}

// Where the first line of a label's ink lies, in mm from the page's corner.
struct Line {
  double top = 0, bottom = 0, left = 0, right = 0;
};

std::optional<Line> FirstLine(const Gray& g, const LabelBox& box) {
  const int x0 = std::max(0, Px(box.x)), x1 = std::min(g.width, Px(box.x + box.width));
  const int y0 = std::max(0, Px(box.y)), y1 = std::min(g.height, Px(box.y + box.height));
  std::optional<Line> line;
  for (int y = y0; y < y1; ++y) {
    int left = x1, right = x0 - 1;
    for (int x = x0; x < x1; ++x)
      if (g.Ink(x, y)) left = std::min(left, x), right = x;
    if (right < left && line) break;  // the first blank row after the ink ends the line
    if (right < left) continue;
    if (!line) line = Line{Mm(y), 0, Mm(left), Mm(right + 1)};
    line->bottom = Mm(y + 1);
    line->left = std::min(line->left, Mm(left)), line->right = std::max(line->right, Mm(right + 1));
  }
  return line;
}

void Shell(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The page size the PostScript job in `file` asks for, in mm: its width and height, or
// nothing when it asks for none.
std::vector<double> PostScriptPageSize(const fs::path& file) {
  const std::string ps = ReadBytes(file);
  std::smatch m;
  static const std::regex kPageSize(R"(/PageSize\s*\[\s*([0-9.]+)\s+([0-9.]+)\s*\])");
  if (!std::regex_search(ps, m, kPageSize)) return {};
  return {std::stod(m[1]) * 25.4 / 72, std::stod(m[2]) * 25.4 / 72};
}

// Within a point of a page of `width` x `height` mm.
auto PageOf(double width, double height) {
  return ::testing::Pointwise(::testing::DoubleNear(25.4 / 72), {width, height});
}

// ---------------------------------------------------------------------------------------

class PrintTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    temp_ = new ScratchTemp;
    server_ = new CupsServer({"zdrtest", "second"});
    zdrgen::WriteCompany(temp_->dir() / "company", {.seed = 5, .accounts = 40}, "חברת הדפסה");
  }
  static void TearDownTestSuite() {
    delete server_;
    delete temp_;
  }
  void SetUp() override {
    ASSERT_EQ(server_->failure(), "");
    control_.Initialize();
  }
  static fs::path Dir() { return temp_->dir(); }
  static int JobOf(const std::string& id) { return std::stoi(id.substr(id.rfind('-') + 1)); }

  static ScratchTemp* temp_;
  static CupsServer* server_;
  MemorySettingsStore store_;
  RecordingSeam seam_;
  Control control_{store_, seam_};
};
ScratchTemp* PrintTest::temp_ = nullptr;
CupsServer* PrintTest::server_ = nullptr;

// The printed file asks for the stock's page, and every label's first line lies within
// 0.1 mm of where the PDF put it: print-scaling none, no fit-to-page, no margins of the
// printer's own. Both are rendered at 600 dpi (a pixel is 0.042 mm).
TEST_F(PrintTest, PrintedLabelsLandWhereThePdfPutThem) {
  control_.state().companyPath = (Dir() / "company").string();
  for (int line : {0, 1, 4, 5}) control_.panel().ChkTitle[line] = 1;
  const std::string id = control_.CmdPrintLabels("zdrtest", 1);
  ASSERT_FALSE(id.empty()) << (seam_.messages.empty() ? "" : seam_.messages[0].text);
  EXPECT_TRUE(seam_.statuses.back().starts_with("נשלח להדפסה במדפסת zdrtest, עבודה "))
      << seam_.statuses.back();
  ASSERT_TRUE(server_->WaitForJob(JobOf(id))) << server_->Log();

  const fs::path pdf = Dir() / "zdrlab1.pdf", ps = server_->Output("zdrtest");
  const LabelStock stock = *FindShippedStock(kDefaultStockId);
  EXPECT_THAT(PostScriptPageSize(ps), PageOf(stock.pageWidth, stock.pageHeight));

  const fs::path out = Dir() / "render";
  fs::create_directories(out);
  Shell("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pgmraw -r600 -sOutputFile=" +
        (out / "ps-%d.pgm").string() + " " + ps.string());
  int measured = 0;
  for (int p = 1; fs::exists(out / ("ps-" + std::to_string(p) + ".pgm")); ++p) {
    Shell("pdftoppm -r 600 -gray -f " + std::to_string(p) + " -l " + std::to_string(p) +
          " -singlefile " + pdf.string() + " " + (out / "pdf").string());
    const Gray printed = ReadPgm(out / ("ps-" + std::to_string(p) + ".pgm"));
    const Gray drawn = ReadPgm(out / "pdf.pgm");
    for (int position = 1; position <= stock.LabelsPerPage(); ++position) {
      const LabelBox box = StockLabelBox(stock, position);
      const auto want = FirstLine(drawn, box), got = FirstLine(printed, box);
      ASSERT_EQ(want.has_value(), got.has_value()) << "page " << p << " label " << position;
      if (!want) continue;
      ++measured;
      const std::string where = "page " + std::to_string(p) + " label " + std::to_string(position);
      EXPECT_THAT((std::vector{got->top, got->bottom, got->left, got->right}),
                  ::testing::Pointwise(::testing::DoubleNear(0.1),
                                       {want->top, want->bottom, want->left, want->right}))
          << where;
    }
  }
  EXPECT_GE(measured, 30);  // the company's recipients, over two pages
}

// Labels from a load that missed some of the books are not printed: paper is not a page to
// look at again.
TEST_F(PrintTest, LabelsOfAnIncompleteLoadAreNotPrinted) {
  const fs::path partial = Dir() / "partial";
  zdrgen::WriteCompany(partial, {.seed = 6, .accounts = 10}, "חלקית");
  fs::remove(partial / "amv.fix");
  control_.state().companyPath = partial.string();
  control_.panel().ChkTitle[1] = 1;
  control_.panel().chkTransType = 1;  // the ledger, whose file is gone
  control_.panel().txtTransType = "*";
  const int jobs = server_->JobCount();
  EXPECT_EQ(control_.CmdPrintLabels("zdrtest", 1), "");
  EXPECT_EQ(server_->JobCount(), jobs);
  EXPECT_EQ(seam_.statuses.back(), "לא נשלח דבר להדפסה");
  ASSERT_FALSE(seam_.messages.empty());
  EXPECT_NE(seam_.messages.back().text.find("לא נשלחו להדפסה"), std::string::npos);
}

// The command line: a job's id on standard output; a printer that is not there or a server
// that is down gives a Hebrew message naming the printer, exit code 1 and no job.
TEST_F(PrintTest, CommandLinePrintsOrSaysWhyNot) {
  const std::string zdrlab = std::string(ZDR_BINARY_DIR) + "/src/zdrlab";
  const std::string settings = (Dir() / "empty.ini").string();
  std::ofstream(settings).close();
  const std::string company = " --company " + (Dir() / "company").string();
  struct Case {
    const char* args;
    int exit;
    const char* out;  // a pattern of standard output (regex)
    const char* err;  // a text standard error holds
    bool serverDown = false;
    const char* queue = "";  // the queue whose printed page is checked
    double width = 0, height = 0;
  };
  const Case cases[] = {
      {"calibrate --print second --template letter-3x10-66.7x25.4", 0, "second-[0-9]+\n", "", false,
       "second", 215.9, 279.4},
      {"calibrate --print", 0, "zdrtest-[0-9]+\n", "במדפסת zdrtest", false, "zdrtest", 210, 297},
      {"labels --print=nosuch", 1, "", "המדפסת \"nosuch\" אינה קיימת בשרת ההדפסה"},
      {"calibrate --print zdrtest", 1, "", "אינו זמין, ולכן לא נשלח דבר למדפסת \"zdrtest\"", true},
      {"labels --print zdrtest --pdf x.pdf", 2, "", "לא שתיהן"},
  };
  for (const Case& c : cases) {
    const int jobsBefore = server_->JobCount();
    const std::string env = c.serverDown ? "CUPS_SERVER=127.0.0.1:1 " : "";
    const fs::path out = Dir() / "out.txt", err = Dir() / "err.txt";
    const int status = std::system((env + zdrlab + " " + c.args + " --settings " + settings +
                                    company + " >" + out.string() + " 2>" + err.string())
                                       .c_str());
    const std::string printed = ReadBytes(out), said = ReadBytes(err);
    EXPECT_EQ(WEXITSTATUS(status), c.exit) << c.args << "\n" << said;
    EXPECT_TRUE(std::regex_match(printed, std::regex(c.out))) << c.args << ": " << printed;
    EXPECT_NE(said.find(c.err), std::string::npos) << c.args << ": " << said;
    if (c.exit != 0) {
      EXPECT_EQ(server_->JobCount(), jobsBefore) << c.args;
      EXPECT_EQ(said.find("נשלח להדפסה"), std::string::npos) << c.args;
    }
    if (*c.queue == '\0') continue;
    ASSERT_TRUE(server_->WaitForJob(JobOf(printed)));
    EXPECT_THAT(PostScriptPageSize(server_->Output(c.queue)), PageOf(c.width, c.height)) << c.args;
  }
}

// What a job asks of the print system: the stock's page by its standard name when it has
// one, true size, at least one copy.
TEST(PrintOptionsTest, TheStocksPageUnscaled) {
  // clang-format off
  const std::tuple<double, double, const char*> media[] = {
      {210, 297, "iso_a4_210x297mm"}, {210.2, 296.8, "iso_a4_210x297mm"},
      {215.9, 279.4, "na_letter_8.5x11in"}, {100, 150, "custom_100x150mm_100x150mm"},
      {99.1, 38.15, "custom_99.1x38.15mm_99.1x38.15mm"}};
  for (const auto& [w, h, name] : media) EXPECT_EQ(MediaName(w, h), name) << w << "x" << h;
  using Options = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(PrintOptions({"f.pdf", "p", 0, 210, 297, "t"}),
            (Options{{"copies", "1"}, {"media", "iso_a4_210x297mm"}, {"print-scaling", "none"},
                     {"fit-to-page", "false"}}));
  // clang-format on
}

}  // namespace
}  // namespace zdr::test
