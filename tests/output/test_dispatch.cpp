// The dispatch file, its field cleaning and its workbook copy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#ifndef _WIN32
#include <sys/file.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <variant>

#include <xlsxwriter.h>
#include <zlib.h>

#include "output/outputinternal.h"
#include "output/outputtest.h"
#include "output/targetfile.h"
#include "select/select.h"

namespace zdr::test {
namespace {

using ::testing::AllOf, ::testing::HasSubstr, ::testing::ThrowsMessage;

// A zip's members by name, each inflated and its size and checksum checked against the
// central directory. Every member of a workbook is deflated at a fastest level and says so
// there (general-purpose flag bits 1-2 set: "super fast"): at zlib's default level deflating
// the sheets was a third of a large dispatch file's time.
static std::map<std::string, std::string> ZipMembers(const std::string& zip) {
  const auto u16 = [&](size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(zip.at(at))) |
           static_cast<unsigned>(static_cast<unsigned char>(zip.at(at + 1))) << 8;
  };
  const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  std::map<std::string, std::string> members;
  const size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) return members;
  for (size_t i = 0, at = u32(end + 16); i < u16(end + 10); ++i) {
    const std::string name = zip.substr(at + 46, u16(at + 28));
    EXPECT_EQ(u16(at + 10), 8u) << name;      // deflated
    EXPECT_EQ(u16(at + 8) & 6u, 6u) << name;  // at level 1
    const size_t local = u32(at + 42);
    const size_t data = local + 30 + u16(local + 26) + u16(local + 28);
    std::string xml(u32(at + 24), '\0');
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + data));
    z.avail_in = u32(at + 20);
    z.next_out = reinterpret_cast<Bytef*>(xml.data());
    z.avail_out = static_cast<uInt>(xml.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << name;
    EXPECT_EQ(z.avail_out, 0u) << name;
    inflateEnd(&z);
    EXPECT_EQ(crc32(0L, reinterpret_cast<const Bytef*>(xml.data()), xml.size()), u32(at + 16))
        << name;
    members[name] = xml;
    at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
  }
  return members;
}

// The process's CRC-32 (the program makes zlib's with ISA-L) gives zlib's values: the
// standard check values, a checksum carried on from call to call, and none for no buffer.
TEST(ZipChecksumTest, Crc32IsZlibs) {
  const auto crc = [](uLong from, std::string_view s) {
    return crc32(from, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size()));
  };
  const std::string_view fox = "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(crc(0, ""), 0u);
  EXPECT_EQ(crc(0, "a"), 0xE8B7BE43u);
  EXPECT_EQ(crc(0, "123456789"), 0xCBF43926u);
  EXPECT_EQ(crc(0, fox), 0x414FA339u);
  EXPECT_EQ(crc(crc(0, fox.substr(0, 17)), fox.substr(17)), 0x414FA339u);
  EXPECT_EQ(crc32(0x414FA339u, nullptr, 5), 0u);
}

class DispatchTest : public OutputTest {
 protected:
  std::string Write(const std::vector<AccountRow>& rows, int16_t format,
                    const std::vector<HeadRow>& heads = {}) {
    const std::string out = PathOf("zdpost1.csv");
    CreateCSV(out, BuildDb(rows, heads), format, panel, docTypes, "", post, seam,
              Date::FromParts(2024, 3, 5));
    return Utf8File(out);
  }
};

// Every layout byte for byte: the columns after the name, the cuts of layout 0, the date of
// layout 1, the document variant's number and remarks; commas and line breaks in fields and
// in the settings become blanks so that no column moves and every recipient keeps one row.
TEST_F(DispatchTest, LayoutsByteForByte) {
  const AccountRow full{"1", "כהן, משה", "הרצל 5", "חיפה", "31000", "", "דנה", "04-8500000"};
  const AccountRow empty{"2",          "לוי",        std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  const AccountRow broken{"3", "שם\r\nשני", "רחוב\n3", "", "", "", "", ""};
  const AccountRow wide{
      "4", std::string(30, 'n'), std::string(45, 'a'), "ירושלים עיר הקודש", "1", "",
      "",  "03-555-12345678"};
  const std::string remark = std::string(98, 'r') + "אב";  // the field's full width
  post.Service = "א,ב";
  post.Weight = "0,5";
  post.Confirm = "כן\r\n";
  for (const std::string variant : {"post-0-accounts.csv", "post-1-accounts.csv",
                                    "post-0-documents.csv", "post-1-documents.csv"}) {
    SCOPED_TRACE(variant);
    panel = Panel{};
    if (variant.ends_with("documents.csv")) UseDocuments();
    Write({full, empty, broken, wide}, variant[5] - '0',
          {{"1", 501, "לקוח, במסמך", "הנשיא 3", "נהריה", remark}});
    EXPECT_EQ(ReadBytes(PathOf("zdpost1.csv")), Golden(variant));
  }
}

TEST_F(DispatchTest, EmptyFilesUnknownLayoutsAndACountOfAHundredThousand) {
  for (int16_t format : {0, 1}) {
    EXPECT_EQ(Write({}, format), "");
    EXPECT_TRUE(std::filesystem::exists(FileOf("zdpost1.csv")));
  }
  EXPECT_EQ(Write(NumberedAccounts(3), -1), "");
  EXPECT_EQ(Write(NumberedAccounts(3), 2), "");
  const std::string file = Write(NumberedAccounts(100000), 0);
  EXPECT_EQ(Count(file, "\r\n"), 100001u);
  EXPECT_TRUE(file.ends_with(" 1000 ,לקוח 100000,,רחוב 100000,חיפה,04-55510000,,,,,,,,0,1\r\n"));
}

// The files' writer encodes as the code page's own encoder does, a character it cannot hold
// as a reference or an error naming its line: long runs of ASCII, Hebrew between them, and
// references longer than the characters they stand for, several in a row and last.
TEST_F(DispatchTest, FileTextIsTheCodePagesEncoding) {
  const auto entity = [](char32_t cp) { return "&#" + std::to_string(cp) + ";"; };
  const std::string texts[] = {
      "",
      "<td width='10%' valign='middle'>abcdefgh</td>",
      "שלום עולם, רחוב הגפן 12 דירה 3",
      "abcdefg☺hijklmnopq😀😀☺",
      "Жук ₪ 100 ¤",
  };
  for (const std::string& text : texts) {
    const std::string path = PathOf("enc.txt");
    output_internal::CodePageFile f(path, output_internal::Unmappable::kCharRef);
    f.Line(text);
    f.Put(text);
    f.Close();
    const std::string once = Utf8ToWin1255(text, entity);
    EXPECT_EQ(ReadBytes(path), once + "\r\n" + once) << text;
  }
  output_internal::CodePageFile f(PathOf("fail.txt"), output_internal::Unmappable::kFail);
  f.Line("שורה ראשונה");
  EXPECT_THAT([&] { f.Line("abcdefghij☺"); },
              ThrowsMessage<OutputError>(AllOf(HasSubstr("U+263A"), HasSubstr("בשורה 2 "))));
}

// Page text escapes each mark wherever it stands in a long text, the quote only in an
// attribute; a dispatch field makes each comma and line break a blank wherever it stands, and
// leaves the page's marks alone. Each appends to what was there.
TEST_F(DispatchTest, EscapingFindsEveryMarkWhereverItStands) {
  // A mark, and what it becomes in page text, in an attribute and in a dispatch field.
  const std::tuple<char, std::string, std::string, std::string> marks[] = {
      {'&', "&amp;", "&amp;", "&"}, {'<', "&lt;", "&lt;", "<"}, {'>', "&gt;", "&gt;", ">"},
      {'\'', "'", "&#39;", "'"},    {',', ",", ",", " "},       {'\r', "\r", "\r", " "},
      {'\n', "\n", "\n", " "}};
  for (const auto& [mark, text, attribute, field] : marks) {
    for (size_t at = 0; at < 20; ++at) {
      std::string in = "abcdefghשלוםijklmnop";
      in.insert(at, 1, mark);
      in += mark;
      const auto as = [&](const std::string& by) {
        std::string out = "x";
        out += in;
        for (size_t p = out.find(mark); p != std::string::npos; p = out.find(mark, p + by.size()))
          out.replace(p, 1, by);
        return out;
      };
      std::string page = "x", attr = "x", csv = "x";
      output_internal::AppendHtmlEscaped(in, page);
      output_internal::AppendHtmlEscaped(in, attr, true);
      output_internal::AppendCsvField(db::Value{in}, 0, csv);
      EXPECT_EQ(page, as(text)) << in;
      EXPECT_EQ(attr, as(attribute)) << in;
      EXPECT_EQ(csv, as(field)) << in;
    }
  }
  // A dispatch field's one mark at each place of texts of every length up to three blocks of
  // sixteen: whole blocks, the last one overlapping, words and single bytes each find it.
  for (size_t size = 1; size <= 40; ++size) {
    for (size_t at = 0; at < size; ++at) {
      for (const char mark : {',', '\r', '\n'}) {
        std::string in(size, 'a'), want(size, 'a'), csv;
        in[at] = mark;
        want[at] = ' ';
        output_internal::AppendCsvText(in, 0, csv);
        EXPECT_EQ(csv, want) << size << " " << at;
      }
    }
  }
  // Two blanks together found at each place, and single blanks, every other byte, not.
  for (size_t size = 2; size <= 40; ++size) {
    std::string single(size, 'a');
    for (size_t at = 0; at < size; at += 2) single[at] = ' ';
    EXPECT_FALSE(output_internal::HasTwoBlanks(single)) << size;
    for (size_t at = 0; at + 1 < size; ++at) {
      std::string in(size, 'a');
      in[at] = in[at + 1] = ' ';
      EXPECT_TRUE(output_internal::HasTwoBlanks(in)) << size << " " << at;
    }
  }
}

TEST_F(DispatchTest, CharacterOutsideCodePageIsAnError) {
  EXPECT_THAT(
      [&] {
        Write({{"1", "Жук", "", "", "", "", "", ""}}, 0);
      },
      ThrowsMessage<OutputError>(HasSubstr("U+0416")));
  EXPECT_EQ(seam.progress.back(), 0);
}

// Written with its workbook, the file is not written when the clerk will not write despite
// errors (asked once, after the checks, and the findings still given), nor when it fails
// halfway through the workbook's rows: the old file and the old workbook stay as they were,
// and nothing is left beside them. Nor when the file cannot take its name: it takes it while
// the workbook is packed, and the old workbook stays.
TEST_F(DispatchTest, CheckedDispatchFilesNotWrittenLeaveBothFilesAsTheyWere) {
  enum class Why { kDeclined, kFailed, kNotPlaced };
  for (const Why why : {Why::kDeclined, Why::kFailed, Why::kNotPlaced}) {
    SCOPED_TRACE(static_cast<int>(why));
    const bool declined = why == Why::kDeclined;
    std::ofstream(PathOf("old.xlsx")) << "the old workbook";
    if (why == Why::kNotPlaced) {
      std::filesystem::remove(FileOf("rows.csv"));
      std::filesystem::create_directory(FileOf("rows.csv"));  // a folder with a file in it
      std::ofstream(FileOf("rows.csv") / "kept") << "the old file";
    } else {
      std::ofstream(PathOf("rows.csv")) << "the old file";
    }
    // Declined for a missing name; the file fails at the character; clean rows otherwise.
    db::Database db =
        db::Database::Open(BuildDb({{"1", declined ? "" : "כהן", "", "", "", "", "", ""},
                                    {"2", declined              ? "x"
                                          : why == Why::kFailed ? "Жук"
                                                                : "לוי"}}));
    db::Snapshot rs = db.OpenSnapshot(BuildRecipientsStatement(panel, docTypes, ""),
                                      db::SnapshotKind::ForwardOnce);
    std::vector<int64_t> asked;
    const auto save = [&] {
      return SaveCheckedDispatchFiles(PathOf("rows.csv"), rs, 0, panel, docTypes, post,
                                      Date::FromParts(2024, 3, 5), PathOf("old.xlsx"), false, seam,
                                      {}, [&](const PreflightResult& r) {
                                        asked.push_back(r.errors);
                                        return !declined;
                                      });
    };
    if (declined) {
      const CheckedDispatch done = save();
      EXPECT_FALSE(done.written);
      EXPECT_EQ(asked, std::vector<int64_t>{done.checks.errors});
      EXPECT_GT(done.checks.errors, 0);
    } else {
      EXPECT_THROW(save(), OutputError);
    }
    EXPECT_EQ(ReadBytes(PathOf("old.xlsx")), "the old workbook");
    if (why == Why::kNotPlaced) {
      EXPECT_EQ(ReadBytes((FileOf("rows.csv") / "kept").string()), "the old file");
      std::filesystem::remove_all(FileOf("rows.csv"));
    } else {
      EXPECT_EQ(ReadBytes(PathOf("rows.csv")), "the old file");
    }
    EXPECT_FALSE(std::filesystem::exists(FileOf("rows.csv.new")));
    EXPECT_TRUE(seam.opened.empty());
    EXPECT_EQ(seam.progress.back(), 0);
  }
}

// The workbook, read back with openpyxl: text cells but for the reference number, right to
// left when it opens, handed to the spreadsheet.
TEST_F(DispatchTest, WorkbookKeepsTextAndNumbers) {
  if (!HavePython()) GTEST_SKIP() << "python3 with openpyxl is not installed";
  auto readBack = [&](const std::string& xlsx) {
    return RunPython(
        "import sys, openpyxl\nws = openpyxl.load_workbook(sys.argv[1]).active\n"
        "print('%s|%d|%d' % (ws.sheet_view.rightToLeft, ws.max_row, ws.max_column))\n"
        "for row in ws.iter_rows():\n"
        "    print('|'.join('%s:%s' % (type(c.value).__name__, c.value) for c in row))\n",
        xlsx);
  };
  post.Weight = "0.5";
  Write({{"0123", "כהן", "הרצל 5", "חיפה", "031000", "", "", "03-5551234"}}, 0);
  ConvertToExcel(PathOf("zdpost1.csv"), PathOf("out.XLSX"), true, seam);
  std::string sheet = readBack(PathOf("out.XLSX"));
  EXPECT_TRUE(sheet.starts_with("True|2|15\nstr:מספר|str:שם משפחה|str:שם פרטי|")) << sheet;
  EXPECT_NE(sheet.find("\nint:1000|str:כהן|NoneType:None|str:הרצל 5|str:חיפה|str:03-5551234|"
                       "NoneType:None|NoneType:None|str:0.5|"),
            std::string::npos)
      << sheet;
  EXPECT_EQ(seam.opened, std::vector<std::string>{PathOf("out.XLSX")});

  Write({{"0123", "כהן", "", "", "", "", "", "0521234567"}}, 1);
  ConvertToExcel(PathOf("zdpost1.csv"), PathOf("out.xlsx"), false, seam);
  sheet = readBack(PathOf("out.xlsx"));
  EXPECT_TRUE(sheet.starts_with("None|2|17\n") || sheet.starts_with("False|2|17\n")) << sheet;
  EXPECT_NE(sheet.find("\nstr:0123|str:כהן|NoneType:None|NoneType:None|NoneType:None|"
                       "str:0521234567|NoneType:None|NoneType:None|str:05/03/2024|"
                       "NoneType:None|int:1000|str:1|str:1|"),
            std::string::npos)
      << sheet;
  EXPECT_EQ(seam.opened.size(), 1u);

  Write({}, 0);
  ConvertToExcel(PathOf("zdpost1.csv"), PathOf("empty.xlsx"), false, seam);
  EXPECT_EQ(readBack(PathOf("empty.xlsx")), "None|1|1\n");  // no cell at all
}

// The checks, the dispatch file and its workbook made in one reading of the rows are
// RunPreflight's findings, the file CreateCSV writes, and the workbook made from that file with
// those findings, member by member (the document properties aside, which carry the time): the
// same cells, widths and numbers, in both layouts, on both variants, for fields with commas and
// line breaks, for no rows at all, and for rows enough to be handed between the threads in
// many parts.
TEST_F(DispatchTest, CheckedDispatchFilesAreTheChecksTheFileAndItsWorkbook) {
  const auto members = [&](const std::string& xlsx) {
    auto all = ZipMembers(ReadBytes(xlsx));
    std::erase_if(all, [](const auto& m) { return m.first.starts_with("docProps/"); });
    return all;
  };
  std::vector<AccountRow> many = NumberedAccounts(12000);
  many[7000].name = "";  // a finding far into the rows
  const std::vector<AccountRow> rows{{"1", "כהן, משה", "הרצל 5", "חיפה", "31000", "", "", "04-85"},
                                     {"2", "שם\r\nשני", std::nullopt, "", "", "", "", ""},
                                     {"3", std::string(30, 'n'), "a", "b", "1", "", "", "-7"}};
  post.Service = "א,ב";
  for (const int set : {0, 1, 2}) {
    for (const bool documents : {false, true}) {
      for (const int16_t format : {0, 1}) {
        SCOPED_TRACE(std::to_string(set) + std::to_string(documents) + std::to_string(format));
        panel = Panel{};
        if (documents) UseDocuments();
        const std::string path = BuildDb(set == 0   ? rows
                                         : set == 1 ? std::vector<AccountRow>{}
                                                    : many,
                                         // the file writes the town with its zip; the
                                         // checks look at it without
                                         {{"1", 501, "א, ב", "ג", "ד 3100001", "ה"}});
        const Date today = Date::FromParts(2024, 3, 5);
        const PreflightResult checked = RunPreflight(path, format, panel, docTypes, "", seam, post);
        CreateCSV(PathOf("zdpost1.csv"), path, format, panel, docTypes, "", post, seam, today);
        ConvertToExcel(PathOf("zdpost1.csv"), PathOf("file.xlsx"), false, seam, {},
                       checked.findings);
        db::Database db = db::Database::Open(path);
        db::Snapshot rs = db.OpenSnapshot(BuildRecipientsStatement(panel, docTypes, ""),
                                          db::SnapshotKind::ForwardOnce);
        std::vector<std::string> asked;  // the findings the clerk was shown
        const CheckedDispatch done = SaveCheckedDispatchFiles(
            PathOf("rows.csv"), rs, format, panel, docTypes, post, today, PathOf("rows.xlsx"),
            false, seam, {}, [&](const PreflightResult& r) {
              asked.push_back(FindingsCsv(r));
              return true;
            });
        EXPECT_TRUE(done.written);
        EXPECT_EQ(asked, checked.errors > 0 ? std::vector{FindingsCsv(checked)}
                                            : std::vector<std::string>{});
        EXPECT_EQ(FindingsCsv(done.checks), FindingsCsv(checked));
        EXPECT_EQ(done.checks.rows, checked.rows);
        EXPECT_EQ(ReadBytes(PathOf("rows.csv")), ReadBytes(PathOf("zdpost1.csv")));
        const auto sheets = members(PathOf("rows.xlsx"));
        ASSERT_EQ(sheets.count("xl/worksheets/sheet1.xml"), 1u);
        EXPECT_EQ(sheets.count("xl/worksheets/sheet2.xml"), checked.findings.empty() ? 0u : 1u);
        EXPECT_EQ(sheets, members(PathOf("file.xlsx")));
        EXPECT_EQ(seam.progress.back(), 0);
      }
    }
  }
}

TEST_F(DispatchTest, WorkbookFailuresAreReported) {
  EXPECT_THROW(ConvertToExcel(PathOf("none.csv"), PathOf("o.xlsx"), false, seam), OutputError);
  EXPECT_THROW(ConvertToExcel(PathOf("none.csv"), "", false, seam), OutputError);
  Write(NumberedAccounts(1), 0);
  seam.spreadsheetWorks = false;
  EXPECT_THROW(ConvertToExcel(PathOf("zdpost1.csv"), PathOf("o.xlsx"), true, seam), OutputError);
}

// A workbook made the writer's way, its rows made as the library's worksheet_write_string and
// worksheet_write_number make them, deflated as they come and spliced in when the workbook
// closes, is the workbook the library makes from the same cells, member by member, with the same
// sheet dimensions and the same refusals: numbers, entities, control characters, white space at
// either end (kept or escaped), Hebrew, a text cut at a NUL, columns past Z, rows past 9, an
// empty row and a text one character too long; a sheet of several blocks, right to left; and a
// sheet with no cells.
TEST_F(DispatchTest, PackedSheetsAreTheWorkbookTheLibraryWrites) {
  struct Cell {
    uint32_t row;
    uint16_t col;
    std::variant<double, std::string> value;
  };
  // clang-format off
  std::vector<Cell> cells[2] = {{
      {0, 0, "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"}, {0, 2, 1000.0}, {0, 25, "a&b<c>d\"e'f"},
      {0, 26, " lead"}, {0, 27, "trail\t"}, {2, 1, "\x01\x1f\r\x0b mid\nline"}, {2, 3, -0.5},
      {2, 4, 1e20}, {2, 5, 0.1}, {2, 6, 123456789012345678.0}, {2, 7, std::string("cut\0gone", 8)},
      {2, 8, "\rescaped white space at both ends\x0c"}, {2, 9, -42.0}, {2, 10, -0.0},
      {2, 11, 999999999999999.0}, {11, 701, "\n"}, {11, 702, std::string(32767, 'x')},
      {12, 0, "x" + std::string(32767, '\xd7')}}};
  // clang-format on
  // Each mark, and each white space the escaping keeps, at each place in a text of two words
  // and more: the text is passed a word of eight bytes at a time up to it.
  std::vector<Cell> marked;
  for (const char mark : {'&', '<', '>', '\x01', '\x1f', '\r', '\t', '\n', '\x7f'}) {
    for (size_t at = 0; at < 20; ++at) {
      std::string text = "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d abcdefghijk";
      text.at(at) = mark;
      marked.push_back({10, static_cast<uint16_t>(marked.size()), text});
    }
  }
  cells[0].insert(
      std::find_if(cells[0].begin(), cells[0].end(), [](const Cell& c) { return c.row > 10; }),
      marked.begin(), marked.end());
  for (uint32_t r = 0; r < 30000; ++r) {
    cells[1].push_back({r, 0, "שורה " + std::to_string(r) + " & <" + std::string(r % 7, ' ')});
    cells[1].push_back({r, 3, r * 0.5});
  }
  // The workbook's members but the document's time, and what the last call on the first sheet
  // said.
  const auto members = [&](bool ours, int& last) {
    const std::string path = PathOf(ours ? "ours.xlsx" : "library.xlsx");
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* sheets[] = {workbook_add_worksheet(wb, nullptr),
                               workbook_add_worksheet(wb, nullptr),
                               workbook_add_worksheet(wb, nullptr)};
    worksheet_right_to_left(sheets[1]);
    output_internal::PackedSheetRows rows[3];
    for (int s = 0; s < 2; ++s) {
      std::optional<output_internal::SheetRowWriter> writer;
      if (ours) writer.emplace(sheets[s], rows[s]);
      uint32_t row = UINT32_MAX;
      for (const Cell& c : cells[s]) {
        const double* number = std::get_if<double>(&c.value);
        const std::string* text = std::get_if<std::string>(&c.value);
        if (ours && c.row != row) writer->BeginRow(row = c.row);
        const int said =
            ours     ? (number ? writer->Number(c.col, *number) : writer->Text(c.col, *text))
            : number ? worksheet_write_number(sheets[s], c.row, c.col, *number, nullptr)
                     : worksheet_write_string(sheets[s], c.row, c.col, text->c_str(), nullptr);
        if (s == 0) last = said;
      }
      if (ours) writer->Finish();
    }
    for (auto& r : rows) EXPECT_EQ(r.Finish(), LXW_NO_ERROR);
    const std::map<std::string, const output_internal::PackedSheetRows*, std::less<>> named{
        {"xl/worksheets/sheet1.xml", &rows[0]},
        {"xl/worksheets/sheet2.xml", &rows[1]},
        {"xl/worksheets/sheet3.xml", &rows[2]}};  // no cells: "<sheetData/>"
    {
      std::optional<output_internal::PackedSheetsInClose> splice;
      if (ours) splice.emplace(named);
      EXPECT_EQ(workbook_close(wb), LXW_NO_ERROR);
    }
    auto all = ZipMembers(ReadBytes(path));
    all.erase("docProps/core.xml");
    return all;
  };
  int libraryLast = 0, oursLast = 0;
  const auto library = members(false, libraryLast);
  EXPECT_NE(library.at("xl/worksheets/sheet1.xml").find("<row r=\"12\"><c r=\"ZZ12\""),
            std::string::npos);
  ASSERT_GT(library.at("xl/worksheets/sheet2.xml").size(), size_t{3} << 20);  // several blocks
  EXPECT_NE(library.at("xl/worksheets/sheet3.xml").find("<sheetData/>"), std::string::npos);
  const auto ours = members(true, oursLast);
  ASSERT_EQ(ours.size(), library.size());
  for (const auto& [name, xml] : library) EXPECT_TRUE(ours.at(name) == xml) << name;
  EXPECT_EQ(libraryLast, LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED);
  EXPECT_EQ(oursLast, libraryLast);
}

// Regression: a killed run left its temporary workbook or PDF, holding customer names, beside
// the target for ever. The next run for the target removes what a dead run left and keeps
// what a live run is writing; a writer that does not finish leaves nothing at all.
TEST_F(DispatchTest, LeftoversOfAKilledRunAreRemovedAndALiveOnesKept) {
  const auto plant = [&](const std::string& name, const std::string& bytes, mode_t mode) {
    std::ofstream(FileOf(name)) << bytes;
    std::filesystem::permissions(FileOf(name), static_cast<std::filesystem::perms>(mode));
  };
  const std::pair<const char*, bool> files[] = {
      {".out.pdf.Ab12Cd", true},  // a dead run's hidden file
#ifdef _WIN32
      {"out.pdf.Zz9Yy8", false},  // earlier versions never wrote PDFs on Windows
#else
      {"out.pdf.Zz9Yy8", true},  // an earlier version's PDF: private, "%PDF-"
#endif
      {"out.pdf.backup", false},     // the user's copy, readable by others
      {"out.pdf.Qq1Ww2", false},     // private, but not a PDF
      {".out.pdf.Live12", false},    // a live run's, held locked
      {".out.pdf.seven77", false},   // not the shape of a temporary name
      {".other.pdf.Ab12Cd", false},  // another target's
  };
  for (const auto& [name, gone] : files) {
    const std::string n = name;
    plant(n, n == "out.pdf.Qq1Ww2" ? "notes" : "%PDF-1.5 names",
          n == "out.pdf.backup" ? 0644 : 0600);
  }
#ifdef _WIN32
  // A file a live run holds open cannot be deleted on Windows.
  std::ifstream live(FileOf(".out.pdf.Live12"));
  ASSERT_TRUE(live.is_open());
#else
  const int live = ::open(PathOf(".out.pdf.Live12").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
#endif
  const auto listing = [&] {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      names.insert(Utf8Path(e.path().filename()));
    return names;
  };
  std::set<std::string> expected = listing();
  for (const auto& [name, gone] : files)
    if (gone) expected.erase(name);
  { ReplacingFile unfinished(FileOf("out.pdf")); }
  EXPECT_EQ(listing(), expected);
#ifndef _WIN32
  ::close(live);
#endif
}

}  // namespace
}  // namespace zdr::test
