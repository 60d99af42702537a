/*
 * Builds the small widgets and checks the dialogs share. The panel's three-valued check box maps
 * Qt's check states to 0, 1 and 2. WholeDate and OnCalendar parse a typed date and test it against
 * the calendar, and both DateValidator and DateProblem are built on them. LatinKeyOf maps a Hebrew
 * letter to a Latin key through a table, and AddLatinTwin uses it to add a second Alt shortcut for
 * a captioned action.
 */
#include "gui/widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>

#include "common/value.h"
#include "gui/qtseam.h"
#include "hosttext/hosttext.h"

namespace zdr::gui {

PanelCheckBox::PanelCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
  // Tristate lets code show the greyed value, while nextCheckState keeps clicks from ever reaching
  // it.
  setTristate(true);
}

int PanelCheckBox::value() const {
  switch (checkState()) {
    case Qt::Unchecked:
      return 0;
    case Qt::Checked:
      return 1;
    case Qt::PartiallyChecked:
      return 2;
  }
  // This is reached only for a state outside the three, which is read as off.
  return 0;
}

bool PanelCheckBox::setValue(int value) {
  switch (value) {
    case 0:
      setCheckState(Qt::Unchecked);
      return true;
    case 1:
      setCheckState(Qt::Checked);
      return true;
    case 2:
      setCheckState(Qt::PartiallyChecked);
      return true;
    default:
      return false;
  }
}

void PanelCheckBox::nextCheckState() {
  // Anything not checked, the greyed state included, becomes checked: a click takes 0 to 1, 1 to 0
  // and 2 to 1.
  setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

QPushButton* MakeButton(const char* objectName, const QString& caption, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QString::fromLatin1(objectName));
  b->setAutoDefault(false);
  b->setDefault(false);
  return b;
}

QLineEdit* MakeEdit(const QString& objectName, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(objectName);
  return e;
}

QLabel* MakeLabel(const QString& caption, QWidget* parent, const char* objectName) {
  auto* l = new QLabel(caption, parent);
  if (objectName) l->setObjectName(QString::fromLatin1(objectName));
  return l;
}

QHBoxLayout* OkCancelRow(QPushButton* ok, QPushButton* cancel) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(ok);
  row->addWidget(cancel);
  ok->setMinimumWidth(90);
  cancel->setMinimumWidth(90);
  return row;
}

void SetListIndex(QComboBox* list, int index) {
  // Example: index 5 in a three-entry list, or any negative index, gives -1, which leaves no entry
  // chosen.
  list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

namespace {

// Day, month and year of a whole date as typed, the year as the host reads two digits.
struct TypedDate {
  int day = 0, month = 0, year = 0;
};

std::optional<TypedDate> WholeDate(const QString& text) {
  static const QRegularExpression kDate(QStringLiteral(R"(^(\d{1,2})/(\d{1,2})/(\d{2}|\d{4})$)"));
  const auto m = kDate.match(text);
  if (!m.hasMatch()) return std::nullopt;
  TypedDate d{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()};
  // Two-digit years pivot at 80: "1/2/79" is 2079 and "1/2/80" is 1980; a four-digit year is taken
  // as typed.
  if (m.captured(3).size() == 2) d.year += d.year >= 80 ? 1900 : 2000;
  return d;
}

bool OnCalendar(const TypedDate& d) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A year under 100 can only come from four digits such as 0050, and it is refused.
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.year < 100) return false;
  // Under the Gregorian leap rule, 2000 and 2024 are leap years but 1900 is not, so 29/02/1900 is
  // off the calendar.
  const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  return d.day <= (d.month == 2 && leap ? 29 : kDays[d.month - 1]);
}

}  // namespace

QValidator::State DateValidator::validate(QString& input, int&) const {
  if (input.isEmpty()) return Acceptable;
  // Text that cannot grow into day/month/year, such as a letter or a third slash, is Invalid and
  // the keystroke is refused; prefixes like "3", "3/" or "3/12/" pass.
  static const QRegularExpression kTyping(QStringLiteral(R"(^\d{0,2}(/\d{0,2}(/\d{0,4})?)?$)"));
  if (!kTyping.match(input).hasMatch()) return Invalid;
  const auto d = WholeDate(input);
  // A full form that is off the calendar stays Intermediate, as does "3/12/202" with its
  // three-digit year, so the box can still be edited.
  return d && OnCalendar(*d) ? Acceptable : Intermediate;
}

QString DateProblem(const QString& text) {
  if (text.isEmpty()) return {};
  const auto d = WholeDate(text);
  if (!d) {
    return QStringLiteral("\"%1\" אינו תאריך בצורה יום/חודש/שנה (למשל 31/12/2024)").arg(text);
  }
  if (OnCalendar(*d)) return {};
  QString problem = QStringLiteral("התאריך \"%1\" אינו קיים בלוח השנה").arg(text);
  // If ParseHostDate throws, the problem is reported without the host's reading.
  try {
    // What the host's rule would have made of it, had it been let through.
    const Date read = ParseHostDate(FromQ(text));
    problem += QStringLiteral(" (הוא היה נקרא כ-%1)").arg(ToQ(FormatDate(read)));
  } catch (const std::exception&) {
  }
  return problem;
}

int LatinKeyOf(QChar hebrew) {
  // The Israeli keyboard (SI-1452), letter by letter from א.
  static const char kKeys[] = "TCDSVUZJYHLFKONIBXG;P.MERA,";
  const char16_t c = hebrew.unicode();
  // Only the code points from U+05D0 to U+05EA index the table; any other character, Latin letters
  // included, gives 0.
  if (c < 0x05D0 || c > 0x05EA) return 0;
  const char k = kKeys[c - 0x05D0];
  switch (k) {
    case ';':
      return Qt::Key_Semicolon;
    case ',':
      return Qt::Key_Comma;
    case '.':
      return Qt::Key_Period;
    default:
      // Qt's letter key codes run consecutively from Key_A, so a table letter maps by its distance
      // from 'A'.
      return Qt::Key_A + (k - 'A');
  }
}

void AddLatinTwin(QWidget* owner, const QString& caption, std::function<void()> act) {
  const qsizetype amp = caption.indexOf(QLatin1Char('&'));
  // A caption with no '&', or one ending in it, gets no twin; "&&" also gets none, since '&' is
  // not a Hebrew letter.
  if (amp < 0 || amp + 1 >= caption.size()) return;
  const int key = LatinKeyOf(caption.at(amp + 1));
  if (key == 0) return;
  // The shortcut is a child of owner, so it is destroyed with it.
  auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | key), owner);
  QObject::connect(shortcut, &QShortcut::activated, owner, [act = std::move(act)] { act(); });
}

}  // namespace zdr::gui
