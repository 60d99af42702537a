/*
 * Presents the account-selection rows as a three-column table: key, name, and a checkable include
 * column. SetSource stores the database path and statement, and Refresh reads the rows into rows_
 * through ReadPickerRows. A tick made in the grid travels from setData to SetInclude, which writes
 * the database before it changes the row. Any std::exception from the picker calls becomes a false
 * result or zero counts. sort reorders only the rows in memory, and the next Refresh replaces that
 * order.
 */
#include "gui/pickermodel.h"

#include <algorithm>
#include <array>
#include <exception>

#include "engine/collation.h"
#include "gui/qtseam.h"

namespace zdr::gui {

namespace {
constexpr std::array<const char*, 3> kPickerCaptions{"מפתח חשבון", "שם חשבון", "להדפיס?"};
// The column that data, setData and flags treat as the tick box; the captions above must keep the
// same order.
constexpr int kIncludeColumn = 2;
}  // namespace

PickerModel::PickerModel(QObject* parent) : QAbstractTableModel(parent) {}

void PickerModel::SetSource(const std::string& dbPath, PickerStatement recordSource) {
  dbPath_ = dbPath;
  recordSource_ = std::move(recordSource);
}

bool PickerModel::Refresh() {
  std::vector<Row> rows;
  // The rows are read into a local first, so a throw leaves rows_ and the view exactly as they
  // were, and the reset only happens on success.
  try {
    rows = ReadPickerRows(dbPath_, recordSource_);
  } catch (const std::exception&) {
    return false;
  }
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
  return true;
}

bool PickerModel::Execute(const PickerStatement& statement) {
  try {
    ExecutePickerSQL(dbPath_, statement);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool PickerModel::SetInclude(int row, bool include) {
  // An out-of-range row or a failed statement returns false with neither the row nor the view
  // changed; the database is written first, so memory never shows a tick the database lacks.
  if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
  if (!Execute(BuildSetIncludeSQL(rows_[row].key, include))) return false;
  rows_[row].include = include;
  const QModelIndex at = index(row, kIncludeColumn);
  // Only the one cell's check state is reported changed, so the view repaints just that box.
  emit dataChanged(at, at, {Qt::CheckStateRole});
  return true;
}

PickCount PickerModel::Count() const {
  try {
    return CountPicks(dbPath_);
  } catch (const std::exception&) {
    return {};
  }
}

void PickerModel::sort(int column, Qt::SortOrder order) {
  // The include column orders true before false (true > false), so ascending shows the ticked rows
  // first. Descending reverses the stable ascending result, so rows that compare equal come out in
  // reverse of their previous order.
  const auto before = [column](const Row& a, const Row& b) {
    switch (column) {
      case 0:
        return db::CompareHebrew(a.key, b.key) < 0;
      case 1:
        return db::CompareHebrew(a.name, b.name) < 0;
      default:
        return a.include > b.include;
    }
  };
  beginResetModel();
  std::stable_sort(rows_.begin(), rows_.end(), before);
  if (order == Qt::DescendingOrder) std::reverse(rows_.begin(), rows_.end());
  endResetModel();
}

int PickerModel::rowCount(const QModelIndex& parent) const {
  // A flat table: any valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int PickerModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 3;
}

QVariant PickerModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& r = rows_[index.row()];
  switch (index.column()) {
    case 0:
      if (role == Qt::DisplayRole) return ToQ(r.key);
      break;
    case 1:
      if (role == Qt::DisplayRole) return ToQ(r.name);
      break;
    case kIncludeColumn:
      if (role == Qt::CheckStateRole) return r.include ? Qt::Checked : Qt::Unchecked;
      break;
  }
  return {};
}

bool PickerModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only the include column's check state is writable. value.toInt() == Qt::Checked means a
  // partial check counts as unticked.
  if (!index.isValid() || index.column() != kIncludeColumn || role != Qt::CheckStateRole) {
    return false;
  }
  return SetInclude(index.row(), value.toInt() == Qt::Checked);
}

Qt::ItemFlags PickerModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == kIncludeColumn) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant PickerModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Vertical headers number the rows from 1.
  if (orientation == Qt::Vertical) return section + 1;
  if (section >= 0 && section < 3) return ToQ(kPickerCaptions[section]);
  return {};
}

}  // namespace zdr::gui
