// The label sheet on stock as PDF and the stock's calibration page.
#include <exception>
#include <stdexcept>

#include "control/control.h"
#include "control/printing.h"
#include "control/settings.h"
#include "output/output.h"
#include "output/pdflabels.h"
#include "workdb/schema.h"
#include "workdb/worklock.h"

namespace zdr {
namespace {

// The stock and offset a PDF command prints with.
struct StockChoice {
  LabelStock stock;
  StockOffset offset;
};

StockChoice ChooseStock(SettingsStore& store, const LabelPdfSettings& pdf,
                        const std::string& stockId, const std::optional<StockOffset>& offset,
                        UserSeam& ui) {
  const std::string id = stockId.empty() ? pdf.Template : stockId;
  std::optional<LabelStock> stock = FindLabelStock(store, id);
  if (!stock) throw std::runtime_error(LabelStockChoiceProblem(store, id));
  if (IsRetiredStock(stock->id)) {
    ui.SetStatus("תבנית המדבקות " + stock->id +
                 " אינה לפי גיליון מפורסם ואינה מוצעת עוד; היא מודפסת כבעבר. מומלץ לבחור "
                 "תבנית אחרת בהגדרות המדבקה");
  }
  return {*stock, offset ? *offset : EffectiveStockOffset(store, pdf, stock->id)};
}

// The desktop's program for the file's type shows it: for a PDF, the PDF viewer.
void OpenPdf(UserSeam& ui, const std::string& path) {
  if (!ui.OpenInBrowser(path)) throw std::runtime_error("לא ניתן לפתוח את הקובץ " + path);
}

// The label sheet on the chosen stock: the data load, then the PDF at `path`. A load that
// could not create its database has said why, and no PDF is made; nor, when `wholeLoad`, for
// a load that missed some of the books.
LoadResult MakeLabPdf(Control& control, const std::string& path, const StockChoice& choice,
                      bool wholeLoad = false) {
  UserSeam& ui = control.ui();
  // The data load rebuilds the temporary folder's working database: no other run may.
  const auto lock = LockWorkFiles();
  const LoadResult load = control.ReadAllData(true);
  if (!load.databaseUsable || (wholeLoad && !load.Complete())) return load;
  ui.YieldToEvents();
  ui.SetStatus("מכין רשימה");
  const ControlState& state = control.state();
  CreateLabPdf(path, state.workDbPath, control.panel(), control.docTypes(), state.selectDbPath,
               control.labelSettings(), choice.stock, choice.offset, ui);
  return load;
}

std::string TempPdf(const char* name) {
  return (TempFolder() / name).string();
}

}  // namespace

std::string Control::CmdLabPdf(const std::string& path, const std::string& stockId,
                               std::optional<StockOffset> offset) {
  lastLoad_ = {true, 0};
  if (TargetRefused(path, TargetKind::kPdf)) return "";
  try {
    if (!MakeLabPdf(*this, path, ChooseStock(store_, labelPdf_, stockId, offset, ui_))
             .databaseUsable) {
      return "";
    }
    OpenPdf(ui_, path);
    ui_.SetStatus("הכנת הרשימה הסתיימה");
    return path;
  } catch (const std::exception& e) {
    ui_.ShowMessage(e.what(), kTitleFault, MsgIcon::Critical);
    return "";
  }
}

std::string Control::CmdCalibrate(const std::string& path, const std::string& stockId,
                                  std::optional<StockOffset> offset) {
  lastLoad_ = {true, 0};
  if (TargetRefused(path, TargetKind::kPdf)) return "";
  try {
    const StockChoice choice = ChooseStock(store_, labelPdf_, stockId, offset, ui_);
    CreateCalibrationPdf(path, choice.stock, choice.offset);
    OpenPdf(ui_, path);
    return path;
  } catch (const std::exception& e) {
    ui_.ShowMessage(e.what(), kTitleFault, MsgIcon::Critical);
    return "";
  }
}

void Control::SetPrintService(PrintService* service) {
  print_ = service;
}

PrintService& Control::printService() {
  if (print_ != nullptr) return *print_;
  if (!systemPrint_) systemPrint_ = MakeSystemPrintService();
  return *systemPrint_;
}

// Sends a finished PDF on `stock` to the printer; the status line says where it went.
static std::string SendToPrinter(Control& control, const std::string& pdf, const LabelStock& stock,
                                 const std::string& printer, int copies, const char* title) {
  UserSeam& ui = control.ui();
  ui.SetStatus("שולח להדפסה");
  const PrintTicket ticket = control.printService().Submit(
      {pdf, printer, copies, stock.pageWidth, stock.pageHeight, title});
  const std::string howMany = copies <= 1 ? "עותק אחד" : std::to_string(copies) + " עותקים";
  ui.SetStatus("נשלח להדפסה במדפסת " + ticket.printer + ", עבודה " + std::to_string(ticket.job) +
               " (" + howMany + ", " + stock.id + ", בגודל מלא)");
  return ticket.Id();
}

// A print command: the PDF `make` writes at `file` in the temporary folder, then the job.
template <typename MakePdf>
static std::string RunPrintCommand(Control& control, const std::string& printer, int copies,
                                   const std::string& stockId,
                                   const std::optional<StockOffset>& offset, const char* file,
                                   const char* title, MakePdf make) {
  UserSeam& ui = control.ui();
  try {
    const StockChoice choice =
        ChooseStock(control.store(), control.labelPdfSettings(), stockId, offset, ui);
    const std::string pdf = TempPdf(file);
    if (!make(pdf, choice)) return "";
    return SendToPrinter(control, pdf, choice.stock, printer, copies, title);
  } catch (const PrintError& e) {
    ui.SetStatus("לא נשלח דבר להדפסה");
    ui.ShowMessage(e.what(), kTitleError, MsgIcon::Critical);
  } catch (const std::exception& e) {
    ui.ShowMessage(e.what(), kTitleFault, MsgIcon::Critical);
  }
  return "";
}

std::string Control::CmdPrintLabels(const std::string& printer, int copies,
                                    const std::string& stockId, std::optional<StockOffset> offset) {
  lastLoad_ = {true, 0};
  return RunPrintCommand(*this, printer, copies, stockId, offset, "zdrlab1.pdf", "ZDRLab - מדבקות",
                         [this](const std::string& pdf, const StockChoice& c) {
                           // Paper is not a page to look at again: labels from a load that missed
                           // some of the books are not printed.
                           const LoadResult load = MakeLabPdf(*this, pdf, c, true);
                           if (load.databaseUsable && !load.Complete()) {
                             ui_.SetStatus("לא נשלח דבר להדפסה");
                             ui_.ShowMessage(
                                 "קריאת הנתונים לא הושלמה (ראו את ההודעה הקודמת), ולכן המדבקות לא "
                                 "נשלחו להדפסה.",
                                 kTitleError, MsgIcon::Critical);
                           }
                           return load.Complete();
                         });
}

std::string Control::CmdPrintCalibration(const std::string& printer, int copies,
                                         const std::string& stockId,
                                         std::optional<StockOffset> offset) {
  lastLoad_ = {true, 0};
  return RunPrintCommand(*this, printer, copies, stockId, offset, "zdrcalib.pdf",
                         "ZDRLab - דף כיול", [](const std::string& pdf, const StockChoice& c) {
                           CreateCalibrationPdf(pdf, c.stock, c.offset);
                           return true;
                         });
}

}  // namespace zdr
