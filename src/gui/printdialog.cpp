/*
 * Edits a PrintChoice. Edit calls Load, runs the modal loop, and on acceptance copies Chosen back
 * into the caller's choice. Load asks the PrintService for the printers. A PrintError or an empty
 * list puts the reason in lblProblem and leaves Print disabled. Each list entry shows the
 * printer's name with its description and a default marker, but stores the bare queue name as item
 * data, which is what Chosen returns.
 */
#include "gui/printdialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/qtseam.h"
#include "gui/widgets.h"

namespace zdr::gui {

QString PageCaption(const LabelStock& stock) {
  // The stock's id stands in when it has no name.
  return QStringLiteral("%1: דף %2 × %3 מ״מ")
      .arg(ToQ(stock.name.empty() ? stock.id : stock.name), ToQ(FormatMm(stock.pageWidth)),
           ToQ(FormatMm(stock.pageHeight)));
}

frmPrint::frmPrint(PrintService& service, const LabelStock& stock, QWidget* parent)
    : QDialog(parent), service_(service) {
  setObjectName(QStringLiteral("frmPrint"));
  setWindowTitle(QStringLiteral("הדפסה"));
  ApplyHebrewLook(*this);
  setModal(true);

  cmbPrinter = new QComboBox(this);
  cmbPrinter->setObjectName(QStringLiteral("cmbPrinter"));
  cmbPrinter->setMinimumWidth(280);
  spnCopies = new QSpinBox(this);
  spnCopies->setObjectName(QStringLiteral("spnCopies"));
  // The range is 1 to 99; a choice.copies outside it is clamped by the spin box when Load sets it.
  spnCopies->setRange(1, 99);
  optLabels = new QRadioButton(QStringLiteral("המדבקות"), this);
  optLabels->setObjectName(QStringLiteral("optLabels"));
  optCalibration = new QRadioButton(QStringLiteral("דף כיול למדפסת"), this);
  optCalibration->setObjectName(QStringLiteral("optCalibration"));
  // The group makes the two radio buttons exclusive; it is owned by the dialog.
  auto* what = new QButtonGroup(this);
  what->addButton(optLabels);
  what->addButton(optCalibration);
  lblPage = MakeLabel(PageCaption(stock), this, "lblPage");
  lblProblem = MakeLabel(QString(), this, "lblProblem");
  lblProblem->setWordWrap(true);
  lblProblem->setStyleSheet(QStringLiteral("color: #a00000"));
  auto* note = MakeLabel(
      QStringLiteral("ההדפסה בגודל מלא (100%): בלי התאמה לדף ובלי שוליים של המדפסת."), this);
  note->setWordWrap(true);

  auto* grid = new QGridLayout;
  grid->addWidget(MakeLabel(QStringLiteral("מדפסת:"), this), 0, 0);
  grid->addWidget(cmbPrinter, 0, 1);
  grid->addWidget(MakeLabel(QStringLiteral("עותקים:"), this), 1, 0);
  grid->addWidget(spnCopies, 1, 1, Qt::AlignLeading);
  grid->addWidget(MakeLabel(QStringLiteral("להדפיס:"), this), 2, 0);
  auto* whatRow = new QHBoxLayout;
  whatRow->addWidget(optLabels);
  whatRow->addWidget(optCalibration);
  whatRow->addStretch(1);
  grid->addLayout(whatRow, 2, 1);
  grid->addWidget(MakeLabel(QStringLiteral("גודל הדף:"), this), 3, 0);
  grid->addWidget(lblPage, 3, 1);
  grid->setColumnStretch(1, 1);

  cmdPrint = MakeButton("cmdPrint", QStringLiteral("הדפס"), this);
  cmdPrint->setDefault(true);
  auto* cancel = MakeButton("cmdCancel", QStringLiteral("ביטול"), this);
  auto* all = new QVBoxLayout(this);
  all->addLayout(grid);
  all->addWidget(note);
  all->addWidget(lblProblem);
  all->addLayout(OkCancelRow(cmdPrint, cancel));

  // Print accepts directly; Edit reads the widgets only after exec returns Accepted.
  connect(cmdPrint, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void frmPrint::Load(const PrintChoice& choice) {
  // Clearing first keeps a repeated Load from duplicating printers or leaving an old problem
  // shown.
  cmbPrinter->clear();
  lblProblem->clear();
  std::vector<PrinterEntry> printers;
  try {
    printers = service_.Printers();
    if (printers.empty()) lblProblem->setText(QStringLiteral("בשרת ההדפסה אין מדפסות."));
  } catch (const PrintError& e) {
    // After a PrintError the printer vector stays empty, so the list stays empty and Print is
    // disabled below.
    lblProblem->setText(ToQ(e.what()));
  }
  int chosen = -1;
  for (const PrinterEntry& p : printers) {
    // The name alone is shown when the description is empty or repeats it; otherwise "name
    // (description)".
    const QString shown = p.description.empty() || p.description == p.name
                              ? ToQ(p.name)
                              : QStringLiteral("%1 (%2)").arg(ToQ(p.name), ToQ(p.description));
    cmbPrinter->addItem(p.isDefault ? shown + QStringLiteral(" - ברירת המחדל") : shown,
                        ToQ(p.name));
    // An exact name match wins, even after an earlier default: with A (default) and B and choice
    // "B", chosen goes to 0 at A, then 1 at B. A match found before the default is kept, because
    // chosen is no longer negative.
    if (p.name == choice.printer || (chosen < 0 && p.isDefault)) chosen = cmbPrinter->count() - 1;
  }
  // With no match and no default the first printer is chosen; with no printers the index is -1.
  cmbPrinter->setCurrentIndex(chosen >= 0 ? chosen : (cmbPrinter->count() > 0 ? 0 : -1));
  cmdPrint->setEnabled(cmbPrinter->count() > 0);
  spnCopies->setValue(choice.copies);
  (choice.calibration ? optCalibration : optLabels)->setChecked(true);
}

PrintChoice frmPrint::Chosen() const {
  // With no current item, currentData is invalid and the printer comes back empty, which the
  // choice treats as the default.
  return {FromQ(cmbPrinter->currentData().toString()), spnCopies->value(),
          optCalibration->isChecked()};
}

bool frmPrint::Edit(PrintChoice& choice) {
  Load(choice);
  cmbPrinter->setFocus();
  // On Cancel or Esc the caller's choice is left untouched.
  if (exec() != QDialog::Accepted) return false;
  choice = Chosen();
  return true;
}

}  // namespace zdr::gui
