// The per-user settings in the Windows registry, where the VB runtime's SaveSetting and
// GetSetting keep a program's settings:
//
//   HKEY_CURRENT_USER\Software\VB and VBA Program Settings\<app>\<section>, value <key>
//
// so the settings a clerk already has (application "ZDRLab", sections "Params", "LabelDef0"
// to "LabelDef7", "LabPics", "PostIL") are read as they are. Values are REG_SZ strings,
// UTF-16 in the registry and UTF-8 here. Windows only.
#pragma once

#include <string>
#include <string_view>

#include "control/settings.h"

namespace zdr {

class RegistrySettingsStore : public SettingsStore {
 public:
  // Where SaveSetting keeps settings, under HKEY_CURRENT_USER.
  static constexpr std::string_view kVbSettingsKey = "Software\\VB and VBA Program Settings";

  // The store under HKEY_CURRENT_USER\<root> (the tests give a root of their own).
  explicit RegistrySettingsStore(std::string root = std::string(kVbSettingsKey));

  // A value that is missing, or not a string, gives `defaultValue` (as GetSetting does).
  std::string Get(std::string_view app, std::string_view section, std::string_view key,
                  std::string_view defaultValue) override;
  // Creates the keys as needed; throws SettingsStoreError when the value cannot be written.
  void Save(std::string_view app, std::string_view section, std::string_view key,
            std::string_view value) override;

  // "HKEY_CURRENT_USER\<root>\<app>" (UTF-8), for messages.
  std::string Location(std::string_view app) const;
  // The program's own: "HKEY_CURRENT_USER\<root>\ZDRLab".
  std::string Location() const override { return Location(kSettingsApp); }

 private:
  std::string root_;
};

}  // namespace zdr
