// The PDF's entry points in the command-line program: they load zdrlab-pdf.so from beside the
// program the first time one is called, and pass the call on. Cairo, pango and gdk-pixbuf
// then cost nothing to a command that makes no PDF and reads no picture: loading them had
// been a third of every command's start.
#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "output/output.h"
#include "output/pdfentry.h"

namespace zdr {
namespace {

using output_internal::PdfEntry;

// The module's table; throws OutputError, in Hebrew, when the module cannot be loaded.
const PdfEntry& Pdf() {
  static const PdfEntry* const entry = [] {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string module = (self.parent_path() / "zdrlab-pdf.so").string();
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* why = handle == nullptr ? dlerror() : nullptr;
    const auto get = handle == nullptr ? nullptr
                                       : reinterpret_cast<output_internal::PdfEntryFunction>(
                                             dlsym(handle, output_internal::kPdfEntryName));
    if (get == nullptr) {
      throw OutputError("לא ניתן לטעון את רכיב ה-PDF " + module + ": " +
                        (why != nullptr ? why : "הרכיב אינו שלם"));
    }
    return get();
  }();
  return *entry;
}

}  // namespace

void CreateLabPdf(const std::string& pFileName, const std::string& pDBFile, const Panel& panel,
                  const DocTypeTable& docTypes, const std::string& selectDbPath,
                  const LabelSettings& labels, const LabelStock& stock, StockOffset offset,
                  UserSeam& ui) {
  Pdf().createLabPdf(pFileName, pDBFile, panel, docTypes, selectDbPath, labels, stock, offset, ui);
}

void CreateCalibrationPdf(const std::string& pFileName, const LabelStock& stock,
                          StockOffset offset) {
  Pdf().createCalibrationPdf(pFileName, stock, offset);
}

namespace output_internal {

bool ReadLabelPictureSize(const std::string& path, int& widthPx, int& heightPx,
                          std::string& problem) {
  return Pdf().readLabelPictureSize(path, widthPx, heightPx, problem);
}

}  // namespace output_internal
}  // namespace zdr
