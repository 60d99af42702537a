#include "control/printing.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#ifdef ZDR_WITH_CUPS
#include <cups/cups.h>
#include <dlfcn.h>
#endif

namespace zdr {
namespace {

struct StandardMedia {
  double widthMm, heightMm;
  const char* name;
};
// The page sizes label stock comes on, by their print-system names.
constexpr StandardMedia kStandardMedia[] = {
    {210, 297, "iso_a4_210x297mm"},      {148, 210, "iso_a5_148x210mm"},
    {297, 420, "iso_a3_297x420mm"},      {215.9, 279.4, "na_letter_8.5x11in"},
    {215.9, 355.6, "na_legal_8.5x14in"},
};

// "99.1" for 99.1, "100" for 100: at most two decimals, none that are zeros.
std::string Millimetres(double mm) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", mm);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

}  // namespace

std::string MediaName(double widthMm, double heightMm) {
  for (const StandardMedia& m : kStandardMedia) {
    if (std::abs(m.widthMm - widthMm) < 0.5 && std::abs(m.heightMm - heightMm) < 0.5) {
      return m.name;
    }
  }
  const std::string size = Millimetres(widthMm) + "x" + Millimetres(heightMm) + "mm";
  return "custom_" + size + "_" + size;
}

std::vector<std::pair<std::string, std::string>> PrintOptions(const PrintJob& job) {
  return {{"copies", std::to_string(job.copies < 1 ? 1 : job.copies)},
          {"media", MediaName(job.pageWidthMm, job.pageHeightMm)},
          {"print-scaling", "none"},
          {"fit-to-page", "false"}};
}

#ifdef ZDR_WITH_CUPS

namespace {

// The calls of libcups this program makes. The library is loaded when the print system is
// first asked for, not as the program starts: with the libraries it brings (TLS, Kerberos,
// service discovery) loading it took a third of the start of every command, printing or not.
// clang-format off
#define ZDR_CUPS_CALLS(X)                                                                  \
  X(cupsServer) X(ippPort) X(cupsSetServer) X(httpConnect2) X(cupsEncryption) X(httpClose) \
  X(cupsGetDests2) X(cupsFreeDests) X(cupsGetDest) X(cupsLastError) X(cupsLastErrorString) \
  X(cupsGetOption) X(cupsGetNamedDest) X(cupsAddOption) X(cupsPrintFile2) X(cupsFreeOptions)
// clang-format on

struct CupsCalls {
#define ZDR_CUPS_POINTER(name) decltype(&::name) name = nullptr;
  ZDR_CUPS_CALLS(ZDR_CUPS_POINTER)
#undef ZDR_CUPS_POINTER
};

// libcups's calls, loaded once (the library stays loaded); throws PrintError, saying why,
// when it cannot be loaded.
const CupsCalls& Cups() {
  static CupsCalls calls;
  static const std::string failure = [] {
    void* library = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return std::string(dlerror());
#define ZDR_CUPS_LOAD(name)                                                \
  calls.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
  if (calls.name == nullptr) return std::string("libcups.so.2: ") + #name;
    ZDR_CUPS_CALLS(ZDR_CUPS_LOAD)
#undef ZDR_CUPS_LOAD
    return std::string();
  }();
  if (!failure.empty()) {
    throw PrintError("לא ניתן לטעון את ספריית מערכת ההדפסה (" + failure +
                     "): יש להדפיס את קובץ ה-PDF בגודל 100% מתוכנת הצפייה.");
  }
  return calls;
}

// The print server as a person would name it.
std::string ServerName() {
  const char* server = Cups().cupsServer();
  std::string name = server != nullptr ? server : "";
  if (name.empty() || name.front() == '/') return "המקומי";  // a local socket
  if (name.find(':') == std::string::npos) name += ":" + std::to_string(Cups().ippPort());
  return name;
}

// A connection to the server of this moment: CUPS_SERVER is read again, so that a
// change of server reaches the next call.
class Connection {
 public:
  explicit Connection(const std::string& printer) {
    Cups().cupsSetServer(nullptr);
    http_ = Cups().httpConnect2(Cups().cupsServer(), Cups().ippPort(), nullptr, AF_UNSPEC,
                                Cups().cupsEncryption(), 1, 15000, nullptr);
    if (http_ == nullptr) {
      throw PrintError(
          "שרת ההדפסה " + ServerName() + " אינו זמין" +
          (printer.empty() ? std::string() : ", ולכן לא נשלח דבר למדפסת \"" + printer + "\""));
    }
  }
  ~Connection() { Cups().httpClose(http_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  http_t* get() const { return http_; }

 private:
  http_t* http_ = nullptr;
};

class Destinations {
 public:
  explicit Destinations(http_t* http) { count_ = Cups().cupsGetDests2(http, &dests_); }
  ~Destinations() { Cups().cupsFreeDests(count_, dests_); }
  Destinations(const Destinations&) = delete;
  Destinations& operator=(const Destinations&) = delete;
  int count() const { return count_; }
  const cups_dest_t& at(int i) const { return dests_[i]; }
  const cups_dest_t* Default() const {
    return Cups().cupsGetDest(nullptr, nullptr, count_, dests_);
  }

 private:
  int count_ = 0;
  cups_dest_t* dests_ = nullptr;
};

// Why the server refused, in Hebrew, naming the printer.
std::string Refusal(const std::string& printer) {
  const std::string quoted = "\"" + printer + "\"";
  switch (Cups().cupsLastError()) {
    case IPP_STATUS_ERROR_NOT_FOUND:
      return "המדפסת " + quoted + " אינה קיימת בשרת ההדפסה " + ServerName() +
             ". לא נשלח דבר להדפסה.";
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
      return "המדפסת " + quoted + " אינה מקבלת כעת עבודות. לא נשלח דבר להדפסה.";
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
      return "שרת ההדפסה " + ServerName() + " אינו זמין, ולכן לא נשלח דבר למדפסת " + quoted + ".";
    default: {
      const char* why = Cups().cupsLastErrorString();
      return "המדפסת " + quoted + " לא קיבלה את העבודה" +
             (why != nullptr && *why != '\0' ? std::string(": ") + why : std::string()) + ".";
    }
  }
}

class CupsPrintService : public PrintService {
 public:
  std::vector<PrinterEntry> Printers() override {
    const Connection http("");
    const Destinations dests(http.get());
    if (dests.count() == 0 && Cups().cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
      throw PrintError("לא ניתן לקרוא את רשימת המדפסות משרת ההדפסה " + ServerName() + ": " +
                       Cups().cupsLastErrorString());
    }
    std::vector<PrinterEntry> printers;
    for (int i = 0; i < dests.count(); ++i) {
      const cups_dest_t& d = dests.at(i);
      if (d.instance != nullptr) continue;  // an instance is a queue's saved options
      const char* info = Cups().cupsGetOption("printer-info", d.num_options, d.options);
      printers.push_back({d.name, info != nullptr ? info : "", d.is_default != 0});
    }
    return printers;
  }

  PrintTicket Submit(const PrintJob& job) override {
    const Connection http(job.printer);
    std::string printer = job.printer;
    if (printer.empty()) {
      const Destinations dests(http.get());
      const cups_dest_t* d = dests.Default();
      if (d == nullptr) {
        throw PrintError("בשרת ההדפסה " + ServerName() +
                         " לא נקבעה מדפסת ברירת מחדל: יש לבחור מדפסת. לא נשלח דבר להדפסה.");
      }
      printer = d->name;
    }
    // Asked first, so that a missing printer is told as such and not as a refused job.
    cups_dest_t* named = Cups().cupsGetNamedDest(http.get(), printer.c_str(), nullptr);
    if (named == nullptr) {
      const ipp_status_t status = Cups().cupsLastError();
      if (status == IPP_STATUS_OK || status == IPP_STATUS_ERROR_NOT_FOUND) {
        throw PrintError("המדפסת \"" + printer + "\" אינה קיימת בשרת ההדפסה " + ServerName() +
                         ". לא נשלח דבר להדפסה.");
      }
      throw PrintError(Refusal(printer));
    }
    Cups().cupsFreeDests(1, named);
    cups_option_t* options = nullptr;
    int count = 0;
    for (const auto& [name, value] : PrintOptions(job)) {
      count = Cups().cupsAddOption(name.c_str(), value.c_str(), count, &options);
    }
    const int id = Cups().cupsPrintFile2(http.get(), printer.c_str(), job.file.c_str(),
                                         job.title.c_str(), count, options);
    Cups().cupsFreeOptions(count, options);
    if (id <= 0) throw PrintError(Refusal(printer));
    return {printer, id};
  }
};

}  // namespace

std::unique_ptr<PrintService> MakeSystemPrintService() {
  return std::make_unique<CupsPrintService>();
}

#else

namespace {

class NoPrintService : public PrintService {
 public:
  std::vector<PrinterEntry> Printers() override { throw PrintError(kWhy); }
  PrintTicket Submit(const PrintJob& job) override {
    const std::string printer =
        job.printer.empty() ? "מדפסת ברירת המחדל" : "המדפסת \"" + job.printer + "\"";
    throw PrintError(std::string(kWhy) + " " + printer + " לא קיבלה דבר.");
  }

 private:
  static constexpr const char* kWhy =
      "במערכת זו אין הדפסה ישירה: יש להדפיס את קובץ ה-PDF בגודל 100% מתוכנת הצפייה.";
};

}  // namespace

std::unique_ptr<PrintService> MakeSystemPrintService() {
  return std::make_unique<NoPrintService>();
}

#endif

}  // namespace zdr
