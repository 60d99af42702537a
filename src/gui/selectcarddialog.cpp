/*
 * Shows the account picker: a grid over a PickerModel, two find rows, buttons that mark, unmark or
 * filter, and a line counting the ticked accounts. Each grid content comes from a statement built
 * by zdr::BuildPickerSQL with the Control's picker sort index, which the model runs against the
 * Control's selection database path in SetRecordSource. The mark buttons change the database
 * through the model's Execute and then reread the rows through Reload, keeping any heading order.
 * The count line is refreshed directly after each new source and otherwise through the model's
 * signals. ShowModal calls Load before exec, so each showing starts unfiltered.
 */
#include "gui/selectcarddialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "control/control.h"
#include "gui/pickermodel.h"
#include "gui/qtseam.h"
#include "gui/widgets.h"
#include "select/picker.h"

namespace zdr::gui {

frmSelectCard::frmSelectCard(Control& control, QWidget* parent)
    : QDialog(parent), control_(control) {
  setObjectName(QStringLiteral("frmSelectCard"));
  setWindowTitle(QStringLiteral("בחירת כרטיסים להדפסה"));
  ApplyHebrewLook(*this);
  setModal(true);

  model_ = new PickerModel(this);
  grid_ = new QTableView(this);
  grid_->setObjectName(QStringLiteral("VSSelectItems"));
  grid_->setModel(model_);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setAlternatingRowColors(true);
  grid_->verticalHeader()->setDefaultSectionSize(22);
  grid_->setMinimumSize(460, 320);
  // The grid's key presses pass through eventFilter first, so Space can tick a row before the view
  // handles it.
  grid_->installEventFilter(this);
  QHeaderView* header = grid_->horizontalHeader();
  // Sorting is not enabled on the view; a heading click reaches SortByColumn through
  // sectionClicked, which sorts the model and sets the indicator itself.
  header->setSectionsClickable(true);
  header->setToolTip(QStringLiteral("לחיצה על כותרת ממיינת לפי העמודה"));
  lblCount_ = MakeLabel(QString(), this, "lblCount");

  txtToItemkey = MakeEdit(QStringLiteral("txtToItemkey"), this);
  txtToItemName = MakeEdit(QStringLiteral("txtToItemName"), this);
  // Enter in a find box finds there and goes no further: it does not close the picker.
  txtToItemkey->installEventFilter(this);
  txtToItemName->installEventFilter(this);
  auto* findKey = MakeButton("cmdFindKey", QStringLiteral("איתור"), this);
  auto* findDesc = MakeButton("cmdFindByDesc", QStringLiteral("איתור"), this);
  auto* allItems = MakeButton("CmdAllItems", QStringLiteral("סמן את כולם"), this);
  auto* noneItems = MakeButton("cmdNoneItems", QStringLiteral("בטל את כולם"), this);
  auto* showMarked = MakeButton("cmdShowMarked", QStringLiteral("הצג רק מסומנים"), this);
  auto* showAll = MakeButton("cmdShowAll", QStringLiteral("הצג את כולם"), this);
  auto* close = MakeButton("cmdClose", QStringLiteral("סגור"), this);
  // Close is the one default button, so Enter outside the two find boxes closes the picker;
  // MakeButton leaves every other button non-default.
  close->setDefault(true);

  auto* find = new QGridLayout;
  find->addWidget(MakeLabel(QStringLiteral("איתור כרטיס לפי מפתח:"), this), 0, 0);
  find->addWidget(txtToItemkey, 0, 1);
  find->addWidget(findKey, 0, 2);
  find->addWidget(MakeLabel(QStringLiteral("איתור כרטיס לפי תאור:"), this), 1, 0);
  find->addWidget(txtToItemName, 1, 1);
  find->addWidget(findDesc, 1, 2);
  find->setColumnStretch(1, 1);

  auto* side = new QVBoxLayout;
  for (QPushButton* b : {allItems, noneItems, showMarked, showAll}) {
    b->setMinimumWidth(130);
    side->addWidget(b);
  }
  side->addStretch(1);
  close->setMinimumWidth(130);
  side->addWidget(close);

  auto* shown = new QVBoxLayout;
  shown->addWidget(grid_, 1);
  shown->addWidget(lblCount_);
  auto* body = new QHBoxLayout;
  body->addLayout(shown, 1);
  body->addLayout(side);
  auto* all = new QVBoxLayout(this);
  all->addLayout(find);
  all->addLayout(body, 1);
  resize(680, 520);

  connect(findKey, &QPushButton::clicked, this, [this] { cmdFindKey_Click(); });
  connect(findDesc, &QPushButton::clicked, this, [this] { cmdFindByDesc_Click(); });
  connect(allItems, &QPushButton::clicked, this, [this] { CmdAllItems_Click(); });
  connect(noneItems, &QPushButton::clicked, this, [this] { cmdNoneItems_Click(); });
  connect(showMarked, &QPushButton::clicked, this, [this] { cmdShowMarked_Click(); });
  connect(showAll, &QPushButton::clicked, this, [this] { cmdShowAll_Click(); });
  connect(close, &QPushButton::clicked, this, [this] { cmdClose_Click(); });
  connect(header, &QHeaderView::sectionClicked, this, [this](int column) { SortByColumn(column); });
  // Apart from SetRecordSource, the count line changes only through these two signals; Reload and
  // the mark buttons do not call UpdateCount.
  connect(model_, &QAbstractItemModel::dataChanged, this, [this] { UpdateCount(); });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { UpdateCount(); });
}

// The Control's pickerSortIndex is read on each call, so a rebuilt statement takes the order in
// force at that moment.
std::string frmSelectCard::BuildPickerSQL(std::string& pFilter, bool pMarkedOnly) const {
  return zdr::BuildPickerSQL(pFilter, pMarkedOnly, control_.state().pickerSortIndex);
}

void frmSelectCard::ShowModal() {
  Load();
  exec();
}

// Clearing both find boxes and loading with an empty filter and marked-only off shows every
// account.
void frmSelectCard::Load() {
  txtToItemkey->clear();
  txtToItemName->clear();
  std::string none;
  SetRecordSource({BuildPickerSQL(none, false), {}});
}

// Every change of what the grid shows goes through here: the model is pointed at the Control's
// selection database path, read again, and the column layout and count are redone.
void frmSelectCard::SetRecordSource(PickerStatement recordSource) {
  model_->SetSource(control_.state().selectDbPath, std::move(recordSource));
  model_->Refresh();
  // The rows come in the statement's order again.
  grid_->horizontalHeader()->setSortIndicatorShown(false);
  ArrangeGrid();
  UpdateCount();
}

void frmSelectCard::UpdateCount() {
  const PickCount count = model_->Count();
  lblCount_->setText(
      QStringLiteral("מסומנים להדפסה: %1 מתוך %2 כרטיסים").arg(count.ticked).arg(count.total));
}

void frmSelectCard::SortByColumn(int column) {
  QHeaderView* header = grid_->horizontalHeader();
  // A second click on the same heading turns the order round.
  const Qt::SortOrder order = header->isSortIndicatorShown() &&
                                      header->sortIndicatorSection() == column &&
                                      header->sortIndicatorOrder() == Qt::AscendingOrder
                                  ? Qt::DescendingOrder
                                  : Qt::AscendingOrder;
  // Example: a first click on column 2 sorts it ascending; a second click, seeing the ascending
  // indicator on 2, sorts descending; a third, seeing descending, sorts ascending again. A click
  // on another column always starts ascending.
  model_->sort(column, order);
  // The shown indicator is also the record of the current order that Reload and the next heading
  // click read.
  header->setSortIndicator(column, order);
  header->setSortIndicatorShown(true);
}

void frmSelectCard::ToggleCurrentRow() {
  const int row = grid_->currentIndex().row();
  // currentIndex gives row -1 when no cell is current; the upper check covers a row past the
  // model's rows.
  if (row < 0 || row >= static_cast<int>(model_->Rows().size())) return;
  model_->SetInclude(row, !model_->Rows()[row].include);
}

bool frmSelectCard::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // Space with any modifier is passed on; returning true keeps the grid from also handling the
  // key.
  if (watched == grid_ && key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
    ToggleCurrentRow();
    return true;
  }
  // Enter is consumed in the find boxes, so it never reaches the default Close button.
  const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  if (enter && watched == txtToItemkey) {
    cmdFindKey_Click();
    return true;
  }
  if (enter && watched == txtToItemName) {
    cmdFindByDesc_Click();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void frmSelectCard::ArrangeGrid() {
  QHeaderView* h = grid_->horizontalHeader();
  h->setDefaultAlignment(Qt::AlignCenter);
  // The middle column takes the spare width; columns 0 and 2 fit their contents.
  h->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  h->setSectionResizeMode(1, QHeaderView::Stretch);
  h->setSectionResizeMode(2, QHeaderView::ResizeToContents);
}

void frmSelectCard::cmdShowAll_Click() {
  std::string none;
  SetRecordSource({BuildPickerSQL(none, false), {}});
}

void frmSelectCard::cmdShowMarked_Click() {
  std::string none;
  SetRecordSource({BuildPickerSQL(none, true), {}});
}

void frmSelectCard::CmdAllItems_Click() {
  // One statement changes every mark in the database; Reload then reads the rows back, keeping the
  // heading order.
  model_->Execute({std::string(kMarkAllSQL), {}});
  Reload();
}

void frmSelectCard::cmdNoneItems_Click() {
  model_->Execute({std::string(kUnmarkAllSQL), {}});
  Reload();
}

void frmSelectCard::Reload() {
  model_->Refresh();
  const QHeaderView* header = grid_->horizontalHeader();
  // Without a shown indicator, the rows stay in the statement's order.
  if (header->isSortIndicatorShown()) {
    model_->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
  }
}

void frmSelectCard::cmdFindKey_Click() {
  const QString wanted = txtToItemkey->text();
  // An empty box finds nothing and moves nothing.
  if (wanted.isEmpty()) return;
  const auto& rows = model_->Rows();
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    // This is a case-insensitive prefix match on the key; the first matching row in Rows() order
    // wins, and the cursor lands in column 0.
    if (!ToQ(rows[r].key).startsWith(wanted, Qt::CaseInsensitive)) continue;
    const QModelIndex at = model_->index(r, 0);
    grid_->setCurrentIndex(at);
    grid_->scrollTo(at);
    return;
  }
}

void frmSelectCard::cmdFindByDesc_Click() {
  const QString wanted = txtToItemName->text();
  if (wanted.isEmpty()) return;
  // The typed text becomes a filter statement with its values, and the grid is reloaded with it
  // first, so the loop below runs over the narrowed rows only.
  PickerStatement filter = BuildNameFilter(FromQ(wanted));
  SetRecordSource({BuildPickerSQL(filter.sql, false), std::move(filter.values)});
  const auto& rows = model_->Rows();
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    // This is a case-insensitive substring match on the name, and the cursor lands in column 1;
    // when no row matches, no row is made current here.
    if (!ToQ(rows[r].name).contains(wanted, Qt::CaseInsensitive)) continue;
    const QModelIndex at = model_->index(r, 1);
    grid_->setCurrentIndex(at);
    grid_->scrollTo(at);
    return;
  }
}

void frmSelectCard::cmdClose_Click() {
  // Nothing is written here; accept only ends the modal loop that ShowModal started.
  accept();
}

}  // namespace zdr::gui
