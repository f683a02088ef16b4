/*
 * Runs the diagram's start-up file according to its lowercased extension: matrix-language text
 * goes to runMatScript, C text to the interpreter. While a C program is parsed and its main runs,
 * a gate in the interpreter sends process calls to startupCommandsAllowed, which looks for a
 * stored answer for that file and asks only when there is none. The running path, the answers and
 * the hooks are file-wide state, so a gate scope restores what it replaced when it ends.
 */
#include "tarnis32/engine/startup_script.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/engine/batch_run.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/file_slots.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/sim/expr/cint.h"
#include "tarnis32/sim/expr/mat_expression.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

StartupScriptHooks hooks;

// The answers by canonical path of the start-up file.
std::map<std::string, bool> answers;
// The file whose program runs now.
std::string runningPath;

std::string lowerExtension(const char *path) {
    std::string ext = fs::path(path).extension().string();
    for (char &c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool batchRun() {
    return dynamic_cast<BatchAppServices *>(&appServices()) != nullptr ||
           (AppOptions & AO_NO_MESSAGE_BOXES);
}

// An installed hook decides alone, ahead of the batch setting. In a batch run a missing profile
// entry reads as 0 and so refuses. With the message box, every result other than IDYES refuses.
bool askUser(const char *path, const char *function) {
    if (hooks.askPermission) return hooks.askPermission(path, function);
    if (batchRun()) {
        if (programProfile().getInt("Tarnis", "allowStartupCommands", 0) != 0) return true;
        winMsg("The start-up file '%s' called %s, which runs a command; it was refused "
               "(setting allowStartupCommands)",
               path, function);
        return false;
    }
    char text[1400];
    std::snprintf(text, sizeof text,
                  "The start-up file\n%s\ncalls %s, which runs a command of the system.\n"
                  "Allow this file to run commands?",
                  path, function);
    return appServices().messageBox(text, getProductName(),
                                    MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// The interpreter's callback passes just the function name, so the path has to come from
// runningPath.
bool gate(const char *function) {
    return startupCommandsAllowed(runningPath.c_str(), function);
}

// The gate stays on while the file's program is parsed and its main runs.
struct StartupGate {
    explicit StartupGate(const char *path) : previousPath(runningPath) {
        runningPath = path;
        previous = cintSetProcessGate(gate);
    }
    // Runs on an exception too, so neither the gate nor the path outlives the program it was set
    // for.
    ~StartupGate() {
        cintSetProcessGate(previous);
        runningPath = previousPath;
    }
    CintProcessGate previous;
    std::string previousPath;
};

void runCFile(const char *path) {
    cintResetAll();
    cintAllowUndeclared();
    StartupGate scope(path);
    const char *error = cintRunFile(path);
    if (error) {
        winMsg("Error in startup file '%s':\n %s", path, error);
        return;
    }
    cintRunMain();
    // A signal that stopped main is reported as the file's errors are (a
    // refused command has had its own message).
    char text[1024];
    if (pendingStopSignal() && getCintError(text, int(sizeof text)) > 0 && text[0])
        winMsg("Error in startup file '%s':\n %s", path, text);
}

void runTnlFile(const char *path) {
    FileSlot *slot = ffileOpen(path, FS_TEXT, nullptr);
    if (!slot) return;
    // The slot is closed on both ways out, and the exception still reaches the caller.
    try {
        runMatScript(slot, nullptr);
    } catch (...) {
        ffileClose(slot);
        throw;
    }
    ffileClose(slot);
}

} // namespace

StartupScriptHooks &startupScriptHooks() {
    return hooks;
}

bool startupCommandsAllowed(const char *path, const char *function) {
    std::error_code ec;
    // Different spellings of one existing file, such as ./b.c and b.c, give one key and share one
    // answer. If the path cannot be resolved, its text as given is the key.
    std::string key = fs::weakly_canonical(fs::path(path ? path : ""), ec).string();
    if (ec) key = path ? path : "";
    auto known = answers.find(key);
    if (known != answers.end()) return known->second;
    bool answer = askUser(path ? path : "", function);
    // A refusal is stored as well, so a program calling system in a loop raises one question.
    answers[key] = answer;
    return answer;
}

void forgetStartupPermissions() {
    answers.clear();
}

void runStartupScript() {
    if (!(hooks.workspaceConsoleOpen && hooks.workspaceConsoleOpen())) cintResetAll();
    const char *path = simSettings.startupFile;
    if (!path[0]) return;
    std::string ext = lowerExtension(path);
    if (ext != ".tnl" && ext != ".c" && ext != ".h") return;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        winMsg("Error in startup file '%s':\n the file cannot be opened", path);
        return;
    }
    if (ext == ".tnl")
        runTnlFile(path);
    else
        runCFile(path);
}
