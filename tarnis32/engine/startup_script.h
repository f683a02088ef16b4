// The diagram's start-up script, run when a run starts at the start time
// and before each further run of a multi-run: ".tnl" files as
// matrix-language statements, ".c" and ".h" files through the C
// interpreter; ".m" and every other extension are not run.
#pragma once

void runStartupScript();

// What the start-up script asks of the layers above; unset entries: no
// console open, and the question of runStartupPermission below.
struct StartupScriptHooks {
    // The interpreter's workspace console is open (its state is kept).
    bool (*workspaceConsoleOpen)() = nullptr;
    // Asks whether the start-up program at path may run a command through
    // the named process function: true allows it.
    bool (*askPermission)(const char *path, const char *function) = nullptr;
};
StartupScriptHooks &startupScriptHooks();

// A start-up program that calls system, execl or exit gets the user's
// answer once per file while the program runs (default No); a batch run
// allows them only with the setting "allowStartupCommands=1".
bool startupCommandsAllowed(const char *path, const char *function);
// Forgets the answers given (tests; a new program start).
void forgetStartupPermissions();
