// A throw-away folder that stands in as the temporary folder (the Temp variable) for one
// test, removed with everything in it afterwards. Its name is Hebrew, so every test that
// uses it also checks that Hebrew paths open (on Windows, through the wide interfaces).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace zdr::test {

// The variable that names the system's temporary folder, where Temp is not set.
#ifdef _WIN32
constexpr const char* kSystemTempVariable = "TMP";
#else
constexpr const char* kSystemTempVariable = "TMPDIR";
#endif

// Sets an environment variable (unsets it for nullptr) for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name), old_(EnvironmentValue(name)) {
    SetEnvironmentValue(name, value);
  }
  ~ScopedEnv() { SetEnvironmentValue(name_, old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class ScratchTemp {
 public:
  ScratchTemp() : dir_(Make()), temp_("Temp", Utf8Path(dir_).c_str()) {}
  ~ScratchTemp() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  static std::filesystem::path Make() {
    try {
      // A Hebrew name, as a user's profile (and so the temporary folder) may have.
      return CreateUniqueFolder(std::filesystem::temp_directory_path(), "zdr_בדיקה_");
    } catch (const std::system_error&) {
      ADD_FAILURE() << "no scratch folder";
      return {};
    }
  }
  std::filesystem::path dir_;
  ScopedEnv temp_;
};

}  // namespace zdr::test
