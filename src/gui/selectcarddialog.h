// The account picker: the accounts of the account-selection database with their ticks, and
// the buttons that mark, show and find them.
#pragma once

#include <QDialog>
#include <string>

#include "select/picker.h"

class QLabel;
class QLineEdit;
class QTableView;

namespace zdr {
class Control;
}

namespace zdr::gui {

class PickerModel;

// The account picker, "בחירת כרטיסים להדפסה". Space ticks or unticks the current row
// whichever of its cells is current, a click on a column heading orders the rows by that
// column, and a line under the grid counts the ticked accounts. Enter in a find box finds;
// elsewhere Enter and Esc close the picker (the ticks are stored as they are made).
class frmSelectCard : public QDialog {
 public:
  frmSelectCard(Control& control, QWidget* parent = nullptr);

  // Loads the grid from the account-selection database and runs the modal loop.
  void ShowModal();
  void Load();
  // The record source, ordered by the Control's picker sort index.
  std::string BuildPickerSQL(std::string& pFilter, bool pMarkedOnly) const;
  void ArrangeGrid();
  // Ticks the current row if it is not ticked, else unticks it (Space).
  void ToggleCurrentRow();

  void cmdShowAll_Click();
  void cmdShowMarked_Click();
  void CmdAllItems_Click();
  void cmdNoneItems_Click();
  // The first account whose key begins with the typed text becomes current and is scrolled
  // into view; finding ticks nothing.
  void cmdFindKey_Click();
  // Narrows the grid to the accounts whose name holds the typed text, and the ticked ones,
  // and moves to the first named match.
  void cmdFindByDesc_Click();
  void cmdClose_Click();

  PickerModel* model() const { return model_; }
  QTableView* VSSelectItems() const { return grid_; }
  // "מסומנים לעבודה: N מתוך M כרטיסים".
  QLabel* lblCount() const { return lblCount_; }
  QLineEdit* txtToItemkey;
  QLineEdit* txtToItemName;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetRecordSource(PickerStatement recordSource);
  void UpdateCount();
  // Reads the rows again, in the order the clerk chose by a heading if any.
  void Reload();
  void SortByColumn(int column);

  Control& control_;
  PickerModel* model_;
  QTableView* grid_;
  QLabel* lblCount_;
};

}  // namespace zdr::gui
