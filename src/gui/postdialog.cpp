/*
 * Edits the dispatch settings that the Control holds in postILSettings(). ShowModal calls Load,
 * which reads the store into memory with kActionLoad, fills the widgets with
 * GetSetFormPostILDefs(1), and then reports any values the store refused. cmdOK_Click checks each
 * text box against its setting's rule using throwaway targets. Only when all four pass does it
 * copy the widgets into memory (action 2), save with kActionSave, and accept. Cancel rejects and
 * leaves memory and the store unchanged.
 */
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
  // Each caption label is recorded against its text box so that cmdOK_Click can name the box in
  // its error message; the file-format label is not recorded.
  const auto caption = [this](QLineEdit* box, const QString& text) {
    QLabel* label = MakeLabel(text, this);
    captionOf_.insert(box, label);
    return label;
  };
  grid->addWidget(caption(txtService, QStringLiteral("סוג שירות:")), 0, 0);
  grid->addWidget(txtService, 0, 1, 1, 2);
  grid->addWidget(caption(txtWeight, QStringLiteral("משקל:")), 1, 0);
  grid->addWidget(txtWeight, 1, 1, 1, 2);
  grid->addWidget(caption(txtConfirm, QStringLiteral("אישור מסירה:")), 2, 0);
  grid->addWidget(txtConfirm, 2, 1, 1, 2);
  grid->addWidget(caption(txtFilePath, QStringLiteral("קובץ הפלט:")), 3, 0);
  grid->addWidget(txtFilePath, 3, 1);
  grid->addWidget(dir, 3, 2);
  grid->addWidget(ChkOpenExcel, 4, 1, 1, 2);
  grid->addWidget(MakeLabel(QStringLiteral("תבנית הקובץ:"), this), 5, 0);
  grid->addWidget(CmbFileFormat, 5, 1, 1, 2);
  grid->setColumnStretch(1, 1);

  auto* ok = MakeButton("cmdOK", QStringLiteral("אישור"), this);
  ok->setDefault(true);
  auto* cancel = MakeButton("cmdCancel", QStringLiteral("ביטול"), this);
  // Giving the layout `this` makes it the dialog's layout; the grid and the button row are nested
  // inside it.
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
  std::vector<SettingsValueError> refused;
  try {
    // A throw from loading is swallowed, leaving refused empty; the form then shows whatever
    // memory already held, and no message appears.
    refused = SetGetRegPostILDefs(kActionLoad, control_.store(), control_.postILSettings());
  } catch (...) {
  }
  // The widgets are filled before the refusal message, so the dialog behind the message already
  // shows the values that were accepted.
  GetSetFormPostILDefs(1);
  if (!refused.empty()) {
    control_.ui().ShowMessage(RefusedSettingsMessage(refused, control_.store().Location()),
                              kTitleError, MsgIcon::Exclamation);
  }
}

void frmPostIL::GetSetFormPostILDefs(uint8_t Action) {
  PostILSettings& s = control_.postILSettings();
  // Any Action other than 1 or 2 does nothing.
  if (Action == 1) {
    txtConfirm->setText(ToQ(s.Confirm));
    txtFilePath->setText(ToQ(s.FilePath));
    txtService->setText(ToQ(s.Service));
    txtWeight->setText(ToQ(s.Weight));
    // When the check box reports that it could not take the stored value, it is set to 0 instead.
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
  // Each box's text goes through the rule of its setting; a refused one keeps the dialog
  // open on that box, with everything typed still there.
  const std::pair<QLineEdit*, const char*> boxes[] = {{txtService, "Service"},
                                                      {txtWeight, "Weight"},
                                                      {txtConfirm, "Confirm"},
                                                      {txtFilePath, "FilePath"}};
  for (const auto& [box, key] : boxes) {
    // ApplySetting writes into this scratch panel, settings and path, so checking a box never
    // touches the real settings. The keys must be ones FindSetting finds, because its result is
    // dereferenced without a test.
    PostILSettings scratch;
    Panel panel;
    std::string path;
    const SettingDef& def = *FindSetting(key);
    const std::string typed = FromQ(box->text());
    try {
      ApplySetting(def, typed, {panel, scratch, path});
    } catch (const SettingsValueError&) {
      // The caption loses a trailing colon for the message: "משקל:" becomes "משקל". The return
      // below leaves the dialog open before anything is copied or saved.
      QString name = captionOf_.value(box)->text();
      if (name.endsWith(QLatin1Char(':'))) name.chop(1);
      control_.ui().ShowMessage("בתיבה \"" + FromQ(name) + "\" הוקלד \"" + typed +
                                    "\", שאינו תקין. יש להקליד " + AllowedValues(def),
                                kTitleError, MsgIcon::Exclamation);
      box->setFocus();
      box->selectAll();
      return;
    }
  }
  // This is reached only after all four boxes pass; the check box and the format list are copied
  // without any check.
  GetSetFormPostILDefs(2);
  // A failed save is swallowed: memory already holds the new values and the dialog still accepts.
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
  // An empty result means the chooser was cancelled, so the typed path stays.
  if (!chosen.isEmpty()) txtFilePath->setText(chosen);
}

}  // namespace zdr::gui
