// A serious error inside a block's properties dialog of the started
// program: the dialog closes, the error is reported and the block is as it
// was before the dialog opened; the program goes on.
#include "app/shell_test_env.h"

#include "platform/ui/dialog_template.h"
#include "platform/ui/qt_dlg_handle.h"
#include "tarnis32/app/block_window.h"
#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

using shelltest::Args;

// Puts a failure inside a block's modal dialog, once by panic and once by a thrown exception, and
// checks the block, the result and the message boxes afterwards. The fixture registers a
// one-button template and starts the application on the fixture diagram; the test then registers
// failingDialog for the block's kind and opens it through the block window hook. The click on
// kChange reaches failingProc, which reads the globals edited and failure, so both must be set
// before the dialog opens.
enum { kChange = 1 };

// How the dialog's OK handler fails after it has changed the block.
enum class Failure { Panic, LibraryError };
Failure failure = Failure::Panic;
Node *edited = nullptr;

// Only the kChange command does anything; other messages, or a window without a dialog handle,
// give 0.
intptr_t failingProc(TnWindow window, unsigned message, uintptr_t wParam, intptr_t) {
    tn::ui::DlgHandle *d = tn::ui::findDlgHandle(window);
    if (message != WM_COMMAND || TN_LOWORD(wParam) != kChange || !d) return 0;
    // The edits come before the failure on purpose: without them there would be nothing to put
    // back, and the test could not tell a restored block from an untouched one.
    edited->params[0] = edited->params[1] = 99;
    setNodeName(edited, "half changed");
    if (failure == Failure::Panic)
        panic(0); // what Abort in a block error box does
    else
        throw std::runtime_error("Out of room for the table");
    d->end(IDOK);
    return 1;
}

int failingDialog(Node *, int) {
    return int(appServices().runModalDialog("GuardTest", failingProc, 0));
}

class BlockDialogGuardTest : public shelltest::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The static initialiser runs once per process, so a further test on this fixture would
        // not register the same template name again.
        static const bool registered = [] {
            tn::ui::DlgTemplate t;
            t.name = "GuardTest";
            t.caption = "Guard Test";
            t.cx = 100;
            t.cy = 40;
            t.controls.push_back({kChange, tn::ui::ControlClass::Button, "Change", 8, 8, 60, 14});
            return tn::ui::registerDialogTemplate(t);
        }();
        ASSERT_TRUE(registered);
        args = std::make_unique<Args>(std::vector<std::string>{"-nb", shelltest::fixtureDiagram()});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        ASSERT_TRUE(app->InitInstance());
    }
    void TearDown() override {
        // The driver holds references to locals of the test body, so it must go before anything
        // else can open a dialog.
        tn::ui::setDialogDriver(nullptr);
        if (edited) registerBlockDialog(edited->kind, nullptr);
        edited = nullptr;
        app.reset();
        ShellTest::TearDown();
    }
    // Returns the first node with exactly this name, or null; a null list, empty entries and
    // unnamed nodes are passed over.
    Node *blockNamed(const char *name) {
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; nodes && i < nodes->count; ++i)
            if (auto *n = static_cast<Node *>(nodes->items[i]); n && n->name && !std::strcmp(n->name, name))
                return n;
        return nullptr;
    }
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

TEST_F(BlockDialogGuardTest, AnErrorInsideTheDialogClosesItAndLeavesTheBlockAsItWas) {
    struct Case {
        Failure failure;
        const char *reported; // null: the panic's own box said it
    } cases[] = {{Failure::Panic, nullptr}, {Failure::LibraryError, "Out of room for the table"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reported ? c.reported : "panic");
        edited = blockNamed("scaled");
        ASSERT_NE(edited, nullptr);
        registerBlockDialog(edited->kind, failingDialog);
        failure = c.failure;
        double working = edited->params[0], set = edited->params[1];
        diagramModified = false;
        boxes.clear();
        // Starts as true so that the test fails if the timer's check never runs.
        bool stillOpenAfterClick = true;
        tn::ui::setDialogDriver([&](tn::ui::QtDlgHandle &d) {
            if (auto *button = qobject_cast<QAbstractButton *>(d.itemWidget(kChange))) button->click();
            QTimer::singleShot(0, [&] {
                stillOpenAfterClick = QApplication::activeModalWidget() != nullptr;
                // Never left waiting on a dialog that did not close.
                if (QWidget *modal = QApplication::activeModalWidget()) modal->close();
            });
        });
        int result = blockWindowHooks().openBlockDialog(edited, 0);
        // Lets a zero timer still pending run now, while the local it writes to is alive.
        QCoreApplication::processEvents();
        EXPECT_FALSE(stillOpenAfterClick);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(edited->params[0], working);
        EXPECT_EQ(edited->params[1], set);
        EXPECT_STREQ(edited->name, "scaled");
        EXPECT_FALSE(diagramModified);
        // A panic case has no text to look for, so said stays false there and only the
        // "Unexpected" check counts.
        bool said = false, unexpected = false;
        for (const auto &box : boxes) {
            said = said || (c.reported && box.text == c.reported);
            unexpected = unexpected || box.text.rfind("Unexpected", 0) == 0;
        }
        EXPECT_TRUE(said || !c.reported);
        EXPECT_FALSE(unexpected);
        registerBlockDialog(edited->kind, nullptr);
    }
}

} // namespace
