// Printing and print preview of diagrams. A level is drawn by the block and
// tab painters in canvas pixels with outputToPrinter set, the painter scaled
// from canvas pixels to printer pixels; header and footer texts are drawn
// in printer pixels.
#include "tarnis32/app/diagram_print.h"

#include "platform/ui/draw_context.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/block_window.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/diagram_font.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/wart_window.h"
#include "tarnis32/app/wires.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRadioButton>
#include <QSvgGenerator>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Plans a print as a list of pages, then draws them one after another with the painters that also
// serve the screen. pageFrame turns the device's layout and the margins into pixel measures,
// planPrintPages cuts levels into pages from those, and printPagesOnto draws them, for printing
// and for preview alike. The metafile writer and drawBlocksToDC skip the page planning and go
// straight to drawPrintBlocks or the plot painter. The file-wide state is small: drawing turns
// away a second run while one is going on, and the page counters tell painters and callers where
// the print stands. Painters must see outputToPrinter set, so the drawing entry points hold it in
// a FlagScope.
constexpr int kKindBezel = 5;
constexpr int kKindObject = 111; // an embedded (OLE) object
// Unit of canvas positions; the device's dots per inch divided by it gives printer pixels per
// canvas pixel, e.g. 600 / 96 = 6.25.
constexpr double kCanvasDpi = 96.0;

// Page total of the latest plan, set by countPrintPages and printPagesOnto; it keeps its value
// after the print ends.
int pageCounter = 0;
// Set while pages, a metafile or a block list are drawn. The status box handles pending events
// between pages, so a user action could start another print in the middle of this one; the entry
// points test this flag and return instead.
bool drawing = false;
// Gives the number of pages a strip chart needs; while it is null a plot counts as one page.
int (*plotPageCounter)(Node *block) = nullptr;
// Zero-based page of the plot being painted. drawPage sets it around the plot painter's call and
// then puts the former value back.
int printedPlotPage = 0;
// When set, it is asked in place of the print dialog and returns false to call the print off.
PrintDialogResponder dialogResponder;

// Sets a flag for a scope.
struct FlagScope {
    bool &flag;
    // The former value is put back rather than false, so a scope inside another does not clear the
    // outer one's flag. The destructor does this, so early returns need no care.
    bool saved;
    explicit FlagScope(bool &f, bool value = true) : flag(f), saved(f) { flag = value; }
    ~FlagScope() { flag = saved; }
};

bool isPlot(const Node *node) {
    return node && node->kind == KIND_PLOT;
}

RECT levelBounds(Node *level) {
    RECT bounds{};
    getListBounds(compoundMembers(level), &bounds);
    return bounds;
}

// The shift from canvas to diagram positions: the shown level's scroll
// position, unless it is printed where it is on the screen.
void levelOffset(Node *level, const PrintOptions &options, int *x, int *y) {
    *x = *y = 0;
    // Another level than the shown one has no scroll position of its own to undo, so it prints
    // with no shift.
    if (level != getCurrentCompound()) return;
    // Fit to Page wins over the screen location: with both set the shift still applies, and the
    // scale is worked out from the shifted extent.
    if (options.currentScreenLocation && !options.fitToPage) return;
    appServices().getCanvasScrollOrigin(x, y);
}

// Appends the pages of one level. pageWidth and pageHeight are in printer pixels and unitScale is
// printer pixels per canvas pixel. Both callers pass on sizes of at least 1 from planPrintPages,
// as the fit and the tiling divide by them or into them.
void addLevelPages(std::vector<PrintPage> &pages, Node *level, const PrintOptions &options,
                   int pageWidth, int pageHeight, double unitScale) {
    if (isPlot(level)) {
        // A strip chart's strips may fill several pages.
        int count = plotPageCounter ? std::max(1, plotPageCounter(level)) : 1;
        // The plot painter fills the page it is given, so neither fitting nor tiling applies; the
        // pages differ in their plot page number alone.
        for (int k = 0; k < count; ++k) pages.push_back({level, 0, 0, unitScale, k});
        return;
    }
    RECT bounds = levelBounds(level);
    int dx, dy;
    levelOffset(level, options, &dx, &dy);
    // The extent runs from the origin to the right edge, not from the leftmost block, so empty
    // space at the left and top is printed too. The lower limit of 1 keeps the scale division
    // below from dividing by zero.
    const double width = std::max(1, int(bounds.right) + dx) * unitScale;
    const double height = std::max(1, int(bounds.bottom) + dy) * unitScale;
    const bool fits = width <= pageWidth && height <= pageHeight;
    // On a 4000 by 5000 page with unitScale 6.25, a level of 1280 by 400 canvas pixels takes 8000
    // by 2500, so the scale is halved to 3.125. One of 160 by 80 takes 1000 by 500, under 80% both
    // ways, and grows by 3.2 * 0.999 to about 19.98. A level that fits but reaches 80% in either
    // direction keeps unitScale.
    if (options.fitToPage) {
        double scale = unitScale;
        if (!fits)
            scale *= std::min(pageWidth / width, pageHeight / height);
        else if (width < 0.8 * pageWidth && height < 0.8 * pageHeight)
            scale *= std::min(0.8 * pageWidth / width, 0.8 * pageHeight / height) * 0.999;
        pages.push_back({level, 0, 0, scale});
        return;
    }
    // Tiles keep the natural scale and go row by row, left to right. On a 4000 by 5000 page, 8000
    // by 6000 gives 2 columns and ceil(1.2) = 2 rows, so four pages. A level that fits falls
    // through to the single page below.
    if (options.tilePages && !fits) {
        const int columns = int(std::ceil(width / pageWidth));
        const int rows = int(std::ceil(height / pageHeight));
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column)
                pages.push_back({level, column, row, unitScale});
        return;
    }
    // Natural size on one page; what reaches past the drawing area is cut off by the clip in
    // drawPage.
    pages.push_back({level, 0, 0, unitScale});
}

// Depth first, a compound's own pages before those of the compounds in it, in list order.
void addCompoundTree(std::vector<PrintPage> &pages, Node *compound, const PrintOptions &options,
                     int pageWidth, int pageHeight, double unitScale) {
    // A locked compound is left out together with everything below it, as the walk does not go
    // into it.
    if (appServices().isCompoundLocked(compound)) return;
    addLevelPages(pages, compound, options, pageWidth, pageHeight, unitScale);
    const List *members = compoundMembers(compound);
    for (unsigned i = 0; i < listCount(members); ++i) {
        auto *member = static_cast<Node *>(getListItem(members, int(i)));
        if (member && member->kind == KIND_COMPOUND)
            addCompoundTree(pages, member, options, pageWidth, pageHeight, unitScale);
    }
}

Node *topLevelCompound() {
    return simSettings.topLevelCompound ? simSettings.topLevelCompound : getRootCompound();
}

// ---- Drawing a level -----------------------------------------------------------------

template <typename Fn> void forEachTab(Node *node, Fn fn) {
    for (unsigned i = 0; i < listCount(&node->inputs); ++i)
        if (auto *w = static_cast<Wart *>(getListItem(&node->inputs, int(i)))) fn(w);
    if (node->enableWart) fn(node->enableWart);
    for (unsigned i = 0; i < listCount(&node->outputs); ++i)
        if (auto *w = static_cast<Wart *>(getListItem(&node->outputs, int(i)))) fn(w);
}

// An embedded object's item cannot draw itself here: a framed box with its
// name stands for it.
void drawObjectPlaceholder(tn::ui::DrawContext &dc, Node *node) {
    // Relative to the block's corner, since drawBlockForPrint has already moved the viewport
    // origin there.
    int right = node->rect.right - node->rect.left, bottom = node->rect.bottom - node->rect.top;
    TnGdiObject pen = tn::ui::createPen(tn::ui::PS_SOLID, 1, 0x808080);
    TnGdiObject brush = tn::ui::createBrush(tn::ui::BS_NULL, 0, 0);
    TnGdiObject oldPen = dc.selectObject(pen);
    TnGdiObject oldBrush = dc.selectObject(brush);
    dc.rectangle(0, 0, right, bottom);
    dc.moveTo(0, 0);
    dc.lineTo(right, bottom);
    dc.moveTo(right, 0);
    dc.lineTo(0, bottom);
    // The former pen and brush go back in before the new ones are deleted; a GDI object must not
    // be deleted while it is selected.
    dc.selectObject(oldPen);
    dc.selectObject(oldBrush);
    tn::ui::deleteGdiObject(pen);
    tn::ui::deleteGdiObject(brush);
    const char *name = node->name && node->name[0] ? node->name : "Object";
    int l = 0, t = 0;
    dc.drawText(name, int(std::strlen(name)), &l, &t, &right, &bottom,
                tn::ui::DT_CENTER | tn::ui::DT_VCENTER | tn::ui::DT_SINGLELINE |
                    tn::ui::DT_NOPREFIX);
}

// Paints one block and its tabs. The mark is set even for an open compound, which is then not
// painted; it lasts through the wire drawing, until drawPrintBlocks restores the saved flags.
void drawBlockForPrint(tn::ui::DrawContext &dc, Node *node) {
    node->flags |= NF_MARK;
    if (node->kind == KIND_COMPOUND && (node->flags & NF_OPEN)) return;
    // Block and tab painters draw from 0,0, so the origin is moved to the block's corner and then
    // to that of each tab. It has to return to 0,0 at the end, because wires are drawn from the
    // canvas origin.
    dc.setViewportOrigin(node->rect.left, node->rect.top);
    if (node->kind == kKindObject)
        drawObjectPlaceholder(dc, node);
    else
        paintNode(&dc, node);
    forEachTab(node, [&](Wart *w) {
        tn::ui::DcPoint at = getWartCanvasOrigin(w);
        dc.setViewportOrigin(at.x, at.y);
        paintWart(&dc, w);
    });
    dc.setViewportOrigin(0, 0);
}

// The blocks of members drawn in canvas pixels: bezels first, then the
// rest, then the wires between what was drawn; level is the open compound
// whose boundary tabs are drawn and wired.
void drawPrintBlocks(tn::ui::DrawContext &dc, const List *members, Node *level) {
    // Flags are noted before anything is drawn, since drawing marks the blocks. The same list then
    // serves as the null-free set of members for the passes below.
    std::vector<std::pair<Node *, uint8_t>> saved;
    for (unsigned i = 0; i < listCount(members); ++i)
        if (auto *m = static_cast<Node *>(getListItem(members, int(i))))
            saved.push_back({m, m->flags});
    // The level is made open and current for the painters, as if it were the one on the screen.
    // Both changes are undone at the bottom, so a return added in between would leave the user's
    // view on the wrong level.
    Node *savedCurrent = getCurrentCompound();
    const uint8_t levelFlags = level->flags;
    level->flags |= NF_OPEN;
    setCurrentCompound(level);
    selectTextFont(&dc);
    dc.setBkMode(tn::ui::TRANSPARENT);
    // Two passes over the same members, so that a bezel lies under the blocks placed on it
    // whatever their order in the list.
    for (bool bezels : {true, false})
        for (auto &[m, flags] : saved)
            if ((m->kind == kKindBezel) == bezels) drawBlockForPrint(dc, m);
    forEachTab(level, [&](Wart *w) {
        tn::ui::DcPoint at = getWartCanvasOrigin(w);
        dc.setViewportOrigin(at.x, at.y);
        paintWart(&dc, w);
        // Back to the canvas origin first: the wires are drawn in canvas positions, not relative
        // to the tab.
        dc.setViewportOrigin(0, 0);
        drawWartWires(&dc, w, 0, 0);
    });
    // Wires come after all blocks are painted and marked. Members pass their inputs and enable tab
    // but not their outputs, so a wire from one member to another is asked for from its receiving
    // side.
    for (auto &[m, flags] : saved) {
        for (unsigned i = 0; i < listCount(&m->inputs); ++i)
            if (auto *w = static_cast<Wart *>(getListItem(&m->inputs, int(i))))
                drawWartWires(&dc, w, 0, 0);
        if (m->enableWart) drawWartWires(&dc, m->enableWart, 0, 0);
    }
    for (auto &[m, flags] : saved)
        m->flags = flags;
    level->flags = levelFlags;
    setCurrentCompound(savedCurrent);
}

void drawPrintLevel(tn::ui::DrawContext &dc, Node *level) {
    drawPrintBlocks(dc, compoundMembers(level), level);
}

// The three parts share one rectangle and are not measured against each other, so long texts can
// run into one another.
void drawHeaderPart(QPainter &painter, const QRect &rect, const HeaderParts &parts) {
    const int flags = Qt::TextSingleLine | Qt::AlignVCenter;
    painter.drawText(rect, flags | Qt::AlignLeft, QString::fromLocal8Bit(parts.left.c_str()));
    painter.drawText(rect, flags | Qt::AlignHCenter, QString::fromLocal8Bit(parts.centre.c_str()));
    painter.drawText(rect, flags | Qt::AlignRight, QString::fromLocal8Bit(parts.right.c_str()));
}

// Header and footer of a page in a 10-point font, in printer pixels.
void endPrintPage(QPainter &painter, const PageEdges &edges, int pageHeight, int dpiY,
                  Node *printed, int page) {
    painter.save();
    // The texts lie outside the drawing area and are placed in printer pixels, so no scale, shift
    // or clip from the diagram may apply.
    painter.resetTransform();
    painter.setClipping(false);
    QFont font = painter.font();
    font.setFamily("Liberation Sans");
    // Points to printer pixels at 72 points per inch: at 600 dpi, 10 * 600 / 72 gives 83. The
    // limit of 1 is there because Qt wants a pixel size above zero.
    font.setPixelSize(std::max(1, 10 * dpiY / 72));
    painter.setFont(font);
    painter.setPen(Qt::black);
    HeaderValues values = currentHeaderValues(printed, page);
    // The header fills the strip from the top of the printable area to the top margin, the footer
    // the one from the bottom margin to the end of the printable area. A QRect made from two
    // points includes both corners, hence the - 1.
    drawHeaderPart(painter, QRect(QPoint(edges.left, 0), QPoint(edges.right - 1, edges.top - 1)),
                   expandHeaderCodes(getPrintHeaderText(), values));
    drawHeaderPart(painter,
                   QRect(QPoint(edges.left, edges.bottom), QPoint(edges.right - 1, pageHeight - 1)),
                   expandHeaderCodes(getPrintFooterText(), values));
    painter.restore();
}

// Measures of one page in printer pixels, counted from the corner of the printable area, where the
// painter has its 0,0. They are worked out once per print and hold for all its pages.
struct PageFrame {
    PageEdges edges;
    int dpiX = 0, dpiY = 0;
    int band = 0;      // header band in printer pixels
    int pageWidth = 0; // the drawing area
    int pageHeight = 0;
    int printableHeight = 0;
    double unitScale = 1;
};

// Letter paper at 600 dpi with 1-inch margins and a line height of 16: unitScale is 6.25, the band
// 2 * 16 * 6.25 = 200, the drawing area 5100 - 1200 = 3900 wide and 6600 - 1200 - 200 = 5200 high.
PageFrame pageFrame(QPagedPaintDevice &device) {
    PageFrame f;
    f.dpiX = device.logicalDpiX();
    f.dpiY = device.logicalDpiY();
    f.edges = computePageEdges(device.pageLayout(), f.dpiX, f.dpiY, pageSetupRecord());
    // The vertical resolution sets the scale for both directions, so shapes keep their
    // proportions.
    f.unitScale = f.dpiY / kCanvasDpi;
    f.band = int(2 * canvasMetrics().lineHeight * f.unitScale);
    // Margins wider than the paper would give a zero or negative size; 1 keeps the page planning
    // from dividing by it.
    f.pageWidth = std::max(1, f.edges.right - f.edges.left);
    f.pageHeight = std::max(1, f.edges.bottom - f.band - f.edges.top);
    f.printableHeight = device.pageLayout().paintRectPixels(f.dpiY).height();
    return f;
}

// Draws one planned page. Qt applies the latest transform first, so a canvas point is shifted by
// the scroll offset, then scaled to printer pixels, then moved to the page's place. Changing the
// order of these calls changes their units.
void drawPage(QPainter &painter, const PageFrame &f, const PrintPage &page,
              const PrintOptions &options) {
    painter.save();
    // Set before the transforms, so it is in printer pixels and stays put while the diagram moves
    // under it. It is what cuts a tiled level into slices.
    painter.setClipRect(QRect(f.edges.left, f.edges.top + f.band, f.pageWidth, f.pageHeight));
    // A tile shows its slice by moving the diagram back by whole pages: with a width of 3900,
    // column 1 moves it 3900 to the left, so printer pixels 3900 to 7799 land in the clip.
    painter.translate(f.edges.left - page.column * f.pageWidth,
                      f.edges.top + f.band - page.row * f.pageHeight);
    painter.scale(page.scale, page.scale);
    int dx, dy;
    levelOffset(page.level, options, &dx, &dy);
    painter.translate(dx, dy);
    // The context is built on an image, so it gets one of a single pixel; the drawing goes to the
    // painter attached below.
    QImage reference(1, 1, QImage::Format_RGB32);
    tn::ui::DrawContext dc(&reference);
    dc.setDeviceKind(tn::ui::DeviceKind::Printer);
    dc.attachPainter(&painter);
    if (isPlot(page.level)) {
        // The plot gets the whole drawing area in place of its size on the screen. The painter is
        // scaled, so the size is divided back to canvas pixels, e.g. 3900 / 6.25 = 624.
        RECT rect{0, 0, int32_t(f.pageWidth / page.scale), int32_t(f.pageHeight / page.scale)};
        int savedPage = printedPlotPage;
        printedPlotPage = page.plotPage;
        if (DisplayPainter paint = getDisplayPainter(KIND_PLOT)) paint(&dc, page.level, &rect, 0);
        printedPlotPage = savedPage;
    } else {
        drawPrintLevel(dc, page.level);
    }
    // The painter belongs to the caller and is used again for the header, so the context lets go
    // of it before it ends.
    dc.attachPainter(nullptr);
    painter.restore();
}

std::vector<PrintPage> planFor(const PageFrame &f, Node *block, const PrintOptions &options) {
    return planPrintPages(block, options, f.pageWidth, f.pageHeight, f.unitScale);
}

} // namespace

// ---- Layout -----------------------------------------------------------------------------

void resetPrintLayout() {
    PageSetupRecord &r = pageSetupRecord();
    // Margins are in inches. These values are the ones writePrintMargins takes as standard, so the
    // two must change together.
    r.leftMargin = r.rightMargin = r.topMargin = r.bottomMargin = 1.0;
    r.landscape = r.fitToPage = r.tilePages = 0;
}

void readPrintMargins() {
    const DiagramFileSettings &d = diagramFileSettings();
    // Without margins in the diagram the record keeps what it had; the defaults come from
    // resetPrintLayout.
    if (!d.hasPrintMargins) return;
    PageSetupRecord &r = pageSetupRecord();
    // Stored in the order right, left, top, bottom, which writePrintMargins must match.
    r.rightMargin = d.printMargins[0];
    r.leftMargin = d.printMargins[1];
    r.topMargin = d.printMargins[2];
    r.bottomMargin = d.printMargins[3];
}

void writePrintMargins() {
    DiagramFileSettings &d = diagramFileSettings();
    const PageSetupRecord &r = pageSetupRecord();
    // A diagram that never had other margins than a new one's keeps its text.
    const bool standard =
        r.rightMargin == 1.0 && r.leftMargin == 1.0 && r.topMargin == 1.0 && r.bottomMargin == 1.0;
    // Once a diagram has margins they are written even when they are back at 1.0; otherwise the
    // old ones would stay in it.
    if (standard && !d.hasPrintMargins) return;
    d.printMargins[0] = r.rightMargin;
    d.printMargins[1] = r.leftMargin;
    d.printMargins[2] = r.topMargin;
    d.printMargins[3] = r.bottomMargin;
    d.hasPrintMargins = true;
}

PageEdges computePageEdges(const QPageLayout &layout, int dpiX, int dpiY,
                           const PageSetupRecord &margins) {
    PageEdges e;
    // Horizontal measures are taken at dpiX and vertical ones at dpiY, since the two resolutions
    // may differ.
    const QRect full = layout.fullRectPixels(dpiX);
    const QRect paint = layout.paintRectPixels(dpiX);
    const int width = full.width();
    const int height = layout.fullRectPixels(dpiY).height();
    const int ox = paint.left();
    const int oy = layout.paintRectPixels(dpiY).top();
    const int horzRes = paint.width();
    const int vertRes = layout.paintRectPixels(dpiY).height();
    e.left = int(margins.leftMargin * dpiX);
    e.right = width - int(margins.rightMargin * dpiX);
    e.top = int(margins.topMargin * dpiY);
    e.bottom = height - int(margins.bottomMargin * dpiY);
    // Compared while the edges still count from the paper's corner. A margin outside the printable
    // area gives a warning but is not corrected.
    if (e.left < ox) e.warnings.push_back("Left margin outside printable area");
    if (e.top < oy) e.warnings.push_back("Top margin outside printable area");
    if (e.right > ox + horzRes) e.warnings.push_back("Right margin outside printable area");
    if (e.bottom > oy + vertRes) e.warnings.push_back("Bottom margin outside printable area");
    // Moves the zero point from the paper's corner to that of the printable area. At 600 dpi with
    // a 150-pixel border, a 1-inch left margin becomes 600 - 150 = 450; a margin smaller than the
    // border comes out negative.
    e.left -= ox;
    e.right -= ox;
    e.top -= oy;
    e.bottom -= oy;
    return e;
}

// ---- Header and footer -----------------------------------------------------------------

std::string fileNameOfPath(const std::string &path) {
    // The separators are tried in turn and the first kind found decides, so the colon counts just
    // for paths without slashes, such as "C:pump.txt", which gives "pump.txt". A path without
    // separators is returned whole.
    for (char separator : {'/', '\\', ':'}) {
        size_t at = path.rfind(separator);
        if (at != std::string::npos) return path.substr(at + 1);
    }
    return path;
}

// A walk over the text with out pointing at the part being filled, at first the left one.
// "Run$C$f$R$p" with the path "/a/pump.txt" and page 2 gives "Run", "pump.txt" and "2". Coming
// back to a part adds to the text it already has. A null text gives three empty parts.
HeaderParts expandHeaderCodes(const char *text, const HeaderValues &v) {
    HeaderParts parts;
    std::string *out = &parts.left;
    for (const char *p = text ? text : ""; *p; ++p) {
        if (*p != '$') {
            *out += *p;
            continue;
        }
        // A dollar sign at the very end has no code after it and is dropped.
        if (!*++p) break;
        switch (*p) {
        case 'L':
            out = &parts.left;
            break;
        case 'C':
            out = &parts.centre;
            break;
        case 'R':
            out = &parts.right;
            break;
        case 'D':
            *out += v.date;
            break;
        case 'F':
            *out += v.filePath;
            break;
        case 'f':
            *out += fileNameOfPath(v.filePath);
            break;
        case 'G':
            *out += "Simulation Range: " + v.range;
            break;
        case 'S':
            *out += "Step Size: " + v.step;
            break;
        case 'I':
            *out += "Integration method: " + v.method;
            break;
        case 'O':
            *out += std::string("Optimization: ") + (v.optimizing ? "On" : "Off");
            break;
        case 'H':
            *out += v.compoundPath;
            break;
        case 'p':
            *out += std::to_string(v.page);
            break;
        // Unknown codes leave nothing in the text, and that includes a doubled dollar sign.
        default:
            break;
        }
    }
    return parts;
}

HeaderValues currentHeaderValues(Node *printed, int page) {
    HeaderValues v;
    v.date = nowString();
    const char *path = appServices().getDiagramPath();
    v.filePath = path ? path : "";
    // Room enough: %g writes at most 13 characters for a double, so the range needs 27 and the
    // closing zero.
    char text[64];
    std::snprintf(text, sizeof text, "%g:%g", simSettings.startTime, simSettings.endTime);
    v.range = text;
    std::snprintf(text, sizeof text, "%g", simSettings.timeStep);
    v.step = text;
    v.method = integrationMethodName(simSettings.integrationMethod);
    v.optimizing = simSettings.optimizing != 0;
    // Without a printed block the $H code expands to nothing.
    if (printed) {
        char buffer[256] = {};
        getNodePath(printed, buffer, sizeof buffer);
        v.compoundPath = buffer;
    }
    v.page = page;
    return v;
}

// ---- Pages ----------------------------------------------------------------------------

std::vector<PrintPage> planPrintPages(Node *block, const PrintOptions &options, int pageWidth,
                                      int pageHeight, double unitScale) {
    // Plans without drawing, so counting and printing get the same pages from the same input. The
    // list is empty when there is no diagram.
    std::vector<PrintPage> pages;
    pageWidth = std::max(1, pageWidth);
    pageHeight = std::max(1, pageHeight);
    if (!block) block = topLevelCompound();
    if (!block) return pages;
    // A plot prints as itself whatever the range. For the range All the block is set aside and the
    // walk starts at the top level.
    if (isPlot(block) || options.range == PrintRange::Level)
        addLevelPages(pages, block, options, pageWidth, pageHeight, unitScale);
    else if (options.range == PrintRange::LevelAndBelow)
        addCompoundTree(pages, block, options, pageWidth, pageHeight, unitScale);
    else if (Node *top = topLevelCompound())
        addCompoundTree(pages, top, options, pageWidth, pageHeight, unitScale);
    return pages;
}

void setPlotPageCounter(int (*counter)(Node *block)) {
    plotPageCounter = counter;
}

int getPrintedPlotPage() {
    return printedPlotPage;
}

int getPrintPageCount() {
    return pageCounter;
}

bool isPrintDrawing() {
    // Also true while a metafile or a block list is being drawn, not just during a print.
    return drawing;
}

int countPrintPages(QPagedPaintDevice &device, Node *block, const PrintOptions &options) {
    pageCounter = int(planFor(pageFrame(device), block, options).size());
    return pageCounter;
}

// Returns true when at least one page was planned and all were drawn. It returns false when a
// drawing is already under way, the painter has not begun, progress says stop, a new page can't be
// started or the plan is empty.
bool printPagesOnto(QPainter &painter, QPagedPaintDevice &device, Node *block,
                    const PrintOptions &options, const PrintProgress &progress) {
    if (drawing || !painter.isActive()) return false;
    FlagScope busy(drawing);
    FlagScope printing(outputToPrinter);
    const PageFrame f = pageFrame(device);
    for (const std::string &warning : f.edges.warnings)
        winMsg("%s", warning.c_str());
    const std::vector<PrintPage> pages = planFor(f, block, options);
    pageCounter = int(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        // Asked before the page is drawn and with numbers from 1, so a stop at page 3 leaves pages
        // 1 and 2 already on the device.
        if (progress && !progress(int(i) + 1, int(pages.size()))) return false;
        // The painter's begin has opened the first page, so a new one is started from the second
        // on.
        if (i > 0 && !device.newPage()) return false;
        drawPage(painter, f, pages[i], options);
        endPrintPage(painter, f.edges, f.printableHeight, f.dpiY, pages[i].level, int(i) + 1);
    }
    return !pages.empty();
}

// ---- The print loop --------------------------------------------------------------------

// The modeless box shown while printing; Cancel or Escape stops the print.
class PrintStatusBox : public QDialog {
  public:
    PrintStatusBox(QWidget *parent, const QString &printer, const QString &port) : QDialog(parent) {
        setObjectName("PrintDlgBox");
        setWindowTitle("Tarnis");
        auto *layout = new QVBoxLayout(this);
        auto *target = new QLabel(QString("Printing to %1 on %2").arg(printer, port), this);
        target->setObjectName("218");
        page_ = new QLabel(this);
        page_->setObjectName("318");
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(target);
        layout->addWidget(page_);
        layout->addWidget(buttons);
        // Modeless, so that show returns at once and the print loop can go on behind the box.
        setModal(false);
    }
    void showPage(int page, int total) {
        page_->setText(QString::asprintf("Page %d of %d", page, total));
        // The print runs on the GUI thread without returning to the event loop; without this call
        // the label would not repaint and a click on Cancel would not arrive.
        QCoreApplication::processEvents();
    }
    // Cancel and Escape stop the print; the box goes.
    void reject() override {
        // The print loop reads this after its next showPage, so a cancel takes effect between
        // pages, not within one.
        cancelled = true;
        hide();
    }
    bool cancelled = false;

  private:
    QLabel *page_;
};

QDialog *makePrintStatusBox(QWidget *parent, const QString &printer, const QString &port) {
    return new PrintStatusBox(parent, printer, port);
}
bool showPrintStatusPage(QDialog *box, int page, int total) {
    auto *status = dynamic_cast<PrintStatusBox *>(box);
    // A null box or another kind of dialog has no Cancel to report, so the print goes on.
    if (!status) return true;
    status->showPage(page, total);
    return !status->cancelled;
}

namespace {

// Renames the range buttons of the print dialog to the diagram's ranges.
void nameRanges(QPrintDialog &dialog, bool plot) {
    for (QRadioButton *button : dialog.findChildren<QRadioButton *>()) {
        // Buttons are known by their text, so the mnemonic sign is removed before comparing. The
        // new names must agree with readPrintDialog, which takes Selection as the level and below
        // and CurrentPage as the level alone.
        QString text = button->text().remove('&');
        if (text == "All")
            button->setText("&All");
        else if (text == "Selection")
            button->setText("Current Level and &Below");
        else if (text == "Current Page")
            button->setText(plot ? "Plot" : "Current &Level");
        if (plot) button->setEnabled(false);
    }
}

} // namespace

QPrintDialog *makePrintDialog(QPrinter &printer, const PrintOptions &options, bool plot,
                              QWidget *parent) {
    auto *dialog = new QPrintDialog(&printer, parent);
    dialog->setOption(QAbstractPrintDialog::PrintToFile, false);
    if (!plot) {
        dialog->setOption(QAbstractPrintDialog::PrintSelection, true);
        dialog->setOption(QAbstractPrintDialog::PrintCurrentPage, true);
    }
    dialog->setOption(QAbstractPrintDialog::PrintPageRange, false);
    auto *tab = new QWidget;
    tab->setWindowTitle("Diagram Options");
    auto *layout = new QVBoxLayout(tab);
    auto *fit = new QCheckBox("Fit to &Page", tab);
    // The object names are how readPrintDialog finds the boxes again, so both places must use the
    // same ones.
    fit->setObjectName("450");
    auto *tile = new QCheckBox("&Tile Pages", tab);
    tile->setObjectName("451");
    auto *screen = new QCheckBox("Print Current Screen Location", tab);
    screen->setObjectName("1714");
    fit->setChecked(options.fitToPage);
    tile->setChecked(options.tilePages && !options.fitToPage);
    screen->setChecked(options.currentScreenLocation);
    // Fit and tile exclude each other, though both may be off. Unchecking does nothing to the
    // other box, so the two handlers can't set each other off without end.
    QObject::connect(fit, &QCheckBox::toggled, tile, [tile](bool on) {
        if (on) tile->setChecked(false);
    });
    QObject::connect(tile, &QCheckBox::toggled, fit, [fit](bool on) {
        if (on) fit->setChecked(false);
    });
    for (QCheckBox *box : {fit, tile, screen}) {
        box->setEnabled(!plot);
        layout->addWidget(box);
    }
    layout->addStretch();
    dialog->setOptionTabs({tab});
    if (plot) dialog->setPrintRange(QAbstractPrintDialog::CurrentPage);
    nameRanges(*dialog, plot);
    return dialog;
}

void readPrintDialog(QPrintDialog &dialog, PrintOptions &options) {
    auto checked = [&](const char *name) {
        auto *box = dialog.findChild<QCheckBox *>(name);
        return box && box->isEnabled() && box->isChecked();
    };
    auto *fit = dialog.findChild<QCheckBox *>("450");
    // The boxes are disabled for a plot, and the options then stay as the caller set them.
    if (!fit || !fit->isEnabled()) return; // a plot: nothing to choose
    options.fitToPage = checked("450");
    options.tilePages = checked("451");
    options.currentScreenLocation = checked("1714");
    switch (dialog.printRange()) {
    case QAbstractPrintDialog::Selection:
        options.range = PrintRange::LevelAndBelow;
        break;
    case QAbstractPrintDialog::CurrentPage:
        options.range = PrintRange::Level;
        break;
    default:
        options.range = PrintRange::All;
        break;
    }
}

namespace {

bool showPrintDialog(QPrinter &printer, PrintOptions &options, bool plot) {
    std::unique_ptr<QPrintDialog> dialog(makePrintDialog(printer, options, plot, getMainFrame()));
    if (dialog->exec() != QDialog::Accepted) return false;
    readPrintDialog(*dialog, options);
    return true;
}

Node *shownLevel() {
    // A maximized block comes before the current compound, so a plot blown up to the full window
    // is what gets printed.
    if (Node *max = getMaximizedNode()) return max;
    return getCurrentCompound() ? getCurrentCompound() : topLevelCompound();
}

// Kept for the running program; unlike fit and tile it is not put in the page setup and does not
// mark the diagram as modified.
bool printScreenLocation = false;

} // namespace

void setPrintDialogResponder(PrintDialogResponder responder) {
    dialogResponder = std::move(responder);
}

// Returns 0 when printed and 1 when not, a cancel included. A null block means what is shown; a
// nonzero diagram starts with the whole diagram as the range, except for a plot. quiet shows
// neither dialog nor status box.
int printDiagram(Node *block, int diagram, bool quiet) {
    if (drawing) return 1;
    if (!block) block = shownLevel();
    if (!block) return 1;
    const bool plot = isPlot(block);
    PageSetupRecord &layout = pageSetupRecord();
    QPrinter &printer = appPrinter();
    // Set before the dialog opens, so that it starts from the diagram's own orientation.
    printer.setPageOrientation(layout.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    PrintOptions options;
    options.fitToPage = layout.fitToPage;
    options.tilePages = layout.tilePages && !layout.fitToPage;
    options.currentScreenLocation = printScreenLocation;
    options.range = diagram && !plot ? PrintRange::All : PrintRange::Level;
    if (quiet) {
        // Applies to this print alone, as the quiet path does not write these options back to the
        // page setup.
        options.fitToPage = true;
        options.tilePages = false;
        if (QPrinterInfo::defaultPrinter().isNull()) {
            QFileInfo diagramFile(QString::fromLocal8Bit(appServices().getDiagramPath()));
            printer.setOutputFormat(QPrinter::PdfFormat);
            // With no default printer the quiet print goes to a PDF beside the diagram, e.g.
            // "/work/pump.txt" to "/work/pump.pdf".
            printer.setOutputFileName(diagramFile.absolutePath() + "/" +
                                      diagramFile.completeBaseName() + ".pdf");
        }
    } else {
        bool ok = dialogResponder ? dialogResponder(printer, options)
                                  : showPrintDialog(printer, options, plot);
        if (!ok) return 1;
        if (!plot) {
            // Compared before the layout is overwritten, so accepting the dialog unchanged does
            // not mark the diagram as modified.
            if (options.fitToPage != bool(layout.fitToPage) ||
                options.tilePages != bool(layout.tilePages))
                diagramModified = true;
            layout.fitToPage = options.fitToPage;
            layout.tilePages = options.tilePages;
            printScreenLocation = options.currentScreenLocation;
        }
    }
    // Read back from the printer, as the dialog may have turned the page. A plot's orientation is
    // not stored with the diagram.
    const int landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
    if (!plot && landscape != layout.landscape) {
        layout.landscape = landscape;
        diagramModified = true;
    }
    std::unique_ptr<PrintStatusBox> status;
    if (!quiet) {
        QString port =
            printer.outputFileName().isEmpty() ? QString("LPT1:") : printer.outputFileName();
        status = std::make_unique<PrintStatusBox>(
            getMainFrame(), printer.printerName().isEmpty() ? "PDF" : printer.printerName(), port);
        status->show();
    }
    printer.setDocName(QString::fromLocal8Bit(
        simSettings.title[0] ? simSettings.title : appServices().getDiagramPath()));
    QPainter painter;
    if (!painter.begin(&printer)) return 1;
    bool printed = printPagesOnto(painter, printer, block, options, [&](int page, int total) {
        if (status) {
            status->showPage(page, total);
            if (status->cancelled) return false;
        }
        return true;
    });
    // Aborted before the painter ends, since ending it would finish the job in the normal way.
    if (!printed) printer.abort();
    painter.end();
    return printed ? 0 : 1;
}

void printPreview(QWidget *parent, Node *block) {
    if (drawing) return;
    if (!block) block = shownLevel();
    if (!block) return;
    PrintOptions options;
    options.fitToPage = pageSetupRecord().fitToPage;
    options.tilePages = pageSetupRecord().tilePages && !options.fitToPage;
    options.range = PrintRange::Level;
    QPrintPreviewDialog dialog(&appPrinter(), parent);
    // The dialog asks for its pages again when paper or orientation change, so they are planned
    // afresh on each request. The block is fixed beforehand, so the preview stays with one level.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [block](QPrinter *printer) { paintPreviewPages(printer, block); });
    dialog.exec();
}

void paintPreviewPages(QPrinter *printer, Node *block) {
    if (!printer || drawing) return;
    PrintOptions options;
    options.fitToPage = pageSetupRecord().fitToPage;
    options.tilePages = pageSetupRecord().tilePages && !options.fitToPage;
    options.range = PrintRange::Level;
    countPrintPages(*printer, block, options);
    QPainter painter(printer);
    printPagesOnto(painter, *printer, block, options);
}

// ---- Page boundary ------------------------------------------------------------------------

QPageSize::PageSizeId paperOfCode(int code) {
    switch (code) {
    case 3:
        return QPageSize::Tabloid;
    case 4:
        return QPageSize::Ledger;
    case 5:
        return QPageSize::Legal;
    case 9:
        return QPageSize::A4;
    case 25:
        return QPageSize::AnsiD;
    case 26:
        return QPageSize::AnsiE;
    default:
        return QPageSize::Letter;
    }
}

// Width first, upright, except Ledger, which is already wider than high, so turning it to
// landscape gives 11 by 17. Papers not listed count as Letter.
QSizeF paperInches(QPageSize::PageSizeId paper) {
    switch (paper) {
    case QPageSize::Tabloid:
        return {11, 17};
    case QPageSize::Ledger:
        return {17, 11};
    case QPageSize::Legal:
        return {8.5, 14};
    case QPageSize::A4:
        return {8.2677, 11.69289};
    case QPageSize::AnsiD:
        return {22, 34};
    case QPageSize::AnsiE:
        return {34, 44};
    default:
        return {8.5, 11};
    }
}

QSizeF pageBoundaryInches(QPageSize::PageSizeId paper, bool landscape,
                          const PageSetupRecord &margins) {
    QSizeF size = paperInches(paper);
    // Turned before the margins come off, because the margins belong to the page as it is read:
    // Letter in landscape with 1-inch margins leaves 9 by 6.5.
    if (landscape) size.transpose();
    return {size.width() - margins.leftMargin - margins.rightMargin,
            size.height() - margins.topMargin - margins.bottomMargin};
}

void drawPageBoundary(tn::ui::DrawContext *dc, int scrollX, int scrollY) {
    if (!dc || QPrinterInfo::defaultPrinter().isNull()) return;
    const QPageSize::PageSizeId paper = QPrinterInfo::defaultPrinter().defaultPageSize().id();
    const QSizeF inches = pageBoundaryInches(paper, pageSetupRecord().landscape, pageSetupRecord());
    const int width = int(inches.width() * kCanvasDpi), height = int(inches.height() * kCanvasDpi);
    TnGdiObject pen = tn::ui::createPen(tn::ui::PS_DOT, 1, 0xff0000);
    TnGdiObject brush = tn::ui::createBrush(tn::ui::BS_NULL, 0, 0);
    TnGdiObject oldPen = dc->selectObject(pen);
    TnGdiObject oldBrush = dc->selectObject(brush);
    // The frame is fixed to the diagram's origin, so the scroll position is taken off. Letter with
    // 1-inch margins gives 6.5 * 96 = 624 by 9 * 96 = 864. The null brush leaves the diagram
    // inside the frame visible.
    dc->rectangle(-scrollX, -scrollY, width - scrollX, height - scrollY);
    dc->selectObject(oldPen);
    dc->selectObject(oldBrush);
    tn::ui::deleteGdiObject(pen);
    tn::ui::deleteGdiObject(brush);
}

// ---- Metafiles ---------------------------------------------------------------------------

namespace {

// The compound's members joined with its boundary tabs: horizontally only
// when it has outputs, vertically always.
RECT metafileBounds(Node *compound) {
    RECT bounds = levelBounds(compound);
    // Starts the wrong way round, so that left <= right holds below just when a tab has been met.
    int left = 5000, right = -5000, top = 5000, bottom = -5000;
    const CanvasMetrics &m = canvasMetrics();
    forEachTab(compound, [&](Wart *w) {
        tn::ui::DcPoint at = getWartCanvasOrigin(w);
        left = std::min(left, at.x);
        right = std::max(right, at.x + m.wartWidth);
        top = std::min(top, at.y);
        bottom = std::max(bottom, at.y + m.wartHeight);
    });
    if (listCount(&compound->outputs) > 0 && left <= right) {
        bounds.left = std::min<int32_t>(bounds.left, left);
        bounds.right = std::max<int32_t>(bounds.right, right);
    }
    if (top <= bottom) {
        bounds.top = std::min<int32_t>(bounds.top, top);
        bounds.bottom = std::max<int32_t>(bounds.bottom, bottom);
    }
    if (listCount(&compound->inputs) == 0) {
        bounds.right -= bounds.left;
        bounds.left = 0;
    }
    // The height is counted from the canvas origin, so empty space above the blocks is kept and
    // bottom is the picture's height.
    bounds.top = 0;
    return bounds;
}

} // namespace

int writeNodeMetafile(Node *compound, const char *fileName, int withTitle) {
    if (!compound || !fileName || !fileName[0] || drawing) return 0;
    FlagScope busy(drawing);
    const uint8_t flags = compound->flags;
    // Opened before the bounds are taken, since they use the positions of the boundary tabs. The
    // former flags come back after the drawing, on success and failure alike.
    compound->flags |= NF_OPEN;
    RECT bounds = metafileBounds(compound);
    std::string title;
    if (withTitle) {
        char buffer[180] = {};
        if (compound == topLevelCompound())
            std::strcpy(buffer, "Top Level");
        else
            getNodePath(compound, buffer, sizeof buffer);
        title = buffer;
        // Makes room for the title in one added line at the bottom; the title's rectangle below is
        // that same line.
        bounds.bottom += canvasMetrics().lineHeight;
    }
    const QString target = QString::fromLocal8Bit(fileName);
    // Drawn under a temporary name first, so a failed drawing leaves an existing file of the
    // target name as it was.
    const QString temporary = target + ".tmp";
    bool ok = false;
    {
        // The inner block ends the painter and the generator before the file is renamed, so that
        // nothing still holds it open.
        QSvgGenerator svg;
        svg.setFileName(temporary);
        svg.setDescription("Tarnis");
        svg.setResolution(96);
        svg.setSize(QSize(std::max<int32_t>(1, bounds.right - bounds.left),
                          std::max<int32_t>(1, bounds.bottom)));
        svg.setViewBox(QRect(0, 0, std::max<int32_t>(1, bounds.right - bounds.left),
                             std::max<int32_t>(1, bounds.bottom)));
        QPainter painter;
        if (painter.begin(&svg)) {
            FlagScope printing(outputToPrinter);
            painter.translate(-bounds.left, 0);
            QImage reference(1, 1, QImage::Format_RGB32);
            tn::ui::DrawContext dc(&reference);
            dc.setDeviceKind(tn::ui::DeviceKind::Metafile);
            dc.attachPainter(&painter);
            drawPrintLevel(dc, compound);
            if (withTitle) {
                dc.setTextColor(0);
                int l = bounds.left, t = bounds.bottom - canvasMetrics().lineHeight,
                    r = bounds.right, b = bounds.bottom;
                dc.drawText(title.c_str(), int(title.size()), &l, &t, &r, &b,
                            tn::ui::DT_CENTER | tn::ui::DT_SINGLELINE | tn::ui::DT_NOPREFIX);
            }
            dc.attachPainter(nullptr);
            // The outcome of the drawing counts just once the painter has ended; if begin failed,
            // ok stays false and the temporary file is removed.
            ok = painter.end();
        }
    }
    compound->flags = flags;
    if (!ok) {
        QFile::remove(temporary);
        winMsg("Can't create metafile %s", fileName);
        return 0;
    }
    // QFile::rename does not replace an existing file, so the old one has to go first.
    QFile::remove(target);
    if (!QFile::rename(temporary, target)) {
        winMsg("Can't copy metafile %s (error %d)", fileName, errno);
        QFile::remove(temporary);
        return 0;
    }
    return 1;
}

void drawBlocksToDC(tn::ui::DrawContext *dc, List *list, Node *extra) {
    if (!dc || !listCount(list) || drawing) return;
    FlagScope busy(drawing);
    FlagScope printing(outputToPrinter);
    // A single plot is painted by its own painter at its screen size from 0,0, without tabs or
    // wires.
    if (listCount(list) == 1 && isPlot(static_cast<Node *>(getListItem(list, 0)))) {
        Node *plot = static_cast<Node *>(getListItem(list, 0));
        RECT rect{0, 0, plot->rect.right - plot->rect.left, plot->rect.bottom - plot->rect.top};
        if (DisplayPainter paint = getDisplayPainter(KIND_PLOT)) paint(dc, plot, &rect, 0);
        return;
    }
    // The level supplies the boundary tabs and is made the current compound for the drawing; the
    // blocks drawn are still those of the list.
    Node *level = extra ? extra : topLevelCompound();
    if (!level) return;
    drawPrintBlocks(*dc, list, level);
}

// "&Print" of a block window's system menu prints that block's level.
static const bool blockPrintInstalled =
    (blockWindowHooks().printDiagram = [](Node *node, int mode) { printDiagram(node, mode); }, true);
