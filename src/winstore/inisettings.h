// The settings in an INI file, without Qt: the command line's `--settings FILE` where there
// is no Qt (the Windows build). It reads and writes the files QSettings writes, so one file
// serves both programs:
//
//   [ZDRLab]
//   Params\SortBy=2
//   Params\City=חיפה
//   PostIL\FilePath="C:\\דואר\\post.xlsx"
//
// A value lives in section <app> under "<section>\<key>". Values are UTF-8; one with a
// comma, semicolon or equals sign, or with blanks at either end, is quoted, and backslashes,
// quotes and control characters are escaped as QSettings does. A value QSettings would read
// as a list (unquoted commas) reads back joined with commas.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control/settings.h"

namespace zdr {

class IniSettingsStore : public SettingsStore {
 public:
  // The file at `utf8Path`; read once here, created on the first save. A file that cannot
  // be read gives an empty store (the command line checks the file before).
  explicit IniSettingsStore(std::string utf8Path);

  std::string Get(std::string_view app, std::string_view section, std::string_view key,
                  std::string_view defaultValue) override;
  // Writes the whole file again at once (its comments are not kept, as with QSettings);
  // throws SettingsStoreError when it cannot be written.
  void Save(std::string_view app, std::string_view section, std::string_view key,
            std::string_view value) override;

  std::string Location() const override { return path_; }

  // The file's text for these sections (in order), each a list of key and value in order.
  // Exposed for the tests.
  using Section = std::pair<std::string, std::vector<std::pair<std::string, std::string>>>;
  static std::vector<Section> Parse(std::string_view text);
  static std::string Format(const std::vector<Section>& sections);

 private:
  std::string path_;
  std::vector<Section> sections_;
};

}  // namespace zdr
