#include "gui/qtseam.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTranslator>
#include <QUrl>
#include <algorithm>

namespace zdr::gui {

QString ToQ(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string FromQ(const QString& text) {
  return text.toUtf8().toStdString();
}

QFont HebrewUiFont() {
  QFont font;
  // Culmus Miriam has no Latin letters: "IBM" beside a Hebrew name came out larger, in
  // another font.
  font.setFamilies({QStringLiteral("Simple CLM"), QStringLiteral("DejaVu Sans")});
  font.setPointSize(11);
  return font;
}

void ApplyHebrewLook(QWidget& widget) {
  widget.setLayoutDirection(Qt::RightToLeft);
  widget.setFont(HebrewUiFont());
}

namespace {

// Paints a combo box's text left to right. A combo draws its text with the application's
// direction whatever its own, so "/home/acc" showed as "home/acc/".
class LeftToRightComboText : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* combo = qobject_cast<QComboBox*>(watched);
    if (event->type() != QEvent::Paint || !combo || combo->isEditable()) return false;
    QStylePainter painter(combo);
    painter.setLayoutDirection(Qt::LeftToRight);
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.frame = true;
    option.currentText = combo->currentText();
    option.currentIcon = combo->itemIcon(combo->currentIndex());
    option.iconSize = combo->iconSize();
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxEditField, combo);
    // Long paths lose their middle, as the file dialog's own list does.
    option.currentText = option.fontMetrics.elidedText(option.currentText, Qt::ElideMiddle,
                                                       field.width() - option.iconSize.width() - 4);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    return true;
  }
};

}  // namespace

void ShowAsPath(QWidget& box) {
  box.setLayoutDirection(Qt::LeftToRight);
  if (qobject_cast<QComboBox*>(&box)) box.installEventFilter(new LeftToRightComboText(&box));
  if (qobject_cast<QLineEdit*>(&box)) {
    // A text box lays its text out in the direction of the text's first letter, whatever
    // its own: "/משרד/חברה" came out as "חברה/משרד/". The direction key (what Ctrl with
    // the left Shift gives on Windows) is the one way to fix it left to right.
    QKeyEvent leftToRight(QEvent::KeyPress, Qt::Key_Direction_L, Qt::NoModifier);
    QCoreApplication::sendEvent(&box, &leftToRight);
  }
}

bool InstallHebrewTranslations(QCoreApplication& app) {
  const QLocale hebrew(QLocale::Hebrew, QLocale::Israel);
  QLocale::setDefault(hebrew);
  auto* qt = new QTranslator(&app);
  if (!qt->load(hebrew, QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete qt;
    return false;
  }
  return QCoreApplication::installTranslator(qt);
}

namespace {

QMessageBox::Icon ToQtIcon(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::Critical:
      return QMessageBox::Critical;
    case MsgIcon::Question:
      return QMessageBox::Question;
    case MsgIcon::Exclamation:
      return QMessageBox::Warning;
    case MsgIcon::Information:
      return QMessageBox::Information;
  }
  return QMessageBox::NoIcon;
}

// The window a message belongs to: the modal dialog in front, else the active window.
QWidget* MessageParent() {
  if (QWidget* w = QApplication::activeModalWidget()) return w;
  return QApplication::activeWindow();
}

}  // namespace

QString IsolatePaths(const QString& text) {
  static const QRegularExpression kPathStart(
      QStringLiteral(R"((?:^|(?<=[\s"'(]))(?:/|~/|\./|\.\./|[A-Za-z]:[\\/])(?=\S))"));
  static const QRegularExpression kWordEnd(QStringLiteral(R"(\s)"));
  QString out;
  qsizetype from = 0;
  for (auto m = kPathStart.match(text); m.hasMatch(); m = kPathStart.match(text, from)) {
    const qsizetype start = m.capturedStart();
    qsizetype end = text.indexOf(kWordEnd, start);
    if (end < 0) end = text.size();
    // A folder name with a blank: the next word goes on with a separator (unless it starts a
    // path of its own, or the sentence's punctuation ended this one).
    for (;;) {
      if (QStringLiteral(",;").contains(text.at(end - 1))) break;
      qsizetype next = end;
      while (next < text.size() && text.at(next) == QLatin1Char(' ')) ++next;
      const qsizetype nextEnd = [&] {
        const qsizetype e = text.indexOf(kWordEnd, next);
        return e < 0 ? text.size() : e;
      }();
      const QString word = text.mid(next, nextEnd - next);
      if (next == end || word.isEmpty() || kPathStart.match(word).hasMatch() ||
          !(word.contains(QLatin1Char('/')) || word.contains(QLatin1Char('\\')))) {
        break;
      }
      end = nextEnd;
    }
    // Punctuation of the sentence after the path stays outside it.
    while (end > start + 1 && QStringLiteral("\"'),;:.").contains(text.at(end - 1))) --end;
    out += text.mid(from, start - from);
    out += QChar(0x2066) + text.mid(start, end - start) + QChar(0x2069);
    from = end;
  }
  out += text.mid(from);
  return out;
}

void MessageBoxPrompter::ShowMessage(std::string_view text, std::string_view title, MsgIcon icon) {
  QMessageBox box(ToQtIcon(icon), ToQ(title), IsolatePaths(ToQ(text)), QMessageBox::Ok,
                  MessageParent());
  box.setLayoutDirection(Qt::RightToLeft);
  box.button(QMessageBox::Ok)->setText(QStringLiteral("אישור"));
  box.setEscapeButton(QMessageBox::Ok);
  box.exec();
}

bool MessageBoxPrompter::AskYesNo(std::string_view text, std::string_view title, MsgIcon icon,
                                  bool defaultYes) {
  QMessageBox box(ToQtIcon(icon), ToQ(title), IsolatePaths(ToQ(text)),
                  QMessageBox::Yes | QMessageBox::No, MessageParent());
  box.setLayoutDirection(Qt::RightToLeft);
  box.button(QMessageBox::Yes)->setText(QStringLiteral("כן"));
  box.button(QMessageBox::No)->setText(QStringLiteral("לא"));
  box.setDefaultButton(defaultYes ? QMessageBox::Yes : QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

int MessageBoxPrompter::AskChoice(std::string_view text, std::string_view title, MsgIcon icon,
                                  const std::vector<std::string>& buttons, int defaultIndex,
                                  int escapeIndex) {
  QMessageBox box(ToQtIcon(icon), ToQ(title), IsolatePaths(ToQ(text)), QMessageBox::NoButton,
                  MessageParent());
  box.setLayoutDirection(Qt::RightToLeft);
  std::vector<QPushButton*> pushed;
  for (const std::string& caption : buttons) {
    pushed.push_back(box.addButton(ToQ(caption), QMessageBox::ActionRole));
  }
  const auto at = [&pushed](int i) {
    return i >= 0 && i < static_cast<int>(pushed.size()) ? pushed[static_cast<size_t>(i)] : nullptr;
  };
  if (QPushButton* b = at(defaultIndex)) box.setDefaultButton(b);
  if (QPushButton* b = at(escapeIndex)) box.setEscapeButton(b);
  box.exec();
  for (size_t i = 0; i < pushed.size(); ++i) {
    if (box.clickedButton() == pushed[i]) return static_cast<int>(i);
  }
  return escapeIndex;
}

bool SystemDesktopOpener::OpenPage(const std::string& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(ToQ(path)));
}

bool SystemDesktopOpener::OpenWorkbook(const std::string& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(ToQ(path)));
}

void PrepareFileDialog(QFileDialog& dialog, const QStringList& filters, int selectedFilter) {
  // The desktop's own dialog would speak the desktop's language, whatever the panel's.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  ApplyHebrewLook(dialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(filters);
  if (selectedFilter >= 0 && selectedFilter < filters.size()) {
    dialog.selectNameFilter(filters.at(selectedFilter));
  }
  // The dialog's detail columns (type, size, date) are not all translated and do not read
  // well right to left; names alone do.
  dialog.setViewMode(QFileDialog::List);
  // The folder list and the name box hold paths.
  for (const char* name : {"lookInCombo", "fileNameEdit"}) {
    if (auto* box = dialog.findChild<QWidget*>(QString::fromLatin1(name))) ShowAsPath(*box);
  }
}

QString QtFileChooser::ChooseOpenFile(QWidget* parent, const QString& title,
                                      const QStringList& filters, int selectedFilter,
                                      const QString& startPath) {
  QFileDialog dialog(parent, title, startPath);
  PrepareFileDialog(dialog, filters, selectedFilter);
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.first();
}

QString QtFileChooser::ChooseSaveFile(QWidget* parent, const QString& title,
                                      const QStringList& filters, int selectedFilter,
                                      const QString& startPath, const QString& defaultSuffix) {
  QFileDialog dialog(parent, title, startPath);
  PrepareFileDialog(dialog, filters, selectedFilter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(defaultSuffix);
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.first();
}

QStringList FilterListToQt(std::string_view pipeSeparated) {
  const QStringList parts = ToQ(pipeSeparated).split(QLatin1Char('|'));
  QStringList names;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) names << parts.at(i);
  return names;
}

QtSeam::QtSeam(QLabel& status, QProgressBar& progress, Prompter& prompter, DesktopOpener& opener)
    : status_(status), progress_(progress), prompter_(prompter), opener_(opener) {
  progress_.setRange(0, kProgressFrameWidth);
  progress_.setValue(0);
}

void QtSeam::ShowMessage(std::string_view text, std::string_view title, MsgIcon icon) {
  prompter_.ShowMessage(text, title, icon);
}

bool QtSeam::AskYesNo(std::string_view text, std::string_view title, MsgIcon icon) {
  return prompter_.AskYesNo(text, title, icon, true);
}

bool QtSeam::AskYesNoDefaultNo(std::string_view text, std::string_view title, MsgIcon icon) {
  return prompter_.AskYesNo(text, title, icon, false);
}

void QtSeam::SetStatus(std::string_view text) {
  lastStatus_ = text;
  status_.setText(IsolatePaths(ToQ(text)));
  // The status line must show at once, also inside a loop that does not yield.
  status_.repaint();
  if (statusObserver_) statusObserver_(status_.text());
}

void QtSeam::SetProgress(int fillWidth) {
  progress_.setValue(std::clamp(fillWidth, 0, kProgressFrameWidth));
}

void QtSeam::YieldToEvents() {
  QCoreApplication::processEvents();
}

bool QtSeam::OpenInBrowser(const std::string& path) {
  return opener_.OpenPage(path);
}

bool QtSeam::OpenInSpreadsheet(const std::string& path) {
  return opener_.OpenWorkbook(path);
}

}  // namespace zdr::gui
