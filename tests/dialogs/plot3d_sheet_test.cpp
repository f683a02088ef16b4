// "3D Plot Properties" on fake pages: what the pages show, the rules they
// keep and what OK writes back to the plot3D block.
#include "dialog_test_services.h"

#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/plot3d_sheet.h"
#include "tarnis32/dialogs/template_sheet.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/view3d/plot3d_view.h"
#include "tarnis32/view3d/scene3d_blocks.h"

#include <gtest/gtest.h>

using namespace tn::ui;

namespace {

enum Page { OPTIONS, AXES, LIGHTING, APPEARANCE };

class Plot3DSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        setAppServices(&services);
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
        installScene3DRecords();
        registerPlot3DSheet();
        block = makeNode(getNodeGenInfoFromName("plot3D"), 0, 0, -1, -1);
        rec = plot3DRecord(block);
        ASSERT_NE(rec, nullptr);
    }
    void TearDown() override {
        runSheetsOnFakes({});
        List *nodes = getGlobalNodes();
        while (nodes->count > 0)
            if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
        freeListItems(nodes);
        gfree(nodes);
        setGlobalNodes(nullptr);
        setAppServices(nullptr);
    }
    int edit(std::function<void(FakeSheet &)> script) {
        runSheetsOnFakes(std::move(script));
        return openBlockDialog(block, 1);
    }

    DialogTestServices services;
    Node *block = nullptr;
    Plot3DRecord *rec = nullptr;
};

TEST_F(Plot3DSheetTest, CurveToSurfaceLeavesOneInput) {
    rec->settings.style = kPlot3DCurve;
    rec->settings.inputMode = kPlot3DDatapoint;
    makeWart(block, 1);
    makeWart(block, 1);
    ASSERT_EQ(block->inputs.count, 3u);
    EXPECT_EQ(edit([](FakeSheet &s) {
                  FakeDlgHandle &o = s.show(OPTIONS);
                  EXPECT_FALSE(o.isItemEnabled(1710)); // Vector only for waterfalls
                  o.click(1723);
                  EXPECT_EQ(o.buttonState(1760), 1); // Datapoint stays
                  EXPECT_TRUE(s.ok());
              }),
              1);
    EXPECT_EQ(rec->settings.style, kPlot3DSurface);
    EXPECT_EQ(rec->settings.inputMode, kPlot3DDatapoint);
    EXPECT_EQ(block->inputs.count, 1u);
}

TEST_F(Plot3DSheetTest, WaterfallSelectsVectorAndSurfaceTurnsItIntoMatrix) {
    edit([](FakeSheet &s) {
        FakeDlgHandle &o = s.show(OPTIONS);
        o.click(1811);
        EXPECT_EQ(o.buttonState(1710), 1);
        EXPECT_TRUE(o.isItemEnabled(1715));
        o.click(1723);
        EXPECT_EQ(o.buttonState(1707), 1);
        EXPECT_EQ(o.buttonState(1710), 0);
        o.click(1811);
        EXPECT_TRUE(s.ok());
    });
    EXPECT_EQ(rec->settings.style, kPlot3DWaterfall);
    EXPECT_EQ(rec->settings.inputMode, kPlot3DVector);
}

TEST_F(Plot3DSheetTest, MeshDimensionsAreCheckedWhenThePageIsLeft) {
    struct Case {
        const char *rows, *cols;
        bool accepted;
    } cases[] = {{"200", "200", false}, {"181", "181", true}, {"1", "50", false}, {"256", "2", false}};
    for (const Case &c : cases) {
        services.boxes.clear();
        int result = edit([&](FakeSheet &s) {
            FakeDlgHandle &o = s.show(OPTIONS);
            o.type(1727, c.rows);
            o.type(1729, c.cols);
            bool left = s.ok();
            EXPECT_EQ(left, c.accepted) << c.rows << " x " << c.cols;
            if (!left) s.cancel();
        });
        EXPECT_EQ(result, c.accepted ? 1 : 0);
        if (std::string(c.rows) == "200") {
            EXPECT_EQ(services.boxes.at(0),
                      "Too many datapoints. The product of two mesh dimensions cannot exceed 32767.");
        }
    }
    EXPECT_EQ(rec->settings.meshRows, 181);
    EXPECT_EQ(rec->settings.meshCols, 181);
}

TEST_F(Plot3DSheetTest, AxesPageStoresSwappedBoundsAndNoFixedBoundsWithoutAxes) {
    edit([](FakeSheet &s) {
        FakeDlgHandle &a = s.show(AXES);
        a.click(1741); // Corner
        a.click(1734);
        a.type(1735, "-3"); // X upper below its lower
        a.type(1738, "7");
        a.type(1736, "5"); // Y: the view's depth
        a.type(1739, "1");
        a.type(1597, "height");
        EXPECT_TRUE(s.ok());
    });
    EXPECT_EQ(rec->settings.axesStyle, 1);
    EXPECT_TRUE(rec->settings.fixedBounds);
    EXPECT_EQ(rec->settings.axes[0].upper, 7);
    EXPECT_EQ(rec->settings.axes[0].lower, -3);
    EXPECT_EQ(rec->settings.axes[2].upper, 5);
    EXPECT_STREQ(rec->settings.axes[1].label, "height");
    // Fixed Bounds with no axes is stored off.
    edit([](FakeSheet &s) {
        FakeDlgHandle &a = s.show(AXES);
        a.click(1709);
        EXPECT_EQ(a.buttonState(1734), 0);
        a.click(1734);
        EXPECT_TRUE(s.ok());
    });
    EXPECT_EQ(rec->settings.axesStyle, 0);
    EXPECT_FALSE(rec->settings.fixedBounds);
}

TEST_F(Plot3DSheetTest, LightingKeepsThetaWithinPhiAndShowsUserOrder) {
    rec->settings.lightDirection = {0, 0, 1};
    edit([](FakeSheet &s) {
        FakeDlgHandle &l = s.show(LIGHTING);
        EXPECT_EQ(l.itemText(1592), "1"); // the view's z is the user's Y
        EXPECT_FALSE(l.isItemEnabled(1600)); // no lighting: nothing to set
        l.click(1714);
        l.click(1773); // Spot
        EXPECT_TRUE(l.isItemEnabled(1600));
        l.type(1600, "40");
        l.type(1601, "50");
        EXPECT_FALSE(s.ok()); // theta above phi
        l.type(1601, "30");
        l.type(1596, "2");
        EXPECT_TRUE(s.ok());
    });
    EXPECT_EQ(rec->settings.lightType, 1);
    EXPECT_EQ(rec->settings.spotPhi, 40);
    EXPECT_EQ(rec->settings.spotTheta, 30);
    EXPECT_TRUE(rec->settings.diffuseLighting);
    EXPECT_EQ(rec->settings.lightPosition.x, 2.0f);
}

TEST_F(Plot3DSheetTest, ExternalTriggerAndCancel) {
    EXPECT_EQ(edit([](FakeSheet &s) {
                  s.show(OPTIONS).click(1731);
                  s.show(OPTIONS).type(1722, "changed");
                  s.cancel();
              }),
              0);
    EXPECT_EQ(rec->caption, nullptr);
    EXPECT_EQ(block->enableWart, nullptr);
    edit([](FakeSheet &s) {
        FakeDlgHandle &o = s.show(OPTIONS);
        o.click(1731);
        o.type(1722, "Heights");
        FakeDlgHandle &a = s.show(APPEARANCE);
        a.click(1707); // Map
        a.click(1725); // Wireframe
        EXPECT_TRUE(s.ok());
    });
    EXPECT_TRUE(rec->options & kPlot3DExternalTrigger);
    EXPECT_NE(block->enableWart, nullptr);
    EXPECT_STREQ(rec->caption, "Heights");
    EXPECT_EQ(rec->settings.colorMode, 0);
    EXPECT_EQ(rec->settings.surfaceStyle, 2);
}

// Apply writes back while the sheet stays open; a refused Apply writes
// nothing; a sheet cancelled after an Apply keeps what was applied and
// answers OK, as the block changed.
TEST_F(Plot3DSheetTest, ApplyWritesBackAndTheSheetStaysOpen) {
    EXPECT_EQ(edit([&](FakeSheet &s) {
                  FakeDlgHandle &o = s.show(OPTIONS);
                  o.type(1727, "200");
                  o.type(1729, "200");
                  EXPECT_FALSE(s.pressApply());
                  EXPECT_EQ(rec->settings.meshRows, 50);
                  o.type(1727, "20");
                  o.type(1729, "30");
                  o.click(1731);
                  o.type(1722, "Heights");
                  EXPECT_TRUE(s.pressApply());
                  EXPECT_FALSE(s.ended());
                  EXPECT_EQ(rec->settings.meshRows, 20);
                  EXPECT_EQ(rec->settings.meshCols, 30);
                  EXPECT_STREQ(rec->caption, "Heights");
                  EXPECT_NE(block->enableWart, nullptr);
                  // Applied twice, the trigger's tab is still one tab.
                  EXPECT_TRUE(s.pressApply());
                  o.type(1722, "Later");
                  s.cancel();
              }),
              1);
    EXPECT_STREQ(rec->caption, "Heights");
    EXPECT_EQ(rec->settings.meshRows, 20);
    EXPECT_TRUE(rec->options & kPlot3DExternalTrigger);
    EXPECT_NE(block->enableWart, nullptr);
    EXPECT_EQ(edit([](FakeSheet &s) {
                  s.show(OPTIONS).click(1731);
                  EXPECT_TRUE(s.pressApply());
                  EXPECT_TRUE(s.ok());
              }),
              1);
    EXPECT_EQ(block->enableWart, nullptr);
    EXPECT_FALSE(rec->options & kPlot3DExternalTrigger);
}

TEST_F(Plot3DSheetTest, MappingColorSetupChecksItsRanges) {
    rec->settings.colorMode = 0;
    int round = 0;
    services.script = [&](FakeDlgHandle &d) {
        EXPECT_EQ(d.itemText(1589), round == 0 ? "200" : "5");
        EXPECT_EQ(d.itemText(1590), round == 0 ? "120" : "60");
        if (round++ == 0) {
            d.type(1589, "0"); // saturation from 1
            d.click(IDOK);
            EXPECT_FALSE(d.ended());
            d.type(1589, "5");
            d.type(1590, "60");
        }
        d.click(IDOK);
    };
    edit([](FakeSheet &s) {
        FakeDlgHandle &a = s.show(APPEARANCE);
        EXPECT_TRUE(a.isItemEnabled(1784));
        a.click(1784);
        a.click(1784); // shows the values kept from the first
        EXPECT_TRUE(s.ok());
    });
    EXPECT_EQ(services.templates, (std::vector<std::string>{"#510", "#510"}));
    EXPECT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(rec->settings.mapSaturation, 5);
    EXPECT_EQ(rec->settings.mapLuminance, 60);
}

} // namespace

namespace {

// Each colour is shown in its swatch; a picked colour shows at once and is
// stored on OK. The curve page's swatch follows the chosen pin.
TEST_F(Plot3DSheetTest, SwatchesShowTheirColours) {
    rec->settings.style = kPlot3DCurve;
    rec->settings.inputMode = kPlot3DDatapoint;
    rec->settings.box = {1, 0, 0, 1};
    rec->settings.pinColors[1] = {0, 0, 1, 1};
    makeWart(block, 1);
    setDialogColorPicker([](TnWindow, uint32_t *colour) {
        *colour = 0x00FF00;
        return 1;
    });
    uint32_t box = 0, light = 0, pin = 0, picked = 0, background = 0;
    edit([&](FakeSheet &sheet) {
        sheet.show(AXES).itemColor(1756, &box);
        sheet.show(LIGHTING).itemColor(1594, &light);
        FakeDlgHandle &look = sheet.show(APPEARANCE);
        look.itemColor(1590, &background);
        look.comboSetSelection(1762, 1);
        look.command(1762, CBN_SELCHANGE);
        look.itemColor(1589, &pin);
        look.command(1749);
        look.itemColor(1589, &picked);
        sheet.ok();
    });
    setDialogColorPicker(nullptr);
    EXPECT_EQ(box, 0x0000FFu); // COLORREF: red in the low byte
    EXPECT_EQ(light, 0xFFFFFFu);
    EXPECT_EQ(background, 0x808080u);
    EXPECT_EQ(pin, 0xFF0000u); // the second pin's blue
    EXPECT_EQ(picked, 0x00FF00u);
    EXPECT_EQ(rec->settings.pinColors[1].g, 1.0f);
}

} // namespace

namespace {

// Choosing another style puts that style's Appearance page last; a page
// shown before and shown again starts from the sheet's values.
TEST_F(Plot3DSheetTest, StyleSwapsTheAppearancePage) {
    rec->settings.style = kPlot3DSurface;
    rec->settings.surfaceStyle = 2;
    rec->settings.waterfallStyle = 2;
    edit([](FakeSheet &s) {
        EXPECT_TRUE(s.show(APPEARANCE).hasItem(1830)); // Surface's "Solid"
        FakeDlgHandle &o = s.show(OPTIONS);
        o.click(1811);
        FakeDlgHandle &falls = s.show(APPEARANCE);
        EXPECT_FALSE(falls.hasItem(1830));
        EXPECT_EQ(falls.buttonState(1805), 1); // "Planes"
        falls.click(1708);                     // "Dots"
        s.show(OPTIONS).click(1726);
        EXPECT_TRUE(s.show(APPEARANCE).hasItem(1836)); // Curve's "Line"
        s.show(OPTIONS).click(1811);
        FakeDlgHandle &again = s.show(APPEARANCE);
        EXPECT_EQ(again.buttonState(1708), 1); // what the page stored when it was left
        EXPECT_TRUE(s.ok());
    });
    EXPECT_EQ(rec->settings.style, kPlot3DWaterfall);
    EXPECT_EQ(rec->settings.waterfallStyle, 1);
    EXPECT_EQ(rec->settings.surfaceStyle, 2);
}

} // namespace

#include "platform/ui/property_sheet.h"

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

namespace {

QRadioButton *radioNamed(QWidget *top, const char *text) {
    for (QRadioButton *r : top->findChildren<QRadioButton *>())
        if (r->text() == text) return r;
    return nullptr;
}

// The same swap in the program's Qt sheet: the Appearance tab holds the
// waterfall page once "Waterfall" is chosen.
TEST_F(Plot3DSheetTest, QtSheetSwapsTheAppearanceTab) {
    rec->settings.style = kPlot3DSurface;
    bool swapped = false;
    QTimer::singleShot(0, [&] {
        auto *sheet = dynamic_cast<PropertySheet *>(QApplication::activeModalWidget());
        ASSERT_NE(sheet, nullptr);
        QTabWidget *tabs = sheet->findChild<QTabWidget *>();
        tabs->setCurrentIndex(3);
        EXPECT_NE(radioNamed(tabs->currentWidget(), "Wireframe"), nullptr);
        tabs->setCurrentIndex(0);
        radioNamed(tabs->currentWidget(), "Waterfall")->click();
        EXPECT_EQ(tabs->count(), 4);
        EXPECT_EQ(tabs->tabText(3), "Appearance");
        tabs->setCurrentIndex(3);
        QRadioButton *planes = radioNamed(tabs->currentWidget(), "Planes");
        swapped = planes != nullptr && radioNamed(tabs->currentWidget(), "Wireframe") == nullptr;
        if (QRadioButton *dots = radioNamed(tabs->currentWidget(), "Dots")) dots->click();
        if (sheet->apply()) sheet->done(IDOK);
    });
    EXPECT_EQ(openBlockDialog(block, 1), IDOK);
    EXPECT_TRUE(swapped);
    EXPECT_EQ(rec->settings.style, kPlot3DWaterfall);
    EXPECT_EQ(rec->settings.waterfallStyle, 1);
}

// The Qt sheet's Apply button writes back at once; Cancel afterwards keeps it.
TEST_F(Plot3DSheetTest, QtSheetApplyButtonWritesBack) {
    rec->settings.style = kPlot3DSurface;
    int styleWhileOpen = 0;
    QTimer::singleShot(0, [&] {
        auto *sheet = dynamic_cast<PropertySheet *>(QApplication::activeModalWidget());
        ASSERT_NE(sheet, nullptr);
        QTabWidget *tabs = sheet->findChild<QTabWidget *>();
        tabs->setCurrentIndex(0);
        radioNamed(tabs->currentWidget(), "Waterfall")->click();
        sheet->applyButton()->click();
        styleWhileOpen = rec->settings.style;
        sheet->done(IDCANCEL);
    });
    EXPECT_EQ(openBlockDialog(block, 1), IDOK);
    EXPECT_EQ(styleWhileOpen, kPlot3DWaterfall);
    EXPECT_EQ(rec->settings.style, kPlot3DWaterfall);
}

} // namespace

namespace {

// The spin buttons of the mesh dimensions step within 2 to 255 and go with
// their edits; those of Mapping Color Setup keep Sat from 1 and Lum from 0
// to 240.
TEST_F(Plot3DSheetTest, SpinButtonsStepWithinTheirRanges) {
    rec->settings.colorMode = 0;
    services.script = [](FakeDlgHandle &d) {
        d.setItemText(1589, "2");
        d.spinDown(1781, 3);
        EXPECT_EQ(d.itemText(1589), "1");
        d.setItemText(1590, "239");
        d.spinUp(1782, 2);
        EXPECT_EQ(d.itemText(1590), "240");
        d.spinDown(1782);
        d.click(IDOK);
    };
    edit([](FakeSheet &s) {
        FakeDlgHandle &o = s.show(OPTIONS);
        int low = 0, high = 0;
        ASSERT_TRUE(o.upDownRange(1711, &low, &high));
        EXPECT_EQ(low, 2);
        EXPECT_EQ(high, 255);
        EXPECT_EQ(o.itemText(1727), "50");
        o.spinUp(1711, 3);
        EXPECT_EQ(o.itemText(1727), "53");
        o.setItemText(1729, "254");
        o.spinUp(1712, 4);
        EXPECT_EQ(o.itemText(1729), "255");
        o.click(1726); // Curve: no mesh dimensions
        EXPECT_FALSE(o.isItemEnabled(1711));
        EXPECT_FALSE(o.isItemEnabled(1712));
        o.click(1723);
        EXPECT_TRUE(o.isItemEnabled(1711));
        s.show(APPEARANCE).click(1784);
        EXPECT_TRUE(s.ok());
    });
    EXPECT_EQ(rec->settings.meshRows, 53);
    EXPECT_EQ(rec->settings.meshCols, 255);
    EXPECT_EQ(rec->settings.mapSaturation, 1);
    EXPECT_EQ(rec->settings.mapLuminance, 239);
}

} // namespace
