// The panel, its dialogs and the picker statements, driven offscreen through their widgets
// (clicks, keys) with scripted message boxes, file choosers and desktop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QtTest>
#include <QtWidgets>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>

#include "control/settings.h"
#include "gui/findingsdialog.h"
#include "gui/labeldefdialog.h"
#include "gui/labelstockbox.h"
#include "gui/logondialog.h"
#include "gui/maincard.h"
#include "gui/mainwindow.h"
#include "gui/opendirdialog.h"
#include "gui/pickermodel.h"
#include "gui/postdialog.h"
#include "gui/printdialog.h"
#include "gui/selectcarddialog.h"
#include "gui/widgets.h"
#include "output/preflight.h"
#include "support/cupsserver.h"
#include "support/scratchtemp.h"
#include "zdrgen/generator.h"

namespace fs = std::filesystem;
using namespace zdr;
using namespace zdr::gui;
using ::testing::_, ::testing::ElementsAre, ::testing::HasSubstr, ::testing::Pair;

namespace {

using Shown = std::pair<std::string, std::string>;  // a message's text and title

// The person at the desk: answers questions and file choosers as scripted, records what
// was shown and handed over.
class FakeDesk : public Prompter, public DesktopOpener, public FileChooser {
 public:
  void ShowMessage(std::string_view text, std::string_view title, MsgIcon) override {
    shown.emplace_back(text, title);
  }
  bool AskYesNo(std::string_view text, std::string_view title, MsgIcon, bool defaultYes) override {
    asked.emplace_back(text, title);
    defaults.push_back(defaultYes ? 0 : 1);
    if (answers.empty()) ADD_FAILURE() << "unexpected question: " << text;
    const bool yes = !answers.empty() && answers.front();
    if (!answers.empty()) answers.pop_front();
    return yes;
  }
  // Choices answer from `answers` too: the index of the button, as 0 or 1, or from `choices`.
  int AskChoice(std::string_view text, std::string_view title, MsgIcon,
                const std::vector<std::string>& buttons, int defaultIndex, int) override {
    asked.emplace_back(text, title);
    defaults.push_back(defaultIndex);
    offered = buttons;
    if (choices.empty()) ADD_FAILURE() << "unexpected question: " << text;
    const int chosen = choices.empty() ? defaultIndex : choices.front();
    if (!choices.empty()) choices.pop_front();
    return chosen;
  }
  bool OpenPage(const std::string& path) override { return pages.push_back(path), true; }
  bool OpenWorkbook(const std::string& path) override { return workbooks.push_back(path), true; }
  QString ChooseOpenFile(QWidget*, const QString&, const QStringList&, int,
                         const QString&) override {
    return answer;
  }
  QString ChooseSaveFile(QWidget*, const QString&, const QStringList& filters, int, const QString&,
                         const QString& suffix) override {
    saveFilters = filters;
    saveSuffix = suffix;
    return answer;
  }
  std::vector<Shown> shown, asked;
  std::vector<int> defaults;  // each question's default: 0 Yes, 1 No, or the button's index
  std::deque<bool> answers;
  std::deque<int> choices;
  std::vector<std::string> offered;  // the buttons of the last choice
  std::vector<std::string> pages, workbooks;
  QString answer;  // of the file chooser
  QStringList saveFilters;
  QString saveSuffix;
};

class GuiTest : public ::testing::Test {
 protected:
  // The application as the window sets it up: right to left, Hebrew font and translations.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_gui", *argv[] = {name, nullptr};
    if (QApplication::instance()) return;
    auto* app = new QApplication(argc, argv);
    app->setLayoutDirection(Qt::RightToLeft);
    app->setFont(HebrewUiFont());
    InstallHebrewTranslations(*app);
  }
  void SetUp() override { card_ = MakeCard(); }

  static QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
  template <typename T = QWidget>
  static T* Find(QWidget& w, const char* name) {
    T* found = w.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  static QLineEdit* Box(QWidget& w, const char* name) { return Find<QLineEdit>(w, name); }
  // Makes `w`'s window the active one, as the clerk's click would: keys and focus go there.
  static void Activate(QWidget& w) {
    QApplication::setActiveWindow(w.window());
    QCoreApplication::processEvents();
  }
  // Alt and a key, as the clerk presses it in the window.
  static void AltKey(QWidget& w, Qt::Key key) {
    Activate(w);
    QTest::keyClick(&w, key, Qt::AltModifier);
  }
  // A click on a button, as the mouse gives it.
  static void Press(QWidget& w, const char* name) {
    QTest::mouseClick(Find<QPushButton>(w, name), Qt::LeftButton);
  }
  std::unique_ptr<MainCard> MakeCard() {
    auto card = std::make_unique<MainCard>(store_, MainCardServices{&desk_, &desk_, &desk_});
    card->resize(900, 700);
    card->show();
    return card;
  }
  std::string Stored(std::string_view section, std::string_view key) {
    return store_.Get(kSettingsApp, section, key, "<missing>");
  }
  // Runs `act` on the modal dialog of type Dialog once it is shown (a command may let the
  // events run before it shows it), then lets the caller's exec() return.
  template <typename Dialog, typename Act>
  static void WhenShown(Act act) {
    auto* poll = new QTimer;
    auto waited = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, waited, act] {
      auto* d = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
      if (d == nullptr && ++*waited < 2000) return;
      poll->stop();
      poll->deleteLater();
      ASSERT_NE(d, nullptr) << "no modal dialog";
      act(*d);
      if (d->isVisible()) d->reject();
    });
    poll->start(5);
  }
  // The panel's inputs and commands that Tab stops at.
  std::vector<QWidget*> Focusable() {
    std::vector<QWidget*> out;
    for (QWidget* w : card_->findChildren<QWidget*>())
      if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(card_.get())) out.push_back(w);
    return out;
  }

  test::ScratchTemp temp_;  // also the Temp folder of the databases and outputs
  MemorySettingsStore store_;
  FakeDesk desk_;
  std::unique_ptr<MainCard> card_;
};

// ---------------------------------------------------------------------------------------
// The panel: its values, its keyboard order, its languages.

TEST_F(GuiTest, PanelCheckBoxClicksTurnOnAndOffAndGreyedTurnsOn) {
  PanelCheckBox box;
  std::vector<int> seen;
  for (int set : {-1, -1, 2, 3}) {
    EXPECT_EQ(set < 0 || box.setValue(set), set <= 2) << set;  // 3 is refused
    box.click();
    seen.push_back(box.value());
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 0, 1, 0}));
}

// The panel's keys and their order are the settings tests'; here the boxes reach them.
TEST_F(GuiTest, CmdDefSavesThePanelAndAValueLongerThanItsBoxIsNotCut) {
  store_.Save(kSettingsApp, kParamsSection, "FromSort", "12345");
  card_ = MakeCard();
  Find<PanelCheckBox>(*card_, "ChkTitle3")->setValue(2);
  Box(*card_, "CutOff2")->setText(Q("א"));
  EXPECT_EQ(store_.Values().size(), 1u);  // nothing saved before CmdDef
  Press(*card_, "CmdDef");
  card_ = MakeCard();
  EXPECT_EQ(Find<PanelCheckBox>(*card_, "ChkTitle3")->value(), 2);
  EXPECT_EQ(Box(*card_, "CutOff2")->text(), Q("א"));
  EXPECT_EQ(Box(*card_, "txtFromSort")->text(), "12345");
}

TEST_F(GuiTest, CopyLabelsCopyFromIntoTo) {
  for (auto [label, from, to, text] :
       {std::tuple{"lblToRef", "txtFromRef", "txtToRef", "12345678901234567890"},
        {"Label48", "txtFromItmKey", "txtToItmKey", "K1"}}) {
    Box(*card_, from)->setText(text);
    Box(*card_, to)->setText("old");
    QTest::mouseClick(Find<ClickLabel>(*card_, label)->label(), Qt::LeftButton);
    EXPECT_EQ(Box(*card_, to)->text(), text) << label;
  }
}

// Regression: Tab ran backwards (left to right) in every range row.
TEST_F(GuiTest, TabGoesOnceRoundThePanelInReadingOrder) {
  const auto groupOf = [](QWidget* w) -> QGroupBox* {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
      if (auto* g = qobject_cast<QGroupBox*>(p)) return g;
    return nullptr;
  };
  QWidget* first = Find(*card_, "ChkAccKey");
  first->setFocus();
  std::vector<QWidget*> visited{first};
  for (int i = 0; i < 200; ++i) {
    QTest::keyClick(card_->focusWidget(), Qt::Key_Tab);
    if (card_->focusWidget() == first) break;
    visited.push_back(card_->focusWidget());
  }
  // Once round the whole panel, every stop once, the commands last.
  std::vector<QWidget*> all = Focusable(), once = visited;
  std::ranges::sort(all);
  std::ranges::sort(once);
  EXPECT_EQ(once, all);
  EXPECT_EQ(visited.back()->objectName(), "CmdConnect");
  // Reading order within a group: the next stop is on the same line further left, or lower.
  for (size_t i = 1; i < visited.size(); ++i) {
    QWidget *a = visited[i - 1], *b = visited[i];
    if (groupOf(a) != groupOf(b) && groupOf(b) != nullptr) continue;
    const QRect ra(a->mapTo(card_.get(), QPoint()), a->size());
    const QRect rb(b->mapTo(card_.get(), QPoint()), b->size());
    const bool sameLine = rb.center().y() >= ra.top() && rb.center().y() <= ra.bottom();
    EXPECT_TRUE(sameLine ? rb.center().x() < ra.center().x() : rb.top() > ra.center().y())
        << FromQ(a->objectName()) << " -> " << FromQ(b->objectName());
  }
  EXPECT_EQ(visited[1]->objectName(), "TxtFromCrd");
}

// Qt's own texts come from one Hebrew catalog, the menus' as the file chooser's: the chooser is
// Qt's own dialog, in Hebrew, with its paths left to right. Regression: the standard dialogs and
// menus were in English.
TEST_F(GuiTest, StandardDialogsAreHebrewWithPathsLeftToRight) {
  QStringList texts;
  WhenShown<QFileDialog>([&](QFileDialog& d) {
    texts = {Find<QDialogButtonBox>(d, "buttonBox")->button(QDialogButtonBox::Cancel)->text()};
    EXPECT_EQ(Find(d, "lookInCombo")->layoutDirection(), Qt::LeftToRight);
  });
  QtFileChooser().ChooseOpenFile(nullptr, "", {"PNG Files (*.png)"}, 0, "");
  EXPECT_EQ(texts, QStringList{Q("ביטול")});
  // The file to write is chosen in a save dialog, which adds the suffix.
  WhenShown<QFileDialog>([&](QFileDialog& d) {
    EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(d.defaultSuffix(), "xlsx");
  });
  QtFileChooser().ChooseSaveFile(nullptr, "", FilterListToQt(kWorkbookFilter), 0, "", "xlsx");
  // The dialogs' own path boxes read left to right, also a path of Hebrew folders.
  QLineEdit* box = card_->postILDialog()->txtFilePath;
  box->window()->show();
  box->setText(Q("/משרד/חברה"));
  const auto cursorX = [box](int at) {
    box->setCursorPosition(at);
    return box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
  };
  EXPECT_LT(cursorX(0), cursorX(box->text().size()));
  box->window()->hide();
  EXPECT_EQ(card_->openDir()->PathDrive()->layoutDirection(), Qt::LeftToRight);
}

// Regression: Latin letters and signs fell back to a larger font next to the Hebrew.
TEST_F(GuiTest, OneFontHoldsHebrewLatinAndSigns) {
  const QFontMetrics metrics(HebrewUiFont());
  for (const QChar c : Q("מסעדת IBM 35 Osem (1995) בע\"מ c:\\acc/@&~"))
    EXPECT_TRUE(metrics.inFont(c)) << int(c.unicode());
  EXPECT_EQ(card_->selectCard()->font(), HebrewUiFont());
}

// ---------------------------------------------------------------------------------------
// The commands on a generated company.

class CompanyTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    const fs::path company = temp_.dir() / "comp";
    zdrgen::WriteCompany(company, {.accounts = 40, .documents = 20, .ledger = 20, .receipts = 10},
                         "חברת בדיקה");
    card_->control().state().companyPath = company.string();
  }
  static int Ticked(frmSelectCard& d) {
    return static_cast<int>(std::ranges::count_if(d.model()->Rows(), &PickerRow::include));
  }
};

// Regression: edits typed while a command ran were taken, then thrown away when it ended.
TEST_F(CompanyTest, PanelIsLockedWhileACommandRuns) {
  Find<PanelCheckBox>(*card_, "ChkTitle1")->setValue(1);
  auto* from = Box(*card_, "TxtFromCrd");
  from->setFocus();
  QTest::keyClicks(from, "100");
  bool tried = false;
  card_->seam().SetStatusObserver([&](const QString&) {
    if (std::exchange(tried, true)) return;
    for (QWidget* w : Focusable()) EXPECT_FALSE(w->isEnabled()) << FromQ(w->objectName());
    EXPECT_TRUE(card_->CmdPreview_Click().empty());
    QTest::keyClicks(from, "9");
    QTest::mouseClick(Find<ClickLabel>(*card_, "lblToDate")->label(), Qt::LeftButton);
    // Refused at once, in sight of the clerk, not taken and then overwritten.
    EXPECT_EQ(from->text(), "100");
  });
  Press(*card_, "CmdLabPrev");
  EXPECT_TRUE(tried);
  EXPECT_EQ(Box(*card_, "TxtToDate")->text(), "01/01/2025");
  for (QWidget* w : Focusable()) EXPECT_TRUE(w->isEnabled()) << FromQ(w->objectName());
  EXPECT_EQ(card_->focusWidget(), Find(*card_, "CmdLabPrev"));  // the focus is back
  // The status line says where the sheet went, its path left to right.
  EXPECT_TRUE(card_->LblMessage()->text().endsWith(
      ToQ("הקובץ: \u2066" + (temp_.dir() / "zdrlab1.htm").string() + "\u2069")))
      << FromQ(card_->LblMessage()->text());
}

// The generated company holds faults on purpose, errors among them. Errors: write anyway,
// don't write (as --strict), or the table, which decides the same; afterwards the table is
// offered when the clerk has not seen it, errors first, naming what to mend.
TEST_F(CompanyTest, DispatchErrorsAskWriteSkipOrShowTheTable) {
  const fs::path workbook = temp_.dir() / "post.xlsx";
  card_->control().postILSettings().FilePath = workbook.string();
  struct Case {
    int choice;                                 // 0 write anyway, 1 don't, 2 the table
    std::function<void(frmFindings&)> inTable;  // what the clerk does in the table
    bool written;
    std::deque<bool> later;  // answers after the file is written
  };
  const Case cases[] = {
      {1, {}, false, {}},
      {2, [](frmFindings& t) { QTest::keyClick(t.tblFindings, Qt::Key_Escape); }, false, {}},
      {2, [](frmFindings& t) { Press(t, "cmdWrite"); }, true, {}},
      {0, {}, true, {true}},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    fs::remove(workbook, ec);
    desk_.asked.clear();
    desk_.choices = {c.choice};
    desk_.answers = c.later;
    std::vector<QString> severities, fixes;
    // Asked before writing, the table can write; offered afterwards, it opens the sheet.
    if (c.inTable || !c.later.empty()) {
      WhenShown<frmFindings>([&](frmFindings& t) {
        for (int r = 0; r < t.tblFindings->rowCount(); ++r) {
          severities.push_back(t.tblFindings->item(r, 0)->text());
          fixes.push_back(t.tblFindings->item(r, 7)->text());
        }
        ASSERT_NE(c.inTable ? t.cmdWrite : t.cmdOpenSheet, nullptr);
        c.inTable ? c.inTable(t) : Press(t, "cmdOpenSheet");
      });
    }
    Press(*card_, "cmdBuildPostIL");
    const PreflightResult& checked = card_->control().lastPreflight();
    ASSERT_GT(checked.errors, 0);
    EXPECT_EQ(desk_.offered,
              (std::vector<std::string>{"כתוב בכל זאת", "אל תכתוב", "הצג את הממצאים"}));
    EXPECT_EQ(desk_.defaults.at(0), 1);  // Enter does not write
    EXPECT_EQ(fs::exists(workbook), c.written) << c.choice;
    EXPECT_EQ(card_->seam().LastStatus().starts_with("הקובץ לא נכתב"), !c.written);
    EXPECT_EQ(desk_.asked.size(), 1 + c.later.size());
    if (severities.empty()) continue;
    EXPECT_EQ(severities.size(), checked.findings.size());
    EXPECT_TRUE(std::ranges::is_sorted(severities, [](const QString& a, const QString& b) {
      return a == "שגיאה" && b != "שגיאה";
    }));
    for (const QString& fix : fixes) EXPECT_TRUE(fix.startsWith(Q("כרטיס החשבון "))) << FromQ(fix);
  }
  EXPECT_EQ(desk_.workbooks, std::vector<std::string>{workbook.string()});  // the sheet, opened
}

TEST_F(CompanyTest, PickerFindsTicksAndWritesTicksAtOnceAndRescansWhenAsked) {
  Find<QComboBox>(*card_, "CmbSortBy")->setCurrentIndex(1);
  int rows = 0;
  WhenShown<frmSelectCard>([&](frmSelectCard& d) {
    PickerModel& m = *d.model();
    EXPECT_NE(m.RecordSource().find("Order By SortByName"), std::string::npos);
    const auto all = m.Rows();
    rows = m.rowCount();
    EXPECT_EQ(Ticked(d), rows);  // a fresh scan ticks every account
    Press(d, "cmdNoneItems");
    Press(d, "cmdShowMarked");
    EXPECT_EQ(m.rowCount(), 0);
    // Enter in the name box: the accounts holding a part of the second one's name.
    d.txtToItemName->setText(ToQ(all[1].name).left(4));
    QTest::keyClick(d.txtToItemName, Qt::Key_Enter);
    EXPECT_LT(m.rowCount(), static_cast<int>(all.size()));
    for (const auto& r : m.Rows())
      EXPECT_TRUE(ToQ(r.name).contains(d.txtToItemName->text(), Qt::CaseInsensitive));
    // The typed text is bound, not spliced in; its pattern characters are taken literally.
    EXPECT_EQ(BuildNameFilter("ג'a*b?#[c").values,
              std::vector<db::Value>{std::string("*ג'a[*]b[?][#][[]c*")});
    // Enter in the key box finds the account without ticking it (and without closing the
    // picker); the captions are no account. Space ticks the found row from its name cell.
    Press(d, "cmdShowAll");
    for (QString key : {Q("מפתח"), ToQ(all[3].key)}) {
      d.txtToItemkey->setText(key);
      QTest::keyClick(d.txtToItemkey, Qt::Key_Return);
    }
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.VSSelectItems()->currentIndex().row(), 3);
    EXPECT_EQ(Ticked(d), 0);
    d.VSSelectItems()->setCurrentIndex(m.index(3, 1));
    QTest::keyClick(d.VSSelectItems(), Qt::Key_Space);
    EXPECT_EQ(Ticked(d), 1);
    EXPECT_EQ(d.lblCount()->text(), Q("מסומנים להדפסה: 1 מתוך %1 כרטיסים").arg(rows));
    // A tick taken off in the grid, of a key with a quote, is in the database at once.
    Press(d, "CmdAllItems");
    ASSERT_TRUE(m.Execute(
        {"Update tSelectAccount Set SortByKey = 'O''K' Where SortByKey = ?", {all[0].key}}));
    Press(d, "cmdShowAll");
    EXPECT_TRUE(m.setData(m.index(0, 2), 0, Qt::CheckStateRole)) << m.Rows()[0].key;
    Press(d, "cmdShowMarked");
    EXPECT_EQ(m.rowCount(), rows - 1);
  });
  Press(*card_, "cmdSelectAccount");
  EXPECT_GT(rows, 10);
  EXPECT_EQ(card_->control().state().pickerSortIndex, 1);
  // No keeps the ticks, Yes scans again and ticks everything.
  for (auto [yes, ticked] : {std::pair{false, rows - 1}, {true, rows}}) {
    desk_.answers = {yes};
    int seen = -1;
    WhenShown<frmSelectCard>([&](frmSelectCard& d) { seen = Ticked(d); });
    Press(*card_, "cmdSelectAccount");
    EXPECT_EQ(seen, ticked);
  }
  // The question says what a new scan costs; Enter keeps the picks.
  EXPECT_EQ(desk_.asked.at(0), Shown(std::string(kRescanQuestion), "שימו לב"));
  EXPECT_EQ(desk_.defaults, (std::vector<int>{1, 1}));
}

TEST_F(CompanyTest, PickerIsNotShownWhenItsDatabaseCannotBeCreated) {
  const fs::path notAFolder = temp_.dir() / "file";
  std::ofstream(notAFolder) << "x";
  test::ScopedEnv temp("Temp", notAFolder.c_str());
  QWidget* shown = nullptr;
  QTimer::singleShot(0, [&] {
    if ((shown = QApplication::activeModalWidget())) shown->close();
  });
  Press(*card_, "cmdSelectAccount");
  QCoreApplication::processEvents();
  EXPECT_EQ(shown, nullptr);
  EXPECT_EQ(desk_.shown.at(0).second, "תקלה");
  EXPECT_TRUE(Find(*card_, "cmdSelectAccount")->isEnabled());
}

// ---------------------------------------------------------------------------------------
// Printing, through the tests' own print server.

TEST_F(CompanyTest, PrintDialogPrintsOnTheChosenPrinterOrSaysWhyNot) {
  test::CupsServer server({"zdrtest", "second"});
  ASSERT_EQ(server.failure(), "");
  Find<PanelCheckBox>(*card_, "ChkTitle1")->setValue(1);
  WhenShown<frmPrint>([&](frmPrint& d) {
    EXPECT_EQ(d.cmbPrinter->count(), 2);
    EXPECT_EQ(d.cmbPrinter->currentData().toString(), "zdrtest");  // the default one
    EXPECT_TRUE(d.lblPage->text().contains(Q("210 × 297"))) << FromQ(d.lblPage->text());
    QTest::keyClicks(d.cmbPrinter, "s");  // the printer whose name starts so
    d.spnCopies->selectAll();
    QTest::keyClicks(d.spnCopies, "2");
    QTest::keyClick(d.spnCopies, Qt::Key_Return);  // Enter prints
  });
  AltKey(*card_, Qt::Key_S);  // "ה&דפסה", Alt+ד on a Latin keyboard
  const std::string status = card_->seam().LastStatus();
  ASSERT_TRUE(status.starts_with("נשלח להדפסה במדפסת second, עבודה ")) << status;
  EXPECT_NE(status.find("2 עותקים, a4-3x8-70x37, בגודל מלא"), std::string::npos) << status;
  const int job = std::stoi(status.substr(status.find("עבודה ") + std::strlen("עבודה ")));
  EXPECT_TRUE(server.WaitForJob(job)) << server.Log();
  EXPECT_GT(fs::file_size(server.Output("second")), 0u);
  EXPECT_EQ(Stored("Print", "Printer"), "second");  // offered first next time
  // A server that is down: the dialog says so and cannot print; Esc leaves.
  const int jobs = server.JobCount();
  test::ScopedEnv down("CUPS_SERVER", "127.0.0.1:1");
  WhenShown<frmPrint>([&](frmPrint& d) {
    EXPECT_TRUE(d.lblProblem->text().contains(Q("אינו זמין"))) << FromQ(d.lblProblem->text());
    EXPECT_FALSE(d.cmdPrint->isEnabled());
    QTest::keyClick(&d, Qt::Key_Escape);
  });
  Press(*card_, "cmdPrint");
  EXPECT_EQ(card_->seam().LastStatus(), status);
  EXPECT_TRUE(desk_.shown.empty());
  test::ScopedEnv up("CUPS_SERVER", server.address().c_str());
  EXPECT_EQ(server.JobCount(), jobs);
}

// ---------------------------------------------------------------------------------------
// The company, the connection and closing the window.

// The panel and the title name the connected company; closing with unsaved choices asks to
// save them.
TEST_F(CompanyTest, WindowNamesTheCompanyAndClosingAsksToSaveUnsavedChoices) {
  const std::string company = card_->control().state().companyPath;
  card_->control().state().companyPath = "/no/company";
  QMainWindow window;
  MainCard* card = card_.release();
  HostCard(window, card);
  window.show();
  EXPECT_EQ(window.windowTitle(), WindowTitle());
  EXPECT_TRUE(card->lblCompany()->text().startsWith(Q("אין חברה פתוחה")));
  // Without a company a command says so once, pointing to the connection button.
  Press(*card, "CmdPreview");
  EXPECT_THAT(desk_.shown, ElementsAre(Pair(HasSubstr("\"התחברות לTavlor\""), "שגיאה")));
  // A folder with accounts is taken at Enter; the panel and the title name the company.
  WhenShown<frmLogon>([&](frmLogon& d) {
    d.txtConnDatabase()->setText(ToQ(company));
    QTest::keyClick(d.txtConnDatabase(), Qt::Key_Return);
  });
  Press(*card, "CmdConnect");
  EXPECT_EQ(window.windowTitle(), Q("חברת בדיקה - ") + WindowTitle());
  EXPECT_TRUE(card->lblCompany()->text().contains(Q("חברת בדיקה")));
  EXPECT_TRUE(card->lblCompany()->text().contains(ToQ(company)));
  EXPECT_TRUE(window.close());  // nothing changed: no question
  EXPECT_TRUE(desk_.asked.empty());
  Box(*card, "TxtCity")->setText(Q("חיפה"));
  // Cancel keeps the window, don't save closes it and stores nothing, save stores.
  for (auto [choice, closes, stored] :
       {std::tuple{2, false, "<missing>"}, {1, true, "<missing>"}, {0, true, "חיפה"}}) {
    window.show();
    desk_.choices = {choice};
    EXPECT_EQ(window.close(), closes) << choice;
    EXPECT_EQ(desk_.offered, (std::vector<std::string>{"שמור", "אל תשמור", "ביטול"}));
    EXPECT_EQ(Stored(kParamsSection, "City"), stored) << choice;
  }
  window.show();
  desk_.asked.clear();
  EXPECT_TRUE(window.close());  // saved now
  EXPECT_TRUE(desk_.asked.empty());
}

// ---------------------------------------------------------------------------------------
// Typing, and what a command checks before it runs.

TEST_F(CompanyTest, WrongBoxesAreNamedAndNothingRuns) {
  Find<PanelCheckBox>(*card_, "ChkTitle1")->setValue(1);
  // Letters never reach a number box or a date box.
  QTest::keyClicks(Box(*card_, "txtRows"), "a");
  QTest::keyClicks(Box(*card_, "TxtFromDate"), "x-");
  EXPECT_EQ(Box(*card_, "txtRows")->text(), "8");
  EXPECT_EQ(Box(*card_, "TxtFromDate")->text(), "01/01/1980");
  struct Case {
    const char *box, *text, *criterion, *command, *said;
  };
  const Case cases[] = {
      {"txtRows", "0", nullptr, "CmdLabPrev", "בתיבה \"שורות\" צריך להיות מספר שלם מ-1 עד 999"},
      {"txtCols", "", nullptr, "CmdPreview", "\"עמודות\""},
      {"txtCopies", "0", nullptr, "CmdLabPrev", "מ-1 עד 255, ולא \"0\""},
      {"txtStartFrom", "0", nullptr, "CmdLabPrev", "\"התחל ממדבקה\""},
      {"TxtFromDate", "31/02/2004", "ChkDates", "cmdBuildPostIL",
       "בתיבה \"מתאריך (מסמכים)\": התאריך \"31/02/2004\" אינו קיים בלוח השנה (הוא היה נקרא "
       "כ-02/03/2004)."},
      {"txtToTransVDate", "1/1", "chkTransVDate", "CmdPreview", "\"עד תאריך ערך\""},
  };
  card_->control().postILSettings().FilePath = (temp_.dir() / "post.xlsx").string();
  for (const Case& c : cases) {
    QLineEdit* box = Box(*card_, c.box);
    const QString good = box->text();
    box->setText(c.text);
    if (c.criterion) Find<PanelCheckBox>(*card_, c.criterion)->setValue(1);
    desk_.shown.clear();
    card_->seam().SetStatus("לפני");
    Press(*card_, c.command);
    EXPECT_THAT(desk_.shown, ElementsAre(Pair(HasSubstr(c.said), _))) << c.box;
    EXPECT_EQ(card_->focusWidget(), box) << c.box;
    EXPECT_EQ(card_->seam().LastStatus(), "לפני") << c.box;  // nothing ran
    box->setText(good);
    if (c.criterion) Find<PanelCheckBox>(*card_, c.criterion)->setValue(0);
  }
  EXPECT_TRUE(desk_.pages.empty());
  EXPECT_FALSE(fs::exists(temp_.dir() / "post.xlsx"));
}

TEST_F(CompanyTest, EmptySheetsAreWarnedOfAndAnEmptyListIsTold) {
  // No line chosen: a question, No by default; No stops.
  desk_.answers = {false};
  Press(*card_, "CmdLabPrev");
  EXPECT_NE(desk_.asked.at(0).first.find("לא סומנה אף שורה"), std::string::npos);
  // A start beyond the 24 labels of the sheet: the first page would be blank.
  Find<PanelCheckBox>(*card_, "ChkTitle1")->setValue(1);
  Box(*card_, "txtStartFrom")->setText("30");
  desk_.answers = {true};
  Press(*card_, "CmdLabPrev");
  EXPECT_NE(desk_.asked.at(1).first.find("ממדבקה 30, אבל בדף יש רק 24 מדבקות"), std::string::npos);
  EXPECT_EQ(desk_.defaults, (std::vector<int>{1, 1}));
  EXPECT_EQ(desk_.pages.size(), 1u);  // Yes goes on
  // A list of nobody is not shown: the clerk is told.
  Find<PanelCheckBox>(*card_, "ChkCity")->setValue(1);
  Box(*card_, "TxtCity")->setText("zzz");
  Press(*card_, "CmdPreview");
  EXPECT_EQ(desk_.pages.size(), 1u);
  EXPECT_EQ(desk_.shown,
            std::vector{Shown("לא נמצאו נמענים לפי הבחירה בלוח, ולכן אין רשימה להציג.", "הודעה")});
  // On label stock the stock gives the grid: the panel's rows are neither read nor checked.
  Find<PanelCheckBox>(*card_, "ChkCity")->setValue(0);
  card_->control().labelPdfSettings().Output = 1;
  Box(*card_, "txtRows")->clear();
  Box(*card_, "txtStartFrom")->setText("1");
  Press(*card_, "CmdLabPrev");
  EXPECT_EQ(desk_.pages.back(), (temp_.dir() / "zdrlab1.pdf").string());
}

// ---------------------------------------------------------------------------------------
// The keyboard

TEST_F(GuiTest, AltKeysReachEveryCommandAndGroup) {
  std::set<QChar> letters;
  std::vector<QWidget*> marked;
  for (QPushButton* b : card_->findChildren<QPushButton*>()) marked.push_back(b);
  for (QGroupBox* g : card_->findChildren<QGroupBox*>()) marked.push_back(g);
  for (QWidget* w : marked) {
    const QString text = qobject_cast<QGroupBox*>(w) ? qobject_cast<QGroupBox*>(w)->title()
                                                     : qobject_cast<QPushButton*>(w)->text();
    const qsizetype amp = text.indexOf('&');
    ASSERT_GE(amp, 0) << FromQ(text);
    EXPECT_NE(LatinKeyOf(text.at(amp + 1)), 0) << FromQ(text);
    EXPECT_TRUE(letters.insert(text.at(amp + 1)).second) << "twice: " << FromQ(text);
  }
  EXPECT_EQ(marked.size(), 14u);  // nine commands, five groups
  AltKey(*card_, Qt::Key_Y);      // "&טווח הכרטיסים:": its first input
  EXPECT_EQ(card_->focusWidget(), Find(*card_, "ChkAccKey"));
}

TEST_F(CompanyTest, EnterConfirmsAndEscCancelsEveryDialog) {
  const char* commands[] = {"CmdConnect", "cmdPostDef", "CmdLabDef", "cmdSelectAccount"};
  for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
    for (const char* command : commands) {
      if (std::string(command) == "cmdSelectAccount" && card_->selectCardDialog())
        desk_.answers = {false};  // scanned before: keep the picks
      int result = -1;
      WhenShown<QDialog>([&](QDialog& d) {
        QWidget* at = d.focusWidget() ? d.focusWidget() : &d;
        QTest::keyClick(at, key);
        result = d.isVisible() ? -2 : d.result();
      });
      Press(*card_, command);
      EXPECT_EQ(result, key == Qt::Key_Return ? QDialog::Accepted : QDialog::Rejected)
          << command << " " << key;
    }
  }
  EXPECT_TRUE(desk_.shown.empty());
}

TEST(IsolatePathsTest, PathsReadLeftToRightInsideHebrew) {
  const QChar lri(0x2066), pdi(0x2069);
  const std::pair<QString, QString> cases[] = {
      {"הקובץ /home/acc/post.xlsx לא נכתב.", QString("הקובץ %1/home/acc/post.xlsx%2 לא נכתב.")},
      {"המחיצה \"/מש/חברה 1/2024\" ריקה", QString("המחיצה \"%1/מש/חברה 1/2024%2\" ריקה")},
      {"c:\\acc\\x.csv, ~/a", QString("%1c:\\acc\\x.csv%2, %1~/a%2")},
      {"כהן / הרצל 5", "כהן / הרצל 5"},
      {"שורות/עמודות", "שורות/עמודות"}};
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(IsolatePaths(text), want.contains("%1") ? want.arg(lri).arg(pdi) : want)
        << FromQ(text);
  }
}

// ---------------------------------------------------------------------------------------
// The company chooser and the connection dialog.

class ChooserTest : public GuiTest {
 protected:
  // Folders made in no order, a blank name, a descriptor named in small letters.
  void SetUp() override {
    GuiTest::SetUp();
    // clang-format off
    for (auto [folder, name, file] : {std::tuple{"d", "Third Co", "ADF.FIX"}, {"a", "ראשונה", "ADF.FIX"},
                                      {"c", "", "ADF.FIX"}, {"B", "Beta", "adf.fix"}})
      zdrgen::WriteRecords(fs::path(root_) / folder / file,
                           {zdrgen::CompanyRecord(zdrgen::HostVisual(name))});
    // clang-format on
    fs::create_directories(fs::path(root_) / "e");  // no company
  }
  const std::string root_ = (temp_.dir() / "acc").string();
};

// Regression: the companies came in the raw directory order.
TEST_F(ChooserTest, CompaniesComeInFolderOrderAndAFailedScanListsOnlyItsOwn) {
  frmOpenDir& d = *card_->openDir();
  d.Load();
  d.MainDir_Change(ToQ(root_));
  QStringList names;
  for (int i = 0; i < d.cmbCompany()->count(); ++i) names << d.cmbCompany()->item(i)->text();
  EXPECT_EQ(names, QStringList({Q("ראשונה"), "Beta", "Third Co"}));
  d.cmbCompany()->clearSelection();
  EXPECT_FALSE(d.OKButton_Click());
  EXPECT_EQ(desk_.shown, std::vector{Shown("לא בחרת חברה", "שגיאה")});
  d.cmbCompany()->setCurrentRow(2);  // its own folder, past the blank name
  ASSERT_TRUE(d.OKButton_Click());
  EXPECT_EQ(card_->control().state().companyPath, root_ + "/d");
  // A short descriptor gives what it holds; reading /proc/self/mem fails, also for root.
  const fs::path other = temp_.dir() / "other";
  for (const char* folder : {"a", "b"}) fs::create_directories(other / folder);
  std::ofstream(other / "a" / "ADF.FIX") << "Tiny";
  fs::create_symlink("/proc/self/mem", other / "b" / "ADF.FIX");
  d.MainDir_Change(ToQ(other.string()));
  EXPECT_EQ(desk_.shown.at(1).second, "תקלה");
  // Only what came before the broken folder: no earlier name selects a folder of this scan.
  ASSERT_EQ(d.cmbCompany()->count(), 1);
  EXPECT_EQ(d.cmbCompany()->item(0)->text(), "Tiny");
  d.Load();  // back at the place confirmed last
  EXPECT_EQ(d.CurrentFolder(), ToQ(root_));
  EXPECT_EQ(d.cmbCompany()->count(), 3);
}

TEST_F(ChooserTest, ConnectionChecksBrowsesAndAsksAboutAFolderWithoutAccounts) {
  fs::create_directories(temp_.dir() / "lower");
  std::ofstream(temp_.dir() / "lower" / "act.fix") << "x";
  WhenShown<frmLogon>([&](frmLogon& logon) {
    EXPECT_EQ(logon.txtConnDatabase()->text(), ToQ(card_->control().state().companyPath));
    for (auto [folder, result] :
         {std::pair{(temp_.dir() / "lower").string(), "הבדיקה הסתיימה בהצלחה"},
          {"/no/such/folder", "הבדיקה לא הסתיימה בהצלחה"}}) {
      logon.txtConnDatabase()->setText(ToQ(folder));
      Press(logon, "CmdCheck");
      EXPECT_EQ(logon.LblMsg()->text(), Q(result));
    }
    EXPECT_EQ(desk_.shown.size(), 1u);
    EXPECT_TRUE(store_.Values().empty());  // a check stores nothing
    WhenShown<frmOpenDir>([&](frmOpenDir& d) {
      d.MainDir_Change(ToQ(root_));
      d.cmbCompany()->setCurrentRow(2);
      Press(d, "OKButton");
    });
    Press(logon, "cmdOpen");
    EXPECT_EQ(FromQ(logon.txtConnDatabase()->text()), root_ + "/d");
    // OK needs no check; a folder without accounts is asked about first, No by default: No
    // keeps the dialog and stores nothing, Yes takes the folder.
    Press(logon, "cmdOK");
    EXPECT_TRUE(logon.isVisible());
    EXPECT_EQ(Stored(kParamsSection, kConnDataBaseKey), "<missing>");
    Press(logon, "cmdOK");
  });
  desk_.answers = {false, true};
  Press(*card_, "CmdConnect");
  EXPECT_EQ(desk_.defaults, (std::vector<int>{1, 1}));
  EXPECT_EQ(Stored(kParamsSection, kConnDataBaseKey), root_ + "/d");
}

TEST_F(ChooserTest, ChooserOpensAtTheCurrentCompanyAndMarksTheFocus) {
  card_->control().state().companyPath = root_ + "/B";
  WhenShown<frmOpenDir>([&](frmOpenDir& d) {
    EXPECT_EQ(d.CurrentFolder(), ToQ(root_));
    ASSERT_NE(d.cmbCompany()->currentItem(), nullptr);
    EXPECT_EQ(d.cmbCompany()->currentItem()->text(), "Beta");
    // Tab into a list with no current company marks the first.
    d.cmbCompany()->setCurrentRow(-1);
    Activate(d);
    d.PathDrive()->setFocus();
    for (int i = 0; i < 5 && !d.cmbCompany()->hasFocus(); ++i)
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(d.cmbCompany()->hasFocus());
    EXPECT_EQ(d.cmbCompany()->currentRow(), 0);
    EXPECT_TRUE(d.cmbCompany()->currentItem()->isSelected());
    EXPECT_TRUE(d.cmbCompany()->styleSheet().contains(":focus"));
    QTest::keyClick(d.cmbCompany(), Qt::Key_Return);  // Enter confirms
  });
  card_->openDir()->ShowModal();
  EXPECT_EQ(card_->control().state().companyPath, root_ + "/a");
}

// ---------------------------------------------------------------------------------------
// The label and dispatch settings dialogs.

// Regression: a size of 300 closed the label dialog and dropped the rows after it.
TEST_F(GuiTest, LabelDialogStaysOnABadSizeAndKeepsEveryRow) {
  store_.Save(kSettingsApp, "LabelDef1", "FontSize", "14");
  WhenShown<frmLabDef>([&](frmLabDef& d) {
    EXPECT_EQ(d.txtFontSize[1]->text(), "14");
    d.txtFontSize[5]->setText("16");
    for (const char* bad : {"300", "0", ""}) {
      d.txtFontSize[3]->setText(bad);
      Press(d, "cmdOK");
      EXPECT_TRUE(d.isVisible()) << bad;
      EXPECT_NE(desk_.shown.back().first.find("לידי: איש קשר"), std::string::npos);
      EXPECT_EQ(d.focusWidget(), d.txtFontSize[3]);
    }
    EXPECT_EQ(store_.Values().size(), 1u);  // nothing stored yet; row 5 keeps its 16 (below)
    d.txtFontSize[3]->clear();
    QTest::keyClicks(d.txtFontSize[3], "2a5");  // the size box takes no letters
    d.TxtHeaderLogo->setText("/pics/top.png");
    Press(d, "CmdDir0");  // a cancel keeps the path
    desk_.answer = "/pics/logo.jpg";
    Press(d, "CmdDir1");
    Press(d, "cmdOK");
  });
  Press(*card_, "CmdLabDef");
  // clang-format off
  for (auto [section, key, value] : {std::tuple<std::string_view, const char*, const char*>{"LabelDef3", "FontSize", "25"},
       {"LabelDef5", "FontSize", "16"}, {kLabPicsSection, "Pic0", "/pics/top.png"}, {kLabPicsSection, "Pic1", "/pics/logo.jpg"}})
    EXPECT_EQ(Stored(section, key), value) << section << " " << key;
  // clang-format on
}

// Regression: the dispatch dialog took "abc" as the weight, and a stored value the panel
// refused stopped its load with nothing shown, so the criteria after it looked chosen. The
// dialog names the box and keeps what was typed; the start-up names the key and the value.
TEST_F(GuiTest, RefusedValuesAreToldAndNothingTypedIsLost) {
  WhenShown<frmPostIL>([&](frmPostIL& d) {
    d.txtService->setText(Q("רשום"));
    for (const char* bad : {"abc", "-1", "0", "0,5", " 2"}) {
      d.txtWeight->setText(Q(bad));
      Press(d, "cmdOK");
      EXPECT_TRUE(d.isVisible()) << bad;
      EXPECT_THAT(desk_.shown.back().first,
                  HasSubstr(std::string("בתיבה \"משקל\" הוקלד \"") + bad));
      EXPECT_EQ(d.focusWidget(), d.txtWeight);
      EXPECT_EQ(FromQ(d.txtWeight->text()) + FromQ(d.txtService->text()),
                bad + std::string("רשום"));
    }
    EXPECT_TRUE(store_.Values().empty()) << "nothing saved";
    d.txtWeight->setText(Q("0.75"));
    desk_.answer = "/out/new.xlsx";
    Press(d, "CmdDir");  // a save dialog that adds .xlsx, its filters in Hebrew
    EXPECT_EQ(desk_.saveSuffix, "xlsx");
    EXPECT_EQ(desk_.saveFilters.value(0), Q("חוברת Excel (*.xlsx)"));
    Press(d, "cmdOK");
  });
  Press(*card_, "cmdPostDef");
  EXPECT_EQ(Stored(kPostILSection, "Weight"), "0.75");

  const std::tuple<const char*, const char*, const char*, bool> stored[] = {
      {"Params", "UseCatCode", "7", true},
      {"Params", "SortBy", "99", true},
      {"PostIL", "Weight", "abc", false},
      {"PostIL", "FileFormat", "2", false}};
  for (const auto& [section, key, value, stopsThePanel] : stored) {
    SCOPED_TRACE(key);
    store_ = MemorySettingsStore();
    store_.Save(kSettingsApp, section, key, value);
    store_.Save(kSettingsApp, kParamsSection, "UseLogo1", "1");  // after both Params keys
    desk_.shown.clear();
    card_ = MakeCard();
    EXPECT_THAT(
        desk_.shown,
        ElementsAre(Pair(HasSubstr(std::string("\"") + value + "\" של ההגדרה " + key), "שגיאה")));
    EXPECT_EQ(card_->control().panel().ChkLogo[1], stopsThePanel ? 0 : 1);
    EXPECT_EQ(card_->control().postILSettings().Weight, "");
  }
}

// The catalogue's stocks are offered by brand and part, those that cannot be printed greyed
// with the reason.
TEST_F(GuiTest, StockChoicesCorrectionsAndAStocksOwnOffsetAreKept) {
  LabelStockBox& box = *card_->labDefDialog()->StockBox;
  // Regression: a stock of the user's that fails its check vanished from the list unexplained.
  LabelStock narrow = *FindShippedStock("a4-2x4-105x74");
  narrow.id = "narrow";
  SaveUserStock(store_, narrow);
  store_.Save(kSettingsApp, "LabelStock.narrow", "LabelWidth", "120");  // wider than 105 apart
  box.Load();
  ASSERT_FALSE(desk_.shown.empty());
  EXPECT_THAT(desk_.shown.back().first, HasSubstr("\"narrow\" אינה מוצגת ברשימה"));
  EXPECT_EQ(box.cmbStock->findData(QStringLiteral("narrow")), -1);
  box.cmbStock->setCurrentIndex(box.cmbStock->findData(QStringLiteral("a4-2x4-105x74")));
  box.txtOffsetX->setValue(1.3);
  box.cmbOutput->setCurrentIndex(1);
  box.Save();
  box.chkOwnOffset->setChecked(true);  // the stock's own offset leaves the user's as it was
  box.txtOffsetX->setValue(-2.0);
  box.Save();
  // clang-format off
  for (auto [section, key, value] : {std::tuple{"LabelPdf", "Template", "a4-2x4-105x74"},
       {"LabelPdf", "OffsetX", "1.3"}, {"LabelPdf", "Output", "1"}, {"LabelStock.a4-2x4-105x74", "OffsetX", "-2"}})
    EXPECT_EQ(Stored(section, key), value) << section << " " << key;
  // clang-format on
  box.cmbStock->setCurrentIndex(0);  // another stock shows the user's offset
  EXPECT_FALSE(box.chkOwnOffset->isChecked());
  EXPECT_DOUBLE_EQ(box.txtOffsetX->value(), 1.3);
  box.CmdCalibrate_Click();  // the calibration page is written and opened
  EXPECT_EQ(desk_.pages, std::vector<std::string>{(temp_.dir() / "zdrcalib.pdf").string()});

  // The calibration page's four readings become the chosen stock's correction, kept with it;
  // readings beyond the ranges are told and change nothing.
  desk_.shown.clear();
  box.cmbStock->setCurrentIndex(box.cmbStock->findData(QStringLiteral("a4-3x8-70x37")));
  // A printer 1.5 % small, shifted by (2, -1) mm, read to a tenth with the user's offset on.
  const std::pair<QDoubleSpinBox*, double> readings[] = {
      {box.txtReadH1, 0.1}, {box.txtReadH2, -1.0}, {box.txtReadV1, 1.6}, {box.txtReadV2, 5.0}};
  for (const auto& [field, value] : readings) field->setValue(value);
  Press(box, "cmdApplyReadings");
  EXPECT_TRUE(desk_.shown.empty());
  EXPECT_THAT((std::vector{box.txtOffsetX->value(), box.txtOffsetY->value(), box.txtScaleX->value(),
                           box.txtScaleY->value()}),
              ::testing::Pointwise(::testing::DoubleEq(), {1.3 - 2.1, 1.0, 15.7, 15.3}));
  for (const auto& [field, value] : readings) EXPECT_EQ(field->value(), 0);
  box.chkOwnOffset->setChecked(true);
  box.Save();
  EXPECT_EQ(Stored("LabelStock.a4-3x8-70x37", "ScaleX"), "15.7");
  EXPECT_EQ(Stored("LabelStock.a4-3x8-70x37", "OffsetY"), "1");

  box.txtReadH2->setValue(10);  // 10 mm over 70: far beyond any printer
  EXPECT_NE(box.CmdApplyReadings_Click(), "");
  EXPECT_THAT(desk_.shown, ElementsAre(Pair(HasSubstr("מעבר לתחום"), _)));
  EXPECT_DOUBLE_EQ(box.txtScaleX->value(), 15.7);

  EXPECT_GE(box.cmbStock->findData(QStringLiteral("Avery L7160")), 0);
  const int cd = box.cmbStock->findData(QStringLiteral("Avery L6015"));
  ASSERT_GE(cd, 0);
  QStandardItem* item = qobject_cast<QStandardItemModel*>(box.cmbStock->model())->item(cd);
  EXPECT_FALSE(item->isEnabled());
  EXPECT_TRUE(item->toolTip().contains(QStringLiteral("תקליטור")));
}

}  // namespace
