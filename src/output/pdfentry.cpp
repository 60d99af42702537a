// The table of the PDF's entry points in the loadable module zdrlab-pdf.so. The module holds
// the PDF's and the pictures' code with cairo, pango and gdk-pixbuf; everything else it
// calls is the program's own (the program exports its symbols), so there is one engine, one
// set of tables and one kind of each error in the process.
#include "output/pdfentry.h"

extern "C" __attribute__((visibility("default"))) const zdr::output_internal::PdfEntry*
zdr_pdf_entry() {
  using namespace zdr;
  static const output_internal::PdfEntry entry{&CreateLabPdf, &CreateCalibrationPdf,
                                               &output_internal::ReadLabelPictureSize};
  return &entry;
}
