// The grid window the matrix blocks show, through the plain C functions a
// plug-in uses: cells and headers, edits, hit tests, scrolling, and the
// clicks it hands to the block window it lives in.
#include "platform/ui/grid_window.h"
#include "platform/ui/window_registry.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QAbstractButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

// Drives the grid through its C functions inside a real parent widget, then calls the two blocks'
// window functions with no window at all. The grid counts its headers as row 0 and column 0, so
// its cell (1, 1) is item (0, 0) of the Qt table beneath. The fixture puts a 4 by 3 grid in a
// probe that records what reaches the parent. Mouse and edit handlers are set by the tests that
// need them, before any event is sent, and the grid must be destroyed before its parent.
extern "C" int GridControlWF(TnWindow, int, intptr_t, intptr_t);
extern "C" int GridOutWF(TnWindow, int, intptr_t, intptr_t);

namespace {

// The block window: notes the mouse events the grid hands on.
class ParentProbe : public QWidget {
public:
    // In order of arrival, each with its position in the probe's own coordinates, so a test can
    // also check how the grid translated the point.
    std::vector<std::pair<QEvent::Type, QPoint>> got;

protected:
    void mousePressEvent(QMouseEvent *e) override { got.emplace_back(e->type(), e->position().toPoint()); }
    void mouseMoveEvent(QMouseEvent *e) override { got.emplace_back(e->type(), e->position().toPoint()); }
    void mouseReleaseEvent(QMouseEvent *e) override { got.emplace_back(e->type(), e->position().toPoint()); }
    void mouseDoubleClickEvent(QMouseEvent *e) override { got.emplace_back(e->type(), e->position().toPoint()); }
};

// Row and column use the grid's numbering, headers included.
struct Edit {
    int row, col;
    std::string text;
};

// The user pointer is the one given to gridSetHandlers and must point to a vector of Edit. The
// text is copied into a string, so the entry doesn't depend on how long the caller's buffer lives.
void noteEdit(TnWindow, int row, int col, const char *text, void *user) {
    static_cast<std::vector<Edit> *>(user)->push_back({row, col, text});
}

// The corner hands a press to the parent on the first move; a right click
// becomes the parent's double click; cells stay the grid's.
int cornerDrags(TnWindow grid, int event, int x, int y, int *, int *, void *) {
    int row = -1, col = -1;
    // The corner also counts as a hit, reported as row 0 and column 0, so it has to be excluded by
    // its numbers.
    bool cell = gridHitCell(grid, x, y, &row, &col) && !(row == 0 && col == 0);
    // Tested before the position matters: a right click over a cell goes to the parent as well.
    if (event == GRID_MOUSE_RIGHT) return GRID_PARENT_DOUBLE;
    if (event == GRID_MOUSE_MOVE) return cell ? GRID_HANDLE : GRID_PARENT_DOWN;
    return cell ? GRID_HANDLE : GRID_IGNORE;
}

// QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
// static. Only one application may exist in a process; later calls find it and do nothing.
void ensureApplication() {
    static int argc = 1;
    static char name[] = "tn_tessera_tests";
    static char *argv[] = {name, nullptr};
    if (!qApp) new QApplication(argc, argv);
}

class TesseraGrid : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        probe = std::make_unique<ParentProbe>();
        // The size must be set before gridMove below, where -1 for width and height makes the grid
        // fill its parent: here 300 by 200.
        parent().resize(300, 200);
        parentWindow = tn::ui::attachWindow(&parent(), "simNode", nullptr);
        grid = gridCreate(parentWindow, 0, 0, 10, 10, 0);
        ASSERT_NE(grid, nullptr);
        gridMove(grid, 0, 0, -1, -1);
        // Both counts include the header row and column, which leaves 3 by 2 cells for values.
        gridSetRowCount(grid, 4);
        gridSetColumnCount(grid, 3);
        parent().show();
    }
    void TearDown() override {
        gridDestroy(grid);
        // The probe is deleted by this call, so the unique_ptr has to let go of it afterwards;
        // otherwise it would delete the widget a second time.
        tn::ui::destroyWindow(parentWindow); // deletes the probe
        (void)probe.release();
    }
    std::unique_ptr<ParentProbe> probe;
    ParentProbe &parent() { return *probe; }
    TnWindow parentWindow = nullptr, grid = nullptr;
};

} // namespace

TEST_F(TesseraGrid, CellsHeadersAndSizes) {
    EXPECT_EQ(tn::ui::windowWidget(grid)->geometry(), QRect(0, 0, 300, 200));
    EXPECT_EQ(gridGetRowCount(grid), 4);
    EXPECT_EQ(gridGetColumnCount(grid), 3);
    gridSetItemTextInt(grid, 0, 2, "%d", 2);
    gridSetItemTextInt(grid, 3, 0, "%d", 3);
    gridSetItemTextDouble(grid, 1, 1, "%g", 0.25);
    char text[8];
    // The answer is the length of the text, 4 for "0.25", without the terminator.
    EXPECT_EQ(gridGetItemText(grid, 1, 1, text, sizeof text), 4);
    EXPECT_STREQ(text, "0.25");
    gridGetItemText(grid, 0, 2, text, sizeof text);
    EXPECT_STREQ(text, "2");
    gridGetItemText(grid, 3, 0, text, sizeof text);
    EXPECT_STREQ(text, "3");
    // A short buffer gets what fits; outside the grid nothing.
    char shortText[3];
    // The full length is returned even when the text is cut: two characters and the terminator
    // fill the three bytes.
    EXPECT_EQ(gridGetItemText(grid, 1, 1, shortText, sizeof shortText), 4);
    EXPECT_STREQ(shortText, "0.");
    EXPECT_EQ(gridGetItemText(grid, 9, 9, text, sizeof text), 0);

    // Position -1 appends, and the answer is the new index: columns 0 to 2 exist, so this one is
    // 3.
    EXPECT_EQ(gridInsertColumn(grid, "3", -1), 3);
    gridSetColumnWidth(grid, 3, 60);
    EXPECT_EQ(gridGetColumnWidth(grid, 3), 60);
    gridGetItemText(grid, 0, 3, text, sizeof text);
    EXPECT_STREQ(text, "3");
    EXPECT_EQ(gridInsertRow(grid, "4", -1), 4);
    gridDeleteRow(grid, 4);
    gridDeleteColumn(grid, 3);
    gridDeleteColumn(grid, 0); // the fixed column stays
    EXPECT_EQ(gridGetRowCount(grid), 4);
    EXPECT_EQ(gridGetColumnCount(grid), 3);

    gridSetBkColor(grid, 0x0000FF);
    EXPECT_EQ(gridGetBkColor(grid), 0x0000FFu);
    // Functions on what is no grid do nothing.
    EXPECT_EQ(gridGetRowCount(parentWindow), 0);
    EXPECT_EQ(gridCreate(nullptr, 0, 0, 1, 1, 0), nullptr);
}

TEST_F(TesseraGrid, HitTestsFindCellsHeadersAndTheCorner) {
    QWidget *w = tn::ui::windowWidget(grid);
    auto *table = static_cast<tn::ui::GridWindow *>(w);
    // The table gives a rectangle only for an item that exists, and an empty cell may have none,
    // so one is added first. The table takes ownership of it.
    QRect cell = table->visualItemRect(table->item(0, 0) ? table->item(0, 0) : (table->setItem(0, 0, new QTableWidgetItem), table->item(0, 0)));
    // The rectangle is in the viewport's coordinates while the hit test expects the grid's, which
    // also cover the headers.
    QPoint inCell = table->viewport()->mapTo(w, cell.center());
    int row = -1, col = -1;
    EXPECT_TRUE(gridHitCell(grid, inCell.x(), inCell.y(), &row, &col));
    EXPECT_EQ(row, 1);
    EXPECT_EQ(col, 1);
    // Three pixels up and left of the viewport is where the two headers meet.
    QPoint corner = table->viewport()->geometry().topLeft() - QPoint(3, 3);
    EXPECT_TRUE(gridHitCell(grid, corner.x(), corner.y(), &row, &col));
    EXPECT_EQ(row, 0);
    EXPECT_EQ(col, 0);
    // The right edge of the first column's header is a resize border.
    int edge = table->viewport()->geometry().left() + table->columnWidth(0);
    EXPECT_TRUE(gridOnResizeBorder(grid, edge, corner.y()));
    // Twelve pixels inside the column is too far from its edge to start a resize.
    EXPECT_FALSE(gridOnResizeBorder(grid, edge - 12, corner.y()));
}

TEST_F(TesseraGrid, AFinishedEditReportsTheCellAndItsText) {
    std::vector<Edit> edits;
    gridSetHandlers(grid, nullptr, noteEdit, &edits);
    gridSetItemTextDouble(grid, 2, 1, "%g", 0); // filling is no edit
    EXPECT_TRUE(edits.empty());
    auto *table = static_cast<tn::ui::GridWindow *>(tn::ui::windowWidget(grid));
    // The item exists because the fill above created it. Changing it through the table, not the
    // grid functions, is what reports an edit, and item (1, 0) arrives as row 2, column 1.
    table->item(1, 0)->setText("4.5"); // what the cell editor does on commit
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].row, 2);
    EXPECT_EQ(edits[0].col, 1);
    EXPECT_EQ(edits[0].text, "4.5");
}

TEST_F(TesseraGrid, TheCornerDragsTheParentAndARightClickOpensIt) {
    gridSetHandlers(grid, cornerDrags, nullptr, nullptr);
    auto *table = static_cast<tn::ui::GridWindow *>(tn::ui::windowWidget(grid));
    // An offset from the parent's origin makes grid and parent coordinates differ, so an
    // untranslated point would be noticed.
    gridMove(grid, 5, 7, 200, 150);
    QWidget *corner = table->findChild<QAbstractButton *>();
    ASSERT_NE(corner, nullptr);
    QPoint at = corner->rect().center();
    QTest::mousePress(corner, Qt::LeftButton, {}, at);
    // The handler ignores the press on the corner, so the parent hears nothing until the mouse
    // moves.
    EXPECT_TRUE(parent().got.empty());
    // Built by hand to say that the left button is held during the move: no button changed, but
    // the left one is down.
    QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(4, 0)), QPointF(corner->mapToGlobal(at + QPoint(4, 0))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(corner, &move);
    QTest::mouseRelease(corner, Qt::LeftButton, {}, at + QPoint(4, 0));
    // The first move delivers the delayed press and then itself; the release follows.
    ASSERT_EQ(parent().got.size(), 3u);
    EXPECT_EQ(parent().got[0].first, QEvent::MouseButtonPress);
    EXPECT_EQ(parent().got[1].first, QEvent::MouseMove);
    EXPECT_EQ(parent().got[1].second, corner->mapTo(&parent(), at + QPoint(4, 0)));
    EXPECT_EQ(parent().got[2].first, QEvent::MouseButtonRelease);

    parent().got.clear();
    // This point lies over a cell, yet a single right press reaches the parent as a double click.
    QTest::mousePress(table->viewport(), Qt::RightButton, {}, QPoint(5, 5));
    ASSERT_EQ(parent().got.size(), 1u);
    EXPECT_EQ(parent().got[0].first, QEvent::MouseButtonDblClick);
    EXPECT_EQ(parent().got[0].second, table->viewport()->mapTo(&parent(), QPoint(5, 5)));
}

TEST(TesseraGridBlocks, WindowCodesWithoutAGrid) {
    // One table serves both blocks, since their window functions share a signature. Code 1 answers
    // with the same 46 or 80 in its low 16 bits as code 0 does for two columns.
    struct Case {
        int (*wf)(TnWindow, int, intptr_t, intptr_t);
        int code;
        intptr_t a;
        int answer;
    } cases[] = {
        {GridControlWF, 0, 2, 46},
        {GridOutWF, 0, 2, 80},
        {GridControlWF, 1, (3 << 16) | 2, (18 << 16) | 46},
        {GridOutWF, 1, (3 << 16) | 2, (18 << 16) | 80},
        {GridControlWF, 9, 0, 0},
        {GridOutWF, 9, 0, 1},
        {GridControlWF, 5, 0, 1},
        {GridOutWF, 11, 0, 0},
        {GridControlWF, 2, 0, 0}, // no block: no grid
        {GridControlWF, 3, 0, 1}, // nothing to lay out
        {GridOutWF, 6, 0, 1},
    };
    for (const Case &c : cases) EXPECT_EQ(c.wf(nullptr, c.code, c.a, 0), c.answer) << "code " << c.code;
    // The style is passed by address and changed in place: the bits 0x00C00000 are cleared and the
    // others stay.
    uint32_t style = 0x50C00000;
    EXPECT_EQ(GridOutWF(nullptr, 7, reinterpret_cast<intptr_t>(&style), 0), 1);
    EXPECT_EQ(style, 0x50000000u);
}
