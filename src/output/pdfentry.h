// The PDF's entry points as one table, for a program that loads the PDF's code when it is
// first asked for (see pdfentry.cpp) instead of linking it and its libraries.
#pragma once

#include "output/pdflabels.h"
#include "output/picture.h"

namespace zdr::output_internal {

struct PdfEntry {
  decltype(&CreateLabPdf) createLabPdf;
  decltype(&CreateCalibrationPdf) createCalibrationPdf;
  decltype(&ReadLabelPictureSize) readLabelPictureSize;
};

// The name under which a loadable module of the PDF's code gives its table.
inline constexpr const char* kPdfEntryName = "zdr_pdf_entry";
using PdfEntryFunction = const PdfEntry* (*)();

}  // namespace zdr::output_internal
