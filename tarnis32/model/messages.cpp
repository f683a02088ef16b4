/*
 * Composes message text, shows it in a box or answers it unattended, and writes the log. The
 * printf-style box functions meet in showMessage, which turns the control panel off, resolves and
 * formats the text and passes it to present. Messages about a block go through nodeMessage first,
 * which marks the block in error and so keeps it from reporting again while NF_ERROR is set. The
 * reported block, the observer and the log state are plain file-level variables with no lock.
 */
#include "tarnis32/model/messages.h"

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/run_abort.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

Node *reportedNode = nullptr;
FILE *logFile = nullptr;
bool logOpenFailed = false;
bool logWasOpen = false; // a log reopened after closing appends, never truncates
bool beepOption = false;
MessageObserver messageObserver = nullptr;

std::map<unsigned, std::string> &stringTable() {
    static std::map<unsigned, std::string> table;
    return table;
}

// Enables the control panel again on every way out of a box.
struct ControlPanelDisabled {
    ControlPanelDisabled() { appServices().enableControlPanel(false); }
    ~ControlPanelDisabled() { appServices().enableControlPanel(true); }
};

// The observer gets the text before a button is known. In quiet mode no box opens: the text is
// logged, a system-modal one also goes to stderr, and answerUnattended chooses the button from the
// type.
int present(unsigned type, const char *text) {
    if (messageObserver) messageObserver(text);
    if (AppOptions & AO_QUIET) {
        logUnattendedMessage(text);
        if (type & MB_SYSTEMMODAL) std::fprintf(stderr, "%s\n", text);
        return answerUnattended(type);
    }
    return appServices().messageBox(text, getProductName(), type);
}

// Resolves a string-table id when MB_HELP is set and strips the flag.
const char *resolveText(unsigned &type, const char *text) {
    if (!(type & MB_HELP)) return text ? text : "";
    type &= ~unsigned(MB_HELP);
    // With MB_HELP the pointer's value is the id itself, so it must not be read as characters.
    return loadResourceString(unsigned(reinterpret_cast<uintptr_t>(text)));
}

int nodeMessage(Node *node, unsigned type, bool panicOnAbort, const char *text, va_list args) {
    // A block already in error stays silent: the caller gets IDIGNORE, and neither the box nor the
    // panic below is reached.
    if (node && (node->flags & NF_ERROR)) return IDIGNORE;
    reportedNode = node;
    if (node) setNodeErr(node);
    int button = showMessage(type, text, args);
    // Cleared before panic, so that no block stays reported if control does not come back from
    // there.
    reportedNode = nullptr;
    if (panicOnAbort && button == IDABORT) panic(0);
    return button;
}

} // namespace

int showMessage(unsigned type, const char *text, va_list args) {
    ControlPanelDisabled panelOff;
    const char *resolved = resolveText(type, text);
    // Only formatted text is cut, at 4095 characters; text without a '%' is passed on at full
    // length.
    if (!std::strchr(resolved, '%')) return present(type, resolved);
    char buffer[4096];
    std::vsnprintf(buffer, sizeof buffer, resolved, args);
    return present(type, buffer);
}

int showMessageText(unsigned type, const char *text) {
    ControlPanelDisabled panelOff;
    // resolveText is not run here, so MB_HELP has to be masked off or it would reach present as
    // part of the box type.
    return present(type & ~unsigned(MB_HELP), text ? text : "");
}

extern "C" int mBox(unsigned type, const char *text, ...) {
    va_list args;
    va_start(args, text);
    int button = showMessage(type, text, args);
    va_end(args);
    return button;
}

extern "C" int winMsg(const char *text, ...) {
    va_list args;
    va_start(args, text);
    int button = showMessage(MB_OK, text, args);
    va_end(args);
    return button;
}

extern "C" int debMsg(const char *text, ...) {
    va_list args;
    va_start(args, text);
    int button = showMessage(MB_ABORTRETRYIGNORE, text, args);
    va_end(args);
    // Abort leads to panic. The other buttons all give 0, so a caller cannot tell Retry from
    // Ignore.
    if (button == IDABORT) panic(0);
    return 0;
}

int sysWarnMsg(const char *text, ...) {
    va_list args;
    va_start(args, text);
    int button = showMessage(MB_SYSTEMMODAL | MB_ICONWARNING, text, args);
    va_end(args);
    return button;
}

int nodeErrMsg(Node *node, const char *text, ...) {
    va_list args;
    va_start(args, text);
    int button = nodeMessage(node, MB_ABORTRETRYIGNORE, true, text, args);
    va_end(args);
    return button;
}

int nodeWarnMsg(Node *node, const char *text, ...) {
    va_list args;
    va_start(args, text);
    int button = nodeMessage(node, MB_ABORTRETRYIGNORE | MB_ICONWARNING, false, text, args);
    va_end(args);
    return button;
}

Node *getReportedNode() { return reportedNode; }

MessageObserver setMessageObserver(MessageObserver observer) {
    MessageObserver previous = messageObserver;
    messageObserver = observer;
    return previous;
}

void setNodeErr(Node *node) {
    // A block inside two nested compounds marks three nodes, itself and both compounds;
    // nodeMessage then silences those compounds as well.
    for (Node *n = node; n; n = n->parent) {
        n->flags |= NF_ERROR;
        appServices().redrawNode(n);
    }
}

extern "C" void setBlockErr() {
    if (executingNode) setNodeErr(executingNode);
}

void setBeepOption(bool on) { beepOption = on; }

extern "C" int beep(int always) {
    if (always || beepOption) appServices().messageBeep();
    return 0;
}

void openLogFile() {
    if (logFile) std::fclose(logFile);
    logFile = std::fopen("sim.log", logWasOpen ? "a" : "w");
    logOpenFailed = !logFile;
    logWasOpen = logWasOpen || logFile;
}

void logText(const char *text) {
    // The log opens at the first text written. After a failed open, logOpenFailed stops a new
    // attempt for each text until closeLogFile clears it or openLogFile is called directly.
    if (!logFile && !logOpenFailed) openLogFile();
    if (!logFile || !text) return;
    std::fputs(text, logFile);
    std::fflush(logFile);
}

int logMsg(const char *format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // A line cut at the buffer's end keeps its line end.
    size_t length = format ? std::strlen(format) : 0;
    // n is the length the whole text needed. With n = 600 the buffer holds 511 characters and the
    // terminator at index 511, so index 510 is the last character and becomes the line end.
    if (n >= int(sizeof buffer) && length > 0 && format[length - 1] == '\n')
        buffer[sizeof buffer - 2] = '\n';
    logText(buffer);
    // Counts what the buffer holds, not what was asked for: 600 gives 511, and a formatting error
    // gives 0.
    return n < 0 ? 0 : (n < int(sizeof buffer) ? n : int(sizeof buffer) - 1);
}

void closeLogFile() {
    if (logFile) std::fclose(logFile);
    logFile = nullptr;
    logOpenFailed = false;
}

int logReturn(int line, int value) {
    logMsg("Returning from line %d\n", line);
    closeLogFile();
    return value;
}

const char *loadResourceString(unsigned id) {
    auto &table = stringTable();
    auto it = table.find(id);
    if (it != table.end()) return it->second.c_str();
    // A missing string still says which one it was.
    std::string &missing = table[id];
    // The placeholder is stored in the table, so the returned pointer outlives this call; it holds
    // until setResourceString changes that id.
    missing = "(message " + std::to_string(id) + ")";
    return missing.c_str();
}

void setResourceString(unsigned id, const char *text) {
    std::string value = text ? text : "";
    if (value.size() > 511) value.resize(511);
    stringTable()[id] = value;
}
