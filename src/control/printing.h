// Printing a finished label PDF at true size on a printer of the print system (CUPS on
// Linux and macOS), for the panel's print dialog and the command line's --print alike.
//
// A browser or PDF viewer prints with its own margins and "fit to page", and the stock's
// geometry is lost at the last step. A job sent here asks for the stock's page size as the
// media and for no scaling at all (print-scaling=none, fit-to-page off), so every label
// lands where the PDF put it.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zdr {

// A print that did not happen. The message is Hebrew, names the printer and says why
// (no such printer, the print server cannot be reached, the job was refused); nothing was
// queued.
class PrintError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One queue of the print system.
struct PrinterEntry {
  std::string name;         // the queue's name, as a job is addressed to it
  std::string description;  // what the queue says of itself ("printer-info"); may be empty
  bool isDefault = false;
};

struct PrintJob {
  std::string file;     // a PDF, UTF-8 path
  std::string printer;  // a queue's name; empty: the print system's default queue
  int copies = 1;
  double pageWidthMm = 0;  // the page the PDF was laid out on: the media asked for
  double pageHeightMm = 0;
  std::string title;  // the job's name in the queue
};

// A job the print system took.
struct PrintTicket {
  std::string printer;  // the queue it went to (the default one's name when none was given)
  int job = 0;          // its number there

  // "PRINTER-JOB", as the print system names a job ("lp" prints the same).
  std::string Id() const { return printer + "-" + std::to_string(job); }
};

class PrintService {
 public:
  virtual ~PrintService() = default;
  // The queues, the default one marked. Throws PrintError when the server cannot be reached.
  virtual std::vector<PrinterEntry> Printers() = 0;
  // Queues `job`. Throws PrintError when the printer is not there (nor, without a name, a
  // default one), the server is down or the job is refused; nothing is queued then.
  virtual PrintTicket Submit(const PrintJob& job) = 0;
};

// The print system's options for `job`: the copies, the stock's media, and true size.
std::vector<std::pair<std::string, std::string>> PrintOptions(const PrintJob& job);

// The print system's name of a page of `widthMm` x `heightMm`: the standard size's own name
// when the page is one ("iso_a4_210x297mm", "na_letter_8.5x11in"), else a custom size in
// whole hundredths of a millimetre ("custom_100x150mm_100x150mm").
std::string MediaName(double widthMm, double heightMm);

// The machine's print system: CUPS, at the server named by CUPS_SERVER or the client's own
// configuration, read anew at every call. Where there is none, a service whose every call
// throws PrintError saying so.
std::unique_ptr<PrintService> MakeSystemPrintService();

}  // namespace zdr
