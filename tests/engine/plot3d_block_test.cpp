// The plot3D block's record: defaults, connector rules, the data handler
// chosen at run start, copies, freeing, and its "h" records in diagram files.
#include "run_test_fixture.h"

#include "tarnis32/view3d/plot3d_run.h"
#include "tarnis32/model/block_copies.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/type_records.h"
#include "tarnis32/view3d/plot3d_block.h"
#include "tarnis32/view3d/plot3d_view.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using runtest::RunFixture;
namespace fs = std::filesystem;

// Checks the plot3D block through whole diagrams: blocks are made or loaded into the global node
// list, found there by name, and saved as text whose "h" lines are compared. The type records and
// the block kind are registered before a test makes its first block. The directory name carries
// the process id, so test processes running side by side do not write over each other's files.
class Plot3DTest : public RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        installTypeRecords();
        registerPlot3DBlock();
        dir = fs::temp_directory_path() / ("tn_plot3d_" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        RunFixture::TearDown();
        fs::remove_all(dir);
    }
    // Returns the first block of that name, or null. Empty slots and blocks without a name are
    // passed over.
    static Node *named(const char *name) {
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; i < nodes->count; ++i) {
            Node *b = static_cast<Node *>(nodes->items[i]);
            if (b && b->name && std::string(b->name) == name) return b;
        }
        return nullptr;
    }
    // The reader adds a loaded diagram's blocks to those there.
    static Node *lastNamed(const char *name) {
        // The scan goes on to the end instead of stopping at a match, so with two blocks of one
        // name the later one wins.
        List *nodes = getGlobalNodes();
        Node *found = nullptr;
        for (uint32_t i = 0; i < nodes->count; ++i) {
            Node *b = static_cast<Node *>(nodes->items[i]);
            if (b && b->name && std::string(b->name) == name) found = b;
        }
        return found;
    }
    // The "h" lines of the last block in a saved diagram.
    static std::string lastHRecords(const std::string &text) {
        // Searching backwards for a line that starts with "N." finds the last block's header, and
        // the "h" lines after it are that block's. The text must hold at least one such line, as
        // substr throws when the search finds nothing.
        std::string lines;
        std::istringstream in(text.substr(text.rfind("\nN.")));
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] == 'h') lines += line + "\n";
        return lines;
    }
    static std::string readText(const fs::path &path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string saveText(const char *name) {
        fs::path saved = dir / name;
        // An EXPECT, because the fatal ASSERT form returns without a value and cannot be used in a
        // function that returns a string.
        EXPECT_EQ(saveDiagramFile(saved.string().c_str()), 0);
        return readText(saved);
    }
    bool load(const fs::path &file) { return loadDiagramFile(file.string().c_str(), READ_NEW_DIAGRAM, nullptr, nullptr) == 1; }

    fs::path dir;
};

// Counts the views destroyed with their block.
int destroyedViews = 0;
// Stands in for a real view so that its destructor can be counted. The overrides do nothing and
// report success, so no device is needed.
struct CountingView : C3DView {
    ~CountingView() override { ++destroyedViews; }
    gfx3d::HResult RestoreDeviceObjects() override { return 0; }
    gfx3d::HResult ReleaseDevice() override { return 0; }
    gfx3d::HResult BuildScene(Node *) override { return 0; }
    void ResizeView() override {}
    void Redraw(Node *) override {}
    void MouseMove(const View3DPoint *, unsigned) override {}
    void MouseWheel(int) override {}
    gfx3d::HResult InvalidateDeviceObjects() override { return 0; }
    gfx3d::HResult InitDeviceObjects() override { return 0; }
    gfx3d::HResult DrawScene() override { return 0; }
};

TEST_F(Plot3DTest, NewBlockWritesTheDefaults) {
    Node *plot = makeCatalogueBlock("plot3D", nullptr);
    Plot3DRecord *rec = plot3DRecord(plot);
    ASSERT_NE(rec, nullptr);
    // A new block has no caption pointer at all, yet the save below still writes the record, as an
    // empty quoted text.
    EXPECT_EQ(rec->caption, nullptr);
    EXPECT_EQ(rec->state, kView3DClosed);
    EXPECT_EQ(rec->options, 0);
    std::string text = saveText("defaults.tnx");
    // Most of these texts span several records, so the order of neighbouring records is checked
    // along with their values.
    for (const char *line : {"ha=\"\"\nhc=0\nhf=0.500000,0.500000,0.500000,1.000000\n",
                             "hg=1.000000,0.000000,0.000000,1.000000\nhh=0.000000,1.000000,0.500000,1.000000\n",
                             "hl=1.000000,1.000000,1.000000,1.000000\nhB=2\nhC=0.000000,0.000000,0.000000\n"
                             "hm=0.000000,0.000000,1.000000\n",
                             "hE=120,150\nhn=50,50\nho=1\nhF=200,120\nhp=1.000000,1.000000,0.000000,1.000000\nhq=0\n",
                             "hr.0=1.000000,0.000000,0.000000,1.000000\n", "hr.6=1.000000,0.500000,0.000000,1.000000\n",
                             "hr.7=0.500000,0.000000,0.000000,1.000000\nhs=0\nhA=1;0;0;0;0;1;0;0;0;0;1;0;0;0;0;1;1;0;",
                             "ht.x=\"\",0.000000,0.000000,0.000000,0.000000,0.000000,1.000000\n",
                             "hy=0\nhH=1.000000,1.000000,1.000000,1.000000\nhI=2\nhJ=50\nhK=0\nhL=0\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Flags that are off write nothing.
    for (const char *flag : {"\nhb\n", "\nhd\n", "\nhe\n", "\nhj\n", "\nhk\n", "\nhw\n", "\nhG\n"})
        EXPECT_EQ(text.find(flag), std::string::npos) << flag;
}

TEST_F(Plot3DTest, RecordsRoundTripThroughAFile) {
    fs::path file = dir / "plot.tnx";
    {
        // The stream lives in its own scope: closing it at the brace puts the text on disk before
        // the load reads the file.
        std::ofstream out(file);
        out << "PV=7.000A4\nPS=0\nPE=1\nPP=0.1\nPI=173\nPc=7\n"
            << "N.1=\"plot3D\"@100x40\nn=\"surf\"\n"
            << "ha=\"" << std::string(70, 'c') << "\"\nhb\nhc=1\nhd\nhe\nhj\nhk\nhw\nhG\n"
            << "hf=0.1,0.2,0.3,0.4\nhB=0\nhC=1.5,2.5,3.5\nhm=0,1,0\nhD=12.5\nhE=30,40\nhn=7,9\n"
            << "ho=0\nhF=100,60\nhq=3\nhr.3=0.25,0.5,0.75,1\nhr.9=1,1,1,1\nhs=2\n"
            << "hA=2;0;0;0;0;2;0;0;0;0;2;0;1;2;3;1;0;1;0;0;-1;0;0;0;0;0;1;0;0;0;0;1;\n"
            << "ht.x=\"time\",10,-10,1,0,0,1\nht.y=\"" << std::string(70, 'y') << "\",5,1,0,1,0,1\n"
            << "hy=1000\nhI=0\nhJ=20\nhK=1\nhL=2\nhZ=5\n"
            << "cEOF";
    }
    ASSERT_TRUE(load(file));
    Plot3DRecord *rec = plot3DRecord(named("surf"));
    ASSERT_NE(rec, nullptr);
    const Plot3DSettings &s = rec->settings;
    // The file gives 70 characters and 63 are kept, without the load failing.
    EXPECT_EQ(std::string(rec->caption), std::string(63, 'c'));
    EXPECT_TRUE(rec->options & kPlot3DExternalTrigger);
    // A block made from the catalogue starts closed; reading its records marks it open.
    EXPECT_TRUE(rec->state & kView3DOpen);
    EXPECT_EQ(s.style, kPlot3DCurve);
    // The bare records hd, he, hj, hk, hw and hG carry no value. Being present in the file is what
    // turns a setting on.
    EXPECT_TRUE(s.showBox && s.gridLines && s.diffuseLighting && s.inverseNormals && s.fixedBounds && s.thickLine);
    EXPECT_EQ(s.background.b, 0.3f);
    EXPECT_EQ(s.lightType, 0); // a point light, kept as read
    EXPECT_EQ(s.lightPosition.z, 3.5f);
    EXPECT_EQ(s.lightDirection.y, 1.0f);
    EXPECT_EQ(s.lightRange, 12.5);
    EXPECT_EQ(s.spotTheta, 30);
    EXPECT_EQ(s.spotPhi, 40);
    EXPECT_EQ(s.meshRows, 7);
    EXPECT_EQ(s.meshCols, 9);
    // The hF record holds two values, and the luminance is the second: 100,60 gives 60.
    EXPECT_EQ(s.mapLuminance, 60);
    EXPECT_EQ(s.inputMode, kPlot3DVector);
    EXPECT_EQ(s.pinColors[3].g, 0.5f);
    EXPECT_EQ(s.pinColors[7].r, 0.5f); // the pin out of range changed nothing
    EXPECT_EQ(s.axesStyle, 2);
    // The hA record holds 32 numbers: two 4 x 4 matrices row by row, pan and zoom first, then
    // rotation. The first matrix ends in the row 1;2;3;1, so m[3][2] is 3. The second starts
    // 0;1;0;0;-1, so its m[1][0] is -1.
    EXPECT_EQ(s.panZoom.m[3][2], 3.0f);
    EXPECT_EQ(s.rotation.m[1][0], -1.0f);
    EXPECT_STREQ(s.axes[0].label, "time");
    // After the label an axis record gives the upper bound before the lower one, then four colour
    // values.
    EXPECT_EQ(s.axes[0].upper, 10);
    EXPECT_EQ(s.axes[0].lower, -10);
    EXPECT_EQ(s.axes[0].color.r, 1.0f);
    EXPECT_EQ(std::string(s.axes[1].label), std::string(63, 'y'));
    EXPECT_EQ(s.axes[1].lower, 1);
    EXPECT_EQ(s.maxSamples, 1000);
    EXPECT_EQ(s.maxCurves, 20);
    EXPECT_EQ(s.surfaceStyle, 2);

    // Quotes and backslashes in the caption and a label survive the save,
    // and a file read back writes the same records again.
    setPlot3DCaption(rec, "say \"hi\"");
    // Written straight into the record's fixed array, so the text has to stay within the 63
    // characters a label can hold.
    std::strcpy(rec->settings.axes[2].label, "a\\b \"c\"");
    std::string first = saveText("first.tnx");
    // Quotes inside the caption are written with a backslash before them; otherwise the first one
    // would end the text when the file is read back.
    EXPECT_NE(first.find("ha=\"say \\\"hi\\\"\"\nhb\nhc=1\nhd\nhe\n"), std::string::npos);
    EXPECT_NE(first.find("hB=0\n"), std::string::npos);
    ASSERT_TRUE(load(dir / "first.tnx"));
    // The block loaded first is still in the list under the same name, so the new one is the last
    // match, not the first.
    rec = plot3DRecord(lastNamed("surf"));
    ASSERT_NE(rec, nullptr);
    EXPECT_STREQ(rec->caption, "say \"hi\"");
    EXPECT_STREQ(rec->settings.axes[2].label, "a\\b \"c\"");
    // Without this check two empty extracts would compare equal below and the test would pass on
    // nothing.
    ASSERT_NE(lastHRecords(first).find("ha=\"say"), std::string::npos);
    // By now the diagram holds both blocks, so the files as a whole differ. Comparing the last
    // block's records sets the reread block against the one it was saved from.
    EXPECT_EQ(lastHRecords(saveText("second.tnx")), lastHRecords(first));
}

// A curve plot takes from one to eight inputs: at 1 it can only grow, at 8 it can only shrink.
// Surfaces and waterfalls refuse both whatever their count.
TEST_F(Plot3DTest, InputsAreAddedAndRemovedOnlyOnCurves) {
    Node *plot = makeCatalogueBlock("plot3D", nullptr);
    Plot3DRecord *rec = plot3DRecord(plot);
    EXPECT_EQ(plot3DConnectorType(plot, 0), T_INT); // the enable tab
    EXPECT_EQ(plot3DConnectorType(plot, 1), T_MAT_DOUBLE);
    struct Case {
        int style;
        int inputs;
        bool add, remove;
    } cases[] = {
        {kPlot3DSurface, 1, false, false}, {kPlot3DWaterfall, 2, false, false}, {kPlot3DCurve, 1, true, false},
        {kPlot3DCurve, 7, true, true},     {kPlot3DCurve, 8, false, true},
    };
    for (const Case &c : cases) {
        rec->settings.style = c.style;
        plot->inputs.count = unsigned(c.inputs); // only the count is asked
        EXPECT_EQ(plot3DCanAddInput(plot), c.add) << c.style << " " << c.inputs;
        EXPECT_EQ(plot3DCanRemoveInput(plot), c.remove) << c.style << " " << c.inputs;
    }
    // The block really has one input. The counts forced above must not outlive the loop, or later
    // code would walk inputs that were never made.
    plot->inputs.count = 1;
    Node *other = makeCatalogueBlock("animation3D", nullptr);
    // A block of another kind is refused before any plot3D settings come into question.
    EXPECT_FALSE(plot3DCanAddInput(other));
}

// The input mode decides first and the style second: a matrix input gets the matrix handler even
// with the curve style, while single data points go to the curve or the surface handler by style.
TEST_F(Plot3DTest, RunStartChoosesTheDataHandler) {
    Node *plot = makeCatalogueBlock("plot3D", nullptr);
    Plot3DRecord *rec = plot3DRecord(plot);
    struct Case {
        int mode, style;
        // True stands for a repeated run that retains its states. The surface matrix row sets it
        // too and still expects a reset, so keeping the data is particular to the waterfall
        // handler.
        bool repeatedRetaining;
        Plot3DHandler handler;
        bool reset;
    } cases[] = {
        {kPlot3DMatrix, kPlot3DCurve, false, Plot3DHandler::Matrix, true},
        {kPlot3DDatapoint, kPlot3DCurve, false, Plot3DHandler::Curve, true},
        {kPlot3DDatapoint, kPlot3DSurface, false, Plot3DHandler::PointSurface, true},
        {kPlot3DDatapoint, kPlot3DWaterfall, false, Plot3DHandler::PointSurface, true},
        {kPlot3DSurfaceMatrix, kPlot3DSurface, true, Plot3DHandler::PointMatrix, true},
        {kPlot3DVector, kPlot3DWaterfall, false, Plot3DHandler::Waterfall, true},
        // A repeated run that retains the states keeps the waterfall.
        {kPlot3DVector, kPlot3DWaterfall, true, Plot3DHandler::Waterfall, false},
    };
    for (const Case &c : cases) {
        rec->settings.inputMode = c.mode;
        rec->settings.style = c.style;
        // Cleared before each start, so a reset flag seen afterwards was set by this start and not
        // left by the case before.
        rec->state = 0;
        startPlot3D(plot, c.repeatedRetaining);
        EXPECT_EQ(rec->handler, c.handler) << c.mode << " " << c.style;
        EXPECT_EQ((rec->state & kPlot3DResetData) != 0, c.reset) << c.mode << " " << c.style;
    }
}

TEST_F(Plot3DTest, CopiesKeepSettingsAndDeletingFreesTheView) {
    Node *plot = makeCatalogueBlock("plot3D", nullptr);
    Plot3DRecord *rec = plot3DRecord(plot);
    setPlot3DCaption(rec, "speed");
    rec->options |= kPlot3DExternalTrigger;
    rec->settings.meshRows = 12;
    std::strcpy(rec->settings.axes[1].label, "height");
    Node *twin = duplicateNode(plot, 1);
    ASSERT_NE(twin, nullptr);
    Plot3DRecord *copy = plot3DRecord(twin);
    ASSERT_NE(copy, nullptr);
    // The pointers must differ while the texts agree. The two blocks are deleted separately below,
    // and a shared caption would leave the second one with freed memory.
    ASSERT_NE(copy->caption, rec->caption);
    EXPECT_STREQ(copy->caption, "speed");
    EXPECT_TRUE(copy->options & kPlot3DExternalTrigger);
    EXPECT_EQ(copy->settings.meshRows, 12);
    EXPECT_STREQ(copy->settings.axes[1].label, "height");

    // The counter is shared by the whole file, so it starts from zero here in case views were
    // destroyed earlier.
    destroyedViews = 0;
    // The views made with the blocks are deleted by hand, because overwriting the pointers would
    // lose them.
    delete rec->view;
    delete copy->view;
    rec->view = new CountingView();
    copy->view = new CountingView();
    // The count goes to 1 and then to 2: deleting the original destroys its own view and leaves
    // the copy's alone.
    deleteNode(plot, 0);
    EXPECT_EQ(destroyedViews, 1);
    deleteNode(twin, 0);
    EXPECT_EQ(destroyedViews, 2);
}

// Short, out-of-range and unknown records change only what they name in full.
TEST_F(Plot3DTest, DamagedRecordsKeepTheRest) {
    ASSERT_TRUE(load(fs::path(TN_TEST_DATA) / "fuzz/fuzz_diagram_reader/plot3d_records.tnx"));
    Plot3DRecord *rec = plot3DRecord(named("surf"));
    ASSERT_NE(rec, nullptr);
    const Plot3DSettings &s = rec->settings;
    EXPECT_STREQ(rec->caption, "a \"quoted\" caption");
    EXPECT_EQ(s.style, kPlot3DWaterfall);
    EXPECT_EQ(s.lightDirection.z, 1.0f); // two of three values: kept
    // A record with too few values is dropped whole. The value that could be read is not used
    // either, so saturation and luminance both keep their defaults of 200 and 120.
    EXPECT_EQ(s.mapSaturation, 200);     // one of two
    EXPECT_EQ(s.mapLuminance, 120);
    EXPECT_EQ(s.spotTheta, 30); // 1e300 and nan hold no int: refused
    EXPECT_EQ(s.spotPhi, 40);
    EXPECT_EQ(s.panZoom.m[0][0], 1.0f);  // 8 of 32
    EXPECT_EQ(s.pinColors[3].b, 0.75f);
    EXPECT_EQ(s.axes[0].lower, -10);
    // With no closing quote the label takes in whatever follows it, so its limit is checked and
    // not its text.
    EXPECT_LE(std::strlen(s.axes[2].label), size_t(kPlot3DLabelMax)); // runs to the end of the file
    EXPECT_EQ(s.meshCols, 9);
}

} // namespace

namespace {

// The hook installed below returns the address of this object, so rewriting it changes the
// program's default font without touching the hook.
LOGFONT programFont{};
std::vector<int> measuredHeights;
// Answers with a fixed size, 7 wide for each character and 13 high, so "0.5" measures 21 by 13
// whatever fonts the machine has. The height of the font asked for is noted on the way; a null
// font is noted as 0.
Plot3DTextSize recordingMeasure(const LOGFONT *font, const char *text) {
    measuredHeights.push_back(font ? font->lfHeight : 0);
    return {7 * int(std::strlen(text)), 13};
}

// Starts from an empty description so that nothing of the previous font stays behind. A face name
// too long for the array is cut and still terminated.
void setFace(LOGFONT &f, const char *face, int height) {
    f = LOGFONT{};
    f.lfHeight = height;
    f.lfWeight = 400;
    std::snprintf(f.lfFaceName, sizeof f.lfFaceName, "%s", face);
}

} // namespace

// The view's font description: the program's default when the view is
// made, its own after that (making device objects keeps it, a reset takes
// the default again), copied with the block, the one the labels are
// measured in, and no part of the "h" records.
TEST_F(Plot3DTest, ViewFontStartsFromTheProgramDefault) {
    // The hook is shared by the whole program, so the old one is kept here and put back at the
    // end.
    const auto savedHook = view3DPlatform().defaultLogFont;
    setFace(programFont, "Courier New", -24);
    view3DPlatform().defaultLogFont = [] { return static_cast<const LOGFONT *>(&programFont); };
    Node *plot = makeCatalogueBlock("plot3D", nullptr);
    CPlot3DView *view = plot3DView(plot);
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view->fontDescription.lfFaceName, "Courier New");
    EXPECT_EQ(view->fontDescription.lfHeight, -24);
    // These records are the baseline for the saves below. If the font were part of them, the later
    // change of font would show as a difference.
    const std::string records = lastHRecords(saveText("courier.tnx"));

    // The program's default changes while the view exists. Making device objects must not pick up
    // Arial, so a lost device does not change how an open plot looks.
    setFace(programFont, "Arial", 40);
    view->InitDeviceObjects();
    EXPECT_STREQ(view->fontDescription.lfFaceName, "Courier New");
    EXPECT_EQ(lastHRecords(saveText("same.tnx")), records); // the font is not saved
    // The copy is made while the program's default is Arial, so Courier New can only have come
    // from the original's view.
    Node *twin = duplicateNode(plot, 1);
    ASSERT_NE(plot3DView(twin), nullptr);
    EXPECT_STREQ(plot3DView(twin)->fontDescription.lfFaceName, "Courier New");

    // The labels are measured in the view's description.
    setPlot3DTextMeasurer(recordingMeasure);
    measuredHeights.clear();
    // The tick step depends on how much room the labels need, so computing it for one axis makes
    // the view measure text.
    view->axisLines[0].ComputeTickStep({-0.5f, 0, 0}, {0.5f, 0, 0}, 1.0, Plot3DViewport{0, 0, 400, 400});
    setPlot3DTextMeasurer(nullptr);
    // An empty list would let the loop below pass without checking a single height.
    ASSERT_FALSE(measuredHeights.empty());
    for (int h : measuredHeights) EXPECT_EQ(h, -24);

    view->CreateFont(true);
    EXPECT_STREQ(view->fontDescription.lfFaceName, "Arial");
    EXPECT_EQ(view->fontDescription.lfHeight, 40);
    // A diagram read back starts from the program's font as it is now.
    ASSERT_TRUE(load(dir / "courier.tnx"));
    // The list now holds the original, its copy and the loaded block. Loaded blocks are added
    // behind the others, so the last one of this kind is the one just read.
    Node *read = nullptr;
    for (uint32_t i = 0; i < getGlobalNodes()->count; ++i)
        if (auto *b = static_cast<Node *>(getGlobalNodes()->items[i]); b && b->kind == kKindPlot3DBlock) read = b;
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read, plot);
    ASSERT_NE(plot3DView(read), nullptr);
    EXPECT_STREQ(plot3DView(read)->fontDescription.lfFaceName, "Arial");
    EXPECT_EQ(lastHRecords(saveText("read.tnx")), records);

    // Without a program font the description is empty: the window draws
    // in the program's own font.
    view3DPlatform().defaultLogFont = nullptr;
    view->CreateFont(true);
    EXPECT_EQ(view->fontDescription.lfFaceName[0], 0);
    view3DPlatform().defaultLogFont = savedHook;
}
