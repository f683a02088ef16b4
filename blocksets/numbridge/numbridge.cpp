/*
 * Connects diagram blocks to a single Octave process. When a block is sized or stepped, its inputs
 * are copied into workspace variables, its text is evaluated or used as a variable name, and a
 * workspace variable is copied back into the output matrix. These exchanges pass through engine(),
 * which starts the process on first need and runs the start-up script when scriptDone is clear.
 * The host enters through the exported functions at the end. The session, the record being edited
 * and the label text are shared by the blocks without locking, so calls must not overlap.
 */
#include "blocksets/numbridge/numbridge.h"

#include "platform/core/ini_profile.h"
#include "platform/engine/octave_engine.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace numbridge {

namespace {

using tn::engine::EngineMatrix;
using tn::engine::OctaveEngine;

constexpr intptr_t kHelpByKeyword = 43521;
constexpr int kTextEdit = 1003;
constexpr int kOnceCheck = 1004;

// The one session of the library: opened on first use, ended when the
// library unloads.
struct Session {
    OctaveEngine engine;
    bool failed = false;     // could not be started: the blocks do nothing
    bool scriptDone = false; // the start-up script ran since the last build
} session;

// The second column of a block row is the prefix of its exported functions below, so the two must
// be renamed together. The numbers after it are inputs, outputs and record size: mlRead has 0 and
// 1, mlWrite 1 and 0. The null row ends the table.
USER_MENU_ITEM menu[] = {
    {"&Blocks", "Numbridge", -2, 0, 0, nullptr},
    {"&MatLab Interface", "Numbridge", -1, 0, 0, nullptr},
    {"MatLab Expression", "mlExpr", 1, 1, int32_t(sizeof(NumbridgeRecord)), "Evaluate MatLab Expression"},
    {"MatLab Read Variable", "mlRead", 0, 1, int32_t(sizeof(NumbridgeRecord)), "Input data from MatLab"},
    {"MatLab Write Variable", "mlWrite", 1, 0, int32_t(sizeof(NumbridgeRecord)), "Output data to MatLab"},
    {"About Tarnis/MatLab Interface", "about", 0, 0, 0, "About Tarnis/MatLab Interface"},
    {nullptr, nullptr, 0, 0, 0, nullptr},
};

// The host reports failure as -1, which the four lookups here turn into null; a null block also
// gives null, so they can be nested as in recordOf(currentBlock()).
Node *currentBlock() {
    intptr_t block = tarnisRequest(TRQ_GET_CURRENT_BLOCK, nullptr, 0);
    return block == -1 ? nullptr : reinterpret_cast<Node *>(block);
}

NumbridgeRecord *recordOf(Node *block) {
    if (!block) return nullptr;
    intptr_t params = tarnisRequest(TRQ_GET_BLOCK_PARAMS, block, 0);
    return params == -1 ? nullptr : reinterpret_cast<NumbridgeRecord *>(params);
}

// The block's input cells (signal records), or null.
SIGNAL **inputsOf(Node *block) {
    intptr_t cells = block ? tarnisRequest(TRQ_GET_BLOCK_INPUT, block, 0) : 0;
    return cells == -1 ? nullptr : reinterpret_cast<SIGNAL **>(cells);
}

SIGNAL *outputOf(Node *block) {
    intptr_t cell = block ? tarnisRequest(TRQ_GET_BLOCK_OUTPUT, block, 0) : 0;
    return cell == -1 ? nullptr : reinterpret_cast<SIGNAL *>(cell);
}

std::string cdCommand(const std::string &dir) {
    return "cd(" + OctaveEngine::quoted(dir) + ")";
}

// The printed text of an error: after an optional BEL, "???".
const char *scriptError(const std::string &printed) {
    const char *p = printed.c_str();
    if (*p == 7) ++p;
    return std::strncmp(p, "???", 3) == 0 ? p : nullptr;
}

// The session's current directory becomes the program's; then the host's
// start-up file, when it is a .m file, runs from its own directory.
void runStartupScript() {
    std::string printed;
    std::error_code error;
    std::filesystem::path cwd = std::filesystem::current_path(error);
    if (!error) session.engine.eval(cdCommand(cwd.string()), &printed);
    intptr_t named = tarnisRequest(TRQ_GET_STARTUP_FILE, nullptr, 0);
    if (!named || named == -1) return;
    std::filesystem::path file(reinterpret_cast<const char *>(named));
    if (file.empty()) return;
    // The directory changes before the extension is tested, so a start-up file of another type
    // still moves the session. For a script the move is also what lets Octave find it by its bare
    // name: /work/init.m becomes a cd to /work, then the command init.
    if (file.has_parent_path()) session.engine.eval(cdCommand(file.parent_path().string()), &printed);
    if (file.extension().string() != ".m") return;
    std::string base = file.stem().string();
    // Only a name the engine reads as a command is run: any other text
    // would be evaluated as code.
    if (!OctaveEngine::isIdentifier(base)) {
        std::fprintf(stderr, "Numbridge: start-up script '%s' is not run: its name is not an identifier\n",
                     base.c_str());
        return;
    }
    if (!session.engine.eval(base, &printed)) return;
    if (const char *failure = scriptError(printed)) {
        const char *rest = failure + 3;
        if (*rest) ++rest;
        debMsg("Problem running MatLab startup script '%s': %s", base.c_str(), rest);
    }
}

OctaveEngine *engine() {
    // One failed start is remembered, so later steps do not try to launch the program again and
    // repeat the message; closeSession clears it.
    if (session.failed) return nullptr;
    if (!session.engine.isOpen()) {
        std::string program = engineProgram();
        if (!session.engine.open(program)) {
            session.failed = true;
            std::fprintf(stderr, "Numbridge: the engine program '%s' could not be started; "
                                 "the MatLab blocks do nothing\n",
                         program.c_str());
            return nullptr;
        }
    }
    if (!session.scriptDone) {
        // Set before the script runs, so a script that fails is not repeated on every step.
        session.scriptDone = true;
        runStartupScript();
    }
    // Tested again because the script itself may have ended the session.
    return session.engine.isOpen() ? &session.engine : nullptr;
}

// A valid matrix on the output whatever the session gives.
void ensureMatrix(SIGNAL *out) {
    out->type = T_MAT_DOUBLE;
    if (!out->v.m) out->v.m = matReDecl(nullptr, 1, 1);
}

// out's matrix becomes the variable's size, and its values when it is of
// class double. False (nothing changed) when there is no such variable.
bool readVariable(const char *name, SIGNAL *out) {
    if (!out) return false;
    ensureMatrix(out);
    // An empty name does not start the engine, but the output has a valid matrix by now.
    OctaveEngine *e = name && *name ? engine() : nullptr;
    EngineMatrix m;
    if (!e || !e->getVariable(name, &m)) return false;
    if (m.rows < 1 || m.cols < 1) return false; // an empty array keeps the last matrix
    MATRIX *target = matReDecl(out->v.m, m.rows, m.cols);
    if (!target) return false;
    out->v.m = target;
    // The elements are copied as they stand, so the engine and MATRIX must agree on element order.
    // A variable of another class, such as int32 or char, changes the size but its values are not
    // copied.
    if (m.isDouble) std::memcpy(target->elements, m.values.data(), m.values.size() * sizeof(double));
    return true;
}

// A scalar signal is sent as a 1 by 1 matrix, a matrix with its own size, and other signal types
// are ignored. The engine is asked for only after the input is accepted, so a block with nothing
// to send does not start it.
void writeMatrix(const char *name, const SIGNAL *in) {
    if (!in || !name || !*name) return;
    OctaveEngine *e = nullptr;
    if (in->type == T_DOUBLE) {
        if ((e = engine())) e->putVariable(name, 1, 1, &in->v.d);
        return;
    }
    if (in->type != T_MAT_DOUBLE || !in->v.m) return;
    const MATRIX *m = in->v.m;
    if (m->rows < 0 || m->cols < 0) return;
    if ((e = engine())) e->putVariable(name, m->rows, m->cols, m->elements);
}

// The expression on the inputs: tnArg1 .. tnArgN, "$" read as "tnArg";
// output 1 gets "ans".
void evaluateExpression(NumbridgeRecord *record, SIGNAL **inputs, SIGNAL *out) {
    if (!record) return;
    // The input array carries no length; inputCount, stored when the outputs were sized, bounds
    // the loop. An input that is neither a double nor a double matrix is skipped, and its tnArg
    // variable keeps whatever the session held.
    for (int i = 1; inputs && i <= record->inputCount; ++i) {
        SIGNAL *in = inputs[i - 1];
        if (in && ((in->type == T_MAT_DOUBLE && in->v.m) || in->type == T_DOUBLE))
            writeMatrix(("tnArg" + std::to_string(i)).c_str(), in);
    }
    std::string printed;
    if (record->text && *record->text && evaluate(record->text, &printed) && !printed.empty() &&
        (printed[0] == 7 || printed[0] == '?')) {
        debMsg("MatLab expression error: %s", printed.c_str() + 1);
        setBlockErr();
    }
    // Done even after an error. Octave sets ans only for a result that is not assigned, so "$1+1"
    // refreshes the output, while "y=$1+1" leaves ans, and with it the output, at the earlier
    // value.
    readVariable("ans", out);
}

// ---- Dialogs ------------------------------------------------------------------

struct Editing {
    // dialogProc receives no pointer of its own, so openDialog puts the record here before dBox
    // and clears it afterwards; only one dialog can be open at a time.
    NumbridgeRecord *record = nullptr;
    const char *keyword = nullptr;
} editing;

intptr_t dialogProc(TnWindow dialog, unsigned message, uintptr_t wParam, intptr_t) {
    if (message == WM_INITDIALOG) {
        setDlgItemText(dialog, kTextEdit, editing.record->text ? editing.record->text : "");
        checkDlgButton(dialog, kOnceCheck, editing.record->once ? BST_CHECKED : BST_UNCHECKED);
        return 1;
    }
    if (message == WM_HELP) {
        if (tarnisRequest(TRQ_GET_VERSION, nullptr, 0) >= 70)
            tarnisRequest(TRQ_SHOW_HELP, reinterpret_cast<void *>(kHelpByKeyword),
                          reinterpret_cast<intptr_t>(editing.keyword));
        return 1;
    }
    if (message != WM_COMMAND) return 0;
    unsigned id = TN_LOWORD(wParam);
    if (id == IDOK) {
        std::vector<char> text(1 << 16);
        getDlgItemText(dialog, kTextEdit, text.data(), int(text.size()));
        size_t length = std::strlen(text.data());
        if (char *copy = static_cast<char *>(grealloc(editing.record->text, unsigned(length + 1)))) {
            std::memcpy(copy, text.data(), length + 1);
            editing.record->text = copy;
        }
        editing.record->once = isDlgButtonChecked(dialog, kOnceCheck) == BST_CHECKED ? 1 : 0;
        endDlg(dialog, IDOK);
        return 1;
    }
    if (id == IDCANCEL) {
        endDlg(dialog, IDCANCEL);
        return 1;
    }
    return 0;
}

int32_t openDialog(void *params, int kind) {
    // 0 read, 1 write, 2 expression.
    static const DlgControlDesc variable[] = {
        {-1, DLG_CTL_STATIC, "MatLab Variable Name:", 8, 10, 80, 10, 0},
        {kTextEdit, DLG_CTL_EDIT, "", 92, 8, 110, 12, 0},
        {kOnceCheck, DLG_CTL_CHECKBOX, "Read Var Once at Sim Start", 8, 28, 150, 10, 0},
        {IDOK, DLG_CTL_BUTTON, "OK", 92, 46, 50, 14, DLG_STYLE_DEFAULT},
        {IDCANCEL, DLG_CTL_BUTTON, "Cancel", 152, 46, 50, 14, 0},
    };
    // Reuses entries of the table above, so only the check box text differs. The control numbers
    // are the same in all three tables, which lets one dialogProc serve them.
    static const DlgControlDesc writeVariable[] = {
        variable[0], variable[1],
        {kOnceCheck, DLG_CTL_CHECKBOX, "Write Variable Once at Sim End", 8, 28, 150, 10, 0},
        variable[3], variable[4],
    };
    static const DlgControlDesc expression[] = {
        {-1, DLG_CTL_STATIC, "Enter MatLab Expression (use Ctrl-Enter for  a newline):", 8, 8, 220, 10, 0},
        {kTextEdit, DLG_CTL_EDIT, "", 8, 20, 220, 60, DLG_STYLE_MULTILINE},
        {kOnceCheck, DLG_CTL_CHECKBOX, "Execute Expression Once at Sim Start", 8, 86, 160, 10, 0},
        {IDOK, DLG_CTL_BUTTON, "OK", 118, 102, 50, 14, DLG_STYLE_DEFAULT},
        {IDCANCEL, DLG_CTL_BUTTON, "Cancel", 178, 102, 50, 14, 0},
    };
    const char *name = "NUMBRIDGE_VARIABLE";
    // Read and write share a template name but not a check box text, so the template is registered
    // at every opening. The last argument is the number of controls and must follow the table.
    if (kind == 0)
        registerDlgTemplate(name, 101, "MatLab Read Variable Block Properties", 210, 68, variable, 5);
    else if (kind == 1)
        registerDlgTemplate(name, 101, "MatLab Write Variable Block Properties", 210, 68, writeVariable, 5);
    else {
        name = "NUMBRIDGE_EXPRESSION";
        registerDlgTemplate(name, 102, "MatLab Expression Block Properties", 236, 124, expression, 5);
    }
    static const char *const keywords[] = {"MatLab Read Variable", "MatLab Write Variable", "MatLab Expression"};
    editing.record = static_cast<NumbridgeRecord *>(params);
    editing.keyword = keywords[kind];
    if (editing.record) dBox(name, dialogProc);
    editing = Editing{};
    return 0;
}

// Holds the block label after mlReadEvent has returned its address; the next label request
// overwrites it.
std::string face;

} // namespace

std::string engineProgram() {
    std::string program = programProfile().getString("Tarnis", "octaveProgram", "");
    return program.empty() ? "octave-cli" : program;
}

void closeSession() {
    session.engine.close();
    session.failed = false;
    session.scriptDone = false;
}

bool evaluate(const char *text, std::string *printed) {
    OctaveEngine *e = engine();
    if (!e || !text || !*text) return false;
    // One leading ">" is dropped and every "$" is replaced, even inside a quoted string: ">$1*$2"
    // is evaluated as "tnArg1*tnArg2".
    if (*text == '>') ++text;
    std::string expanded;
    for (const char *p = text; *p; ++p)
        if (*p == '$')
            expanded += "tnArg";
        else
            expanded += *p;
    return e->eval(expanded, printed);
}

} // namespace numbridge

using namespace numbridge;

extern "C" {

TNAPI int32_t tnxInit(void) {
    setUserBlockMenu(menu);
    return 0;
}

TNAPI intptr_t tnxEvent(int, intptr_t, intptr_t) {
    return 0;
}

TNAPI intptr_t aboutEvent(TnWindow, int code, intptr_t, intptr_t) {
    if (code == WM_COMMAND) {
        mBox(MB_OK | MB_ICONINFORMATION, "About Tarnis/MatLab Interface\n\nTarnis/MatLab Interface, version 1.0");
        return -2;
    }
    return code == WM_TNX_CREATE ? TBF_MENU_ONLY : 0;
}

TNAPI int32_t mlExprPA(int16_t *) {
    return int32_t(sizeof(NumbridgeRecord));
}
TNAPI int32_t mlReadPA(int16_t *slot) {
    return mlExprPA(slot);
}
TNAPI int32_t mlWritePA(int16_t *slot) {
    return mlExprPA(slot);
}

TNAPI void mlExprPI(void *) {}
TNAPI void mlReadPI(void *params) {
    static_cast<NumbridgeRecord *>(params)->kind = 0;
}
TNAPI void mlWritePI(void *params) {
    static_cast<NumbridgeRecord *>(params)->kind = 1;
}

// No work is needed here: a read block that reads once does so when its outputs are sized.
TNAPI int32_t mlReadSE(void *, int32_t *) {
    return 0;
}
TNAPI int32_t mlReadSS(void *params, int32_t *runCount) {
    return mlReadSE(params, runCount);
}

TNAPI int32_t mlWriteSE(void *params, int32_t *) {
    auto *record = static_cast<NumbridgeRecord *>(params);
    if (!record || !record->once) return 0;
    SIGNAL **inputs = inputsOf(currentBlock());
    if (inputs) writeMatrix(record->text, inputs[0]);
    return 0;
}

TNAPI void mlExpr(void *params, void *inputs, void *outputs) {
    auto *record = static_cast<NumbridgeRecord *>(params);
    // With a nonzero integration state the step is skipped and the output keeps its last matrix. A
    // once-only expression already ran when the outputs were sized.
    if (tarnisRequest(TRQ_GET_INTEG_STATE, nullptr, 0) != 0 || record->once) return;
    evaluateExpression(record, static_cast<SIGNAL **>(inputs), static_cast<SIGNAL *>(outputs));
}

TNAPI void mlRead(void *params, void *, void *outputs) {
    auto *record = static_cast<NumbridgeRecord *>(params);
    auto *out = static_cast<SIGNAL *>(outputs);
    // A once-only block keeps the matrix read at sizing; ensureMatrix only supplies one if that is
    // absent.
    if (!record->once)
        readVariable(record->text, out);
    else
        ensureMatrix(out);
}

TNAPI void mlWrite(void *params, void *inputs, void *) {
    auto *record = static_cast<NumbridgeRecord *>(params);
    if (!record->once) writeMatrix(record->text, static_cast<SIGNAL **>(inputs)[0]);
}

TNAPI int32_t mlReadPC(void *params, intptr_t) {
    return openDialog(params, 0);
}
TNAPI int32_t mlWritePC(void *params, intptr_t) {
    return openDialog(params, 1);
}
TNAPI int32_t mlExprPC(void *params, intptr_t) {
    return openDialog(params, 2);
}

// Also answers for the write and expression blocks, whose handlers pass on the messages they do
// not treat themselves.
TNAPI intptr_t mlReadEvent(TnWindow, int code, intptr_t, intptr_t) {
    switch (code) {
    case WM_TNX_GET_PARAM_DESC:
        return reinterpret_cast<intptr_t>("IsFI");
    case WM_TNX_GET_BLOCK_NAME: {
        NumbridgeRecord *record = recordOf(currentBlock());
        if (!record || !record->text) return 0;
        face = std::string("ML::") + record->text;
        return reinterpret_cast<intptr_t>(face.c_str());
    }
    case WM_TNX_CREATE:
        // Asks for signal records; mlExpr, mlRead and mlWrite cast their arguments to SIGNAL and
        // depend on it.
        return TBF_USE_SIGNAL_DESCRIPTORS;
    case WM_TNX_IS_MATRIX_CONNECTOR:
        return 1;
    case WM_TNX_SIZE_OUTPUTS: {
        Node *block = currentBlock();
        NumbridgeRecord *record = recordOf(block);
        if (SIGNAL *out = outputOf(block)) {
            ensureMatrix(out);
            if (record) readVariable(record->text, out);
        }
        return 0;
    }
    case WM_TNX_GET_VARIABLE_REFS:
        // Makes the next engine() call run the start-up script again.
        session.scriptDone = false;
        return 0;
    case WM_TNX_DESTROY:
        // The text is the block's own: it goes with the block.
        if (NumbridgeRecord *record = recordOf(currentBlock())) {
            gfreeIfSet(record->text);
            record->text = nullptr;
        }
        return 0;
    default:
        return 0;
    }
}

TNAPI intptr_t mlWriteEvent(TnWindow window, int code, intptr_t wParam, intptr_t lParam) {
    // A write block has no output to size, and its variable is not read.
    if (code == WM_TNX_SIZE_OUTPUTS) return 0;
    return mlReadEvent(window, code, wParam, lParam);
}

TNAPI intptr_t mlExprEvent(TnWindow window, int code, intptr_t wParam, intptr_t lParam) {
    switch (code) {
    case WM_TNX_SIZE_OUTPUTS: {
        Node *block = currentBlock();
        NumbridgeRecord *record = recordOf(block);
        SIGNAL *out = outputOf(block);
        if (!record || !out) return 0;
        intptr_t count = tarnisRequest(TRQ_GET_CONNECTOR_COUNT, block, 1);
        // Stored before the evaluation, which loops up to it; a failed count of -1 becomes 0
        // inputs.
        record->inputCount = count < 0 ? 0 : int32_t(count);
        ensureMatrix(out);
        evaluateExpression(record, inputsOf(block), out);
        return 0;
    }
    case WM_TNX_ADD_CONNECTOR:
    case WM_TNX_DEL_CONNECTOR:
        return lParam;
    default:
        return mlReadEvent(window, code, wParam, lParam);
    }
}

} // extern "C"
