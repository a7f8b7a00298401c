#pragma once
// A laid-out report on paper: a printer set to A4 (or the paper of the
// pages) from the paper's edge, or a PDF file titled with the report's title.

#include "platform/report/report_page.h"

#include <QPrinter>
#include <QString>

class QWidget;

namespace velqor {

// Prints pages From to To (1-based and inclusive; 0 and 0 print all) on
// Printer, which this sets to the pages' paper, full page.
void PrintPages(const TReportDocument& Document, QPrinter& Printer, int From = 0, int To = 0);

// Writes the pages to a PDF file; raises EDatabaseError when the file cannot
// be written.
void WritePdf(const TReportDocument& Document, const QString& FileName);

// Asks for a printer (or a PDF file) in the print dialog and prints the
// pages chosen there; False when the dialog is cancelled, nothing printed.
bool PrintWithDialog(const TReportDocument& Document, QWidget* Parent);

} // namespace velqor
