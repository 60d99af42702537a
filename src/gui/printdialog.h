// The print dialog: which printer, how many copies, the labels or the stock's calibration
// page; the page size is the stock's and is only shown. It edits a PrintChoice and leaves
// the printing to the Control.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "common/labelstock.h"
#include "control/printing.h"

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace zdr::gui {

// What the clerk chose to print.
struct PrintChoice {
  std::string printer;  // a queue's name; empty: the print system's default
  int copies = 1;
  bool calibration = false;  // the stock's calibration page instead of the labels
};

// The print dialog, "הדפסה". Enter prints, Esc cancels.
class frmPrint : public QDialog {
 public:
  // `service` lists the printers; it must outlive the dialog.
  frmPrint(PrintService& service, const LabelStock& stock, QWidget* parent = nullptr);

  // Shows `choice` (an unknown printer falls back to the default one), runs the modal loop
  // and on "הדפס" writes the dialog back into `choice`. Returns true when the clerk chose to
  // print.
  bool Edit(PrintChoice& choice);
  // Fills the dialog: the printers the print system has now, and `choice`.
  void Load(const PrintChoice& choice);
  PrintChoice Chosen() const;

  QComboBox* cmbPrinter;
  QSpinBox* spnCopies;
  QRadioButton* optLabels;
  QRadioButton* optCalibration;
  QLabel* lblPage;
  // Why there is no printer to choose (the print server is down, it has no printers).
  QLabel* lblProblem;
  QPushButton* cmdPrint;

 private:
  PrintService& service_;
};

// "a4-3x8-70x37: דף 210 × 297 מ״מ" for the dialog's page line.
QString PageCaption(const LabelStock& stock);

}  // namespace zdr::gui
