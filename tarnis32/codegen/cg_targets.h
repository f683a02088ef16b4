// Code-generation targets, the build of generated code and the command's
// settings: what the Code Generation Properties dialog calls.
#pragma once

#include "tnuser.h"

#include <string>
#include <vector>

// Target attribute sub-codes of TSE_CODEGEN_ATTRIBUTE.
enum { CG_ATTR_FLAGS = 0, CG_ATTR_DOWNLOAD = 2, CG_ATTR_DESCRIPTION = 3, CG_ATTR_STACK = 4,
       CG_ATTR_HEAP = 5 };
// Target flag bits.
enum {
    CGT_TICK_TIMING = 0x1,
    CGT_MEMORY_OPTIONS = 0x4,
    CGT_NO_ON_CHIP_RAM = 0x8, // with 0x4: On-Chip RAM Only stays off
    CGT_NO_FLASH = 0x10,      // with 0x4: Target FLASH stays off
    CGT_INTERFACE = 0x40,
    CGT_EMBED_MAPS = 0x80,
    CGT_MINIMIZE_RAM = 0x100,
    CGT_COMPACT_OPTION = 0x200,
    CGT_USER_MINIMIZE = 0x400
};

extern const char *const kHostTarget;             // "Host"
extern const char *const kSimulationObjectTarget; // "Simulation Object"

// "Host", "Simulation Object" with a compound, then the targets the add-ons
// answer for WM_TNX_GET_CODEGEN_TARGET in load order.
std::vector<std::string> codeGenTargets(bool withCompound);
// The tnxEvent of the add-on offering that target (null for the two built in).
AddonEventFunc targetEventFunc(const char *name);
// The target's answer to TSE_CODEGEN_ATTRIBUTE (0 for the built-in ones).
intptr_t targetAttribute(const char *name, int subCode);
int targetFlags(const char *name);
// Its description text ("" without one).
std::string targetDescription(const char *name);
// Makes name the selected target: tick timing and, unless the user
// chooses it, compact state records from its flags.
void selectTarget(const char *name);

// White space at the start removed, every other blank, tab, CR or LF "_".
std::string sanitizeFunctionName(const char *text);
// The folder generated files go to: "codeGenDir" of the settings, else the
// diagram's folder, else the working directory.
std::string codeGenDirectory();
void setCodeGenDirectory(const std::string &dir);

// A build: the script of the run-time folder and its arguments after its
// own name.
struct CgBuildCommand {
    std::string script;
    std::vector<std::string> args;
    bool userBlock = false; // the library is unloaded before and loaded after
};
// The build of base for the selected target with the settings' options;
// false (with why in *error) for a name or description holding control
// characters, which no script is given.
bool makeBuildCommand(const std::string &base, int heapSize, int stackSize, CgBuildCommand *command,
                      std::string *error);

// Generates file (in the code-generation folder) for the selected target,
// then with compile builds it; a user block's library is unloaded before
// and loaded again after a build that succeeded. 0 when all went well; the
// failures are told to the user.
int generateAndBuild(const char *file, const char *entry, const char *description, bool compile,
                     int heapSize, int stackSize);
