// The state chart's rule editor in the program as a user meets it: the
// library loaded from the plug-in folder, a chart's properties opened on
// the real dialog, keys and clicks into its list, the in-place editors,
// Goto Rule, Import and Export; OK stores the normalised rules.
#include "app/shell_test_env.h"

#include "blocksets/chartflow/chart_rules.h"
#include "platform/ui/qt_dlg_handle.h"
#include "platform/ui/report_list.h"
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <fstream>
#include <memory>
#include <string>

namespace {

// The library's dialog calls bind to this program, which must carry them.
const void *volatile keepDialogCalls[] = {
    reinterpret_cast<const void *>(&dBox), reinterpret_cast<const void *>(&registerDlgTemplate),
    reinterpret_cast<const void *>(&setDlgComboList), reinterpret_cast<const void *>(&getDlgItemLong),
    reinterpret_cast<const void *>(&fileDlg), reinterpret_cast<const void *>(&reportListInsertColumn)};

using shelltest::Args;
using tn::ui::QtDlgHandle;
using tn::ui::ReportList;

class RuleEditorDialogTest : public shelltest::ShellTest {
  protected:
    void TearDown() override {
        tn::ui::setDialogDriver(nullptr);
        setFileDialogResponder(nullptr);
        app.reset();
        ShellTest::TearDown();
    }
    void start() {
        // Only the chart library: this program carries the host calls it binds.
        writeIni(std::string("[Tarnis]\naddons70=chartflow\npluginDirs=") + TN_PLUGIN_DIR + "\n");
        args = std::make_unique<Args>(
            std::vector<std::string>{"-nb", std::string(TN_TEST_DATA) + "/chartflow/idle_run.tnx"});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        ASSERT_TRUE(app->InitInstance());
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; i < nodes->count && !chart; ++i) {
            auto *b = static_cast<Node *>(nodes->items[i]);
            if (b && b->name && std::string(b->name) == "chartflow.stateChart") chart = b;
        }
        ASSERT_NE(chart, nullptr);
    }
    const char *rules() const { return reinterpret_cast<StateChartRecord *>(chart->params)->ruleText; }
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
    Node *chart = nullptr;
};

struct Cursor {
    int row, column;
    bool operator==(const Cursor &) const = default;
};

ReportList *listOf(QtDlgHandle &d) {
    return qobject_cast<ReportList *>(d.itemWidget(1007));
}

Cursor cursorOf(QtDlgHandle &d) {
    ReportList *l = listOf(d);
    for (int r = 0; r < l->rowCount(); ++r)
        for (int c = 0; c < 3; ++c)
            if (l->cellState(r, c) == (TN_LIST_FOCUSED | TN_LIST_SELECTED)) return {r, c};
    return {-1, -1};
}

void press(QtDlgHandle &d, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(listOf(d), key, modifiers);
}

// Types into the open in-place editor (the combo's edit or the edit) and
// presses a key there.
void typeInCell(QtDlgHandle &d, const char *text, Qt::Key key) {
    QWidget *editor = d.isItemVisible(99) ? d.itemWidget(99) : d.itemWidget(100);
    QLineEdit *line = qobject_cast<QLineEdit *>(editor);
    if (auto *combo = qobject_cast<QComboBox *>(editor)) line = combo->lineEdit();
    ASSERT_NE(line, nullptr);
    line->setText(text);
    QTest::keyClick(line, key);
}

TEST_F(RuleEditorDialogTest, KeysAndTheInPlaceEditorsEditTheRulesThatOkStores) {
    start();
    std::vector<std::string> captions;
    tn::ui::setDialogDriver([&](QtDlgHandle &d) {
        captions.push_back(d.caption());
        if (d.caption() == "Goto Rule") {
            d.setItemText(1014, "99");
            d.command(IDOK);
            return;
        }
        ReportList *l = listOf(d);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->headerItem()->text(2).toStdString(), "Transition Condition");
        ASSERT_EQ(l->rowCount(), 2);
        EXPECT_EQ(cursorOf(d), (Cursor{0, 0}));
        // Down on the last row appends one empty row; again does nothing.
        press(d, Qt::Key_Down);
        press(d, Qt::Key_Down);
        EXPECT_EQ(l->rowCount(), 3);
        press(d, Qt::Key_Down);
        EXPECT_EQ(l->rowCount(), 3);
        EXPECT_EQ(cursorOf(d), (Cursor{2, 0}));
        // A new state C, typed into the drop-down; Enter moves one cell right.
        press(d, Qt::Key_Return);
        ASSERT_TRUE(d.isItemVisible(99));
        typeInCell(d, "C", Qt::Key_Return);
        EXPECT_FALSE(d.isItemVisible(99));
        EXPECT_EQ(l->cellText(2, 0).toStdString(), "C");
        EXPECT_EQ(cursorOf(d), (Cursor{2, 1}));
        // The next state cell offers C; the combo lies over that cell.
        press(d, Qt::Key_Return);
        ASSERT_TRUE(d.isItemVisible(99));
        std::vector<std::string> offered;
        for (int i = 0; i < d.comboCount(99); ++i) offered.push_back(d.comboItemText(99, i));
        EXPECT_EQ(offered, (std::vector<std::string>{"Idle", "Run", "C"}));
        QRect cell = l->cellRect(2, 1, d.dialog());
        EXPECT_EQ(d.itemWidget(99)->geometry().topLeft(), cell.topLeft());
        EXPECT_EQ(d.itemWidget(99)->width(), cell.width() + 15);
        typeInCell(d, "Idle", Qt::Key_Return);
        // The condition in the edit; Esc leaves the cell as it was.
        press(d, Qt::Key_Return);
        ASSERT_TRUE(d.isItemVisible(100));
        typeInCell(d, "never", Qt::Key_Escape);
        EXPECT_FALSE(d.isItemVisible(100));
        EXPECT_EQ(l->cellText(2, 2).toStdString(), "");
        EXPECT_FALSE(d.ended());
        press(d, Qt::Key_Return);
        typeInCell(d, "$1>2", Qt::Key_Return);
        EXPECT_EQ(l->cellText(2, 2).toStdString(), "$1>2");
        // From column 2 on to the next row, appended.
        EXPECT_EQ(cursorOf(d), (Cursor{3, 0}));
        // Tab and Shift+Tab cross the row ends.
        press(d, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(cursorOf(d), (Cursor{2, 2}));
        press(d, Qt::Key_Tab);
        EXPECT_EQ(cursorOf(d), (Cursor{3, 0}));
        // Insert copies the row: five rows; Goto Rule 99 goes to row 3.
        press(d, Qt::Key_Up);
        press(d, Qt::Key_Insert);
        EXPECT_EQ(l->rowCount(), 5);
        d.command(32775);
        EXPECT_EQ(cursorOf(d), (Cursor{3, 0}));
        // Delete drops the copy; a click moves the cursor, a double click edits.
        press(d, Qt::Key_Delete);
        EXPECT_EQ(l->rowCount(), 4);
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualRect(l->model()->index(1, 0)).center());
        EXPECT_EQ(cursorOf(d).row, 1);
        QRect runCondition = l->visualRect(l->model()->index(1, 2));
        QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, runCondition.center());
        ASSERT_TRUE(d.isItemVisible(100));
        d.setItemText(100, "$1<0.25");
        // OK commits the open editor.
        d.command(IDOK);
    });
    EXPECT_EQ(openBlockDialog(chart, 1), 1);
    EXPECT_EQ(captions, (std::vector<std::string>{"chartflow Block Properties", "Goto Rule"}));
    EXPECT_STREQ(rules(), "Idle;Run;$1>0.5\nRun;Idle;$1<0.25\nC;Idle;$1>2\n");

    // Cancel keeps the block as it is.
    tn::ui::setDialogDriver([](QtDlgHandle &d) {
        press(d, Qt::Key_Delete);
        d.command(IDCANCEL);
    });
    openBlockDialog(chart, 1);
    EXPECT_STREQ(rules(), "Idle;Run;$1>0.5\nRun;Idle;$1<0.25\nC;Idle;$1>2\n");
}

TEST_F(RuleEditorDialogTest, ImportEditAndExportKeepTheRowsAsEdited) {
    start();
    std::filesystem::path exported = work / "edited.stc";
    std::vector<FileDialogRequest> asked;
    std::string next;
    setFileDialogResponder([&](const FileDialogRequest &r) {
        asked.push_back(r);
        return next;
    });
    tn::ui::setDialogDriver([&](QtDlgHandle &d) {
        ReportList *l = listOf(d);
        next = std::string(TN_TEST_DATA) + "/chartflow/two_states.stc";
        d.command(4);
        ASSERT_EQ(l->rowCount(), 3);
        EXPECT_EQ(l->cellText(1, 0).toStdString(), "B");
        EXPECT_EQ(l->cellText(1, 2).toStdString(), "");
        // An edit of the last condition, then Export.
        press(d, Qt::Key_Down);
        press(d, Qt::Key_Down);
        press(d, Qt::Key_Right);
        press(d, Qt::Key_Right);
        press(d, Qt::Key_Return);
        typeInCell(d, "$2>3", Qt::Key_Return);
        next = exported.string();
        d.command(3);
        // A file that cannot be read changes nothing.
        next = (work / "missing.stc").string();
        d.command(4);
        EXPECT_EQ(l->rowCount(), 4);
        d.command(IDOK);
    });
    EXPECT_EQ(openBlockDialog(chart, 1), 1);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].defaultExtension, "stc");
    EXPECT_EQ(asked[0].filters.front(), "State Transition Chart files (*.stc;*.txt;*.csv)");
    // The last file is where the next dialog starts.
    EXPECT_EQ(asked[1].initialName, std::string(TN_TEST_DATA) + "/chartflow/two_states.stc");
    std::ifstream in(exported);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "A;B;$1>0\nB;A;\nA;A;$2>3\n;;\n");
    ASSERT_EQ(boxes.size(), 1u) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("missing.stc"), std::string::npos);
    // The stored rules keep the state without rules.
    EXPECT_STREQ(rules(), "A;B;$1>0\nA;A;$2>3\nB;;\n");
}

} // namespace
