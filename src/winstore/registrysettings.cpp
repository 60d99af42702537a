/*
 * Reads and writes single string values under HKEY_CURRENT_USER\<root>\<app>\<section>, converting
 * names and values between UTF-8 and UTF-16 with WideFromUtf8 and Utf8FromWide. Get and Save build
 * the subkey path the same way and open it afresh on each call; no handle is kept between calls.
 */
#include "winstore/registrysettings.h"

#include <windows.h>

#include <utility>
#include <vector>

#include "platform/platform.h"

namespace zdr {

RegistrySettingsStore::RegistrySettingsStore(std::string root) : root_(std::move(root)) {}

std::string RegistrySettingsStore::Location(std::string_view app) const {
  return "HKEY_CURRENT_USER\\" + root_ + "\\" + std::string(app);
}

std::string RegistrySettingsStore::Get(std::string_view app, std::string_view section,
                                       std::string_view key, std::string_view defaultValue) {
  const std::wstring subKey =
      WideFromUtf8(root_ + "\\" + std::string(app) + "\\" + std::string(section));
  const std::wstring name = WideFromUtf8(key);
  DWORD bytes = 0;
  // This first call passes no buffer and only asks the size in bytes. RRF_RT_REG_SZ makes a value
  // of any other type fail here, which gives the default.
  if (RegGetValueW(HKEY_CURRENT_USER, subKey.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                   &bytes) != ERROR_SUCCESS) {
    return std::string(defaultValue);
  }
  // The value may grow between the two calls; ask again until it fits.
  for (int attempt = 0; attempt < 4; ++attempt) {
    // The buffer holds one wide character more than the reported size, so a value stored without
    // its terminating null still fits.
    std::vector<wchar_t> buf(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD size = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
    const LSTATUS rc = RegGetValueW(HKEY_CURRENT_USER, subKey.c_str(), name.c_str(), RRF_RT_REG_SZ,
                                    nullptr, buf.data(), &size);
    if (rc == ERROR_MORE_DATA) {
      // On ERROR_MORE_DATA the needed size is left in `size`; once four tries are used up, the
      // default is returned.
      bytes = size;
      continue;
    }
    if (rc != ERROR_SUCCESS) break;
    // The size counts the terminating null.
    size_t chars = size / sizeof(wchar_t);
    while (chars > 0 && buf[chars - 1] == L'\0') --chars;
    // Example: "abc" reports 8 bytes, which is 4 characters, and trimming the null leaves 3.
    return Utf8FromWide(std::wstring_view(buf.data(), chars));
  }
  return std::string(defaultValue);
}

void RegistrySettingsStore::Save(std::string_view app, std::string_view section,
                                 std::string_view key, std::string_view value) {
  const std::wstring subKey =
      WideFromUtf8(root_ + "\\" + std::string(app) + "\\" + std::string(section));
  HKEY h = nullptr;
  // Opens the subkey, creating it and any missing parent keys, with only the right to set values.
  LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                               nullptr, &h, nullptr);
  if (rc == ERROR_SUCCESS) {
    const std::wstring data = WideFromUtf8(value);
    // The byte count includes the terminating null: "abc" is written as (3 + 1) * 2 = 8 bytes.
    rc = RegSetValueExW(h, WideFromUtf8(key).c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(data.c_str()),
                        static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    // The key is closed before any throw below.
    RegCloseKey(h);
  }
  if (rc != ERROR_SUCCESS) {
    throw SettingsStoreError("לא ניתן לשמור את ההגדרות ב-" + Location(app));
  }
}

}  // namespace zdr
