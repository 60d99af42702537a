/*
 * A modal dialog for choosing the company folder. A drive list and a folder tree over a
 * QFileSystemModel pick a folder, and FindTavPaths scans it to fill the company list. Choosing a
 * drive or moving in the tree leads through MainDir_Change to ShowFolder and a new scan. OK copies
 * the chosen entry's path into the Control's companyPath and keeps the drive and folder in
 * PubMainDrive and PubMainDir. Load restores those on the first showing, and again after the
 * window's close button has cleared loaded_. Each list item holds its index into scan_.entries,
 * not its row.
 */
#include "gui/opendirdialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "control/control.h"
#include "gui/qtseam.h"
#include "gui/widgets.h"
#include "hosttext/hosttext.h"

namespace zdr::gui {

namespace {

// A path without its trailing separator, except for the root folder itself.
QString WithoutTrailingSlash(QString path) {
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  // With "/acc//" the loop drops both slashes and gives "/acc"; "/" stays as it is because a size
  // of 1 stops the loop.
  return path;
}

}  // namespace

frmOpenDir::frmOpenDir(Control& control, QWidget* parent) : QDialog(parent), control_(control) {
  setObjectName(QStringLiteral("frmOpenDir"));
  setWindowTitle(QStringLiteral("בחירת מחיצה ראשית"));
  ApplyHebrewLook(*this);
  setModal(true);

  pathDrive_ = new QComboBox(this);
  pathDrive_->setObjectName(QStringLiteral("PathDrive"));
  ShowAsPath(*pathDrive_);
  dirModel_ = new QFileSystemModel(this);
  // Only folders and drives appear, without the "." and ".." entries.
  dirModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  dirModel_->setReadOnly(true);
  mainDir_ = new QTreeView(this);
  mainDir_->setObjectName(QStringLiteral("MainDir"));
  mainDir_->setModel(dirModel_);
  // Only column 0, the name, stays visible.
  for (int c = 1; c < dirModel_->columnCount(); ++c) mainDir_->hideColumn(c);
  mainDir_->setHeaderHidden(true);
  mainDir_->setMinimumHeight(220);
  mainDir_->setStyleSheet(
      QStringLiteral("QAbstractItemView:focus { border: 2px solid palette(highlight); }"));
  cmbCompany_ = new QListWidget(this);
  cmbCompany_->setObjectName(QStringLiteral("cmbCompany"));
  cmbCompany_->setMinimumHeight(220);
  // Where the keys are: a list or tree with the focus is framed, and the list's current
  // company is marked as soon as the list has the focus.
  const QString focusMark =
      QStringLiteral("QAbstractItemView:focus { border: 2px solid palette(highlight); }");
  cmbCompany_->setStyleSheet(focusMark);
  // The filter (eventFilter) chooses the first company when the list gets the focus with nothing
  // current.
  cmbCompany_->installEventFilter(this);
  auto* ok = MakeButton("OKButton", QStringLiteral("אישור"), this);
  ok->setDefault(true);
  auto* cancel = MakeButton("CancelButton", QStringLiteral("ביטול"), this);

  auto* places = new QVBoxLayout;
  places->addWidget(MakeLabel(QStringLiteral("בחירת מחיצה/כונן ראשי:"), this));
  places->addWidget(pathDrive_);
  places->addWidget(mainDir_, 1);
  auto* companies = new QVBoxLayout;
  companies->addWidget(MakeLabel(QStringLiteral("בחירת חברה:"), this));
  companies->addWidget(cmbCompany_, 1);
  auto* columns = new QHBoxLayout;
  columns->addLayout(places, 1);
  columns->addLayout(companies, 1);
  auto* all = new QVBoxLayout(this);
  all->addLayout(columns, 1);
  all->addLayout(OkCancelRow(ok, cancel));
  resize(620, 400);

  // The drives are listed before Load looks up the stored drive among them by item data.
  FillDrives();

  connect(pathDrive_, &QComboBox::activated, this,
          [this](int i) { PathDrive_Change(pathDrive_->itemData(i).toString()); });
  // Every change of the tree's current folder rescans, except while ShowFolder sets it
  // (settingPlace_).
  connect(mainDir_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { OnTreeCurrentChanged(current); });
  // The folders are listed in the background and their rows arrive in batches; for a
  // moment after the place is set, bring the current folder into view once they settle.
  scrollTimer_ = new QTimer(this);
  scrollTimer_->setSingleShot(true);
  scrollTimer_->setInterval(150);
  connect(scrollTimer_, &QTimer::timeout, this, [this] { ScrollToCurrentFolder(); });
  // Each batch restarts the single-shot timer, so the scroll comes 150 ms after the last batch,
  // and only within 3 seconds of ShowFolder.
  connect(dirModel_, &QAbstractItemModel::rowsInserted, this, [this] {
    if (placeSet_.isValid() && placeSet_.elapsed() < 3000) scrollTimer_->start();
  });
  connect(cmbCompany_, &QListWidget::itemDoubleClicked, this, [this] { OKButton_Click(); });
  connect(ok, &QPushButton::clicked, this, [this] { OKButton_Click(); });
  connect(cancel, &QPushButton::clicked, this, [this] { CancelButton_Click(); });
}

frmOpenDir::~frmOpenDir() = default;

void frmOpenDir::FillDrives() {
  pathDrive_->clear();
  QStringList roots;
  // The root comes first, so it is listed even when mountedVolumes omits it; the contains check
  // keeps each root once.
  roots << QDir::rootPath();
  for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
    if (!v.isValid() || !v.isReady()) continue;
    const QString root = v.rootPath();
    // Volumes that are system folders or single files are no place for company folders.
    if (!QFileInfo(root).isDir()) continue;
    if (root.startsWith(QLatin1String("/proc")) || root.startsWith(QLatin1String("/sys")) ||
        root.startsWith(QLatin1String("/dev")) || root.startsWith(QLatin1String("/run"))) {
      continue;
    }
    if (!roots.contains(root)) roots << root;
  }
  // The shown text uses native separators; the item data keeps Qt's form, which findData and the
  // startsWith matching compare against.
  for (const QString& root : roots) pathDrive_->addItem(QDir::toNativeSeparators(root), root);
}

void frmOpenDir::ShowModal() {
  if (!loaded_) Load();
  // Each showing moves to the current company, also when Load was skipped.
  OpenAtCompany(control_.state().companyPath);
  exec();
}

void frmOpenDir::OpenAtCompany(const std::string& company) {
  const QFileInfo folder(ToQ(company));
  // With an empty or missing folder the dialog keeps what it showed last.
  if (company.empty() || !folder.isDir()) return;
  const QString parent = WithoutTrailingSlash(folder.absolutePath());
  // When the parent is already shown, no new scan runs and the existing list is searched.
  if (parent != currentFolder_) {
    // The drive that holds it: the longest root that begins its path.
    int drive = -1;
    qsizetype longest = -1;
    for (int i = 0; i < pathDrive_->count(); ++i) {
      const QString root = pathDrive_->itemData(i).toString();
      if (parent.startsWith(root) && root.size() > longest) {
        drive = i;
        longest = root.size();
      }
    }
    if (drive >= 0) pathDrive_->setCurrentIndex(drive);
    MainDir_Change(parent);
  }
  const QString wanted = WithoutTrailingSlash(folder.absoluteFilePath());
  // Rows are matched by path after trimming and dropping the trailing slash; an index outside
  // scan_.entries never matches.
  for (int row = 0; row < cmbCompany_->count(); ++row) {
    const auto entry =
        static_cast<size_t>(cmbCompany_->item(row)->data(Qt::UserRole).toULongLong());
    if (entry < scan_.entries.size() &&
        WithoutTrailingSlash(ToQ(std::string(TrimSpaces(scan_.entries[entry].Path)))) == wanted) {
      cmbCompany_->setCurrentRow(row);
      cmbCompany_->scrollToItem(cmbCompany_->item(row));
      return;
    }
  }
}

bool frmOpenDir::eventFilter(QObject* watched, QEvent* event) {
  // Consumes nothing: focus handling continues in the base class.
  if (watched == cmbCompany_ && event->type() == QEvent::FocusIn && cmbCompany_->currentRow() < 0 &&
      cmbCompany_->count() > 0) {
    cmbCompany_->setCurrentRow(0);
  }
  return QDialog::eventFilter(watched, event);
}

void frmOpenDir::Load() {
  // Set first, so Load runs once until closeEvent clears the flag.
  loaded_ = true;
  QString drive = ToQ(PubMainDrive);
  // A stored drive missing from the list is added, so the index set below is always valid.
  if (drive.isEmpty()) drive = QDir::rootPath();
  int driveIndex = pathDrive_->findData(drive);
  if (driveIndex < 0) {
    pathDrive_->addItem(QDir::toNativeSeparators(drive), drive);
    driveIndex = pathDrive_->count() - 1;
  }
  pathDrive_->setCurrentIndex(driveIndex);

  QString dir = ToQ(PubMainDir);
  // FindTavPaths is given the folder with a trailing slash; an empty PubMainDir becomes "/".
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  ShowFolder(dir);
  FindTavPaths(FromQ(dir));
  cmbCompany_->setEnabled(true);
}

void frmOpenDir::ShowFolder(const QString& folder) {
  // Guards OnTreeCurrentChanged, so setting the current index below does not start a second scan.
  settingPlace_ = true;
  const QString shown = WithoutTrailingSlash(folder);
  const QString root = pathDrive_->currentData().toString();
  mainDir_->setRootIndex(dirModel_->index(root.isEmpty() ? QDir::rootPath() : root));
  dirModel_->setRootPath(root.isEmpty() ? QDir::rootPath() : root);
  // When the folder is not under the model's root, the index is invalid: the tree stays as it is
  // and only currentFolder_ changes.
  const QModelIndex at = dirModel_->index(shown);
  if (at.isValid()) {
    // Expanding every ancestor makes the folder's row visible before it is scrolled to.
    for (QModelIndex up = at.parent(); up.isValid(); up = up.parent()) mainDir_->expand(up);
    mainDir_->setCurrentIndex(at);
    mainDir_->expand(at);
    mainDir_->scrollTo(at, QAbstractItemView::PositionAtCenter);
  }
  currentFolder_ = shown;
  settingPlace_ = false;
  // Restarts the 3-second window in which arriving rows scroll the tree again.
  placeSet_.start();
}

void frmOpenDir::ScrollToCurrentFolder() {
  const QModelIndex at = mainDir_->currentIndex();
  if (at.isValid()) mainDir_->scrollTo(at, QAbstractItemView::PositionAtCenter);
}

void frmOpenDir::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Once the tree has its size.
  scrollTimer_->start();
}

void frmOpenDir::OnTreeCurrentChanged(const QModelIndex& current) {
  if (settingPlace_ || !current.isValid()) return;
  MainDir_Change(dirModel_->filePath(current));
}

void frmOpenDir::PathDrive_Change(const QString& rootPath) {
  if (rootPath.isEmpty()) return;
  int i = pathDrive_->findData(rootPath);
  if (i < 0) {
    pathDrive_->addItem(QDir::toNativeSeparators(rootPath), rootPath);
    i = pathDrive_->count() - 1;
  }
  pathDrive_->setCurrentIndex(i);
  // After ShowFolder, currentFolder_ equals the root, so MainDir_Change only scans.
  ShowFolder(rootPath);
  MainDir_Change(rootPath);
}

void frmOpenDir::MainDir_Change(const QString& folder) {
  if (folder.isEmpty()) return;
  if (WithoutTrailingSlash(folder) != currentFolder_) ShowFolder(folder);
  // The list is disabled while the scan runs, so it cannot be used in the meantime.
  cmbCompany_->setEnabled(false);
  QString scanned = folder;
  if (!scanned.endsWith(QLatin1Char('/'))) scanned += QLatin1Char('/');
  FindTavPaths(FromQ(scanned));
  cmbCompany_->setEnabled(true);
}

void frmOpenDir::FindTavPaths(const std::string& pDrive) {
  scan_ = zdr::FindTavPaths(pDrive);
  // The list always shows the entries of this scan, also of one that failed part way, so a
  // name never selects another scan's folder.
  cmbCompany_->clear();
  // Listed() may skip entries, which is why each item stores the entry index rather than relying
  // on its row.
  for (size_t i : scan_.Listed()) {
    auto* item = new QListWidgetItem(ToQ(scan_.entries[i].Name), cmbCompany_);
    item->setData(Qt::UserRole, static_cast<qulonglong>(i));
  }
  if (!scan_.error.empty()) control_.ui().ShowMessage(scan_.error, kTitleFault, MsgIcon::Critical);
}

bool frmOpenDir::OKButton_Click() {
  QListWidgetItem* chosen = cmbCompany_->currentItem();
  // A current item that is not selected counts as no choice.
  if (chosen == nullptr || !chosen->isSelected()) {
    control_.ui().ShowMessage("לא בחרת חברה", kTitleError, MsgIcon::Critical);
    return false;
  }
  const auto entry = static_cast<size_t>(chosen->data(Qt::UserRole).toULongLong());
  // An index outside the entries leaves companyPath as it was, yet the dialog still accepts and
  // stores the place.
  if (entry < scan_.entries.size()) {
    control_.state().companyPath = std::string(TrimSpaces(scan_.entries[entry].Path));
  }
  // Kept so that the next Load starts at this drive and folder.
  PubMainDrive = FromQ(pathDrive_->currentData().toString());
  PubMainDir = FromQ(currentFolder_);
  accept();
  return true;
}

void frmOpenDir::CancelButton_Click() {
  reject();
}

void frmOpenDir::closeEvent(QCloseEvent* event) {
  // The window's close button unloads the dialog: the next showing starts anew.
  loaded_ = false;
  QDialog::closeEvent(event);
}

}  // namespace zdr::gui
