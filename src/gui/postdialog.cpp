#include "gui/postdialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "control/control.h"
#include "control/settings.h"
#include "gui/qtseam.h"
#include "gui/widgets.h"

namespace zdr::gui {

frmPostIL::frmPostIL(Control& control, FileChooser& chooser, QWidget* parent)
    : QDialog(parent), control_(control), chooser_(chooser) {
  setObjectName(QStringLiteral("frmPostIL"));
  setWindowTitle(QStringLiteral("הגדרות לקובץ לדואר שליחים"));
  ApplyHebrewLook(*this);
  setModal(true);

  txtService = MakeEdit(QStringLiteral("txtService"), this);
  txtWeight = MakeEdit(QStringLiteral("txtWeight"), this);
  txtConfirm = MakeEdit(QStringLiteral("txtConfirm"), this);
  txtFilePath = MakeEdit(QStringLiteral("txtFilePath"), this);
  txtFilePath->setMinimumWidth(320);
  ShowAsPath(*txtFilePath);
  auto* dir = MakeButton("CmdDir", QStringLiteral("עיון..."), this);
  ChkOpenExcel = new PanelCheckBox(QStringLiteral("לפתוח את הקובץ אוטומטית באקסל?"), this);
  ChkOpenExcel->setObjectName(QStringLiteral("ChkOpenExcel"));
  CmbFileFormat = new QComboBox(this);
  CmbFileFormat->setObjectName(QStringLiteral("CmbFileFormat"));
  for (const char* entry : kFileFormatEntries) CmbFileFormat->addItem(ToQ(entry));

  auto* grid = new QGridLayout;
  grid->addWidget(MakeLabel(QStringLiteral("סוג שירות:"), this), 0, 0);
  grid->addWidget(txtService, 0, 1, 1, 2);
  grid->addWidget(MakeLabel(QStringLiteral("משקל:"), this), 1, 0);
  grid->addWidget(txtWeight, 1, 1, 1, 2);
  grid->addWidget(MakeLabel(QStringLiteral("אישור מסירה:"), this), 2, 0);
  grid->addWidget(txtConfirm, 2, 1, 1, 2);
  grid->addWidget(MakeLabel(QStringLiteral("קובץ הפלט:"), this), 3, 0);
  grid->addWidget(txtFilePath, 3, 1);
  grid->addWidget(dir, 3, 2);
  grid->addWidget(ChkOpenExcel, 4, 1, 1, 2);
  grid->addWidget(MakeLabel(QStringLiteral("תבנית הקובץ:"), this), 5, 0);
  grid->addWidget(CmbFileFormat, 5, 1, 1, 2);
  grid->setColumnStretch(1, 1);

  auto* ok = MakeButton("cmdOK", QStringLiteral("אישור"), this);
  ok->setDefault(true);
  auto* cancel = MakeButton("cmdCancel", QStringLiteral("ביטול"), this);
  auto* all = new QVBoxLayout(this);
  all->addLayout(grid);
  all->addSpacing(8);
  all->addLayout(OkCancelRow(ok, cancel));

  connect(dir, &QPushButton::clicked, this, [this] { CmdDir_Click(); });
  connect(ok, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(cancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

void frmPostIL::ShowModal() {
  Load();
  exec();
}

void frmPostIL::Load() {
  try {
    SetGetRegPostILDefs(kActionLoad, control_.store(), control_.postILSettings());
  } catch (...) {
  }
  GetSetFormPostILDefs(1);
}

void frmPostIL::GetSetFormPostILDefs(uint8_t Action) {
  PostILSettings& s = control_.postILSettings();
  if (Action == 1) {
    txtConfirm->setText(ToQ(s.Confirm));
    txtFilePath->setText(ToQ(s.FilePath));
    txtService->setText(ToQ(s.Service));
    txtWeight->setText(ToQ(s.Weight));
    if (!ChkOpenExcel->setValue(s.OpenExcel)) ChkOpenExcel->setValue(0);
    SetListIndex(CmbFileFormat, s.FileFormat);
  } else if (Action == 2) {
    s.Confirm = FromQ(txtConfirm->text());
    s.FilePath = FromQ(txtFilePath->text());
    s.Service = FromQ(txtService->text());
    s.Weight = FromQ(txtWeight->text());
    s.OpenExcel = static_cast<int16_t>(ChkOpenExcel->value());
    s.FileFormat = static_cast<int16_t>(CmbFileFormat->currentIndex());
  }
}

void frmPostIL::cmdOK_Click() {
  GetSetFormPostILDefs(2);
  try {
    SetGetRegPostILDefs(kActionSave, control_.store(), control_.postILSettings());
  } catch (...) {
  }
  accept();
}

void frmPostIL::cmdCancel_Click() {
  reject();
}

void frmPostIL::CmdDir_Click() {
  // A file to write: a save dialog, which adds .xlsx to a name typed without a suffix.
  const QString chosen = chooser_.ChooseSaveFile(
      this, QStringLiteral("קובץ הפלט"), FilterListToQt(kWorkbookFilter),
      kWorkbookFilterPreselected, txtFilePath->text(), QStringLiteral("xlsx"));
  if (!chosen.isEmpty()) txtFilePath->setText(chosen);
}

}  // namespace zdr::gui
