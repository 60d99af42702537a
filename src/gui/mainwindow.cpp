/*
 * Starts the desktop program: it gives the application its names, right-to-left direction, Hebrew
 * font and translations, then places one MainCard over a QtSettingsStore as the central widget of
 * a QMainWindow. HostCard connects the card to the window. The title follows the card's company
 * observer, and an event filter asks the card before any close. The card is created and the
 * company override is applied before HostCard runs, so the first ShowCompany already sees the
 * override.
 */
#include "gui/mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMainWindow>

#include "gui/maincard.h"
#include "gui/qtseam.h"
#include "qtstore/qtsettings.h"

namespace zdr::gui {

void SetUpApplication(QApplication& app) {
  QApplication::setOrganizationName(QStringLiteral("ZDRLab"));
  QApplication::setApplicationName(QStringLiteral("ZDRLab"));
  app.setLayoutDirection(Qt::RightToLeft);
  app.setFont(HebrewUiFont());
  InstallHebrewTranslations(app);
}

QString WindowTitle(const QString& companyName) {
  const QString title = QStringLiteral("ZDRLab - מדבקות וקובצי דיוור");
  return companyName.isEmpty() ? title : companyName + QStringLiteral(" - ") + title;
}

namespace {

// Asks the card before the window closes.
class CloseGuard : public QObject {
 public:
  CloseGuard(MainCard& card, QObject* parent) : QObject(parent), card_(card) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning true with the event ignored consumes the close, so the window stays open. Every
    // other event goes on as usual.
    if (event->type() == QEvent::Close && !card_.ConfirmClose()) {
      event->ignore();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  MainCard& card_;
};

}  // namespace

void HostCard(QMainWindow& window, MainCard* card) {
  window.setLayoutDirection(Qt::RightToLeft);
  window.setCentralWidget(card);
  // The observer is set before ShowCompany runs, so the first company line also sets the first
  // title.
  card->SetCompanyObserver(
      [&window](const QString& name, bool) { window.setWindowTitle(WindowTitle(name)); });
  card->ShowCompany();
  window.installEventFilter(new CloseGuard(*card, &window));
}

int RunMainWindow(int& argc, char** argv, const std::string& companyOverride) {
  QApplication app(argc, argv);
  SetUpApplication(app);
  QtSettingsStore store;
  QMainWindow window;
  auto* card = new MainCard(store);
  // This only changes the Control's state for this run; nothing here writes it back to the store.
  if (!companyOverride.empty()) card->control().state().companyPath = companyOverride;
  HostCard(window, card);
  window.show();
  return app.exec();
}

}  // namespace zdr::gui
