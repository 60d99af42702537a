// zdrlab: with a command, the command line; with none, the window that hosts the panel.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli.h"
#include "platform/platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "winstore/registrysettings.h"
// The settings where the VB runtime keeps them, so a clerk's existing settings are read.
using UserSettingsStore = zdr::RegistrySettingsStore;
#else
#include "qtstore/qtsettings.h"
using UserSettingsStore = zdr::QtSettingsStore;
#endif

#ifdef ZDR_WITH_GUI
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#endif

namespace {

// True when the window could not be shown: on X11 or Wayland with neither display named.
// Qt would abort the process; the user gets a message instead.
[[maybe_unused]] bool NoDisplay() {
#if defined(_WIN32) || defined(__APPLE__)
  return false;
#else
  const auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
  };
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const std::string_view p = platform != nullptr ? platform : "";
  const bool needsDisplay = p.empty() || p.starts_with("xcb") || p.starts_with("wayland");
  return needsDisplay && !set("DISPLAY") && !set("WAYLAND_DISPLAY");
#endif
}

#ifdef ZDR_WITH_GUI
// Replaces this process with the window program beside it (zdrlab-window), passing the same
// arguments; returns only when that cannot be done, having said why.
int RunWindowProgram(char** argv) {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) self = argv[0];
  const std::string window = (self.parent_path() / "zdrlab-window").string();
  argv[0] = const_cast<char*>(window.c_str());
  ::execv(window.c_str(), argv);
  std::fprintf(stderr, "zdrlab: לא ניתן לפתוח את החלון: %s: %s\n", window.c_str(),
               std::strerror(errno));
  return 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  zdr::TuneAllocator();
#ifdef _WIN32
  // The messages are UTF-8 Hebrew; a console shows them as such. Binary, so that a line ends
  // as written wherever the output goes.
  SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  const std::vector<std::string> args = zdr::Utf8Arguments(argc, argv);
  if (!args.empty() && zdr::IsCliCommand(args[0])) {
    UserSettingsStore store;
    return zdr::RunCli(args, store);
  }
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      UserSettingsStore store;
      zdr::RunCli({}, store);
      std::fputs("בלי פקודה zdrlab פותח את החלון שלו: zdrlab [--company DIR]\n", stderr);
      return 0;
    }
    if (args[i] == "--company" && i + 1 < args.size()) {
      ++i;  // the window program reads it
    } else {
      std::fprintf(stderr, "zdrlab: %s: %s (ראו zdrlab --help)\n",
                   args[i].starts_with("-") ? "אפשרות לא מוכרת" : "פקודה לא מוכרת",
                   args[i].c_str());
      return 2;
    }
  }
#ifdef ZDR_WITH_GUI
  if (NoDisplay()) {
    std::fputs(
        "zdrlab: אין תצוגה גרפית לפתיחת החלון (DISPLAY אינו מוגדר).\n"
        "בלי חלון יש לתת פקודה: zdrlab labels|list|post ... (ראו zdrlab --help)\n",
        stderr);
    return 1;
  }
  return RunWindowProgram(argv);
#else
  std::fputs("zdrlab נבנה בלי החלון שלו; יש לתת פקודה (labels, list, post, calibrate).\n", stderr);
  return 2;
#endif
}
