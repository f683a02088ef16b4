// The application's printing settings: the page set-up record, the header
// and footer texts, the printer, and the Printer Setup and Page Setup
// commands with their dialogs.
#pragma once

#include <QPageLayout>
#include <QString>

#include <functional>

class QPrinter;
class QWidget;

// The page set-up kept for printing.
struct PageSetupRecord {
    double leftMargin = 1;   // inches; 1 for a new diagram
    double rightMargin = 1;  // inches
    double topMargin = 1;    // inches
    double bottomMargin = 1; // inches
    int landscape = 0;       // 0/1
    int fitToPage = 0;       // fit diagrams to page, 0/1
    int tilePages = 0;       // tile printed page for large diagrams, 0/1
};
PageSetupRecord &pageSetupRecord();

enum { PRINT_HEADER_SIZE = 257, PRINT_FOOTER_SIZE = 256, PRINT_TEXT_MAX = 255 };
// The header and footer buffers, made on first use with "Tarnis-$F" and
// "$G; $S; $I; $O$R$p".
char *getPrintHeaderText();
char *getPrintFooterText();
// The application's printer settings (made on first use).
QPrinter &appPrinter();
// Back to the first-use state (tests).
void resetPrintSettings();

// What the Page Setup dialog shows and gives back: margins in thousandths
// of an inch, the page (paper and orientation) of the printer settings,
// the two check boxes and the header and footer texts.
struct PageSetupFields {
    int left = 0, right = 0, top = 0, bottom = 0;
    QPageLayout page;
    bool fitToPage = false;
    bool tilePages = false;
    QString header;
    QString footer;
};

// The "Header codes" menu: command and code, in menu order.
struct HeaderCode {
    int command;
    const char *text;
    const char *code;
};
extern const HeaderCode headerCodes[12];
// The edit's text (at most 255 characters of it) with the code of the
// command appended, cut to 255 characters; unknown commands append nothing.
QString appendHeaderCode(const QString &text, int command);

// Answers the dialogs in place of the user (tests, scripted runs): the
// Page Setup one edits the fields, the Printer Setup one the printer; both
// return true for OK. Empty: the dialog is shown.
using PageSetupResponder = std::function<bool(PageSetupFields &fields)>;
void setPageSetupResponder(PageSetupResponder responder);
using PrinterSetupResponder = std::function<bool(QPrinter &printer)>;
void setPrinterSetupResponder(PrinterSetupResponder responder);

// Printer Setup: the print set-up dialog, then the landscape flag follows
// the printer's orientation.
void runPrinterSetup(QWidget *parent);
// Page Setup: header and footer from the profile, the dialog, and on OK
// the texts written back, the margins and flags stored.
void runPageSetup(QWidget *parent);
