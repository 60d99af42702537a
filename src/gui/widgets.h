// What the panel and its dialogs share: the panel's three-valued check box, and the named
// buttons, boxes and captions the dialogs are built of.
//
// Each dialog works on the Control it is given, which must outlive it, and talks to the
// person through the Control's UserSeam (message boxes) and a FileChooser (file dialogs).
// The click handlers are public so that a host or a test can drive a dialog without a
// person; ShowModal runs the dialog's own loading and then its modal loop.
#pragma once

#include <QCheckBox>
#include <QString>
#include <QValidator>
#include <functional>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zdr::gui {

// A check box that holds the panel's three values: 0 off, 1 on, 2 greyed. A click turns
// it on or off; only code sets the greyed state, and a click on a greyed box turns it on.
class PanelCheckBox : public QCheckBox {
 public:
  explicit PanelCheckBox(const QString& text = QString(), QWidget* parent = nullptr);
  int value() const;
  // Values other than 0, 1 and 2 are refused (the box keeps its state); returns false then.
  bool setValue(int value);

 protected:
  void nextCheckState() override;
};

// A dialog's button, never a default of its own by taking the focus: a dialog names its one
// default button (its confirm button), which Enter presses; Esc cancels.
QPushButton* MakeButton(const char* objectName, const QString& caption, QWidget* parent);
QLineEdit* MakeEdit(const QString& objectName, QWidget* parent);
QLabel* MakeLabel(const QString& caption, QWidget* parent, const char* objectName = nullptr);
// The confirm and cancel buttons at the bottom of a dialog, confirm on the reading side.
QHBoxLayout* OkCancelRow(QPushButton* ok, QPushButton* cancel);
// Chooses entry `index` of `list`, or none when there is no such entry.
void SetListIndex(QComboBox* list, int index);

// A date box: while typing it takes digits and slashes only, in the form day/month/year.
// A whole date that is on the calendar is acceptable; "31/02/2004" is not (the host's rule
// would read it as 2 March), nor is a date cut short. An empty box is: no bound.
class DateValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

// Why `text` is no date a date box takes (a Hebrew sentence quoting it, and for a day the
// month does not have, the date the host's rule would make of it), or "" when it is one.
QString DateProblem(const QString& text);

// The Latin key at the place of a Hebrew letter on the Israeli keyboard (מ is N, ש is A),
// or 0 for another character.
int LatinKeyOf(QChar hebrew);

// The Alt shortcut a caption marks with "&" ("הצג &מדבקות": Alt+מ) also on the Latin key at
// the same place (Alt+N), so that it works whichever keyboard layout is on. `act` runs on
// it; the shortcut lives with `owner` and works while `owner`'s window is active.
void AddLatinTwin(QWidget* owner, const QString& caption, std::function<void()> act);

}  // namespace zdr::gui
