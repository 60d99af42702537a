/*
 * A modal dialog for typing or browsing to the company folder, checking that it holds an act.fix
 * file, and confirming it. The constructor builds the widgets and binds each button to one
 * handler. ShowModal calls Load before exec, so each showing starts from the control's current
 * company path and the advice text, not from what was last typed. Browsing hands over to the
 * shared frmOpenDir and then refills the box from the control's path. Confirming writes the typed
 * folder into that same state and stores it through the settings store.
 */
#include "gui/logondialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include "control/companies.h"
#include "control/control.h"
#include "control/settings.h"
#include "gui/opendirdialog.h"
#include "gui/qtseam.h"
#include "gui/widgets.h"
#include "hostfile/hostfile.h"

namespace zdr::gui {

namespace {
constexpr const char* kCheckAdvice = "מומלץ לבצע בדיקה לאחר שינוי ערכי ההתחברות!";
constexpr const char* kCheckPassed = "הבדיקה הסתיימה בהצלחה";
constexpr const char* kCheckFailed = "הבדיקה לא הסתיימה בהצלחה";
}  // namespace

frmLogon::frmLogon(Control& control, frmOpenDir& openDir, QWidget* parent)
    : QDialog(parent), control_(control), openDir_(openDir) {
  setObjectName(QStringLiteral("frmLogon"));
  setWindowTitle(QStringLiteral("הגדרות התחברות לTavlor קלאסית"));
  ApplyHebrewLook(*this);
  setModal(true);

  auto* frame = new QGroupBox(QStringLiteral("ערכי התחברות"), this);
  frame->setObjectName(QStringLiteral("fraStep3"));
  txtConnDatabase_ = MakeEdit(QStringLiteral("txtConnDatabase"), frame);
  txtConnDatabase_->setMinimumWidth(460);
  ShowAsPath(*txtConnDatabase_);
  auto* open = MakeButton("cmdOpen", QStringLiteral("עיון..."), frame);
  auto* row = new QHBoxLayout(frame);
  row->addWidget(MakeLabel(QStringLiteral("מחיצה:"), frame, "lblStep3"));
  row->addWidget(txtConnDatabase_, 1);
  row->addWidget(open);

  // The result line starts with the advice text. Load puts it back at every showing, so an old
  // pass or fail result is not shown.
  lblMsg_ = MakeLabel(ToQ(kCheckAdvice), this, "LblMsg");
  lblMsg_->setWordWrap(true);
  auto* check = MakeButton("CmdCheck", QStringLiteral("בדיקה"), this);
  auto* ok = MakeButton("cmdOK", QStringLiteral("אישור"), this);
  ok->setDefault(true);
  auto* cancel = MakeButton("cmdCancel", QStringLiteral("ביטול"), this);
  check->setMinimumWidth(90);

  // The check button goes to index 0, ahead of OK and Cancel in the same row.
  auto* buttons = OkCancelRow(ok, cancel);
  buttons->insertWidget(0, check);
  auto* all = new QVBoxLayout(this);
  all->addWidget(frame);
  all->addWidget(lblMsg_);
  all->addLayout(buttons);

  // Each connection uses `this` as its context, so it ends when the dialog is destroyed.
  connect(open, &QPushButton::clicked, this, [this] { cmdOpen_Click(); });
  connect(check, &QPushButton::clicked, this, [this] { CmdCheck_Click(); });
  connect(ok, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
  connect(cancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

void frmLogon::ShowModal() {
  Load();
  exec();
}

void frmLogon::Load() {
  txtConnDatabase_->setText(ToQ(control_.state().companyPath));
  lblMsg_->setText(ToQ(kCheckAdvice));
}

// Whatever was typed in the box is replaced by the control's company path once the chooser closes.
void frmLogon::cmdOpen_Click() {
  openDir_.ShowModal();
  txtConnDatabase_->setText(ToQ(control_.state().companyPath));
}

void frmLogon::CmdCheck_Click() {
  try {
    std::string folder = FromQ(txtConnDatabase_->text());
    // An empty box looks in the root folder, as "\act.fix" does.
    if (folder.empty()) folder.assign(1, '/');
    // A NUL typed or pasted into the box is refused with a message and is not passed on as a path;
    // the catch below shows it.
    if (folder.find('\0') != std::string::npos) {
      throw std::invalid_argument("שם המחיצה אינו תקין");
    }
    // The file name matches in any letter case, so ACT.FIX and act.fix both count.
    const auto found = FindFileNoCase(std::filesystem::path(folder), "act.fix");
    // Success shows a message box and also updates the line. Failure only updates the line, so a
    // failed check does not interrupt the user.
    if (found) {
      control_.ui().ShowMessage(kCheckPassed, kTitleMessage, MsgIcon::Information);
      lblMsg_->setText(ToQ(kCheckPassed));
    } else {
      lblMsg_->setText(ToQ(kCheckFailed));
    }
  } catch (const std::exception& e) {
    // Any std::exception from the search, such as a filesystem error, ends up here. The result
    // line then keeps its earlier text.
    control_.ui().ShowMessage(e.what(), kTitleFault, MsgIcon::Critical);
  }
}

void frmLogon::cmdOK_Click() {
  // The text is used exactly as typed, with no trimming; an empty box reaches the accounts test as
  // an empty path.
  std::string typed = FromQ(txtConnDatabase_->text());
  // A folder without the accounts file is no company: asked first, so that a typing slip is
  // not kept for the next start.
  if (!HoldsAccounts(typed) &&
      !control_.ui().AskYesNoDefaultNo("במחיצה " + typed +
                                           " אין קובץ חשבונות (ACT.FIX), ולכן אין בה חברה.\n"
                                           "לשמור אותה בכל זאת כמחיצת החברה?",
                                       kTitleAttention, MsgIcon::Question)) {
    // The dialog stays open with the focus back in the box, so the slip can be corrected.
    txtConnDatabase_->setFocus(Qt::OtherFocusReason);
    return;
  }
  control_.state().companyPath = typed;
  try {
    SetGetRegConnParams(kActionSave, control_.store(), typed);
  } catch (...) {
    // Confirming never fails: the folder is in use until the panel is created again.
  }
  // The caller refreshes the company line after the dialog closes, whether it was accepted or
  // rejected.
  accept();
}

// Cancelling leaves the company path and the store untouched.
void frmLogon::cmdCancel_Click() {
  reject();
}

}  // namespace zdr::gui
