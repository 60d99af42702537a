// The settings stores of the command line without Qt: INI files as QSettings writes them,
// and on Windows the registry where the VB runtime keeps a program's settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "support/scratchtemp.h"
#include "winstore/inisettings.h"

#ifdef _WIN32
#include <windows.h>

#include "winstore/registrysettings.h"
#else
#include "qtstore/qtsettings.h"
#endif

namespace zdr {
namespace {

namespace fs = std::filesystem;

// Values that take every escape and quoting rule of the format.
// clang-format off
const std::vector<std::pair<std::string, std::string>> kValues = {
    {"City", "חיפה"}, {"FilePath", "C:\\דואר\\post.xlsx"}, {"List", "a,b, c"}, {"Semi", "x;y"},
    {"Equals", "k=v"}, {"Blanks", "  two before, one after "}, {"Quote", "say \"שלום\""},
    {"At", "@Variant(not one)"}, {"Empty", ""}, {"Controls", std::string("tab\there\nline\x01") + "9"},
    {"Digits", "0123"}};
// clang-format on

// The values come back from the file in a new store. One file serves the Linux program
// (QSettings) and the Windows command line: each reads what the other wrote, value for value.
TEST(IniSettingsStore, SavedValuesReadBackAlsoByQSettingsAndMissingKeysGiveTheDefault) {
  test::ScratchTemp temp;
  const std::string file = Utf8Path(temp.dir() / fs::path(u8"הגדרות.ini"));
  {
    IniSettingsStore store(file);
    for (const auto& [key, value] : kValues) store.Save("ZDRLab", "Params", key, value);
    store.Save("ZDRLab", "LabelStock.a4-3x8-70x37", "Rows", "8");
  }
  IniSettingsStore again(file);
  for (const auto& [key, value] : kValues) {
    EXPECT_EQ(again.Get("ZDRLab", "Params", key, "-"), value) << key;
  }
  EXPECT_EQ(again.Get("ZDRLab", "LabelStock.a4-3x8-70x37", "Rows", "-"), "8");
  EXPECT_EQ(again.Get("ZDRLab", "Params", "Missing", "ברירת מחדל"), "ברירת מחדל");
  EXPECT_EQ(again.Get("Other", "Params", "City", "-"), "-");
#ifndef _WIN32
  QtSettingsStore qt(file);
  const std::string byQt = Utf8Path(temp.dir() / "qt.ini");
  {
    QtSettingsStore store(byQt);
    for (const auto& [key, value] : kValues) store.Save("ZDRLab", "Params", key, value);
  }
  IniSettingsStore ours(byQt);
  for (const auto& [key, value] : kValues) {
    EXPECT_EQ(qt.Get("ZDRLab", "Params", key, "-"), value) << "QSettings read " << key;
    EXPECT_EQ(ours.Get("ZDRLab", "Params", key, "-"), value) << "QSettings wrote " << key;
  }
#endif
}

TEST(IniSettingsStore, ReadsTheFormsPeopleWriteByHand) {
  const auto sections = IniSettingsStore::Parse(
      "\xEF\xBB\xBF; a comment\r\n"
      "[ZDRLab]\r\n"
      "  Params\\City = חיפה  \r\n"
      "Params\\Rows=8 ; eight rows\n"
      "Params\\Quoted=\"  kept  \"\n"
      "Params\\Twice=1\n"
      "Params\\Twice=2\n"
      "Params\\Gone=@Invalid()\n"
      "no equals sign\n"
      "[Other%20App]\n"
      "Key=%\n");
  ASSERT_EQ(sections.size(), 2u);
  using Entries = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(sections[0].first, "ZDRLab");
  // clang-format off
  EXPECT_EQ(sections[0].second, (Entries{{"Params/City", "חיפה"}, {"Params/Rows", "8"},
                                         {"Params/Quoted", "  kept  "}, {"Params/Twice", "2"}}));
  // clang-format on
  EXPECT_EQ(sections[1].first, "Other App");
  EXPECT_EQ(sections[1].second, (Entries{{"Key", "%"}}));
}

TEST(IniSettingsStore, AFileThatCannotBeWrittenIsAnErrorAndNothingElseChanges) {
  test::ScratchTemp temp;
  IniSettingsStore store(Utf8Path(temp.dir() / "no such folder" / "settings.ini"));
  EXPECT_THROW(store.Save("ZDRLab", "Params", "City", "חיפה"), SettingsStoreError);
  EXPECT_FALSE(fs::exists(temp.dir() / "no such folder"));
}

#ifdef _WIN32

std::wstring Wide(const std::string& s) {
  return PathFromUtf8(s).wstring();
}

// A registry root of the test's own under HKEY_CURRENT_USER, removed afterwards.
class RegistryStoreTest : public ::testing::Test {
 protected:
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, Wide(root_).c_str()); }
  std::string root_ = "Software\\ZDRLab tests\\" + std::to_string(GetCurrentProcessId());
};

TEST_F(RegistryStoreTest, KeepsSettingsWhereTheVbRuntimeKeepsThem) {
  EXPECT_EQ(RegistrySettingsStore().Location("ZDRLab"),
            "HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\ZDRLab");

  // A setting the clerk's earlier program saved (SaveSetting "ZDRLab", "Params", ...).
  const std::wstring params = Wide(root_ + "\\ZDRLab\\Params");
  const std::wstring city = Wide("חיפה");
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, params.c_str(), L"City", REG_SZ, city.c_str(),
                            static_cast<DWORD>((city.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  RegistrySettingsStore store(root_);
  EXPECT_EQ(store.Get("ZDRLab", "Params", "City", "-"), "חיפה");
  EXPECT_EQ(store.Get("ZDRLab", "Params", "Phone", "ברירת מחדל"), "ברירת מחדל");
  EXPECT_EQ(store.Get("ZDRLab", "PostIL", "City", "-"), "-");

  for (const auto& [key, value] : kValues) store.Save("ZDRLab", "LabelDef3", key, value);
  for (const auto& [key, value] : kValues) {
    EXPECT_EQ(RegistrySettingsStore(root_).Get("ZDRLab", "LabelDef3", key, "-"), value) << key;
  }
  // Saved as the runtime saves: a string value under <app>\<section>.
  wchar_t raw[64] = {};
  DWORD size = sizeof raw;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, Wide(root_ + "\\ZDRLab\\LabelDef3").c_str(), L"City",
                         RRF_RT_REG_SZ, nullptr, raw, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(raw), city);
}

TEST_F(RegistryStoreTest, AValueOfAnotherTypeGivesTheDefault) {
  const DWORD number = 7;
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, Wide(root_ + "\\ZDRLab\\Params").c_str(), L"Rows",
                            REG_DWORD, &number, sizeof number),
            ERROR_SUCCESS);
  EXPECT_EQ(RegistrySettingsStore(root_).Get("ZDRLab", "Params", "Rows", "8"), "8");
}

#endif

}  // namespace
}  // namespace zdr
