/*
 * Takes drops on the canvas: a palette block, carried as its command id, or local diagram files.
 * dropOnCanvas tries the block id first and looks at files only when there is none. A new block
 * goes through the view's normal placement, while files go to the main frame's hook.
 */
#include "tarnis32/app/view_drop.h"

#include "tarnis32/app/canvas.h"
#include "tarnis32/app/diagram_view.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/node_windows.h"
#include "tarnis32/engine/plugin_blocks.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/sim_settings.h"

#include <QFileInfo>
#include <QMimeData>
#include <QPoint>
#include <QUrl>

const char *const kBlockCommandMime = "application/x-tarnis-block-command";

namespace {

constexpr int kDroppedFromPalette = 273;

// The built-in range excludes its upper end; ids from there on count only if isUserBlockId accepts
// them.
bool isBlockTypeId(int id) {
    return (id >= ID_FIRST_BLOCK_TYPE && id < ID_FIRST_PLUGIN_BLOCK) || isUserBlockId(id);
}

// Reads the id as decimal text; a missing format, text that is no number or an id of no block type
// all give 0.
int blockCommandOf(const QMimeData *data) {
    if (!data || !data->hasFormat(kBlockCommandMime)) return 0;
    bool ok = false;
    int id = QString::fromLatin1(data->data(kBlockCommandMime)).trimmed().toInt(&ok);
    return ok && isBlockTypeId(id) ? id : 0;
}

// Local diagram files among the dropped URLs.
QStringList diagramFilesOf(const QMimeData *data) {
    QStringList files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile()) continue;
        QString path = url.toLocalFile();
        // The extension matches in either case, and a folder with such a name is left out.
        if (QFileInfo(path).isFile() && path.endsWith(".tnx", Qt::CaseInsensitive)) files << path;
    }
    return files;
}

bool editingLocked() {
    AppServices &app = appServices();
    return app.isDiagramReadOnly() || (simSettings.viewOptions & VIEW_READ_ONLY) || app.isDisplayMode();
}

} // namespace

// The object has no parent, so the caller owns it until a drag takes it over.
QMimeData *makeBlockCommandMime(int commandId) {
    auto *data = new QMimeData;
    data->setData(kBlockCommandMime, QByteArray::number(commandId));
    return data;
}

bool canvasAcceptsDrop(const QMimeData *data) {
    if (editingLocked()) return false;
    return blockCommandOf(data) != 0 || !diagramFilesOf(data).isEmpty();
}

bool dropPaletteBlock(int id, int x, int y) {
    CTarnisvcView *view = getCanvasView();
    const NodeGenInfo *row = isBlockTypeId(id) ? getNodeGenInfo(id) : nullptr;
    if (!view || !row) return false;
    Node *node = makeDefaultNode(row);
    if (!node) return false;
    // Tested here as well, since this function can be called without canvasAcceptsDrop.
    bool refused = editingLocked();
    if (!refused && (node->kind == KIND_USER_DLL || node->kind == KIND_MENU_DLL)) {
        // Packs y into the high and x into the low 16 bits: (3, 2) becomes 131075. The point (0,
        // 0) is sent as 1. An answer above 1 refuses the block.
        intptr_t packed = (x || y) ? (intptr_t(uint16_t(y)) << 16) | uint16_t(x) : 1;
        refused = callDllBlockEvent(node, kDroppedFromPalette, id, packed) > 1;
    }
    if (refused) {
        // The node is not placed yet, so it has to be deleted here.
        deleteNode(node, 1);
        return false;
    }
    // Through placement, at once: as if the block followed the mouse and
    // the drop were the click.
    view->m_pPlacingNode = view->beginNodePlacement(node);
    view->m_nMouseMode = 1;
    view->OnLButtonDown(Qt::NoModifier, QPoint(x, y));
    diagramModified = true;
    return true;
}

bool dropOnCanvas(const QMimeData *data, const QPoint &point) {
    if (!canvasAcceptsDrop(data)) return false;
    if (int id = blockCommandOf(data)) return dropPaletteBlock(id, point.x(), point.y());
    // Turns true once one file is added and stays so; a later failure does not reset it, and the
    // remaining files are still tried.
    bool added = false;
    for (const QString &file : diagramFilesOf(data))
        if (auto add = mainFrameHooks().addDiagramFile) added = add(file.toLocal8Bit().constData()) || added;
    if (added) {
        diagramModified = true;
        showCurrentGroup();
    }
    return added;
}
