// Writes a picture of every dialog of the analysis add-on and of the
// plots it draws (make screenshots), on the offscreen platform.
//   tn_analyze_screenshots <output folder>
#include "analyze/analyze.h"
#include "analyze/cmat.h"
#include "analyze/lin.h"
#include "analyze/responses.h"
#include "analyze/rlocus.h"
#include "analyze/xfer.h"
#include "platform/ui/draw_context.h"
#include "platform/ui/qt_dlg_handle.h"
#include "tarnis32/app/qt_app_services.h"
#include "tarnis32/displays/plot_painter.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compounds.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Renders each dialog and plot to a PNG without a user. For a dialog, main first calls grab to
// install a driver and then runs the blocking command; the driver saves the picture and cancels
// the dialog so that the command returns. Plots open no window: they are computed from small fixed
// systems and painted into an image by savePlot. This flag is shared by both paths, starts true,
// drops to false at the first failed save, and becomes the exit status.
bool ok = true;

// Saves the pictures of the next modal dialogs under these names, in turn.
void grab(const QString &folder, std::vector<QString> names) {
    // The driver runs after grab has returned, so it owns the names through a shared pointer;
    // copies of the lambda then consume one common queue.
    auto queue = std::make_shared<std::vector<QString>>(std::move(names));
    tn::ui::setDialogDriver([folder, queue](tn::ui::QtDlgHandle &h) {
        // Events still pending when the dialog opens, such as layout and paint requests, are
        // delivered before its picture is taken.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        // A dialog beyond the listed names is saved as extra.png, and a further one overwrites it.
        QString path = folder + "/" + (queue->empty() ? QString("extra") : queue->front()) + ".png";
        if (!queue->empty()) queue->erase(queue->begin());
        bool saved = h.dialog()->grab().save(path, "PNG");
        std::printf("%s %s\n", saved ? "wrote" : "could not write", path.toLocal8Bit().constData());
        ok = ok && saved;
        // Cancelling ends the modal loop. Where one command opens two dialogs in a row, this is
        // what lets the second appear and take the next name.
        h.command(IDCANCEL);
    });
}

// The plot as its window paints it.
void savePlot(const QString &folder, Node *plot, const QString &name) {
    QImage image(480, 320, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner block bounds the painter's life: it has to finish with the image before the
        // image is saved below.
        QPainter painter(&image);
        tn::ui::DrawContext dc(&image);
        QFont font("DejaVu Sans");
        font.setPixelSize(11);
        dc.selectFont(font);
        dc.attachPainter(&painter);
        RECT r{0, 0, image.width(), image.height()};
        paintPlot(&dc, plot, &r, 0);
        // Detached while the painter still exists, so the context holds no pointer to it during
        // destruction.
        dc.attachPainter(nullptr);
    }
    QString path = folder + "/" + name + ".png";
    bool saved = plot && image.save(path, "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "could not write", path.toLocal8Bit().constData());
    ok = ok && saved;
}

// Value k goes to row k / cols, column k % cols: with {0, 1, -5, -2} and two columns, k = 2 puts
// -5 at row 1, column 0. The list may hold at most rows * cols values. The caller frees the matrix
// with gfree.
MATRIX *filled(int rows, int cols, std::initializer_list<double> rowMajor) {
    MATRIX *m = matDecl(rows, cols);
    int k = 0;
    for (double v : rowMajor) {
        anl::matAt(m, unsigned(k / cols), unsigned(k % cols)) = v;
        ++k;
    }
    return m;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tn_analyze_screenshots <output folder>\n");
        return 2;
    }
    // Qt reads the platform name when the application object is constructed, so this has to come
    // first.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    QDir().mkpath(folder);
    std::string profile = folder.toStdString() + "/analyze-profile";
    // Starts from an empty profile, so settings left there by an earlier run cannot change the
    // pictures. The variable is set before the services are created.
    QDir(QString::fromStdString(profile)).removeRecursively();
    setenv("XDG_CONFIG_HOME", profile.c_str(), 1);
    QtAppServices services;
    setAppServices(&services);
    // Messages are printed and answered as an unattended run answers them.
    setMessageBoxResponder([](const char *text, unsigned type) {
        std::printf("message: %s\n", text);
        return unattendedAnswer(type);
    });
    anl::registerTemplates();

    grab(folder, {"analyze_frequency_range"});
    analyzeCmd(235);
    grab(folder, {"analyze_gain_range"});
    analyzeCmd(241);
    grab(folder, {"analyze_root_locus_options"});
    dBox("ANL_RLOC_OPTIONS", rootLocOptionDlg);
    grab(folder, {"analyze_preferences"});
    analyzeCmd(246);
    grab(folder, {"analyze_about"});
    analyzeCmd(245);
    grab(folder, {"analyze_linearize"});
    dBox("LINEARIZE", linearizeDlg);
    // (s + 3) / (s^2 + 2 s + 5).
    MATRIX *a = filled(2, 2, {0, 1, -5, -2}), *b = filled(2, 1, {0, 1}), *c = filled(1, 2, {3, 1}),
           *d = filled(1, 1, {0});
    // The matrices mean x1' = x2, x2' = -5 x1 - 2 x2 + u, y = 3 x1 + x2, which gives the zero -3
    // and the poles -1 +- 2i. Mode 1 opens the transfer function box and then the pole-zero box,
    // so the two names must stay in that order. The null pointers skip the coefficient and gain
    // outputs.
    grab(folder, {"analyze_transfer_function", "analyze_poles_zeros"});
    timeToFrequency(a, b, c, d, nullptr, nullptr, nullptr, 1);
    // The margins of 10 / ((s + 1)(s + 2)(s + 3)), and the infinity radius
    // an integrator's Nyquist contour asks for.
    // The plots they are drawn in belong to a diagram.
    initCatalogue();
    makeRootCompound();
    installPlotDisplays();
    // The denominator is s^3 + 6 s^2 + 11 s + 6. Its imaginary part vanishes at w = sqrt(11),
    // about 3.32, where the response is 10 / (6 - 66) = -1/6, so there is a finite gain margin of
    // 6 to show.
    anl::Factors threePoles{{}, {anl::Complex(-1, 0), anl::Complex(-2, 0), anl::Complex(-3, 0)}, 10};
    anl::RangeRecord range{80, 0.1, 100};
    Node *phase = makePlotNode(0, 0), *magnitude = makePlotNode(20, 20);
    grab(folder, {"analyze_margins"});
    anl::responseDriver(phase, magnitude, range, &threePoles, 3, anl::ResponseMode::Bode, 0);
    savePlot(folder, phase, "analyze_bode_phase");
    savePlot(folder, magnitude, "analyze_bode_magnitude");
    anl::Factors integrator{{}, {anl::Complex(0, 0), anl::Complex(-2, 0)}, 4};
    Node *nyquist = makePlotNode(0, 0);
    grab(folder, {"analyze_nyquist_infinity"});
    anl::responseDriver(nyquist, nullptr, range, &integrator, 2, anl::ResponseMode::Nyquist, 0);
    savePlot(folder, nyquist, "analyze_nyquist");
    // (s + 1) / (s (s + 2) (s + 4)) with its gain swept from 0 to 40.
    anl::RangeRecord gains{60, 0, 40};
    // One branch for each of the three poles, and as many points as the first value of gains.
    Node *locus = anl::makeRootLocusPlot(3, 60);
    // The denominator is given lowest power first: 0 + 8 s + 6 s^2 + s^3 = s (s + 2)(s + 4),
    // matching the pole list.
    anl::rootLocus(locus, {1, 1}, {0, 8, 6, 1}, 1, {anl::Complex(-1, 0)},
                   {anl::Complex(0, 0), anl::Complex(-2, 0), anl::Complex(-4, 0)}, gains, false);
    anl::finishPlot(locus, false, false, false);
    savePlot(folder, locus, "analyze_root_locus");
    // The compensator design dialog for the plant above.
    grab(folder, {"analyze_compensator_design"});
    // Mode 2 sets only bit 1, so the two result boxes stay closed and the compensator design runs
    // if one has been registered.
    timeToFrequency(a, b, c, d, nullptr, nullptr, nullptr, 2);
    for (MATRIX *m : {a, b, c, d}) gfree(m);
    // The hooks are cleared while services, a local of main, is still alive; otherwise the global
    // pointer would outlast it.
    tn::ui::setDialogDriver(nullptr);
    setMessageBoxResponder(nullptr);
    setAppServices(nullptr);
    return ok ? 0 : 1;
}
