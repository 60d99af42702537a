/*
 * Builds the main criteria panel: groups of range rows, check boxes and lists that mirror the
 * fields of the control's Panel, plus the rows of output and settings commands. Most inputs are
 * registered with a pointer-to-member of Panel. ReadPanel copies every widget into the panel and
 * WritePanel copies them back; RunCommand reads before each command and writes after it. The
 * output commands pass through CompanyUsable and CheckBoxes (and ConfirmLabelSheet for label
 * sheets) before RunCommand locks the panel and calls the Control, with busy_ blocking re-entry.
 * savedPanel_ is a snapshot of the panel in its stored form, which lets ConfirmClose detect
 * unsaved choices. Sub-dialogs are created on first use and kept; the logon dialog is built anew
 * each time.
 */
#include "gui/maincard.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "control/companies.h"
#include "control/printing.h"
#include "control/settings.h"
#include "gui/findingsdialog.h"
#include "gui/labeldefdialog.h"
#include "gui/logondialog.h"
#include "gui/opendirdialog.h"
#include "gui/postdialog.h"
#include "gui/printdialog.h"
#include "gui/selectcarddialog.h"
#include "gui/widgets.h"
#include "import/importers.h"
#include "output/output.h"
#include "platform/platform.h"
#include "select/select.h"

namespace zdr::gui {

// ---------------------------------------------------------------------------------------
// ClickLabel

ClickLabel::ClickLabel(const QString& text, QWidget* parent) : QWidget(parent) {
  label_ = new QLabel(text, this);
  // Looks like a link: it copies the range's start into its end.
  label_->setStyleSheet(
      QStringLiteral("QLabel { color: #1a4f9c; text-decoration: underline }"
                     "QLabel:disabled { color: palette(mid); text-decoration: none }"));
  // Zero margins make the widget exactly the size of its label, so the pointer cursor and the
  // tooltip cover just the text.
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(label_);
  setCursor(Qt::PointingHandCursor);
  setToolTip(QStringLiteral("העתקה מהשדה הקודם"));
}

void ClickLabel::mousePressEvent(QMouseEvent* event) {
  // Only the left button copies. The base handler still runs, so the event is processed as usual
  // afterwards.
  if (event->button() == Qt::LeftButton) Click();
  QWidget::mousePressEvent(event);
}

// ---------------------------------------------------------------------------------------
// MainCard: construction

namespace {
// Name of the widget property that holds a text box's designed length limit. SetWholeText widens
// the limit relative to this value and brings it back to it.
constexpr const char* kDesignedMaxLength = "designedMaxLength";
// The printer the print dialog chose last, kept for the next time.
constexpr std::string_view kPrintSection = "Print";
constexpr std::string_view kPrinterKey = "Printer";

// Tab follows reading order, right to left and top to bottom: in each row the check box,
// then "from", then "to"; row after row and group after group (the accounts and the
// documents on the right, then the ledger and the label layout); then the commands. Set
// here once rather than left to the order the widgets happen to be created in.
// clang-format off
constexpr std::array kTabOrder{
    // Accounts.
    "ChkAccKey", "TxtFromCrd", "TxtToCrd",
    "ChkCatCode", "txtFromSort", "txtToSort",
    "ChkAgent", "txtAgent", "txtToAgent",
    "chkCutOff", "CutOff1", "CutOff2", "CutOff3", "CutOff4",
    "ChkCity", "TxtCity",
    "ChkPhone", "txtPhone",
    "ChkSelectAccount", "cmbInAccounts", "cmdSelectAccount",
    // Documents.
    "ChkDates", "cmbDocType", "cmbByDoc",
    "TxtFromDate", "TxtToDate",
    "txtFromRef", "txtToRef",
    "ChkByItems",
    "txtFromItmKey", "txtToItmKey",
    "txtFromItmSort", "txtToItmSort",
    "cmbAddressFrom",
    // Ledger.
    "ChkJournal", "txtFromJournal", "txtToJournal",
    "chkTransType", "txtTransType",
    "chkTransDates", "txtFromTransDate", "txtToTransDate",
    "chkTransVDate", "txtFromTransVDate", "txtToTransVDate",
    "chkReadTempTrans",
    // Order and label layout.
    "CmbSortBy", "CmbSortDir",
    "txtRows", "txtCols",
    "txtCopies", "txtStartFrom",
    "ChkTitle0", "ChkTitle1", "ChkTitle2",
    "ChkTitle3", "ChkTitle4", "ChkTitle5",
    "ChkTitle6", "ChkTitle7", "ChkTitle8",
    "ChkLogo0", "ChkLogo1",
    // Commands.
    "CmdLabPrev", "CmdPreview", "cmdBuildPostIL", "cmdPrint",
    "CmdLabDef", "cmdPostDef", "CmdDef", "CmdConnect"};
// clang-format on
}  // namespace

// The object name is the key that findChild, SetTabOrder, CheckBoxes and CopyBox use to find
// widgets. It is returned so creation and naming fit in one expression.
template <typename Widget>
Widget* MainCard::Named(const char* name, Widget* w) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// TextBoxMaxLength returns 0 or less for boxes that have no limit. Those boxes get no property, so
// SetWholeText leaves their limit alone. A null field (the cut-off boxes) keeps the box out of
// texts_, and ReadPanel and WritePanel handle it by index.
QLineEdit* MainCard::Text(const char* name, std::string Panel::*field) {
  auto* e = Named(name, new QLineEdit(this));
  if (const int max = TextBoxMaxLength(name); max > 0) {
    e->setMaxLength(max);
    e->setProperty(kDesignedMaxLength, max);
  }
  if (field) texts_.emplace_back(e, field);
  return e;
}

// The check box's int value goes straight into the Panel field. With a null field, the caller
// handles the box by index.
PanelCheckBox* MainCard::Check(const char* name, const QString& caption, int Panel::*field) {
  auto* c = Named(name, new PanelCheckBox(caption, this));
  if (field) checks_.emplace_back(c, field);
  return c;
}

// The list's current index is what the Panel field stores, so the order of entries added later
// fixes what each stored number means.
QComboBox* MainCard::List(const char* name, int Panel::*field) {
  auto* c = Named(name, new QComboBox(this));
  if (field) lists_.emplace_back(c, field);
  return c;
}

// Each command is kept in commands_ so that LockPanel can disable them all together. The shortcut
// twin clicks only an enabled, visible button, so a shortcut cannot start a command while the
// panel is locked.
QPushButton* MainCard::Command(const char* name, const QString& caption) {
  auto* b = Named(name, new QPushButton(caption, this));
  b->setAutoDefault(false);
  commands_.push_back(b);
  AddLatinTwin(this, caption, [b] {
    if (b->isEnabled() && b->isVisible()) b->click();
  });
  return b;
}

QGroupBox* MainCard::Group(const QString& title) {
  auto* g = new QGroupBox(title, this);
  // Alt and the marked letter go to the group's first input, as the group's own mnemonic
  // does with a Hebrew keyboard.
  AddLatinTwin(this, title, [g] {
    // The focus chain is circular: the walk starts just after the group and stops when it comes
    // back to it. If no enabled descendant takes Tab focus, the shortcut does nothing.
    for (QWidget* w = g->nextInFocusChain(); w != g; w = w->nextInFocusChain()) {
      if (g->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled()) {
        w->setFocus(Qt::ShortcutFocusReason);
        return;
      }
    }
  });
  return g;
}

namespace {

QLabel* Caption(const QString& text, QWidget* parent) {
  return new QLabel(text, parent);
}

// Shows a stored or computed text whole. The length limit only stops typing: a longer
// value set by the program widens the limit for as long as it is there.
void SetWholeText(QLineEdit* edit, const QString& text) {
  const QVariant designed = edit->property(kDesignedMaxLength);
  // Example: with a designed limit of 10, a 14-character value raises the limit to 14 while it is
  // shown; a later 6-character value brings it back to 10.
  if (designed.isValid()) edit->setMaxLength(std::max(designed.toInt(), int(text.size())));
  edit->setText(text);
}

template <typename Strings>
void AddEntries(QComboBox* c, const Strings& entries) {
  // Entries are added in order, so the first entry is index 0, which is the number the Panel field
  // holds.
  for (const auto& e : entries) c->addItem(ToQ(e));
}

// A one- or two-box range row: [check] from-box  to-caption  to-box.
void RangeRow(QGridLayout* g, int row, QWidget* check, QWidget* from, QWidget* toCaption,
              QWidget* to) {
  // Column 0 holds the check or caption, 1 the from-box, 2 the to-caption and 3 the to-box. A null
  // caption or to-box leaves those cells empty, as in the single-box transaction-type row.
  g->addWidget(check, row, 0);
  g->addWidget(from, row, 1);
  if (toCaption) g->addWidget(toCaption, row, 2, Qt::AlignCenter);
  if (to) g->addWidget(to, row, 3);
}

}  // namespace

MainCard::MainCard(SettingsStore& store, MainCardServices services, QWidget* parent)
    : QWidget(parent), store_(store) {
  setObjectName(QStringLiteral("MainCard"));
  ApplyHebrewLook(*this);

  // A service left null is replaced by an owned default, so prompter_, opener_ and chooser_ are
  // never null afterwards.
  if (!services.prompter) ownPrompter_ = std::make_unique<MessageBoxPrompter>();
  if (!services.opener) ownOpener_ = std::make_unique<SystemDesktopOpener>();
  if (!services.chooser) ownChooser_ = std::make_unique<QtFileChooser>();
  prompter_ = services.prompter ? services.prompter : ownPrompter_.get();
  opener_ = services.opener ? services.opener : ownOpener_.get();
  chooser_ = services.chooser ? services.chooser : ownChooser_.get();

  lblCompany_ = Named("lblCompany", new QLabel(this));
  lblMessage_ = Named("LblMessage", new QLabel(this));
  progress_ = Named("ProgressFill", new QProgressBar(this));
  // The seam keeps references to the status label, the progress bar, the prompter and the opener,
  // so these must exist first. The control is then built on the store and the seam.
  seam_ = std::make_unique<QtSeam>(*lblMessage_, *progress_, *prompter_, *opener_);
  control_ = std::make_unique<Control>(store_, *seam_);

  // The widgets are built and registered before Initialize, whose WritePanel and InitCmbDocType
  // fill them.
  BuildLayout();
  Initialize();
}

MainCard::~MainCard() = default;

void MainCard::BuildLayout() {
  QGroupBox* accounts = BuildAccounts();
  QGroupBox* documents = BuildDocuments();
  QGroupBox* ledger = BuildLedger();
  QGroupBox* layoutBox = BuildLabelLayout();
  const auto [outputs, settings] = BuildCommands();

  // Status line and progress bar.
  lblMessage_->setMinimumHeight(24);
  lblMessage_->setFrameShape(QFrame::StyledPanel);
  lblMessage_->setFrameShadow(QFrame::Sunken);
  progress_->setTextVisible(false);
  progress_->setMaximumHeight(14);

  auto* right = new QVBoxLayout;
  right->addWidget(accounts);
  right->addWidget(documents);
  right->addStretch(1);
  auto* left = new QVBoxLayout;
  left->addWidget(ledger);
  left->addWidget(layoutBox);
  left->addStretch(1);
  auto* columns = new QHBoxLayout;
  columns->addLayout(right, 1);
  columns->addLayout(left, 1);

  // LockPanel disables these four groups. The label-content group sits inside layoutBox, so it is
  // disabled with it.
  inputGroups_ = {accounts, documents, ledger, layoutBox};
  // This runs only after every named widget exists, because the tab order is looked up by name.
  SetTabOrder();
  // These six names must match boxes created above; each gets a date validator and a format hint.
  for (const char* name : {"TxtFromDate", "TxtToDate", "txtFromTransDate", "txtToTransDate",
                           "txtFromTransVDate", "txtToTransVDate"}) {
    auto* box = findChild<QLineEdit*>(QString::fromLatin1(name));
    box->setValidator(new DateValidator(box));
    box->setToolTip(QStringLiteral("תאריך בצורה יום/חודש/שנה, למשל 31/12/2024"));
  }

  // Plain text keeps a company name or path shown literally, even if it contains markup
  // characters.
  lblCompany_->setTextFormat(Qt::PlainText);
  lblCompany_->setStyleSheet(QStringLiteral("font-weight: bold"));
  auto* all = new QVBoxLayout(this);
  all->addWidget(lblCompany_);
  all->addLayout(columns, 1);
  all->addLayout(outputs);
  all->addLayout(settings);
  all->addWidget(lblMessage_);
  all->addWidget(progress_);
}

QGroupBox* MainCard::BuildAccounts() {
  auto* accounts = Group(QStringLiteral("&טווח הכרטיסים:"));
  auto* ga = new QGridLayout(accounts);
  RangeRow(ga, 0, Check("ChkAccKey", QStringLiteral("מכרטיס:"), &Panel::ChkAccKey),
           Text("TxtFromCrd", &Panel::TxtFromCrd), Caption(QStringLiteral("עד:"), this),
           Text("TxtToCrd", &Panel::TxtToCrd));
  RangeRow(ga, 1, Check("ChkCatCode", QStringLiteral("מקוד מיון:"), &Panel::ChkCatCode),
           Text("txtFromSort", &Panel::txtFromSort), Caption(QStringLiteral("עד:"), this),
           Text("txtToSort", &Panel::txtToSort));
  RangeRow(ga, 2, Check("ChkAgent", QStringLiteral("סוכנים:"), &Panel::ChkAgent),
           Text("txtAgent", &Panel::txtAgent), Caption(QStringLiteral("עד:"), this),
           Text("txtToAgent", &Panel::txtToAgent));
  {
    auto* cut = new QHBoxLayout;
    // The boxes fill indices 1 to 4 to match Panel::CutOff[1..4]; index 0 is not used here. With
    // no Panel field, ReadPanel and WritePanel copy them by index.
    for (int i = 1; i <= 4; ++i) {
      const std::string name = "CutOff" + std::to_string(i);
      cutOff_[i] = Text(name.c_str(), nullptr);
      cutOff_[i]->setFixedWidth(34);
      cutOff_[i]->setAlignment(Qt::AlignCenter);
      cut->addWidget(cutOff_[i]);
    }
    cut->addStretch(1);
    ga->addWidget(Check("chkCutOff", QStringLiteral("חתך:"), &Panel::chkCutOff), 3, 0);
    ga->addLayout(cut, 3, 1, 1, 3);
  }
  ga->addWidget(Check("ChkCity", QStringLiteral("כל הערים ששמן מתחיל ב:"), &Panel::ChkCity), 4, 0);
  ga->addWidget(Text("TxtCity", &Panel::TxtCity), 4, 1, 1, 3);
  ga->addWidget(Check("ChkPhone", QStringLiteral("כל הטלפונים שמתחילים ב:"), &Panel::ChkPhone), 5,
                0);
  ga->addWidget(Text("txtPhone", &Panel::txtPhone), 5, 1, 1, 3);
  {
    auto* chosen = new QHBoxLayout;
    auto* inAccounts = List("cmbInAccounts", &Panel::cmbInAccounts);
    AddEntries(inAccounts, kInAccountsEntries);
    auto* choose = Command("cmdSelectAccount", QStringLiteral("ב&חירה..."));
    chosen->addWidget(inAccounts, 1);
    chosen->addWidget(choose);
    ga->addWidget(
        Check("ChkSelectAccount", QStringLiteral("כרטיסים שנבחרו:"), &Panel::ChkSelectAccount), 6,
        0);
    ga->addLayout(chosen, 6, 1, 1, 3);
    // This button is wired here rather than in BuildCommands. It is still created through Command,
    // so LockPanel covers it.
    connect(choose, &QPushButton::clicked, this, [this] { cmdSelectAccount_Click(); });
  }
  // Only the from and to columns stretch, sharing the width evenly while the check and caption
  // columns stay narrow.
  ga->setColumnStretch(1, 1);
  ga->setColumnStretch(3, 1);
  return accounts;
}

QGroupBox* MainCard::BuildDocuments() {
  auto* documents = Group(QStringLiteral("מסמ&כים"));
  auto* gd = new QGridLayout(documents);
  {
    auto* kind = new QHBoxLayout;
    // The list is empty here; InitCmbDocType fills it at start-up from the control's document
    // types.
    cmbDocType_ = List("cmbDocType", &Panel::cmbDocType);
    cmbDocType_->setMaxVisibleItems(28);
    auto* byDoc = List("cmbByDoc", &Panel::cmbByDoc);
    AddEntries(byDoc, kByDocEntries);
    kind->addWidget(cmbDocType_, 2);
    kind->addWidget(byDoc, 1);
    gd->addWidget(Check("ChkDates", QStringLiteral("לפי מסמכים:"), &Panel::ChkDates), 0, 0);
    gd->addLayout(kind, 0, 1, 1, 3);
  }
  // These "to" captions are ClickLabels: a click copies the from-box into the to-box of the same
  // row.
  auto* lblToDate = Named("lblToDate", new ClickLabel(QStringLiteral("עד"), this));
  // The date and number rows have no check box of their own. The dates count only while ChkDates
  // is on, as kDateBoxes records.
  RangeRow(gd, 1, Caption(QStringLiteral("מתאריך:"), this),
           Text("TxtFromDate", &Panel::TxtFromDate), lblToDate,
           Text("TxtToDate", &Panel::TxtToDate));
  auto* lblToRef = Named("lblToRef", new ClickLabel(QStringLiteral("עד:"), this));
  RangeRow(gd, 2, Caption(QStringLiteral("ממספר:"), this), Text("txtFromRef", &Panel::txtFromRef),
           lblToRef, Text("txtToRef", &Panel::txtToRef));
  gd->addWidget(
      Check("ChkByItems", QStringLiteral("רק מסמכים המכילים פריטים בטווח:"), &Panel::ChkByItems), 3,
      0, 1, 4);
  auto* label48 = Named("Label48", new ClickLabel(QStringLiteral("עד:"), this));
  RangeRow(gd, 4, Caption(QStringLiteral("ממפתח:"), this),
           Text("txtFromItmKey", &Panel::txtFromItmKey), label48,
           Text("txtToItmKey", &Panel::txtToItmKey));
  auto* label45 = Named("Label45", new ClickLabel(QStringLiteral("עד:"), this));
  RangeRow(gd, 5, Caption(QStringLiteral("ממיון:"), this),
           Text("txtFromItmSort", &Panel::txtFromItmSort), label45,
           Text("txtToItmSort", &Panel::txtToItmSort));
  {
    auto* from = List("cmbAddressFrom", &Panel::cmbAddressFrom);
    AddEntries(from, kAddressFromEntries);
    gd->addWidget(Caption(QStringLiteral("כתובת מתוך:"), this), 6, 0);
    gd->addWidget(from, 6, 1, 1, 3);
  }
  gd->setColumnStretch(1, 1);
  gd->setColumnStretch(3, 1);
  // The handlers look the boxes up by name at click time, so they depend only on the names given
  // above.
  lblToDate->SetOnClick([this] { lblToDate_Click(); });
  lblToRef->SetOnClick([this] { lblToRef_Click(); });
  label48->SetOnClick([this] { Label48_Click(); });
  label45->SetOnClick([this] { Label45_Click(); });
  return documents;
}

QGroupBox* MainCard::BuildLedger() {
  auto* ledger = Group(QStringLiteral("לפי טווח תנו&עות הנהלת חשבונות:"));
  auto* gl = new QGridLayout(ledger);
  RangeRow(gl, 0, Check("ChkJournal", QStringLiteral("ממנה:"), &Panel::ChkJournal),
           Text("txtFromJournal", &Panel::txtFromJournal), Caption(QStringLiteral("עד:"), this),
           Text("txtToJournal", &Panel::txtToJournal));
  RangeRow(gl, 1, Check("chkTransType", QStringLiteral("סוג תנועה:"), &Panel::chkTransType),
           Text("txtTransType", &Panel::txtTransType), nullptr, nullptr);
  RangeRow(gl, 2, Check("chkTransDates", QStringLiteral("מתאריך:"), &Panel::chkTransDates),
           Text("txtFromTransDate", &Panel::txtFromTransDate), Caption(QStringLiteral("עד:"), this),
           Text("txtToTransDate", &Panel::txtToTransDate));
  RangeRow(gl, 3, Check("chkTransVDate", QStringLiteral("מתאריך ערך:"), &Panel::chkTransVDate),
           Text("txtFromTransVDate", &Panel::txtFromTransVDate),
           Caption(QStringLiteral("עד:"), this), Text("txtToTransVDate", &Panel::txtToTransVDate));
  gl->addWidget(
      Check("chkReadTempTrans", QStringLiteral("גם ממאגר זמני?"), &Panel::chkReadTempTrans), 4, 0,
      1, 4);
  gl->setColumnStretch(1, 1);
  gl->setColumnStretch(3, 1);
  return ledger;
}

QGroupBox* MainCard::BuildLabelLayout() {
  auto* layoutBox = Group(QStringLiteral("מ&יון ומבנה המדבקות"));
  auto* gm = new QGridLayout(layoutBox);
  {
    auto* sortBy = List("CmbSortBy", &Panel::CmbSortBy);
    AddEntries(sortBy, kSortByEntries);
    auto* sortDir = List("CmbSortDir", &Panel::CmbSortDir);
    AddEntries(sortDir, kSortDirEntries);
    auto* sort = new QHBoxLayout;
    sort->addWidget(sortBy, 2);
    sort->addWidget(sortDir, 1);
    gm->addWidget(Caption(QStringLiteral("מיון לפי:"), this), 0, 0);
    gm->addLayout(sort, 0, 1);
  }
  {
    auto* page = new QHBoxLayout;
    auto* rows = Text("txtRows", &Panel::txtRows);
    auto* cols = Text("txtCols", &Panel::txtCols);
    auto* copies = Text("txtCopies", &Panel::txtCopies);
    auto* start = Text("txtStartFrom", &Panel::txtStartFrom);
    // The validator accepts 0 to 999 as it is typed; the real ranges (1 to 999, and 1 to 255 for
    // copies) are enforced by CheckBoxes. For example, 300 copies can be typed but is refused when
    // a command runs.
    for (QLineEdit* e : {rows, cols, copies, start}) {
      e->setFixedWidth(48);
      e->setAlignment(Qt::AlignCenter);
      // Digits only: a letter never reaches the box.
      e->setValidator(new QIntValidator(0, 999, e));
    }
    page->addWidget(rows);
    page->addWidget(Caption(QStringLiteral("שורות"), this));
    page->addSpacing(10);
    page->addWidget(cols);
    page->addWidget(Caption(QStringLiteral("עמודות"), this));
    page->addStretch(1);
    gm->addWidget(Caption(QStringLiteral("מבנה הדף:"), this), 1, 0);
    gm->addLayout(page, 1, 1);
    auto* more = new QHBoxLayout;
    more->addWidget(copies);
    more->addSpacing(16);
    more->addWidget(Caption(QStringLiteral("התחל ממדבקה:"), this));
    more->addWidget(start);
    more->addStretch(1);
    gm->addWidget(Caption(QStringLiteral("עותקים:"), this), 2, 0);
    gm->addLayout(more, 2, 1);
  }
  gm->addWidget(BuildLabelContent(), 3, 0, 1, 2);
  gm->setColumnStretch(1, 1);
  return layoutBox;
}

QGroupBox* MainCard::BuildLabelContent() {
  auto* content = Group(QStringLiteral("&תוכן המדבקה: (סמן את השורות הרצויות)"));
  auto* gc = new QGridLayout(content);
  static const std::array<const char*, 9> kTitleCaptions{
      "לכבוד", "שם כרטיס", "קוד כרטיס", "לידי: איש קשר", "כתובת", "עיר", "שכונה", "טלפון", "מיקוד"};
  for (int i = 0; i < 9; ++i) {
    const std::string name = "ChkTitle" + std::to_string(i);
    // With no Panel field, ReadPanel copies these into ChkTitle[i] by index.
    chkTitle_[i] = Check(name.c_str(), ToQ(kTitleCaptions[i]), nullptr);
    gc->addWidget(chkTitle_[i], i / 3, i % 3);
  }
  chkLogo_[0] = Check("ChkLogo0", QStringLiteral("תמונה עליונה"), nullptr);
  chkLogo_[1] = Check("ChkLogo1", QStringLiteral("תמונה תחתונה"), nullptr);
  gc->addWidget(chkLogo_[0], 3, 0);
  gc->addWidget(chkLogo_[1], 3, 1);
  return content;
}

std::pair<QHBoxLayout*, QHBoxLayout*> MainCard::BuildCommands() {
  auto* labPrev = Command("CmdLabPrev", QStringLiteral("הצג &מדבקות"));
  auto* preview = Command("CmdPreview", QStringLiteral("הצג &רשימה"));
  auto* buildPost = Command("cmdBuildPostIL", QStringLiteral("הכן &קובץ לדואר"));
  auto* print = Command("cmdPrint", QStringLiteral("ה&דפסה..."));
  auto* postDef = Command("cmdPostDef", QStringLiteral("הגדרות קובץ לדו&אר"));
  auto* labDef = Command("CmdLabDef", QStringLiteral("הגדרות מד&בקה"));
  auto* def = Command("CmdDef", QStringLiteral("&שמור הגדרות"));
  auto* connectButton = Command("CmdConnect", QStringLiteral("&התחברות לTavlor"));
  // The four output commands are made taller and bold, which sets them apart from the settings row
  // below them.
  for (QPushButton* b : {labPrev, preview, buildPost, print}) {
    b->setMinimumHeight(34);
    b->setStyleSheet(QStringLiteral("font-weight: bold"));
  }
  auto* outputs = new QHBoxLayout;
  for (QPushButton* b : {labPrev, preview, buildPost, print}) outputs->addWidget(b, 1);
  auto* settings = new QHBoxLayout;
  // The settings row lists labDef before postDef, which is not the order they were created in; the
  // kTabOrder table matches this row.
  for (QPushButton* b : {labDef, postDef, def, connectButton}) settings->addWidget(b, 1);

  connect(labPrev, &QPushButton::clicked, this, [this] { CmdLabPrev_Click(); });
  connect(preview, &QPushButton::clicked, this, [this] { CmdPreview_Click(); });
  connect(buildPost, &QPushButton::clicked, this, [this] { cmdBuildPostIL_Click(); });
  connect(print, &QPushButton::clicked, this, [this] { cmdPrint_Click(); });
  connect(postDef, &QPushButton::clicked, this, [this] { cmdPostDef_Click(); });
  connect(labDef, &QPushButton::clicked, this, [this] { CmdLabDef_Click(); });
  connect(def, &QPushButton::clicked, this, [this] { CmdDef_Click(); });
  connect(connectButton, &QPushButton::clicked, this, [this] { CmdConnect_Click(); });
  return {outputs, settings};
}

void MainCard::SetTabOrder() {
  QWidget* previous = nullptr;
  // A name that is not found is skipped, and the chain continues from the last widget that was
  // found.
  for (const char* name : kTabOrder) {
    auto* w = findChild<QWidget*>(QString::fromLatin1(name));
    if (!w) continue;
    if (previous) QWidget::setTabOrder(previous, w);
    previous = w;
  }
}

// ---------------------------------------------------------------------------------------
// Start-up and the panel's values

void MainCard::Initialize() {
  std::vector<SettingsValueError> refused;
  // If the control fails to initialize, the failure is swallowed and no refused settings are
  // reported; the panel then shows whatever the control's panel holds.
  try {
    refused = control_->Initialize();
  } catch (...) {
  }
  try {
    // If loading the document types fails, the list stays empty and WritePanel gives it no
    // selection.
    InitCmbDocType();
  } catch (...) {
  }
  WritePanel();
  // The load stops where it must, but the clerk learns which value stopped it: otherwise the
  // criteria after it look like chosen defaults.
  if (!refused.empty()) {
    seam_->ShowMessage(RefusedSettingsMessage(refused, store_.Location()), kTitleError,
                       MsgIcon::Exclamation);
  }
  // The baseline is taken from the widgets after WritePanel. A value changed on the way, such as a
  // list index cleared to -1, therefore does not count as an unsaved choice.
  savedPanel_ = PanelAsStored();
  ShowCompany();
}

// ---------------------------------------------------------------------------------------
// The company and the panel's saved state

void MainCard::ShowCompany() {
  const std::string& path = control_->state().companyPath;
  const bool usable = HoldsAccounts(path);
  // The name is read only from a folder that holds the accounts file; otherwise companyName_ is
  // cleared.
  companyName_ = usable ? ToQ(CompanyNameOf(path)) : QString();
  // The Unicode left-to-right isolate and pop-directional-isolate marks keep the path's slashes
  // and Latin letters in order inside the Hebrew sentence.
  const QString folder = QChar(0x2066) + ToQ(path) + QChar(0x2069);
  if (!usable) {
    lblCompany_->setText(QStringLiteral("אין חברה פתוחה: במחיצה %1 אין קובץ חשבונות. "
                                        "יש לבחור חברה בלחצן \"התחברות לTavlor\".")
                             .arg(folder));
    lblCompany_->setStyleSheet(QStringLiteral("font-weight: bold; color: #a00000"));
  } else {
    const QString name = companyName_.isEmpty() ? QStringLiteral("(ללא שם)") : companyName_;
    lblCompany_->setText(QStringLiteral("חברה: %1   מחיצה: %2").arg(name, folder));
    lblCompany_->setStyleSheet(QStringLiteral("font-weight: bold"));
  }
  // The observer receives an empty name when no company is open. An open company can also arrive
  // with an empty name.
  if (companyObserver_) companyObserver_(usable ? companyName_ : QString(), usable);
}

// This is the gate before any command that reads company data: it returns true without a message,
// or shows the error and returns false.
bool MainCard::CompanyUsable() {
  if (HoldsAccounts(control_->state().companyPath)) return true;
  seam_->ShowMessage("לא נבחרה חברה: במחיצה " + control_->state().companyPath +
                         " אין קובץ חשבונות (ACT.FIX).\nיש לבחור חברה בלחצן \"התחברות לTavlor\".",
                     kTitleError, MsgIcon::Critical);
  return false;
}

// The widgets are saved into a throwaway in-memory store, so the snapshot compares values in their
// stored form. A save failure is swallowed, and the map then holds what was written before the
// failure.
std::map<MemorySettingsStore::Address, std::string> MainCard::PanelAsStored() {
  ReadPanel();
  MemorySettingsStore scratch;
  try {
    zdr::SetGetRegParams(kActionSave, scratch, control_->panel());
  } catch (...) {
  }
  return scratch.Values();
}

bool MainCard::HasUnsavedChoices() {
  return PanelAsStored() != savedPanel_;
}

bool MainCard::ConfirmClose() {
  // While a command runs, closing is always refused (!busy_ is false). When nothing changed, the
  // window closes without asking.
  if (busy_ || !HasUnsavedChoices()) return !busy_;
  const int answer =
      prompter_->AskChoice("בלוח יש בחירות שלא נשמרו. לשמור אותן לפני היציאה?", kTitleAttention,
                           MsgIcon::Question, {"שמור", "אל תשמור", "ביטול"}, 0, 2);
  // Index 2 (cancel) keeps the window open. Index 0 saves through CmdDef_Click, which swallows its
  // own failures, so the window closes even if saving fails. Index 1 closes without saving.
  if (answer == 2) return false;
  if (answer == 0) CmdDef_Click();
  return true;
}

void MainCard::InitCmbDocType() {
  // Entries are appended, so this runs once, at start-up. Index 0 is then selected.
  for (const std::string& name : DocTypeComboNames(control_->docTypes())) {
    cmbDocType_->addItem(ToQ(name));
  }
  cmbDocType_->setCurrentIndex(0);
}

void MainCard::ReadPanel() {
  Panel& p = control_->panel();
  // Texts are copied as typed, untrimmed; trimming happens only in CheckBoxes.
  for (auto& [edit, field] : texts_) p.*field = FromQ(edit->text());
  for (auto& [check, field] : checks_) p.*field = check->value();
  for (auto& [list, field] : lists_) p.*field = list->currentIndex();
  for (int i = 1; i <= 4; ++i) p.CutOff[i] = FromQ(cutOff_[i]->text());
  for (int i = 0; i < 9; ++i) p.ChkTitle[i] = chkTitle_[i]->value();
  for (int i = 0; i < 2; ++i) p.ChkLogo[i] = chkLogo_[i]->value();
}

void MainCard::WritePanel() {
  const Panel& p = control_->panel();
  for (auto& [edit, field] : texts_) SetWholeText(edit, ToQ(p.*field));
  for (auto& [check, field] : checks_) check->setValue(p.*field);
  for (auto& [list, field] : lists_) {
    const int i = p.*field;
    // A stored index outside -1 to count-1 becomes -1 (no selection). For example, 5 with three
    // entries shows no selection instead of a wrong one.
    list->setCurrentIndex(i >= -1 && i < list->count() ? i : -1);
  }
  for (int i = 1; i <= 4; ++i) SetWholeText(cutOff_[i], ToQ(p.CutOff[i]));
  for (int i = 0; i < 9; ++i) chkTitle_[i]->setValue(p.ChkTitle[i]);
  for (int i = 0; i < 2; ++i) chkLogo_[i]->setValue(p.ChkLogo[i]);
}

// ---------------------------------------------------------------------------------------
// Commands

void MainCard::LockPanel(bool locked) {
  if (locked) {
    // Greyed, the inputs take no keys and no clicks, so nothing typed meanwhile is lost
    // when the command writes the panel back; the focus comes back where it was.
    QWidget* focus = window()->focusWidget();
    // Focus is remembered only when it lies inside this panel; focus in another window is left
    // alone.
    refocus_ = focus && isAncestorOf(focus) ? focus : nullptr;
  }
  for (QGroupBox* g : inputGroups_) g->setEnabled(!locked);
  for (QPushButton* b : commands_) b->setEnabled(!locked);
  if (!locked && refocus_) refocus_->setFocus(Qt::OtherFocusReason);
}

std::string MainCard::RunCommand(const std::function<std::string()>& command) {
  // A second command while one runs does nothing and returns an empty string, the same value as a
  // failed run.
  if (busy_) return {};
  busy_ = true;
  LockPanel(true);
  std::string produced;
  try {
    ReadPanel();
    // The command returns the path of the file it produced, or an empty string. After a
    // std::exception, produced stays empty and callers report nothing.
    produced = command();
  } catch (const std::exception& e) {
    seam_->ShowMessage(e.what(), kTitleFault, MsgIcon::Critical);
  }
  // The importers may have adjusted the panel (an empty cut-off box becomes a blank).
  WritePanel();
  LockPanel(false);
  busy_ = false;
  ReturnFreeMemory();  // kept while the command ran (TuneAllocator), not while the window waits
  return produced;
}

// ---------------------------------------------------------------------------------------
// What the boxes must hold before a command runs

namespace {

struct NumberBox {
  const char* name;
  const char* caption;
  int low, high;
};
// The low and high bounds are inclusive, as CheckBoxes compares value < low and value > high.
constexpr NumberBox kRows{"txtRows", "שורות", 1, 999};
constexpr NumberBox kCols{"txtCols", "עמודות", 1, 999};
constexpr NumberBox kCopies{"txtCopies", "עותקים", 1, 255};
constexpr NumberBox kStart{"txtStartFrom", "התחל ממדבקה", 1, 999};

struct DateBox {
  const char* name;
  const char* caption;
  int Panel::*criterion;  // the box counts only while this is on
};
constexpr DateBox kDateBoxes[] = {{"TxtFromDate", "מתאריך (מסמכים)", &Panel::ChkDates},
                                  {"TxtToDate", "עד תאריך (מסמכים)", &Panel::ChkDates},
                                  {"txtFromTransDate", "מתאריך (תנועות)", &Panel::chkTransDates},
                                  {"txtToTransDate", "עד תאריך (תנועות)", &Panel::chkTransDates},
                                  {"txtFromTransVDate", "מתאריך ערך", &Panel::chkTransVDate},
                                  {"txtToTransVDate", "עד תאריך ערך", &Panel::chkTransVDate}};

}  // namespace

// This always returns false, so a check can end with `return RefuseBox(...)`. The box's text is
// selected so the next keystroke replaces it.
bool MainCard::RefuseBox(const char* name, const QString& why) {
  seam_->ShowMessage(FromQ(why), kTitleError, MsgIcon::Critical);
  if (auto* box = findChild<QLineEdit*>(QString::fromLatin1(name))) {
    box->setFocus(Qt::OtherFocusReason);
    box->selectAll();
  }
  return false;
}

bool MainCard::CheckBoxes(Output output) {
  ReadPanel();
  const Panel& p = control_->panel();
  for (const DateBox& d : kDateBoxes) {
    // A date box counts only while its criterion is on, so a bad date in an inactive row never
    // blocks a command.
    if (!Panel::On(p.*d.criterion)) continue;
    const QString problem =
        DateProblem(findChild<QLineEdit*>(QString::fromLatin1(d.name))->text().trimmed());
    if (!problem.isEmpty()) {
      return RefuseBox(d.name, QStringLiteral("בתיבה \"%1\": %2.").arg(ToQ(d.caption), problem));
    }
  }
  std::vector<NumberBox> numbers;
  const bool pdf = control_->labelPdfSettings().Output == 1;
  // Which boxes are checked depends on the output. A list needs rows, columns and copies. A sheet
  // needs copies and start, plus rows and columns when the PDF setting's Output is not 1. A print
  // needs copies and start. A dispatch file needs none.
  if (output == Output::kList || (output == Output::kSheet && !pdf)) numbers = {kRows, kCols};
  if (output != Output::kDispatch) numbers.push_back(kCopies);
  if (output == Output::kSheet || output == Output::kPrint) numbers.push_back(kStart);
  for (const NumberBox& n : numbers) {
    const QString text = findChild<QLineEdit*>(QString::fromLatin1(n.name))->text().trimmed();
    bool isNumber = false;
    // An empty box or one with letters fails toInt and is refused, and the message quotes the text
    // as it was found.
    const int value = text.toInt(&isNumber);
    if (!isNumber || value < n.low || value > n.high) {
      return RefuseBox(n.name, QStringLiteral("בתיבה \"%1\" צריך להיות מספר שלם מ-%2 עד %3, "
                                              "ולא \"%4\".")
                                   .arg(ToQ(n.caption))
                                   .arg(n.low)
                                   .arg(n.high)
                                   .arg(text));
    }
  }
  return true;
}

bool MainCard::ConfirmLabelSheet(bool onStock) {
  const Panel& p = control_->panel();
  // An empty label needs an explicit yes; the answer defaults to No.
  const bool anyLine =
      std::ranges::any_of(p.ChkTitle, Panel::On) || std::ranges::any_of(p.ChkLogo, Panel::On);
  if (!anyLine && !seam_->AskYesNoDefaultNo("לא סומנה אף שורה בתוכן המדבקה, והמדבקות ייצאו ריקות.\n"
                                            "להמשיך בכל זאת?",
                                            kTitleAttention, MsgIcon::Exclamation)) {
    return false;
  }
  // The boxes were checked (CheckBoxes): on stock the stock gives the grid, else the boxes.
  int perPage = 0;
  if (onStock) {
    const auto stock = FindLabelStock(store_, control_->labelPdfSettings().Template);
    if (stock) perPage = stock->LabelsPerPage();
  } else {
    // CheckBoxes has already accepted these boxes for this output, so both hold integers from 1 to
    // 999.
    perPage = std::stoi(p.txtRows) * std::stoi(p.txtCols);
  }
  const int start = std::stoi(p.txtStartFrom);
  // Example: 7 rows by 3 columns give 21 labels per page, so starting at label 25 asks first. A
  // stock that is not found leaves perPage at 0, and the question is skipped.
  if (perPage > 0 && start > perPage &&
      !seam_->AskYesNoDefaultNo("ההתחלה היא ממדבקה " + std::to_string(start) + ", אבל בדף יש רק " +
                                    std::to_string(perPage) +
                                    " מדבקות: הדף הראשון ייצא ריק.\n"
                                    "להמשיך בכל זאת?",
                                kTitleAttention, MsgIcon::Exclamation)) {
    return false;
  }
  return true;
}

void MainCard::TellWhereFileWent(const std::string& path) {
  // The path is added after the command's last status text, so both stay visible.
  seam_->SetStatus(seam_->LastStatus() + " | הקובץ: " + path);
}

// ---------------------------------------------------------------------------------------
// The output commands

std::string MainCard::CmdLabPrev_Click() {
  // The gates run in this order before anything is locked: not busy, a company open, valid boxes,
  // then the sheet confirmation.
  if (busy_ || !CompanyUsable() || !CheckBoxes(Output::kSheet)) return {};
  if (!ConfirmLabelSheet(control_->labelPdfSettings().Output == 1)) return {};
  const std::string produced = RunCommand([this] { return control_->CmdLabPrev(); });
  if (!produced.empty()) TellWhereFileWent(produced);
  return produced;
}

std::string MainCard::CmdPreview_Click() {
  if (busy_ || !CompanyUsable() || !CheckBoxes(Output::kList)) return {};
  const std::string produced = RunCommand([this] { return control_->CmdPreview(); });
  if (!produced.empty()) TellWhereFileWent(produced);
  return produced;
}

std::string MainCard::cmdBuildPostIL_Click() {
  if (busy_ || !CompanyUsable() || !CheckBoxes(Output::kDispatch)) return {};
  // The flag is reset for each run so that OfferPostILFindings can tell whether the table was
  // already shown while deciding.
  findingsShown_ = false;
  const std::string produced = RunCommand([this] {
    // The control receives WriteDespiteErrors as its question; the answer decides whether the file
    // is written despite the findings.
    return control_->CmdBuildPostIL(
        [this](const PreflightResult& checked) { return WriteDespiteErrors(checked); });
  });
  if (!produced.empty()) {
    TellWhereFileWent(produced);
    OfferPostILFindings();
  }
  return produced;
}

bool MainCard::WriteDespiteErrors(const PreflightResult& checked) {
  const std::string question = "בבדיקת הקובץ לדואר נמצאו " + PreflightCounts(checked) +
                               ".\nשורה עם שגיאה תידחה בדואר. לכתוב את הקובץ בכל זאת?";
  // Choice 0 writes the file. Choice 1, or closing the prompt, does not. Choice 2 opens the
  // findings table in decide mode, where accepting the table means write.
  switch (prompter_->AskChoice(question, kTitleAttention, MsgIcon::Question,
                               {"כתוב בכל זאת", "אל תכתוב", "הצג את הממצאים"}, 1, 1)) {
    case 0:
      return true;
    case 2: {
      findingsShown_ = true;
      frmFindings table(checked, frmFindings::Mode::kDecide, {}, this);
      return table.exec() == QDialog::Accepted;
    }
    default:
      return false;
  }
}

void MainCard::OfferPostILFindings() {
  const PreflightResult& checked = control_->lastPreflight();
  // The offer appears only after a file was produced, and only when there are findings the clerk
  // has not already seen.
  if (checked.findings.empty() || findingsShown_) return;
  const std::string counts = "בבדיקת הקובץ לדואר נמצאו " + PreflightCounts(checked) + ".\n";
  if (seam_->AskYesNo(counts + "להציג את טבלת הממצאים?", kTitleAttention, MsgIcon::Question)) {
    ShowFindings();
  }
}

void MainCard::ShowFindings() {
  // View mode only shows the table; its action opens the control's findings output.
  frmFindings table(
      control_->lastPreflight(), frmFindings::Mode::kView,
      [this] { control_->OpenPostILFindings(); }, this);
  table.exec();
}

std::string MainCard::cmdPrint_Click() {
  if (busy_) return {};
  // A known label stock is required before the dialog opens, even for calibration.
  const auto stock = FindLabelStock(store_, control_->labelPdfSettings().Template);
  if (!stock) {
    seam_->ShowMessage("תבנית המדבקות \"" + control_->labelPdfSettings().Template +
                           "\" אינה מוכרת: יש לבחור תבנית בהגדרות המדבקה.",
                       kTitleError, MsgIcon::Critical);
    return {};
  }
  // The stored printer overrides the one kept in lastPrint_, with lastPrint_'s value as the
  // fallback.
  lastPrint_.printer = store_.Get(kSettingsApp, kPrintSection, kPrinterKey, lastPrint_.printer);
  frmPrint dialog(control_->printService(), *stock, this);
  if (!dialog.Edit(lastPrint_)) return {};
  try {
    // The chosen printer is saved right after the dialog is accepted; a failure to store it does
    // not stop printing.
    store_.Save(kSettingsApp, kPrintSection, kPrinterKey, lastPrint_.printer);
  } catch (...) {
  }
  // The choice is copied so the command lambdas capture it by value.
  const PrintChoice choice = lastPrint_;
  if (choice.calibration) {
    // Calibration skips the company check, the box checks and the sheet confirmation.
    return RunCommand(
        [this, choice] { return control_->CmdPrintCalibration(choice.printer, choice.copies); });
  }
  if (!CompanyUsable() || !CheckBoxes(Output::kPrint) || !ConfirmLabelSheet(true)) return {};
  return RunCommand(
      [this, choice] { return control_->CmdPrintLabels(choice.printer, choice.copies); });
}

void MainCard::CmdDef_Click() {
  if (busy_) return;
  ReadPanel();
  try {
    control_->CmdDef();
  } catch (...) {
  }
  // The baseline is renewed after saving, so ConfirmClose then sees no unsaved choices.
  savedPanel_ = PanelAsStored();
}

frmOpenDir* MainCard::openDir() {
  // Each sub-dialog is created on first use and kept, so its state lasts between showings. It is
  // owned here and parented to this panel.
  if (!openDir_) openDir_ = std::make_unique<frmOpenDir>(*control_, this);
  return openDir_.get();
}

frmSelectCard* MainCard::selectCard() {
  if (!selectCard_) selectCard_ = std::make_unique<frmSelectCard>(*control_, this);
  return selectCard_.get();
}

frmLabDef* MainCard::labDefDialog() {
  if (!labDef_) labDef_ = std::make_unique<frmLabDef>(*control_, *chooser_, this);
  return labDef_.get();
}

frmPostIL* MainCard::postILDialog() {
  if (!postIL_) postIL_ = std::make_unique<frmPostIL>(*control_, *chooser_, this);
  return postIL_.get();
}

void MainCard::CmdConnect_Click() {
  if (busy_) return;
  // Loaded anew at every showing: its buttons close it.
  frmLogon logon(*control_, *openDir(), this);
  logon.ShowModal();
  // The company line is refreshed whether the dialog was accepted or cancelled, so it always
  // matches the control's path.
  ShowCompany();
}

void MainCard::CmdLabDef_Click() {
  if (busy_) return;
  labDefDialog()->ShowModal();
}

void MainCard::cmdPostDef_Click() {
  if (busy_) return;
  postILDialog()->ShowModal();
}

void MainCard::cmdSelectAccount_Click() {
  if (busy_ || !CompanyUsable()) return;
  // The panel is locked by hand rather than through RunCommand, because the picker must open after
  // unlocking. Unlike RunCommand, this does not write the panel back.
  busy_ = true;
  LockPanel(true);
  std::string dbPath;
  try {
    ReadPanel();
    dbPath = control_->PrepareAccountPicker();
  } catch (const std::exception& e) {
    seam_->ShowMessage(e.what(), kTitleFault, MsgIcon::Critical);
  }
  LockPanel(false);
  busy_ = false;
  // Without an account-selection database there is nothing to pick from; its creation has
  // already said why.
  if (!dbPath.empty()) selectCard()->ShowModal();
}

void MainCard::CopyBox(const char* from, const char* to) {
  // SetWholeText lets a from-value longer than the to-box's designed limit be copied whole.
  SetWholeText(findChild<QLineEdit*>(QString::fromLatin1(to)),
               findChild<QLineEdit*>(QString::fromLatin1(from))->text());
}

void MainCard::lblToDate_Click() {
  CopyBox("TxtFromDate", "TxtToDate");
}
void MainCard::lblToRef_Click() {
  CopyBox("txtFromRef", "txtToRef");
}
void MainCard::Label48_Click() {
  CopyBox("txtFromItmKey", "txtToItmKey");
}
void MainCard::Label45_Click() {
  CopyBox("txtFromItmSort", "txtToItmSort");
}

// ---------------------------------------------------------------------------------------
// The control's public methods

std::string MainCard::BuildDatesCriteria(Date pFromDate, Date pToDate, int16_t pDocIndex) {
  // The public methods below wrap the zdr functions. Those that use the panel read the widgets
  // first, so they work on what is on screen.
  return zdr::BuildDatesCriteria(pFromDate, pToDate, pDocIndex);
}

std::string MainCard::BuildSelect(int16_t pDocIndex, bool& pUseDocs) {
  ReadPanel();
  return zdr::BuildSelect(control_->panel(), control_->docTypes(), pDocIndex, pUseDocs);
}

std::string MainCard::BuildOrderBy(bool& pUseDocs) {
  ReadPanel();
  return zdr::BuildOrderBy(control_->panel(), control_->docTypes(), pUseDocs);
}

void MainCard::CreateHTML(const std::string& pFileName, const std::string& pDBFile) {
  ReadPanel();
  zdr::CreateHTML(pFileName, pDBFile, control_->panel(), control_->docTypes(),
                  control_->state().selectDbPath, *seam_);
}

void MainCard::CreateLabFile(const std::string& pFileName, const std::string& pDBFile) {
  ReadPanel();
  zdr::CreateLabFile(pFileName, pDBFile, control_->panel(), control_->docTypes(),
                     control_->state().selectDbPath, control_->labelSettings(), *seam_);
}

void MainCard::SetGetRegParams(uint8_t Action) {
  // Saving reads the widgets first. Loading shows the loaded values even when the load throws
  // partway, and then rethrows.
  if (Action == kActionSave) ReadPanel();
  try {
    zdr::SetGetRegParams(Action, store_, control_->panel());
  } catch (...) {
    if (Action == kActionLoad) WritePanel();
    throw;
  }
  if (Action == kActionLoad) WritePanel();
}

bool MainCard::ReadACT(const std::string& CompPath, const std::string& pDBFile, bool pAllDetails,
                       bool pAsIs) {
  ReadPanel();
  const bool done = zdr::ReadACT(CompPath, pDBFile, pAllDetails, pAsIs, control_->panel(), *seam_);
  // The importer may adjust the panel, so the widgets are refreshed from it afterwards.
  WritePanel();
  return done;
}

int32_t MainCard::ReadStock(int16_t pCompID, const std::string& pCompPath,
                            const std::string& pFromDate, const std::string& pToDate,
                            const std::string& pDBFile, uint8_t pDocTypeIndex, bool pWithLines,
                            bool pAsIs) {
  ReadPanel();
  return zdr::ReadStock(pCompID, pCompPath, pFromDate, pToDate, pDBFile, pDocTypeIndex, pWithLines,
                        pAsIs, control_->panel(), control_->docTypes(), *seam_);
}

int16_t MainCard::ReadTransactions(const std::string& CompPath, const std::string& pDBFile) {
  ReadPanel();
  return zdr::ReadTransactions(CompPath, pDBFile, true, control_->panel(), *seam_);
}

int16_t MainCard::ReadTempTransactions(const std::string& CompPath, const std::string& pDBFile,
                                       int16_t pJournalNo) {
  ReadPanel();
  return zdr::ReadTempTransactions(CompPath, pDBFile, pJournalNo, true, control_->panel(), *seam_);
}

bool MainCard::UseTransactions() {
  ReadPanel();
  return zdr::UseTransactions(control_->panel());
}

int16_t MainCard::ReadCash(const std::string& CompPath, const std::string& pDBFile) {
  ReadPanel();
  return zdr::ReadCash(CompPath, pDBFile, true, control_->panel(), *seam_);
}

void MainCard::ReadAllTempTrans(const std::string& CompPath, const std::string& pDBFile) {
  ReadPanel();
  zdr::ReadAllTempTrans(CompPath, pDBFile, true, control_->panel(), *seam_);
}

void MainCard::ReadItem(const std::string& CompPath, const std::string& pDBFile) {
  ReadPanel();
  zdr::ReadItem(CompPath, pDBFile, control_->panel(), *seam_);
}

void MainCard::CreateCSV(const std::string& pFileName, const std::string& pDBFile,
                         int16_t pFileFormat) {
  ReadPanel();
  zdr::CreateCSV(pFileName, pDBFile, pFileFormat, control_->panel(), control_->docTypes(),
                 control_->state().selectDbPath, control_->postILSettings(), *seam_);
}

}  // namespace zdr::gui
