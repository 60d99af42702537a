// zdrlab-window: the window that hosts the panel. zdrlab starts it, with its own arguments,
// when it is given no command; a program of its own, so that the commands do not load the
// window's libraries every time they start.
#include <string>
#include <string_view>

#include "gui/mainwindow.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  zdr::TuneAllocator();
  // zdrlab has checked the arguments: at most --company DIR.
  std::string company;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) == "--company") company = argv[++i];
  }
  return zdr::gui::RunMainWindow(argc, argv, company);
}
