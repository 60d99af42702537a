/*
 * Builds a modal dialog that shows a preflight result's findings in a read-only, sortable table,
 * with a label of counts above it and a row of buttons that depends on the mode. The constructor
 * does all the work: the counts text comes from PreflightCounts, the rows come from
 * FindingsBySeverity, and the cells come from FindingCells. In kDecide mode the counts gain an
 * explanatory sentence, and the two buttons accept or reject the dialog. In kView mode there is a
 * close button, plus a sheet button that runs the given callback.
 */
#include "gui/findingsdialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/qtseam.h"
#include "gui/widgets.h"

namespace zdr::gui {

namespace {
// Column indexes into kFindingHeadings. The row column is filled with a number instead of text,
// and the document column is hidden when no finding carries a document number.
constexpr int kRowColumn = 1;
constexpr int kDocumentColumn = 3;
}  // namespace

frmFindings::frmFindings(const PreflightResult& result, Mode mode, std::function<void()> openSheet,
                         QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("frmFindings"));
  setWindowTitle(QStringLiteral("ממצאי הבדיקה של הקובץ לדואר"));
  ApplyHebrewLook(*this);
  setModal(true);

  QString counts = ToQ(PreflightCounts(result));
  if (mode == Mode::kDecide) {
    counts += QStringLiteral(
        ". הקובץ עדיין לא נכתב: שורה עם שגיאה תידחה בדואר. את הממצאים מתקנים בכרטיס החשבון "
        "או במסמך שבעמודה \"לתיקון\", ומכינים את הקובץ שוב.");
  }
  lblCounts = MakeLabel(counts, this, "lblCounts");
  lblCounts->setWordWrap(true);

  const std::vector<Finding> findings = FindingsBySeverity(result);
  // One table row per finding and one column per heading. Cells beyond what FindingCells returns
  // stay empty.
  tblFindings = new QTableWidget(static_cast<int>(findings.size()),
                                 static_cast<int>(kFindingHeadings.size()), this);
  tblFindings->setObjectName(QStringLiteral("tblFindings"));
  QStringList headings;
  for (std::string_view h : kFindingHeadings) headings << ToQ(h);
  tblFindings->setHorizontalHeaderLabels(headings);
  tblFindings->verticalHeader()->setVisible(false);
  tblFindings->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tblFindings->setSelectionBehavior(QAbstractItemView::SelectRows);
  tblFindings->setAlternatingRowColors(true);
  bool anyDocument = false;
  for (int r = 0; r < static_cast<int>(findings.size()); ++r) {
    const Finding& f = findings[static_cast<size_t>(r)];
    const auto cells = FindingCells(f);
    for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
      auto* item = new QTableWidgetItem;
      if (c == kRowColumn) {
        // Stored as a number under DisplayRole so sorting is numeric. Rows 9 and 10 then sort as
        // 9, 10, not "10", "9" as text would.
        item->setData(Qt::DisplayRole, static_cast<qlonglong>(f.row));  // sorts as a number
      } else {
        item->setText(IsolatePaths(ToQ(cells[static_cast<size_t>(c)])));
      }
      // Errors stand out from the warnings at a glance.
      if (f.severity == Severity::kError) item->setForeground(QColor(0xa0, 0x00, 0x00));
      tblFindings->setItem(r, c, item);
    }
    // Becomes true as soon as any finding has a non-empty document number, and stays true.
    anyDocument = anyDocument || !f.documentNumber().empty();
  }
  tblFindings->setColumnHidden(kDocumentColumn, !anyDocument);
  // Sorting is switched on only after every item is placed. With sorting already on, setItem could
  // move rows while the loop is still filling them by index.
  tblFindings->setSortingEnabled(true);
  tblFindings->horizontalHeader()->setSortIndicatorShown(false);
  tblFindings->resizeColumnsToContents();
  QHeaderView* h = tblFindings->horizontalHeader();
  // The message column is the second-to-last heading. It stretches to take the spare width, while
  // every other column is first fitted to its contents and then capped at 260 pixels. For example,
  // a column whose contents need 400 pixels gets 260.
  const int message = static_cast<int>(kFindingHeadings.size()) - 2;
  h->setSectionResizeMode(message, QHeaderView::Stretch);
  for (int c = 0; c < h->count(); ++c) {
    if (c != message) tblFindings->setColumnWidth(c, std::min(tblFindings->columnWidth(c), 260));
  }
  // Skipped for an empty result, where there is no row 0 to select.
  if (!findings.empty()) tblFindings->selectRow(0);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  if (mode == Mode::kDecide) {
    cmdWrite = MakeButton("cmdWrite", QStringLiteral("כתוב את הקובץ בכל זאת"), this);
    cmdDontWrite = MakeButton("cmdDontWrite", QStringLiteral("אל תכתוב"), this);
    // Enter picks not writing, so a hasty keypress never writes a file that has errors.
    cmdDontWrite->setDefault(true);
    buttons->addWidget(cmdWrite);
    buttons->addWidget(cmdDontWrite);
    connect(cmdWrite, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdDontWrite, &QPushButton::clicked, this, &QDialog::reject);
  } else {
    if (openSheet) {
      cmdOpenSheet = MakeButton("cmdOpenSheet", QStringLiteral("פתח בגיליון האלקטרוני"), this);
      buttons->addWidget(cmdOpenSheet);
      // The lambda holds its own copy of the callback, so it still works after the constructor's
      // argument is gone.
      connect(cmdOpenSheet, &QPushButton::clicked, this, [openSheet] { openSheet(); });
    }
    cmdClose = MakeButton("cmdClose", QStringLiteral("סגור"), this);
    cmdClose->setDefault(true);
    buttons->addWidget(cmdClose);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::reject);
  }

  auto* all = new QVBoxLayout(this);
  all->addWidget(lblCounts);
  all->addWidget(tblFindings, 1);
  all->addLayout(buttons);
  resize(980, 460);
}

}  // namespace zdr::gui
