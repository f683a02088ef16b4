// The in-place editors inside the started program, as a user meets them on
// the block windows: a right click on a dialog table chooses its row, a
// Ctrl+right click opens its Dialog Table Properties, a compound made with
// a panel of its dialog constants shows the panel, a const changed while a
// run goes on is run again, and Time Stamp Properties marks the diagram
// modified.
#include "app/shell_test_env.h"

#include "platform/ui/qt_dlg_handle.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/block_window.h"
#include "tarnis32/app/diagram_view.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/dialog_table.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/shared_output.h"
#include "tarnis32/model/variables.h"

#include <QMouseEvent>

#include <cstring>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

using shelltest::Args;

// SetUp writes this text to table.tnx, and gains.csv is named without a folder because it is
// written beside it. The ids after "N." are the ones block() takes. Block 4 adds const 3, which
// holds 2, and ramp 7, so its output is 2 while the ramp is still at 0.
const char kDiagram[] = R"(; Tarnis Block Diagram Format (TBDF)
PV=7.000A4
PS=0
PE=0.2
PP=0.1
PI=170
Pc=2
N.1="dialogTable"@16x16
n="Mode: %r"
DLI[1]=
1
DLI[1]=
0
DLI[1]=
0
DLc[260]=
"gains.csv"
N.2="display"@200x16
N.3="const"(2)@16x120
N.4="summingJunction"@200x120
N.5="timeStamp"@16x200
N.6="dialogConstant"@300x200
n="Speed"
N.7="ramp"@16x160
N.8="display"@300x120
G.0=1,2,3,4,5,6,7,8,
I.2.i1=1.o2
I.4.i1=3.o1
I.4.i2=7.o1
I.8.i1=4.o1
cEOF
)";

class DialogTableProgramTest : public shelltest::ShellTest {
  protected:
    // Both files must exist before InitInstance, which opens the diagram named on the command
    // line. args is a member so that the argument strings live as long as the app built from them.
    void SetUp() override {
        ShellTest::SetUp();
        std::ofstream(work / "gains.csv") << "Name,Gain,Offset\nlow,1,0\nhigh,10,0.5\n";
        std::ofstream(work / "table.tnx") << kDiagram;
        args = std::make_unique<Args>(std::vector<std::string>{"-nb", (work / "table.tnx").string()});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        ASSERT_TRUE(app->InitInstance());
        app->mainFrame()->resize(900, 700);
        QCoreApplication::processEvents();
    }
    // The driver's lambda holds this fixture's pointer, so it is removed before anything else
    // goes. The running flag is global and would otherwise carry over into the next test.
    void TearDown() override {
        tn::ui::setDialogDriver(nullptr);
        setSimRunning(0);
        app.reset();
        for (int i = 0; i < 3; ++i) {
            // processEvents alone does not deliver DeferredDelete events, so they are sent by
            // name. Deleting one object can post the deletion of another, hence several rounds.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        ShellTest::TearDown();
    }
    static Node *block(int id) { return getNodeFromID(id); }
    // A right click (with keys) on the block's window, as the user gives it.
    static void rightClick(Node *node, Qt::KeyboardModifiers keys = Qt::NoModifier) {
        QWidget *w = tn::ui::windowWidget(node->window);
        ASSERT_NE(w, nullptr);
        QPoint p(4, 4);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::RightButton,
                          Qt::RightButton, keys);
        QCoreApplication::sendEvent(w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::RightButton,
                            Qt::NoButton, keys);
        QCoreApplication::sendEvent(w, &release);
        QCoreApplication::processEvents();
    }
    // The user's hand on each dialog that opens, in turn.
    void drive(std::vector<std::function<void(tn::ui::QtDlgHandle &)>> steps) {
        auto shared = std::make_shared<std::vector<std::function<void(tn::ui::QtDlgHandle &)>>>(std::move(steps));
        auto next = std::make_shared<size_t>(0);
        tn::ui::setDialogDriver([this, shared, next](tn::ui::QtDlgHandle &d) {
            titles.push_back(d.caption());
            if (*next < shared->size())
                (*shared)[(*next)++](d);
            else
                d.end(IDCANCEL);
        });
    }
    // The cast is unchecked, so this is valid only for a dialogTable block.
    static DialogTableRecord *rec(Node *node) { return static_cast<DialogTableRecord *>(node->typeRecord); }
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
    std::vector<std::string> titles;
};

TEST_F(DialogTableProgramTest, RightClickChoosesTheRowAndCtrlRightClickNamesTheTable) {
    Node *table = block(1);
    EXPECT_STREQ(getNodeText(table), "Mode: high");
    std::vector<std::string> rows;
    drive({[&](tn::ui::QtDlgHandle &d) {
        // Reads the list while the dialog is open; the header line of gains.csv must not appear
        // among the rows.
        for (int i = 0; i < d.comboCount(1601); ++i)
            rows.push_back(d.comboItemText(1601, i));
        d.comboSetSelection(1601, 0);
        // Setting the selection from code does not stand for a user's choice, so the change notice
        // is sent by hand. Field 1603 then shows 1, the Gain of row "low".
        d.command(1601, CBN_SELCHANGE);
        EXPECT_EQ(d.itemText(1603), "1");
        d.command(IDOK);
    }});
    // Loading may have touched the flag, so it is cleared to make the later check speak for this
    // click alone.
    diagramModified = false;
    rightClick(table);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0], "Mode: high Properties");
    EXPECT_EQ(rows, (std::vector<std::string>{"low", "high"}));
    EXPECT_EQ(rec(table)->selectedRow, 0);
    EXPECT_STREQ(getNodeText(table), "Mode: low");
    EXPECT_TRUE(diagramModified);

    // Ctrl+right click: another table file and name.
    std::ofstream(work / "other.csv") << "Key\tA\tB\tC\nx\t1\t2\t3\n";
    // The new file is separated by tabs and has four columns, Key, A, B and C, so the block goes
    // from three outputs to four. Row 0 is still selected, and %r in the new name becomes its
    // first cell, giving "Key x".
    drive({[&](tn::ui::QtDlgHandle &d) {
        EXPECT_EQ(d.itemText(1649), "gains.csv");
        d.setItemText(1649, (work / "other.csv").string());
        d.setItemText(1650, "Key %r");
        d.command(IDOK);
    }});
    titles.clear();
    rightClick(table, Qt::ControlModifier);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0], "Dialog Table Properties");
    EXPECT_STREQ(table->name, "Key %r");
    EXPECT_EQ(table->outputs.count, 4u);
    EXPECT_STREQ(getNodeText(table), "Key x");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DialogTableProgramTest, ACompoundWithAPanelShowsItsDialogConstants) {
    clearSelection();
    // Only the dialog constant is selected, so the compound made next holds that block alone.
    setNodeSelected(block(6), 1);
    Node *compound = makeCompoundFromSelection(nullptr);
    ASSERT_NE(compound, nullptr);
    QCoreApplication::processEvents();
    // The panel flag is set straight in the record; with it, a right click on the compound opens
    // the panel.
    static_cast<CompoundRecord *>(compound->typeRecord)->flags |= COMPOUND_FD;
    clearSelection();
    drive({[&](tn::ui::QtDlgHandle &d) {
        EXPECT_EQ(d.itemText(614), "Speed:");
        d.setItemText(1602, "12.5");
        d.command(IDOK);
    }});
    rightClick(compound);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_NE(titles[0].find(" Properties"), std::string::npos);
    // The value typed in the panel must reach the inner block's own record, which is still found
    // under id 6 after the move.
    EXPECT_EQ(static_cast<DialogConstantRecord *>(block(6)->typeRecord)->value, 12.5);
}

TEST_F(DialogTableProgramTest, AConstChangedDuringARunRunsAgainAndTimeStampMarksTheDiagram) {
    Node *constant = block(3), *gain = block(4);
    buildExecutionOrder(1);
    executeNodeList(mainExecList);
    EXPECT_EQ(signalToDouble(getOutputSignal(gain, 1)), 2);
    // Only marks a run as going on. The test does not execute the list again itself, so the 7
    // checked below has to come from the dialog's OK.
    setSimRunning(1);
    drive({[&](tn::ui::QtDlgHandle &d) {
        // The const's one parameter row.
        for (int id = 100; id < 2000; ++id)
            if (d.hasItem(id) && d.itemText(id) == "2") {
                d.setItemText(id, "7");
                break;
            }
        d.command(IDOK);
    }});
    rightClick(constant);
    setSimRunning(0);
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(signalToDouble(getOutputSignal(gain, 1)), 7); // the block it drives ran again

    // Cleared after the const's change, so that only OK in Time Stamp Properties can set it again.
    diagramModified = false;
    drive({[&](tn::ui::QtDlgHandle &d) { d.command(IDOK); }});
    titles.clear();
    rightClick(block(5));
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_TRUE(diagramModified);
}

} // namespace
