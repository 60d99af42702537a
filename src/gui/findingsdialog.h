// The dispatch checks' findings as a table inside the program: severity, row, account key,
// the document's number (document rows only), field, value, message and what to mend;
// errors first. Shown to decide whether to write the dispatch file, or to read afterwards.
#pragma once

#include <QDialog>
#include <functional>

#include "output/preflight.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace zdr::gui {

// The findings dialog, "ממצאי הבדיקה של הקובץ לדואר".
class frmFindings : public QDialog {
 public:
  enum class Mode {
    // Before the file is written: "כתוב את הקובץ בכל זאת" accepts, "אל תכתוב" (Enter, Esc)
    // rejects.
    kDecide,
    // After: "סגור" (Enter, Esc), and "פתח בגיליון" when `openSheet` is given.
    kView,
  };
  // `openSheet` opens the workbook on its findings sheet; empty: no such button.
  frmFindings(const PreflightResult& result, Mode mode, std::function<void()> openSheet = {},
              QWidget* parent = nullptr);

  QTableWidget* tblFindings;
  QLabel* lblCounts;
  // kDecide: cmdWrite and cmdDontWrite; kView: cmdClose and, with a sheet, cmdOpenSheet.
  QPushButton* cmdWrite = nullptr;
  QPushButton* cmdDontWrite = nullptr;
  QPushButton* cmdClose = nullptr;
  QPushButton* cmdOpenSheet = nullptr;
};

}  // namespace zdr::gui
