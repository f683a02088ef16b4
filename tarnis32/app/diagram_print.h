// Printing a diagram: page edges from the printer's page layout, the header
// and footer codes, the pages of a print (levels, tiles, fit to page), the
// drawing of a level onto a printer page, the print loop with its status
// box, and the margin record kept with the diagram.
#pragma once

#include "tarnis32/app/application_print.h"
#include "tnuser.h"

#include "platform/ui/draw_context.h"

#include <QPageLayout>
#include <QPageSize>
#include <QSizeF>

#include <functional>
#include <string>
#include <vector>

class QPainter;
class QPagedPaintDevice;
class QDialog;
class QPrintDialog;
class QPrinter;
class QWidget;

// ---- Layout -----------------------------------------------------------------------

// Back to 1-inch margins, no fit, no tiles, portrait.
void resetPrintLayout();
// The "PM" record's margins (right, left, top, bottom) into and out of the
// page set-up record; a diagram gets the record once its margins differ from
// a new diagram's 1 inch.
void readPrintMargins();
void writePrintMargins();

// The page edges in pixels of the printable area (left, top at its
// origin), and the warnings for margins outside it.
struct PageEdges {
    int left = 0, right = 0, top = 0, bottom = 0;
    std::vector<std::string> warnings;
};
// From the full page and the printable rectangle of a layout at dpi.
PageEdges computePageEdges(const QPageLayout &layout, int dpiX, int dpiY,
                           const PageSetupRecord &margins);

// ---- Header and footer ---------------------------------------------------------------

// What the codes of a header or footer stand for on one page.
struct HeaderValues {
    std::string date;         // $D
    std::string filePath;     // $F; $f is its file name
    std::string range;        // $G
    std::string step;         // $S
    std::string method;       // $I
    bool optimizing = false;  // $O
    std::string compoundPath; // $H
    int page = 0;             // $p
};
struct HeaderParts {
    std::string left, centre, right;
};
// The text with its codes expanded into its three parts; no length limit.
HeaderParts expandHeaderCodes(const char *text, const HeaderValues &values);
// The part after the last '/', else '\\', else ':'.
std::string fileNameOfPath(const std::string &path);
// The values of the open diagram for a page.
HeaderValues currentHeaderValues(Node *printed, int page);

// ---- Pages ------------------------------------------------------------------------

// Which levels a print takes.
enum class PrintRange { All, LevelAndBelow, Level };
struct PrintOptions {
    PrintRange range = PrintRange::All;
    bool fitToPage = false;
    bool tilePages = false;
    bool currentScreenLocation = false; // keep the level's scroll position
};
// One printed page: the level, the tile and the scale from canvas pixels
// to printer pixels.
struct PrintPage {
    Node *level = nullptr;
    int column = 0, row = 0;
    double scale = 1;
    int plotPage = 0; // a plot block's page among its own
};
// The pages of a print of block's level (a plot block: one page) on pages
// of the given size in printer pixels; unitScale is printer pixels per
// canvas pixel. Locked compounds and what they hold are left out.
std::vector<PrintPage> planPrintPages(Node *block, const PrintOptions &options, int pageWidth,
                                      int pageHeight, double unitScale);

// ---- Printing ----------------------------------------------------------------------

// Draws the pages of block onto an open painter of the device (a printer
// or a preview), with the header and footer and "Page %d of %d" through
// progress; false when cancelled (progress returns false) or nothing could
// be drawn. Margin warnings go to the user and printing goes on.
using PrintProgress = std::function<bool(int page, int total)>;
bool printPagesOnto(QPainter &painter, QPagedPaintDevice &device, Node *block,
                    const PrintOptions &options, const PrintProgress &progress = {});
// The number of pages the last print or count laid out.
int getPrintPageCount();
// The pages a plot block prints on (a strip chart's strips may take
// several; null: one), and the 0-based one being drawn.
void setPlotPageCounter(int (*counter)(Node *block));
int getPrintedPlotPage();
// Counts the pages without drawing.
int countPrintPages(QPagedPaintDevice &device, Node *block, const PrintOptions &options);

// True while a page is being drawn: a repaint then draws nothing.
bool isPrintDrawing();

// The print dialog: its choices go into the printer and the options; false
// for Cancel. Replaced by a responder in tests and scripted runs.
using PrintDialogResponder = std::function<bool(QPrinter &printer, PrintOptions &options)>;
void setPrintDialogResponder(PrintDialogResponder responder);
// The print dialog with its option tab ("Fit to &Page" and "&Tile Pages"
// exclude each other) and the diagram's ranges; for a plot the options and
// ranges are disabled and the range is "Plot". readPrintDialog takes its
// choices into the options.
QPrintDialog *makePrintDialog(QPrinter &printer, const PrintOptions &options, bool plot,
                              QWidget *parent);
void readPrintDialog(QPrintDialog &dialog, PrintOptions &options);
// The status box of a print ("Printing to %s on %s", "Page %d of %d",
// Cancel); showing a page lets waiting events through and is false once the
// user cancelled.
QDialog *makePrintStatusBox(QWidget *parent, const QString &printer, const QString &port);
bool showPrintStatusPage(QDialog *box, int page, int total);

// File Print: block (null: the maximised block or the compound shown) is
// printed with the dialog (quiet: without it, fit to page, to the default
// printer or a PDF beside the diagram). 0 when printed, 1 when cancelled or
// failed.
int printDiagram(Node *block, int diagram, bool quiet = false);
// Print Preview of the shown level (null: the shown one); the preview's
// page requests count the pages and then draw them.
void printPreview(QWidget *parent, Node *block);
void paintPreviewPages(QPrinter *printer, Node *block);

// ---- Page boundary ---------------------------------------------------------------------

// The paper of a paper-size code of the printer settings (letter for
// unknown codes), and its width and height in inches.
QPageSize::PageSizeId paperOfCode(int code);
QSizeF paperInches(QPageSize::PageSizeId paper);
// The printed area of one page in inches: the paper (turned for
// landscape) less the margins.
QSizeF pageBoundaryInches(QPageSize::PageSizeId paper, bool landscape,
                          const PageSetupRecord &margins);
// The dotted blue rectangle of one printed page on the canvas, moved by the
// scroll position; nothing without a default printer.
void drawPageBoundary(tn::ui::DrawContext *dc, int scrollX, int scrollY);

// ---- Metafiles -------------------------------------------------------------------------

// The compound's level written as an SVG picture sized to its bounds (with
// the title path centred below); 1, or 0 when the file could not be written.
int writeNodeMetafile(Node *compound, const char *fileName, int withTitle);
// Draws the blocks of list (and extra, when given: the compound whose
// boundary tabs are wired) at 1:1 into a picture's or printer's context,
// with the wires between them; a list holding one plot draws the plot.
// Nothing for an empty list or while a page is being drawn.
void drawBlocksToDC(tn::ui::DrawContext *dc, List *list, Node *extra);
