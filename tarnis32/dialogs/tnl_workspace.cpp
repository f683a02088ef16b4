/*
 * Provides a modeless console for the matrix language, with a plain text editor as both input and
 * output. The editor's change signal tells when a line was entered; the line goes to
 * evaluateTnlLine, and the printed value and a new prompt are appended. A flag keeps the console's
 * own writing from being taken for input. One guarded pointer holds the single console, and the
 * frame's menu command toggles it through a hook set at static initialisation.
 */
#include "tarnis32/dialogs/tnl_workspace.h"

#include "tarnis32/app/application.h"
#include "tarnis32/app/application_help.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/random.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/sim/expr/cint.h"
#include "tarnis32/sim/expr/mat_expression.h"

#include <QDialog>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QVBoxLayout>

#include <cstdio>

namespace {

const char kPrompt[] = ">> ";

class TnlWorkspace : public QDialog {
  public:
    explicit TnlWorkspace(QWidget *parent) : QDialog(parent) {
        setWindowTitle("TNL Workspace");
        setAttribute(Qt::WA_DeleteOnClose);
        setModal(false);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *menus = new QMenuBar(this);
        QMenu *script = menus->addMenu("&Script");
        script->addAction("&New\tCtrl-N", this, [this] { clearConsole(); })
            ->setShortcut(QKeySequence("Ctrl+N"));
        script->addAction("E&xit\tAlt+F4", this, [this] { close(); });
        QMenu *help = menus->addMenu("&Help");
        help->addAction("On TNL &Workspace", this, [] { showHelp(nullptr, HELP_DIALOG, 19); });
        help->addAction("On &TNL", this, [] { showHelp(nullptr, HELP_DIALOG, 18); });
        layout->setMenuBar(menus);
        edit_ = new QPlainTextEdit(this);
        edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
        QFont font("DejaVu Sans Mono");
        font.setStyleHint(QFont::Monospace);
        edit_->setFont(font);
        layout->addWidget(edit_);
        resize(480, 320);
        mtSeed(uint32_t(simSettings.randomSeed));
        write(kPrompt);
        busy_ = false;
        // Connected after the first prompt is written, so that prompt does not raise a call.
        connect(edit_, &QPlainTextEdit::textChanged, this, [this] { textChanged(); });
        edit_->setFocus();
    }
    QPlainTextEdit *editor() const { return edit_; }

  protected:
    void keyPressEvent(QKeyEvent *event) override {
        // Escape would close the console as a dialog; it stays.
        if (event->key() == Qt::Key_Escape) return;
        QDialog::keyPressEvent(event);
    }

  private:
    void write(const std::string &text) {
        // The old value is restored instead of false, so a write made from textChanged leaves the
        // guard up for the write that follows.
        bool was = busy_;
        busy_ = true;
        edit_->moveCursor(QTextCursor::End);
        edit_->insertPlainText(QString::fromLocal8Bit(text.c_str()));
        edit_->moveCursor(QTextCursor::End);
        edit_->ensureCursorVisible();
        busy_ = was;
    }
    // Enter on the last line leaves it empty: the line before is run.
    void textChanged() {
        if (busy_) return;
        QTextCursor caret = edit_->textCursor();
        QTextBlock block = caret.block();
        // Acts only when the caret stands in the last block and that block is empty; edits in
        // earlier lines run nothing.
        if (block.next().isValid() || !block.text().isEmpty()) return;
        QTextBlock previous = block.previous();
        if (!previous.isValid()) return;
        // At most 256 characters are taken, the prompt included.
        std::string line = previous.text().left(256).toLocal8Bit().constData();
        // The array's size counts its closing null, 4 in all, so 3 characters go and ">> a"
        // becomes "a". A line without the prompt runs as it stands, as after clearConsole, which
        // writes none.
        if (line.rfind(kPrompt, 0) == 0) line.erase(0, sizeof kPrompt - 1);
        busy_ = true;
        write(evaluateTnlLine(line));
        write(kPrompt);
        busy_ = false;
    }
    void clearConsole() {
        busy_ = true;
        edit_->clear();
        edit_->document()->clearUndoRedoStacks();
        busy_ = false;
        edit_->setFocus();
    }

    QPlainTextEdit *edit_;
    bool busy_ = true;
};

// The dialog deletes itself on closing, and QPointer then turns null without any code here.
QPointer<TnlWorkspace> console;

int tnlWorkspaceCommand() {
    toggleTnlWorkspace(getMainFrame());
    return 1;
}
// The comma expression sets the hook while the program's statics are initialised; the bool only
// gives it a place to run.
const bool commandInstalled = (mainFrameHooks().tnlWorkspace = tnlWorkspaceCommand, true);

} // namespace

std::string evaluateTnlLine(const std::string &line) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) return {};
    // Both evaluators read from a file slot, so the line is opened as one; it has to be closed
    // after use.
    FileSlot *slot = ffileOpen(line.c_str(), -2, nullptr);
    if (!slot) {
        debMsg("TNL: can't open input stream");
        return {};
    }
    MATRIX *m = nullptr;
    {
        // The braces limit the permission to the evaluation; the object is gone before the value
        // is formatted.
        CintProcessPermission permission;
        m = line.find('=') != std::string::npos ? evalMatStatement(slot, nullptr)
                                                : readMatExpression(slot, nullptr);
    }
    std::string out;
    if (m) {
        // A column count of zero or less is printed as one column.
        int rows = m->rows, cols = m->cols > 0 ? m->cols : 1;
        char number[64];
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                // Elements lie column by column: with 2 rows, row 1 of column 2 is element 1 + 2 *
                // 2 = 5.
                std::snprintf(number, sizeof number, "%g ", m->elements[r + c * rows]);
                out += number;
            }
            out += '\n';
        }
        // A matrix marked as shared belongs to someone else and is left alone; another is freed
        // once printed.
        if (!(m->flags & MATF_SHARED)) gfree(m);
    }
    ffileClose(slot);
    return out;
}

void toggleTnlWorkspace(QWidget *parent) {
    (void)commandInstalled;
    if (console) {
        console->close();
        return;
    }
    console = new TnlWorkspace(parent);
    console->show();
}

bool isTnlWorkspaceOpen() {
    // Qt deletes a closed dialog from the event loop, so this can still be true just after
    // close().
    return !console.isNull();
}

QPlainTextEdit *tnlWorkspaceEditor() {
    return console ? console->editor() : nullptr;
}
