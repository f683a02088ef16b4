// Printing: header and footer codes, page edges and their warnings, the
// pages a print lays out (tiles, fit to page, ranges over nested and locked
// compounds), PDF output checked with the poppler tools, and SVG pictures.
#include "tarnis32/app/diagram_print.h"

#include "diagram_canvas_fixture.h"

#include "tarnis32/app/block_painting.h"
#include "tarnis32/app/canvas_services.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/variables.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace {

// Prints small diagrams to PDF and SVG files in the work folder and checks them by running command
// line tools and reading their standard output. Blocks are placed at the top level, moved into
// compounds where a test needs nesting, and passed with PrintOptions to the printing code, which
// reports its pages through a callback. The poppler tools and rsvg-convert must be installed: a
// missing one gives no usable output, and the checks that rely on it fail. Margins, header texts
// and the drawing flag are shared program state, so SetUp and TearDown reset print settings around
// the tests.
std::string run(const std::string &command) {
    std::string out;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Gives the value of the first line that starts with key, without the padding after it, or an
// empty text if there is none. The key includes its colon, so "Pages:" can't match the "Page
// size:" line.
std::string pdfInfo(const std::string &path, const char *key) {
    std::istringstream lines(run("pdfinfo '" + path + "'"));
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(key, 0) == 0) {
            size_t at = line.find_first_not_of(' ', std::strlen(key));
            return at == std::string::npos ? "" : line.substr(at);
        }
    return "";
}

// Locks the compounds named in the set.
class LockingServices : public CanvasAppServices {
  public:
    // Filled by the test after it has built its compounds; a node not in the set counts as open.
    std::set<Node *> locked;
    bool isCompoundLocked(Node *compound) override { return locked.count(compound) > 0; }
};

class DiagramPrintTest : public DiagramCanvasTest {
  protected:
    void SetUp() override {
        DiagramCanvasTest::SetUp();
        setAppServices(&services);
        resetPrintLayout();
        // Printing starts from the diagram's top and current levels, so both are set to the root
        // that the fixture has just made.
        simSettings.topLevelCompound = getRootCompound();
        setCurrentCompound(getRootCompound());
    }
    void TearDown() override {
        resetPrintSettings();
        DiagramCanvasTest::TearDown();
    }
    Node *named(int kind, const char *name, int left, int top, int inputs = 1, int outputs = 1) {
        Node *node = block(kind, inputs, outputs, left, top);
        setGString(name, &node->name);
        return node;
    }
    // Takes members out of the top level and puts them into compound. They must still be at the
    // top level when this is called, since no other list is searched.
    static void moveInto(Node *compound, std::vector<Node *> members) {
        auto *record = static_cast<CompoundRecord *>(compound->typeRecord);
        // A new compound may have no member list yet; it is made with the first move.
        if (!record->members) record->members = static_cast<List *>(galloc(sizeof(List)));
        for (Node *member : members) {
            removeListMember(compoundMembers(getRootCompound()), member);
            addListMember(record->members, member);
            // Parent, flag and list describe the same fact and have to change together, or a walk
            // up the tree would disagree with a walk down.
            member->parent = compound;
            member->flags |= NF_IN_COMPOUND;
        }
    }
    std::unique_ptr<QPrinter> pdf(const std::string &name,
                                  QPageLayout::Orientation orientation = QPageLayout::Portrait) {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setPageSize(QPageSize(QPageSize::A4));
        printer->setPageOrientation(orientation);
        // The printer itself gets no border, so the diagram's own margins decide the layout and no
        // margin warning appears unless a test sets a border.
        printer->setPageMargins(QMarginsF(0, 0, 0, 0));
        printer->setOutputFileName(QString::fromStdString((work / name).string()));
        return printer;
    }
    // Prints block to a PDF; the "Page %d of %d" texts shown.
    std::vector<std::string> print(QPrinter &printer, Node *block, const PrintOptions &options) {
        std::vector<std::string> shown;
        QPainter painter(&printer);
        // The callback runs for each page. Returning true lets the print go on, and the number of
        // texts collected is the number of pages.
        EXPECT_TRUE(printPagesOnto(painter, printer, block, options, [&](int page, int total) {
            char text[64];
            std::snprintf(text, sizeof text, "Page %d of %d", page, total);
            shown.push_back(text);
            return true;
        }));
        // Ends the painter before the file is read: the PDF is complete only then.
        painter.end();
        return shown;
    }
    std::string path(const std::string &name) { return (work / name).string(); }

    LockingServices services;
};

} // namespace

TEST_F(DiagramPrintTest, HeaderCodesFillTheirParts) {
    HeaderValues v;
    v.date = "Sun Dec 27 10:00:00 2026";
    v.filePath = "/home/u/models/pump.tnx";
    v.range = "0:10";
    v.step = "0.01";
    v.method = "RK4";
    v.optimizing = true;
    v.compoundPath = "Ctl.Valve";
    v.page = 3;
    struct Case {
        const char *text, *left, *centre, *right;
    } cases[] = {
        {"$L$f$C$p$R$D", "pump.tnx", "3", "Sun Dec 27 10:00:00 2026"},
        {"Tarnis-$F", "Tarnis-/home/u/models/pump.tnx", "", ""},
        {"$G; $S; $I; $O$R$p",
         "Simulation Range: 0:10; Step Size: 0.01; Integration method: RK4; Optimization: On", "",
         "3"},
        {"$H $x end$", "Ctl.Valve  end", "", ""},
        {"$Cmid$Lleft", "left", "mid", ""},
    };
    // $L, $C and $R switch the part that receives the text, in whatever order they come, and text
    // before the first switch goes left. In "$H $x end$" the unknown code and the lone sign at the
    // end both vanish, but the spaces on either side of $x remain, hence two of them.
    for (const Case &c : cases) {
        HeaderParts parts = expandHeaderCodes(c.text, v);
        EXPECT_EQ(parts.left, c.left) << c.text;
        EXPECT_EQ(parts.centre, c.centre) << c.text;
        EXPECT_EQ(parts.right, c.right) << c.text;
    }
    // Repeated long codes are expanded whole.
    v.filePath = std::string(200, 'p');
    // Twenty codes of two characters grow into 20 * 200 = 4000, far more than the text that held
    // them.
    std::string many;
    for (int i = 0; i < 20; ++i)
        many += "$F";
    EXPECT_EQ(expandHeaderCodes(many.c_str(), v).left, std::string(4000, 'p'));
    EXPECT_EQ(fileNameOfPath("C:\\dir\\a.tnx"), "a.tnx");
    // A drive letter without a backslash is cut off too, so the colon also ends the folder part.
    EXPECT_EQ(fileNameOfPath("C:a.tnx"), "a.tnx");
    EXPECT_EQ(fileNameOfPath("plain"), "plain");
}

TEST_F(DiagramPrintTest, MarginsOutsideThePrintableAreaAreEachReported) {
    // Letter with a half-inch unprintable border, at 100 dpi.
    QPageLayout layout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                       QMarginsF(0.5, 0.5, 0.5, 0.5), QPageLayout::Inch);
    struct Case {
        double left, right, top, bottom;
        std::vector<std::string> warnings;
        int edges[4];
    } cases[] = {
        {1, 1, 1, 1, {}, {50, 700, 50, 950}},
        {0,
         0,
         0,
         0,
         {"Left margin outside printable area", "Top margin outside printable area",
          "Right margin outside printable area", "Bottom margin outside printable area"},
         {-50, 800, -50, 1050}},
        {0.25, 1, 1, 1, {"Left margin outside printable area"}, {-25, 700, 50, 950}},
        {1, 1, 1, 0.5, {}, {50, 700, 50, 1000}},
    };
    // Edges count from the corner of the printable area, which lies 50 dots in. A left margin of 1
    // inch is 100 - 50 = 50, a right one on 8.5 inches is 850 - 100 - 50 = 700. A margin equal to
    // the border gives no warning: 0.5 at the bottom is 1100 - 50 - 50 = 1000. One that is too
    // small is reported but not moved, so 0.25 on the left gives -25.
    for (const Case &c : cases) {
        PageSetupRecord margins;
        margins.leftMargin = c.left;
        margins.rightMargin = c.right;
        margins.topMargin = c.top;
        margins.bottomMargin = c.bottom;
        PageEdges e = computePageEdges(layout, 100, 100, margins);
        // Warnings come in the order left, top, right, bottom, unlike the edges, which are listed
        // left, right, top, bottom.
        EXPECT_EQ(e.warnings, c.warnings) << c.left << " " << c.bottom;
        EXPECT_EQ((std::vector<int>{e.left, e.right, e.top, e.bottom}),
                  (std::vector<int>{c.edges[0], c.edges[1], c.edges[2], c.edges[3]}));
    }
}

// Top holds A and compound C1 (B and compound C2 holding D) and the locked
// compound L (E).
TEST_F(DiagramPrintTest, RangesWalkTheCompoundTreeAndLeaveLockedCompoundsOut) {
    named(30, "A", 20, 20);
    Node *c1 = named(KIND_COMPOUND, "C1", 200, 20);
    Node *b = named(30, "B", 20, 20);
    Node *c2 = named(KIND_COMPOUND, "C2", 200, 80);
    Node *d = named(30, "D", 20, 20);
    // D goes in first, while C2 itself is still at the top level; C2 then moves into C1 with its
    // content.
    moveInto(c2, {d});
    moveInto(c1, {b, c2});
    Node *l = named(KIND_COMPOUND, "L", 200, 200);
    moveInto(l, {named(30, "E", 20, 20)});
    services.locked = {l};

    auto levels = [&](Node *block, PrintRange range) {
        // Without tiling or fitting a level gives one page here, so the names show which levels
        // are printed and in what order.
        PrintOptions options;
        options.range = range;
        std::vector<std::string> names;
        for (const PrintPage &p : planPrintPages(block, options, 6000, 9000, 12.5))
            names.push_back(p.level == getRootCompound() ? "Top" : p.level->name);
        return names;
    };
    // The whole diagram is printed from the top although C1 is passed in, and a compound comes
    // before the ones inside it. L is missing because it is locked.
    EXPECT_EQ(levels(c1, PrintRange::All), (std::vector<std::string>{"Top", "C1", "C2"}));
    EXPECT_EQ(levels(c1, PrintRange::LevelAndBelow), (std::vector<std::string>{"C1", "C2"}));
    EXPECT_EQ(levels(c1, PrintRange::Level), (std::vector<std::string>{"C1"}));
    // Asking for the locked compound itself gives an empty plan rather than its page.
    EXPECT_EQ(levels(l, PrintRange::LevelAndBelow), (std::vector<std::string>{}));
}

TEST_F(DiagramPrintTest, ALevelThreePagesWideAndTwoHighTilesToSixAndFitsToOne) {
    // A4 portrait at 1-inch margins holds about 601 by 898 canvas pixels.
    named(30, "west", 20, 20);
    // 1500 lies in the third column of 601 pixels and 1200 in the second row of 898, so the level
    // needs 3 * 2 = 6 tiles.
    named(30, "east", 1500, 1200);
    struct Case {
        const char *name;
        bool fit, tile;
        int pages;
    } cases[] = {
        {"tiles.pdf", false, true, 6},
        {"fit.pdf", true, false, 1},
        {"plain.pdf", false, false, 1},
    };
    for (const Case &c : cases) {
        PrintOptions options;
        options.fitToPage = c.fit;
        options.tilePages = c.tile;
        auto printer = pdf(c.name);
        std::vector<std::string> shown = print(*printer, getRootCompound(), options);
        ASSERT_EQ(int(shown.size()), c.pages) << c.name;
        // The total is known to the callback from the layout, so the last text reads "Page 6 of 6"
        // for the tiled print.
        EXPECT_EQ(shown.back(),
                  "Page " + std::to_string(c.pages) + " of " + std::to_string(c.pages));
        EXPECT_EQ(getPrintPageCount(), c.pages);
        EXPECT_EQ(pdfInfo(path(c.name), "Pages:"), std::to_string(c.pages)) << c.name;
        // Counting without printing has to agree with the pages really written.
        EXPECT_EQ(countPrintPages(*printer, getRootCompound(), options), c.pages);
    }
    auto landscape = pdf("landscape.pdf", QPageLayout::Landscape);
    print(*landscape, getRootCompound(), PrintOptions{});
    // A4 is 595 by 842 points, so landscape swaps the two numbers.
    EXPECT_EQ(pdfInfo(path("landscape.pdf"), "Page size:"), "842 x 595 pts (A4)");
}

TEST_F(DiagramPrintTest, PrintedPageCarriesHeaderFooterAndInkOnlyInsideTheMargins) {
    // Both calls return the program's own text buffers, which are filled directly.
    std::strcpy(getPrintHeaderText(), "$L$f$C$p$R$D");
    std::strcpy(getPrintFooterText(), "$G; $S");
    // These settings supply the footer: start and end become "0:10" for $G, the time step becomes
    // "0.5" for $S.
    simSettings.startTime = 0;
    simSettings.endTime = 10;
    simSettings.timeStep = 0.5;
    // Almost as large as the 601 by 898 pixels a page holds, so a drawing placed or scaled wrongly
    // would reach into the margins.
    named(30, "big", 0, 0, 1, 1)->rect = RECT{0, 0, 600, 880};
    PrintOptions options;
    options.range = PrintRange::Level;
    auto printer = pdf("ink.pdf");
    print(*printer, getRootCompound(), options);
    std::string text = run("pdftotext -layout '" + path("ink.pdf") + "' -");
    EXPECT_NE(text.find("Diagram1"), std::string::npos) << text;
    EXPECT_NE(text.find("Simulation Range: 0:10; Step Size: 0.5"), std::string::npos) << text;
    // The layout option keeps left, centre and right parts on one line, so the page number is
    // looked for behind the diagram name.
    size_t name = text.find("Diagram1"), page = text.find(" 1 ", name);
    EXPECT_NE(page, std::string::npos) << text;

    // The echo gives a fixed answer once the tool has ended. Whether it wrote the picture is
    // settled by loading it below.
    ASSERT_EQ(run("pdftoppm -r 72 -png -f 1 -l 1 '" + path("ink.pdf") + "' '" + path("ink") +
                  "'; echo done"),
              "done\n");
    QImage image(QString::fromStdString(path("ink-1.png")));
    ASSERT_FALSE(image.isNull());
    // 72 dpi: the margins are 72 pixels; header and footer texts stand in
    // the top and bottom ones.
    auto inkIn = [&](QRect area) {
        // Counts dark pixels, so pale ones from smoothed edges are left out. bottom() and right()
        // of a QRect are still inside it, hence the <= in the loops.
        int ink = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(image.pixel(x, y)) < 200) ++ink;
        return ink;
    };
    const int w = image.width(), h = image.height();
    EXPECT_GT(inkIn(QRect(72, 72, w - 144, h - 144)), 0);
    // The bands are 70 pixels wide instead of 72, which leaves two pixels for lines that lie right
    // on the margin.
    EXPECT_GT(inkIn(QRect(72, 0, w - 144, 70)), 0);
    EXPECT_EQ(inkIn(QRect(0, 0, 70, h)), 0);
    EXPECT_EQ(inkIn(QRect(w - 70, 0, 70, h)), 0);
}

TEST_F(DiagramPrintTest, ARepaintWhilePrintingDrawsNothing) {
    named(30, "A", 20, 20);
    auto printer = pdf("outer.pdf");
    auto inner = pdf("inner.pdf");
    // Starts as true, so the false expected below can come only from the refused inner call.
    bool innerResult = true;
    QPainter painter(printer.get());
    // The callback runs in the middle of the outer print, which is the moment a repaint could come
    // in.
    EXPECT_TRUE(printPagesOnto(painter, *printer, getRootCompound(), PrintOptions{}, [&](int, int) {
        EXPECT_TRUE(isPrintDrawing());
        // Has its own printer and file, so the refusal comes from the print in progress and not
        // from a busy device.
        QPainter second(inner.get());
        innerResult = printPagesOnto(second, *inner, getRootCompound(), PrintOptions{});
        return true;
    }));
    painter.end();
    EXPECT_FALSE(innerResult);
    EXPECT_FALSE(isPrintDrawing());
    // The refused call and the finished print must not leave the flag set: the next output has to
    // work again.
    EXPECT_EQ(writeNodeMetafile(getRootCompound(), path("x.svg").c_str(), 0), 1);
}

TEST_F(DiagramPrintTest, MarginsTravelWithTheDiagramRecord) {
    PageSetupRecord &r = pageSetupRecord();
    EXPECT_EQ(r.leftMargin, 1.0);
    // Four different values, so that a mix-up of two sides shows. The diagram record keeps them in
    // the order right, left, top, bottom.
    r.rightMargin = 0.5, r.leftMargin = 0.75, r.topMargin = 1.25, r.bottomMargin = 2;
    writePrintMargins();
    const DiagramFileSettings &d = diagramFileSettings();
    EXPECT_EQ((std::vector<double>(d.printMargins, d.printMargins + 4)),
              (std::vector<double>{0.5, 0.75, 1.25, 2}));
    // Wipes the margins first; otherwise reading would seem to work without doing anything. r
    // still refers to the same record afterwards.
    resetPrintLayout();
    readPrintMargins();
    EXPECT_EQ((std::vector<double>{r.rightMargin, r.leftMargin, r.topMargin, r.bottomMargin}),
              (std::vector<double>{0.5, 0.75, 1.25, 2}));
}

TEST_F(DiagramPrintTest, MetafileIsAnSvgOfTheLevelsBounds) {
    named(30, "A", 10, 10)->rect = RECT{10, 10, 110, 50};
    named(30, "B", 200, 100)->rect = RECT{200, 100, 300, 140};
    const std::string file = path("level.svg");
    ASSERT_EQ(writeNodeMetafile(getRootCompound(), file.c_str(), 0), 1);
    QSvgRenderer renderer(QString::fromStdString(file));
    ASSERT_TRUE(renderer.isValid());
    // The blocks span x from 10 to 300, which is 291 pixels with both ends, and the picture starts
    // at the left one. Vertically nothing is moved: the height is 141, from 0 to 140, and A still
    // begins at y = 10.
    EXPECT_EQ(renderer.viewBox(), QRect(0, 0, 291, 141));
    std::string svg = run("cat '" + file + "'");
    EXPECT_NE(svg.find("Tarnis"), std::string::npos);

    // A second renderer reads the file, so the picture is not judged by Qt alone. The echo passes
    // on the exit status as text.
    ASSERT_EQ(run("rsvg-convert -f png -o '" + path("level.png") + "' '" + file + "'; echo $?"),
              "0\n");
    QImage image(QString::fromStdString(path("level.png")));
    ASSERT_EQ(image.size(), QSize(291, 141));
    auto inkAt = [&](int x0, int y0, int x1, int y1) {
        int ink = 0;
        // Transparent pixels can have black as their colour, so alpha is checked as well; without
        // that the empty background could count as ink.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (qAlpha(image.pixel(x, y)) > 0 && qGray(image.pixel(x, y)) < 200) ++ink;
        return ink;
    };
    EXPECT_GT(inkAt(0, 10, 100, 50), 0);     // A, moved to start at x = 0
    EXPECT_GT(inkAt(190, 100, 290, 140), 0); // B
    // Lies between the two blocks: right of A's edge at 100, left of B's at 190, below 50 and
    // above 100.
    EXPECT_EQ(inkAt(110, 55, 180, 95), 0);

    // With the title the picture is one line taller and names the level.
    const std::string titled = path("titled.svg");
    ASSERT_EQ(writeNodeMetafile(getRootCompound(), titled.c_str(), 1), 1);
    EXPECT_EQ(QSvgRenderer(QString::fromStdString(titled)).viewBox(), QRect(0, 0, 291, 141 + 16));
    EXPECT_NE(run("cat '" + titled + "'").find("Top Level"), std::string::npos);

    // The folder doesn't exist, so the result is 0, no file appears, and the user is told the path
    // in a box.
    EXPECT_EQ(writeNodeMetafile(getRootCompound(), path("no/dir/x.svg").c_str(), 0), 0);
    EXPECT_FALSE(std::filesystem::exists(path("no/dir/x.svg")));
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "Can't create metafile " + path("no/dir/x.svg"));
}

TEST_F(DiagramPrintTest, PageBoundaryFollowsPaperOrientationAndMargins) {
    PageSetupRecord margins; // 1 inch all round after the reset
    margins = pageSetupRecord();
    struct Case {
        int code;
        bool landscape;
        double width, height;
    } cases[] = {
        {9, true, 9.69289, 6.2677}, {9, false, 6.2677, 9.69289}, {1, false, 6.5, 9},
        {4, false, 15, 9},          {26, true, 42, 32},          {77, false, 6.5, 9},
    };
    // The size is the paper less both margins, here 2 inches each way. Code 1 gives 8.5 - 2 = 6.5
    // by 11 - 2 = 9. Code 77 comes out the same as code 1, and landscape swaps the sides, as the
    // two lines for code 9 show.
    for (const Case &c : cases) {
        QSizeF size = pageBoundaryInches(paperOfCode(c.code), c.landscape, margins);
        EXPECT_NEAR(size.width(), c.width, 1e-9) << c.code;
        EXPECT_NEAR(size.height(), c.height, 1e-9) << c.code;
    }
}

TEST_F(DiagramPrintTest, PreviewLaysOutTheSamePagesAsThePrint) {
    named(30, "west", 20, 20);
    named(30, "east", 1500, 1200);
    // The preview takes tiling from the shared page setup, while the print further down is told
    // through its options. Both must be set for the same layout.
    pageSetupRecord().tilePages = 1;
    auto printer = pdf("preview.pdf");
    QPrintPreviewWidget preview(printer.get());
    QObject::connect(&preview, &QPrintPreviewWidget::paintRequested, &preview,
                     [](QPrinter *p) { paintPreviewPages(p, getRootCompound()); });
    // Makes the widget ask for its pages through the signal connected above; without it there is
    // nothing to count yet.
    preview.updatePreview();
    EXPECT_EQ(preview.pageCount(), 6);
    EXPECT_EQ(getPrintPageCount(), 6);
    PrintOptions options;
    options.tilePages = true;
    options.range = PrintRange::Level;
    auto paper = pdf("print.pdf");
    EXPECT_EQ(int(print(*paper, getRootCompound(), options).size()), preview.pageCount());
}

TEST_F(DiagramPrintTest, BlocksDrawnToAPictureAtOneToOne) {
    // Placed beside A but given no inputs or outputs. What is expected of it is ink in the middle
    // of its rectangle, around (250, 35).
    Node *object = named(111, "Sheet", 200, 10, 0, 0);
    object->rect = RECT{200, 10, 300, 60};
    Node *a = named(30, "A", 10, 10);
    a->rect = RECT{10, 10, 110, 50};
    Node *b = named(30, "B", 200, 100);
    b->rect = RECT{200, 100, 300, 140};
    QImage image(320, 160, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    tn::ui::DrawContext dc(&image);
    dc.setDeviceKind(tn::ui::DeviceKind::Metafile);
    dc.attachPainter(&painter);
    // The list starts zeroed on the stack. Adding members allocates its item array, which
    // freeListItems releases again; the blocks themselves still belong to the diagram.
    List list{};
    addListMember(&list, a);
    addListMember(&list, object);
    drawBlocksToDC(&dc, &list, nullptr);
    List empty{};
    // An empty list has to be accepted and adds nothing to the picture.
    drawBlocksToDC(&dc, &empty, nullptr);
    // Detached before the painter ends, so the context keeps no painter that can't draw.
    dc.attachPainter(nullptr);
    painter.end();
    freeListItems(&list);
    auto ink = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (qGray(image.pixel(x, y)) < 200) ++n;
        return n;
    };
    EXPECT_GT(ink(10, 10, 110, 50), 0);
    EXPECT_GT(ink(240, 30, 260, 40), 0);  // the object's placeholder
    EXPECT_EQ(ink(190, 90, 310, 150), 0); // B is not in the list
    // A strip under A and the object, which end at 50 and 60, and above B, which would start at
    // 100.
    EXPECT_EQ(ink(0, 65, 320, 90), 0);
    // Drawing to a picture uses the printing state for a while; both flags must be back to false
    // afterwards.
    EXPECT_FALSE(outputToPrinter);
    EXPECT_FALSE(isPrintDrawing());
}

TEST_F(DiagramPrintTest, PrintDialogOptionsExcludeEachOtherAndPlotsChooseNothing) {
    QPrinter printer;
    PrintOptions options;
    options.tilePages = true;
    std::unique_ptr<QPrintDialog> dialog(makePrintDialog(printer, options, false, nullptr));
    // The boxes are found by their object names, which are numbers as text.
    auto *fit = dialog->findChild<QCheckBox *>("450");
    auto *tile = dialog->findChild<QCheckBox *>("451");
    ASSERT_TRUE(fit && tile);
    EXPECT_EQ(fit->text(), "Fit to &Page");
    EXPECT_EQ(tile->text(), "&Tile Pages");
    EXPECT_TRUE(tile->isChecked());
    // Checking one box clears the other, tested in both directions, so fit and tile are never read
    // back together.
    fit->setChecked(true);
    EXPECT_FALSE(tile->isChecked());
    tile->setChecked(true);
    EXPECT_FALSE(fit->isChecked());
    // "Selection" in the dialog stands for the level and what lies below it.
    dialog->setPrintRange(QAbstractPrintDialog::Selection);
    PrintOptions read;
    readPrintDialog(*dialog, read);
    EXPECT_TRUE(read.tilePages);
    EXPECT_FALSE(read.fitToPage);
    EXPECT_EQ(read.range, PrintRange::LevelAndBelow);

    // With the third argument true the dialog is made for a plot: the three boxes are disabled and
    // the range is preset to the current page.
    std::unique_ptr<QPrintDialog> plot(makePrintDialog(printer, options, true, nullptr));
    for (const char *name : {"450", "451", "1714"})
        EXPECT_FALSE(plot->findChild<QCheckBox *>(name)->isEnabled());
    EXPECT_EQ(plot->printRange(), QAbstractPrintDialog::CurrentPage);
    PrintOptions untouched;
    untouched.range = PrintRange::Level;
    // Reading a plot's dialog leaves the range as the caller set it.
    readPrintDialog(*plot, untouched);
    EXPECT_EQ(untouched.range, PrintRange::Level);
}

TEST_F(DiagramPrintTest, StatusBoxShowsThePrinterAndThePage) {
    std::unique_ptr<QDialog> box(makePrintStatusBox(nullptr, "PDF", "out.pdf"));
    EXPECT_EQ(box->findChild<QLabel *>("218")->text(), "Printing to PDF on out.pdf");
    EXPECT_TRUE(showPrintStatusPage(box.get(), 5, 6));
    EXPECT_EQ(box->findChild<QLabel *>("318")->text(), "Page 5 of 6");
    EXPECT_FALSE(box->isModal());
    // After this the next page report returns false, which tells the printing side to stop.
    box->reject(); // Cancel or Escape
    EXPECT_FALSE(showPrintStatusPage(box.get(), 6, 6));
}

// A plot prints through the display painter its kind registered, into the
// page's drawing rectangle.
TEST_F(DiagramPrintTest, APlotPrintsThroughItsDisplayPainterOnOnePage) {
    // Static, so that the painter below can use it without a capture. It outlives the test and is
    // therefore cleared first.
    static std::vector<RECT> painted;
    painted.clear();
    // Painters are registered for the whole program. The old one is put back before the ASSERT,
    // which would otherwise leave the test's painter in place on failure.
    DisplayPainter saved = getDisplayPainter(KIND_PLOT);
    setDisplayPainter(KIND_PLOT, [](tn::ui::DrawContext *dc, Node *, const RECT *rect, int) {
        painted.push_back(*rect);
        dc->fillRect(rect->left, rect->top, rect->right, rect->bottom, 0x000000u);
    });
    Node *plot = named(KIND_PLOT, "P", 20, 20, 1, 0);
    PrintOptions options;
    // Tiling is asked for on purpose: a plot is scaled into one page and must not be split.
    options.tilePages = true;
    auto printer = pdf("plot.pdf");
    EXPECT_EQ(print(*printer, plot, options).size(), 1u);
    setDisplayPainter(KIND_PLOT, saved);
    ASSERT_EQ(painted.size(), 1u);
    // A4 at 1-inch margins, less the header band, in canvas pixels.
    EXPECT_NEAR(painted[0].right, 601, 2);
    EXPECT_NEAR(painted[0].bottom, 898, 2);
    EXPECT_EQ(pdfInfo(path("plot.pdf"), "Pages:"), "1");
}

TEST_F(DiagramPrintTest, MarginsOfZeroOnABorderedPageWarnAndStillPrint) {
    named(30, "A", 20, 20);
    PageSetupRecord &r = pageSetupRecord();
    r.leftMargin = r.rightMargin = r.topMargin = r.bottomMargin = 0;
    auto printer = pdf("bordered.pdf");
    // Replaces the zero border set by pdf(), so that margins of 0 fall outside the printable area.
    printer->setPageMargins(QMarginsF(0.5, 0.5, 0.5, 0.5), QPageLayout::Inch);
    print(*printer, getRootCompound(), PrintOptions{});
    std::vector<std::string> shown;
    for (const auto &box : boxes)
        shown.push_back(box.text);
    // Exactly four boxes, one for each side, and the page is printed all the same.
    EXPECT_EQ(shown, (std::vector<std::string>{"Left margin outside printable area",
                                               "Top margin outside printable area",
                                               "Right margin outside printable area",
                                               "Bottom margin outside printable area"}));
    EXPECT_EQ(pdfInfo(path("bordered.pdf"), "Pages:"), "1");
}
