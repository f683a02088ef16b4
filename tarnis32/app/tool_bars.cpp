/*
 * Holds the fixed tables of tool bars and palette commands and makes the icons for their buttons.
 * A palette id maps to a block name, and paletteIcon paints a temporary node of that name to get
 * its picture, which it caches. Other commands take their icon from the desktop theme or the
 * widget style. Bars can be found by id or by frame index, and the default row lists frame
 * indexes.
 */
#include "tarnis32/app/tool_bars.h"

#include "platform/ui/draw_context.h"
#include "tarnis32/app/block_painting.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr int kArithmetic[] = {544, 545, 551, 546, 550, 549, 552, 553, 543, 547, 548};
constexpr int kAnnotation[] = {564, 563, 565, 566, 567, 568, 569, 570};
constexpr int kProducer[] = {529, 530, 531, 532, 533, 534, 581, 582, 583, 580, 579};
constexpr int kConsumer[] = {535, 536, 537, 538, 539, 540, 541, 542};
constexpr int kSimControl[] = {55, 56, 53, 57};
// C++ has no zero-length arrays, so one dummy element stands here and kBars gives this bar a span
// of length 0.
constexpr int kUser[] = {0}; // filled from the user button definitions
// The nonzero ids here and those in kSimControl need a row in commandIcon; an id without one gets
// an empty icon.
constexpr int kMain[] = {57600, 57601, 57603, 57607, 0, 57635, 57634, 57637, 0,
                         221,   223,   0,     617,   618};
constexpr int kBoolean[] = {554, 555, 556, 557, 559, 558, 560, 561, 562};
constexpr int kDynamic[] = {571, 574, 577, 576, 575, 578, 572, 573};

// Frame indexes: 0 Main, 1 Sim Control, 2 Producer, 3 Boolean, 4 Dynamic,
// 5 Consumer, 6 Arithmetic, 7 Annotation, 8 User.
const ToolBarDesc kBars[TOOL_BAR_COUNT] = {
    {59400, "Arithmetic Blocks", 6, kArithmetic}, {59401, "Annotation Blocks", 7, kAnnotation},
    {59398, "Producer Blocks", 2, kProducer},     {59399, "Consumer Blocks", 5, kConsumer},
    {59396, "Sim Control", 1, kSimControl},       {59397, "User Toolbar", 8, {kUser, 0}},
    {59392, "Main", 0, kMain},                    {59402, "Boolean Blocks", 3, kBoolean},
    {59403, "Dynamic Blocks", 4, kDynamic},
};

// Main, then Sim Control, Producer, Consumer, Annotation, Arithmetic,
// Boolean, User and Dynamic, each right of the one before.
constexpr int kDefaultRow[TOOL_BAR_COUNT] = {0, 1, 2, 5, 7, 6, 3, 8, 4};

// Indexed by id - ID_PALETTE_FIRST, so the order must follow the ids. A name left out would shift
// the later ones and leave a null pointer at the end.
const char *const kPaletteNames[ID_PALETTE_LAST - ID_PALETTE_FIRST + 1] = {
    "const",           "ramp",        "step",          "pulseTrain",     "sinusoid",
    "import",          "display",     "plot",          "light",          "meter",
    "histogram",       "export",      "stop",          "error",          "pow",
    "*",               "/",           "abs",           "sign",           "unitConversion",
    "gain",            "convert",     "summingJunction", "1/X",          "-X",
    ">",               ">=",          "<",             "<=",             "!=",
    "==",              "and",         "or",            "not",            "scalarToVec",
    "label",           "vecToScalar", "comment",       "variable",       "wirePositioner",
    "date",            "bezel",       "integrator",    "limitedIntegrator", "resetIntegrator",
    "unitDelay",       "timeDelay",   "sampleHold",    "transferFunction", "stateSpace",
    "slider",          "button",      "sawtooth",      "squareWave",     "triangleWave",
};

constexpr int kIconWidth = 44, kIconHeight = 24;

} // namespace

std::span<const ToolBarDesc> toolBarDescs() {
    return kBars;
}

// Searches by the index field, which is not the place in kBars: index 0 is Main, while the first
// entry is Arithmetic Blocks.
const ToolBarDesc *toolBarByIndex(int index) {
    for (const ToolBarDesc &bar : kBars)
        if (bar.index == index) return &bar;
    return nullptr;
}

const ToolBarDesc *toolBarById(int id) {
    for (const ToolBarDesc &bar : kBars)
        if (bar.id == id) return &bar;
    return nullptr;
}

std::span<const int> defaultToolBarRow() {
    return kDefaultRow;
}

const char *paletteBlockName(int id) {
    // This range check is what keeps the table access below within bounds.
    if (!isPaletteCommand(id)) return nullptr;
    return kPaletteNames[id - ID_PALETTE_FIRST];
}

bool isPaletteCommand(int id) {
    return id >= ID_PALETTE_FIRST && id <= ID_PALETTE_LAST;
}

QIcon paletteIcon(const char *blockName) {
    // Lives until the program ends and has no lock, so calls must come from one thread, as QPixmap
    // generally needs the GUI thread anyway.
    static std::map<std::string, QIcon> cache;
    if (!blockName) return {};
    if (auto it = cache.find(blockName); it != cache.end()) return it->second;
    const NodeGenInfo *row = getNodeGenInfoFromName(blockName);
    // Painted at twice the icon size, 88 by 48. It stays transparent for an unknown name, and that
    // blank icon is cached too.
    QImage image(kIconWidth * 2, kIconHeight * 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (row) {
        // A block of its own, outside every diagram, just for its face.
        int mode = setNodeCreateMode(1);
        // Making the temporary node must not mark the user's diagram as changed, so the flag is
        // put back afterwards, as is the creation mode, even if no node was made.
        bool modified = diagramModified;
        Node *node = makeDefaultNode(row);
        setNodeCreateMode(mode);
        diagramModified = modified;
        if (node) {
            const CanvasMetrics &m = canvasMetrics();
            // The face at the size a new block gets, tall enough for its glyph.
            int w = std::max(int(node->rect.right - node->rect.left), m.defaultNodeWidth);
            int h = std::max(int(node->rect.bottom - node->rect.top), 2 * m.lineHeight);
            // Limits wide faces so they stay legible when shrunk: with h 32, a width of 120
            // becomes 64.
            w = std::min(w, 2 * h);
            QImage face(w, h, QImage::Format_ARGB32_Premultiplied);
            face.fill(Qt::white);
            {
                // The inner scope ends painting on face before it is scaled below.
                QPainter painter(&face);
                tn::ui::DrawContext dc(&face);
                dc.attachPainter(&painter);
                RECT kept = node->rect;
                // The face image starts at 0, 0, so the node is moved there for painting and gets
                // its own rectangle back afterwards.
                node->rect = RECT{0, 0, w, h};
                paintNode(&dc, node);
                node->rect = kept;
                dc.attachPainter(nullptr);
            }
            // The ratio is kept and the rest centred: a 64 by 32 face becomes 88 by 44, with 2
            // transparent rows above and below.
            QImage scaled = face.scaled(image.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            QPainter painter(&image);
            painter.drawImage((image.width() - scaled.width()) / 2,
                              (image.height() - scaled.height()) / 2, scaled);
            painter.setPen(Qt::darkGray);
            // drawRect with a one pixel pen covers one pixel more than the given size, hence the -
            // 1 on both sides.
            painter.drawRect((image.width() - scaled.width()) / 2,
                             (image.height() - scaled.height()) / 2, scaled.width() - 1,
                             scaled.height() - 1);
            // The node belongs to no diagram, so it is deleted here once its picture is taken.
            deleteNode(node, 0);
        }
    }
    QIcon icon(QPixmap::fromImage(image));
    cache.emplace(blockName, icon);
    return icon;
}

// The desktop theme is tried first, and the style's standard pixmap serves where the theme lacks
// the name. Results are not cached, so each call repeats the lookup.
QIcon commandIcon(int id) {
    struct Themed {
        int id;
        const char *theme;
        QStyle::StandardPixmap fallback;
    };
    static const Themed icons[] = {
        {57600, "document-new", QStyle::SP_FileIcon},
        {57601, "document-open", QStyle::SP_DialogOpenButton},
        {57603, "document-save", QStyle::SP_DialogSaveButton},
        {57607, "document-print", QStyle::SP_ComputerIcon},
        {57635, "edit-cut", QStyle::SP_TrashIcon},
        {57634, "edit-copy", QStyle::SP_FileLinkIcon},
        {57637, "edit-paste", QStyle::SP_DialogApplyButton},
        {221, "list-add", QStyle::SP_ArrowUp},
        {223, "list-remove", QStyle::SP_ArrowDown},
        {617, "zoom-in", QStyle::SP_TitleBarMaxButton},
        {618, "zoom-out", QStyle::SP_TitleBarMinButton},
        {55, "media-playback-start", QStyle::SP_MediaPlay},
        {56, "media-playback-stop", QStyle::SP_MediaStop},
        {53, "media-skip-forward", QStyle::SP_MediaSkipForward},
        {57, "media-seek-forward", QStyle::SP_MediaSeekForward},
    };
    for (const Themed &entry : icons)
        if (entry.id == id) {
            QIcon themed = QIcon::fromTheme(entry.theme);
            if (!themed.isNull()) return themed;
            return QApplication::style() ? QApplication::style()->standardIcon(entry.fallback)
                                         : QIcon();
        }
    return {};
}
