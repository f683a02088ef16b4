/*
 * Serialises the current diagram selection and renders it twice through one shared drawing
 * routine, then bundles the results into a single mime object for the system clipboard. Reading
 * goes the other way: the diagram text is checked for, fetched as bytes and handed to the paste
 * parser with its length. Both pictures take their block list and bounds from the same helpers, so
 * they agree in extent. The last function hands these operations, with wiring and flipping, to the
 * undo journal as callbacks.
 */
#include "tarnis32/app/clipboard.h"

#include "platform/ui/draw_context.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/diagram_print.h"
#include "tarnis32/app/document.h"
#include "tarnis32/app/wart_window.h"
#include "tarnis32/app/wires.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_copies.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/undo_journal.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QSvgGenerator>

#include <algorithm>

namespace {

constexpr char kSvgMimeType[] = "image/svg+xml";
constexpr char kPngMimeType[] = "image/png";

// The blocks a picture shows: the selection, else the current group.
List *pictureList() {
    List *selection = getSelection();
    return listCount(selection) ? selection : getCurrentGroup();
}

RECT pictureBounds(List *list) {
    RECT bounds{};
    getListBounds(list, &bounds);
    return bounds;
}

// Draws the blocks with their top-left at the painter's origin.
void drawPicture(QPainter &painter, List *list, const RECT &bounds) {
    // Shifts diagram coordinates so the bounds' corner lands on the origin: with left 40 and top
    // 25, a block at (50, 30) is drawn at (10, 5).
    painter.translate(-bounds.left, -bounds.top);
    // The one-pixel image merely gives the context a device to be built on; the drawing goes to
    // the attached painter, which is detached again before the context is destroyed.
    QImage reference(1, 1, QImage::Format_RGB32);
    tn::ui::DrawContext dc(&reference);
    dc.setDeviceKind(tn::ui::DeviceKind::Metafile);
    dc.attachPainter(&painter);
    drawBlocksToDC(&dc, list, nullptr);
    dc.attachPainter(nullptr);
}

QClipboard *clipboard() {
    // Null when the application object is missing or has no GUI; callers must test for it.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance())
               ? QGuiApplication::clipboard()
               : nullptr;
}

} // namespace

QByteArray makeClipboardText() {
    std::string text = serializeDiagramText(true);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray makeSelectionMetafile(QSize *size) {
    List *list = pictureList();
    RECT bounds = pictureBounds(list);
    // Empty or degenerate bounds still give a picture of at least 1 by 1.
    QSize extent(std::max(1, int(bounds.right - bounds.left)),
                 std::max(1, int(bounds.bottom - bounds.top)));
    if (size) *size = extent;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The painter and generator live in this inner scope so that the SVG is completely written
        // before the buffer is read.
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setDescription("Tarnis");
        svg.setResolution(96);
        // The picture's size fixes its extent.
        svg.setSize(extent);
        // A view box equal to the size keeps one drawing unit at one SVG pixel.
        svg.setViewBox(QRect(QPoint(0, 0), extent));
        QPainter painter;
        if (painter.begin(&svg)) {
            if (listCount(list)) drawPicture(painter, list, bounds);
            painter.end();
        }
    }
    return buffer.data();
}

QImage makeSelectionPicture() {
    List *list = pictureList();
    RECT bounds = pictureBounds(list);
    QImage image(std::max(1, int(bounds.right - bounds.left)),
                 std::max(1, int(bounds.bottom - bounds.top)), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    if (listCount(list)) drawPicture(painter, list, bounds);
    painter.end();
    return image;
}

QMimeData *makeSelectionMimeData() {
    auto *data = new QMimeData;
    data->setData(kDiagramMimeType, makeClipboardText());
    data->setData(kSvgMimeType, makeSelectionMetafile());
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    makeSelectionPicture().save(&buffer, "PNG");
    data->setData(kPngMimeType, png);
    return data;
}

void copySelectionToClipboard() {
    QClipboard *board = clipboard();
    // Without a selection the clipboard keeps its contents, although the picture functions alone
    // would fall back to the current group.
    if (!board || !listCount(getSelection())) return;
    AppServices &app = appServices();
    app.setWaitCursor(true);
    // The clipboard takes ownership of the mime object, so it must not be deleted here.
    board->setMimeData(makeSelectionMimeData());
    app.setWaitCursor(false);
    app.updateEditMenu();
}

bool clipboardHasDiagram() {
    QClipboard *board = clipboard();
    const QMimeData *data = board ? board->mimeData() : nullptr;
    return data && data->hasFormat(kDiagramMimeType);
}

bool readClipboardDiagram() {
    QClipboard *board = clipboard();
    const QMimeData *data = board ? board->mimeData() : nullptr;
    if (!data || !data->hasFormat(kDiagramMimeType)) return false;
    QByteArray bytes = data->data(kDiagramMimeType);
    if (bytes.isEmpty()) {
        winMsg("Clipboard empty");
        return false;
    }
    // The text need not end in a zero byte: the reader gets its size.
    return parsePasteText(bytes.constData(), size_t(bytes.size()));
}

void installEditJournalHooks() {
    UndoHooks &hooks = undoHooks();
    hooks.connect = [](Wart *a, Wart *b) { return redrawWireIfShown(a, b) != 0; };
    hooks.disconnect = [](Wart *input) { disconnectWart(input); };
    hooks.flipNode = [](Node *node, int horizontal) {
        // The flag is toggled, so a second horizontal flip undoes the first; a vertical flip
        // leaves it alone.
        if (horizontal) node->flags ^= NF_SIDES_SWAPPED;
        // Pass 0 handles the output tabs and pass 1 the inputs; the node is redrawn once, after
        // both.
        for (int input = 0; input < 2; ++input) {
            List &tabs = input ? node->inputs : node->outputs;
            for (uint32_t i = 0; i < tabs.count; ++i)
                flipWartSide(static_cast<Wart *>(tabs.items[i]), horizontal);
        }
        appServices().redrawNode(node);
    };
    hooks.copySelectionToClipboard = copySelectionToClipboard;
    hooks.beginBulkChange = beginCanvasBulkChange;
    hooks.endBulkChange = endCanvasBulkChange;
    hooks.leaveCompound = [] {
        Node *current = getCurrentCompound();
        // A compound without a parent falls back to the root; when the root itself is current, the
        // two are equal and nothing is entered.
        Node *parent = current && current->parent ? current->parent : getRootCompound();
        if (parent && parent != current) appServices().enterCompound(parent);
    };
}
