#include <QFileInfo>
// Writes pictures of the main window for people to look at: the example
// diagram just opened, and after Go; then the block gallery: one block of
// every kind painted with its label. Runs on the offscreen platform.
//   tn_screenshots <output folder> <diagram> [gallery diagram]
#include "platform/ui/draw_context.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/diagram_font.h"
#include "tarnis32/app/diagram_print.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/canvas_widget.h"
#include "tarnis32/app/diagram_view.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/app/qt_app_services.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node.h"

#include <QDir>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTabWidget>
#include <QImage>
#include <QPainter>
#include <QMdiSubWindow>
#include <QPixmap>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <cstdlib>
#include <string>

namespace {

void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

bool save(QWidget *window, const QString &path) {
    settle();
    bool ok = window->grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "could not write", path.toLocal8Bit().constData());
    return ok;
}

// Every block the gallery file adds, painted into one picture in rows, each
// with the label it shows under it (type names where it has none).
bool saveBlockGallery(const std::string &gallery, const QString &path) {
    // The gallery opens as a diagram of its own; the example stays as it is.
    if (!openDocumentByName(gallery.c_str())) {
        std::printf("could not read %s\n", gallery.c_str());
        return false;
    }
    int before = 0;
    const CanvasMetrics &m = canvasMetrics();
    const int columns = 8, cellW = 18 * m.charWidth, cellH = 5 * m.lineHeight;
    int count = getCurrentNodeCount() - before;
    QImage image(columns * cellW, ((count + columns - 1) / columns) * cellH, QImage::Format_RGB32);
    image.fill(tn::ui::colourFromRef(canvasColors().background));
    QPainter painter(&image);
    tn::ui::DrawContext dc(&image);
    dc.attachPainter(&painter);
    BlockLabelSettings saved = blockLabelSettings();
    blockLabelSettings().blockLabels = true;
    blockLabelSettings().trainingModeLabels = true;
    for (int i = 0; i < count; ++i) {
        Node *node = getNodeFromID(before + 1 + i);
        if (!node) continue;
        RECT kept = node->rect;
        // Each face at least the default block size, within its cell.
        int w = std::clamp(int(kept.right - kept.left), m.defaultNodeWidth + 2 * m.wartWidth, cellW - m.charWidth);
        int h = std::clamp(int(kept.bottom - kept.top), 2 * m.lineHeight, cellH - 2 * m.lineHeight);
        int x = (i % columns) * cellW + m.charWidth / 2, y = (i / columns) * cellH + m.lineHeight / 2;
        node->rect = RECT{x, y, x + w, y + h};
        dc.setViewportOrigin(x, y);
        painter.setClipRect(x, y, w, h);
        paintNode(&dc, node);
        painter.setClipping(false);
        dc.setViewportOrigin(0, 0);
        drawNodeLabel(&dc, node, 0, 0);
        node->rect = kept;
    }
    blockLabelSettings() = saved;
    dc.attachPainter(nullptr);
    painter.end();
    bool ok = image.save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "could not write", path.toLocal8Bit().constData());
    return ok;
}

// The print dialog on its option tab, the status box of a print and the
// preview of the shown level.
bool savePrintPictures(CMainFrame *frame, const QString &folder) {
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    std::unique_ptr<QPrintDialog> dialog(makePrintDialog(printer, PrintOptions{}, false, frame));
    dialog->show();
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->text().remove('&').startsWith("Options")) button->click();
    for (QTabWidget *tabs : dialog->findChildren<QTabWidget *>())
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == "Diagram Options") tabs->setCurrentIndex(i);
    dialog->show();
    bool ok = save(dialog.get(), folder + "/print_dialog_options.png");
    dialog->hide();
    std::unique_ptr<QDialog> status(makePrintStatusBox(frame, "PDF", "diagram.pdf"));
    status->show();
    showPrintStatusPage(status.get(), 2, 6);
    ok = save(status.get(), folder + "/print_status.png") && ok;
    status->hide();
    QPrintPreviewDialog preview(&printer, frame);
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [](QPrinter *p) { paintPreviewPages(p, nullptr); });
    preview.resize(900, 680);
    preview.show();
    ok = save(&preview, folder + "/print_preview.png") && ok;
    preview.hide();
    return ok;
}


// Mouse editing as the user sees it on the active diagram: the outline of a
// gain being placed, a rubber band being drawn, the Add Connector line on
// an input tab.
bool saveMouseEditingPictures(CMainFrame *frame, const QString &folder) {
    CTarnisvcView *view = getCanvasView();
    if (!view || !view->canvas()) return false;
    NodeGenInfo *rows = getBuiltinNodeTypes();
    int gain = ID_FIRST_BLOCK_TYPE + int(getNodeGenInfoFromName("gain") - rows);
    bool ok = true;
    if (frame->OnCommand(gain)) {
        view->OnMouseMove(Qt::NoModifier, QPoint(260, 260));
        view->OnMouseMove(Qt::NoModifier, QPoint(280, 270));
        ok = save(frame, folder + "/placement_outline.png") && ok;
        view->OnLButtonDown(Qt::NoModifier, QPoint(280, 270));
        view->OnLButtonUp(Qt::NoModifier, QPoint(280, 270));
    }
    view->OnLButtonDown(Qt::NoModifier, QPoint(20, 20));
    view->OnMouseMove(Qt::NoModifier, QPoint(330, 300));
    ok = save(frame, folder + "/rubber_band.png") && ok;
    view->OnLButtonUp(Qt::NoModifier, QPoint(330, 300));
    clearSelection();
    // The input tab of the gain just placed (the last block of the level).
    Wart *tab = nullptr;
    if (List *group = getCurrentGroup())
        for (uint32_t i = group->count; i > 0 && !tab; --i)
            if (Wart *w = getInputWart(static_cast<Node *>(group->items[i - 1]), 1); w && w->window) tab = w;
    if (tab && frame->OnCommand(221)) {
        QWidget *widget = tn::ui::windowWidget(tab->window);
        QPoint top = widget->mapTo(view->canvas(), QPoint(widget->width() / 2, 1));
        view->OnMouseMove(Qt::NoModifier, top);
        ok = save(frame, folder + "/add_connector_line.png") && ok;
        view->disarmMouseTool();
    }
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: tn_screenshots <output folder> <diagram> [gallery diagram]\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    QDir().mkpath(folder);
    // The pictures show the built-in settings, not the user's.
    std::string profile = folder.toStdString() + "/profile";
    QDir(QString::fromStdString(profile)).removeRecursively();
    setenv("XDG_CONFIG_HOME", profile.c_str(), 1);
    setenv("TARNIS_INI", (profile + "/tarnis.ini").c_str(), 1);

    std::string diagram = std::filesystem::absolute(argv[2]).string();
    // Opening a diagram changes the working directory: paths are made whole first.
    std::string gallery =
        std::filesystem::absolute(argc == 4 ? argv[3] : "tests/data/block_gallery.tnx").string();
    char nb[] = "-nb";
    char *args[] = {argv[0], nb, diagram.data(), nullptr};
    int count = 3;
    CTarnisvcApp app(count, args);
    // Nobody is there to press a button: boxes take their default answer.
    // Questions are answered No where No is offered: taking pictures never
    // writes a diagram.
    setMessageBoxResponder([](const char *text, unsigned type) {
        std::printf("message: %s\n", text);
        unsigned buttons = type & 0xF;
        if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) return int(IDNO);
        return unattendedAnswer(type);
    });
    if (!app.InitInstance()) return 1;
    CMainFrame *frame = app.mainFrame();
    frame->setGeometry(0, 0, 1024, 700);
    if (QMdiSubWindow *child = frame->activeDiagramFrame()) child->setGeometry(10, 10, 760, 480);
    bool ok = save(frame, folder + "/main_window.png");
    frame->OnCommand(ID_GO);
    ok = save(frame, folder + "/main_window_after_go.png") && ok;
    // The view's modes, each toggled back after its picture.
    frame->OnCommand(107);
    ok = save(frame, folder + "/display_mode.png") && ok;
    frame->OnCommand(107);
    frame->OnCommand(238);
    ok = save(frame, folder + "/presentation_mode.png") && ok;
    frame->OnCommand(238);
    // The status bar's progress form half way through.
    appServices().startProgress(200, "Reading diagram...");
    appServices().updateProgress(100);
    ok = save(frame, folder + "/progress_form.png") && ok;
    appServices().updateProgress(200);
    ok = savePrintPictures(frame, folder) && ok;
    ok = saveBlockGallery(gallery, folder + "/block_gallery.png") && ok;
    if (QMdiSubWindow *child = frame->activeDiagramFrame()) child->setGeometry(10, 10, 990, 640);
    ok = save(frame, folder + "/block_gallery_windows.png") && ok;
    // A sine drawn by a plot window after a run.
    std::string plotDiagram = std::filesystem::absolute(
        std::filesystem::path(diagram).parent_path() / "../tests/data/run/sine_plot.tnx").string();
    if (std::filesystem::exists(plotDiagram) && openDocumentByName(plotDiagram.c_str())) {
        if (QMdiSubWindow *child = frame->activeDiagramFrame()) child->setGeometry(10, 10, 760, 480);
        frame->OnCommand(ID_GO);
        ok = save(frame, folder + "/plot_window.png") && ok;
    }
    ok = saveMouseEditingPictures(frame, folder) && ok;
    QDir(QString::fromStdString(profile)).removeRecursively();
    return ok ? 0 : 1;
}
