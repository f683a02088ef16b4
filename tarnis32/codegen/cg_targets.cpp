// Targets of the code generator, the build of what it wrote and the
// settings the Generate Code command keeps.
#include "tarnis32/codegen/cg_targets.h"

#include "tarnis32/codegen/cg_context.h"
#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/codegen/codegen.h"

#include "platform/core/dynamic_library.h"
#include "platform/core/process.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/settings_file.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

// Keeps the list of code generation targets and runs a generation and its build. Two targets are
// built in; the others are found by asking each loaded add-on's tnxEvent, and a target's flags and
// description come through the same entry. Selecting a target stores its name and mode bits in the
// shared CodeGenSettings, which makeBuildCommand later reads to choose a script and its arguments.
// generateAndBuild ties this together: it selects the target, generates the C file, forms the
// command, then runs the script and reloads a user block's library.
const char *const kHostTarget = "Host";
const char *const kSimulationObjectTarget = "Simulation Object";

namespace {

std::string codeGenDir;
// Kept apart from the text because an empty folder is a valid answer: without it an unset folder
// would be read again on each call, and setCodeGenDirectory("") could be undone by the settings
// file.
bool codeGenDirRead = false;

// A null or empty name counts as built in, so no add-on is asked about it.
bool builtIn(const char *name) {
    return !name || !*name || std::strcmp(name, kHostTarget) == 0 ||
           std::strcmp(name, kSimulationObjectTarget) == 0;
}

// Calls fn with the tnxEvent of each loaded add-on that exports one, in index order, until fn
// returns true.
template <typename Fn> void forEachAddonEvent(Fn fn) {
    for (int i = 0; i < getAddonCount(); ++i) {
        const AddonEntry *entry = getAddonEntry(i);
        if (!entry || !entry->module) continue;
        auto event = reinterpret_cast<AddonEventFunc>(findDynamicSymbol(entry->module, "tnxEvent"));
        if (event && fn(event)) return;
    }
}

bool hasControlCharacter(const std::string &text) {
    // The unsigned type matters: as a signed char, a byte of 0x80 or above would be negative and
    // pass for a control character.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// The "%d,%d,%d" of a port.
std::string portFormatText(Wart *source) {
    CgPortFormat format = cgPortFormat(source);
    // Three ints of at most 11 characters, two commas and the terminator need 36 bytes.
    char text[48];
    std::snprintf(text, sizeof text, "%d,%d,%d", format.type, format.a, format.b);
    return text;
}

// The formats the block's port descriptions give, port by port.
void writePortFormats(Node *compound) {
    writeIniInt("cgInputCount", int(compound->inputs.count));
    for (uint32_t k = 0; k < compound->inputs.count; ++k) {
        // Keys count from 0 but ports from 1: cgInputType0 describes input 1.
        std::string key = "cgInputType" + std::to_string(k);
        writeIniString(key.c_str(), portFormatText(cgWiredInputSource(compound, int(k) + 1)).c_str());
    }
    writeIniInt("cgOutputCount", int(compound->outputs.count));
    for (uint32_t k = 0; k < compound->outputs.count; ++k) {
        std::string key = "cgOutputType" + std::to_string(k);
        writeIniString(key.c_str(),
                       portFormatText(cgWiredOutputSource(compound, int(k) + 1)).c_str());
    }
}

// The text after the last '/', cut at its first '.'.
std::string baseNameOf(const std::string &file) {
    std::string name = std::filesystem::path(file).filename().string();
    // The first dot cuts, not the last: "gen/motor.v2.c" gives "motor".
    size_t dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

} // namespace

std::vector<std::string> codeGenTargets(bool withCompound) {
    std::vector<std::string> targets = {kHostTarget};
    if (withCompound) targets.push_back(kSimulationObjectTarget);
    forEachAddonEvent([&](AddonEventFunc event) {
        if (auto name = reinterpret_cast<const char *>(event(WM_TNX_GET_CODEGEN_TARGET, 0, 0)))
            targets.push_back(name);
        // False keeps the walk going, so every add-on gets to name its target.
        return false;
    });
    return targets;
}

AddonEventFunc targetEventFunc(const char *name) {
    if (builtIn(name)) return nullptr;
    AddonEventFunc found = nullptr;
    forEachAddonEvent([&](AddonEventFunc event) {
        auto offered = reinterpret_cast<const char *>(event(WM_TNX_GET_CODEGEN_TARGET, 0, 0));
        // The first add-on offering the name wins when two offer the same one.
        if (offered && std::strcmp(offered, name) == 0) found = event;
        return found != nullptr;
    });
    return found;
}

// An unknown name gives 0 just like a built-in one, which callers see as no flags and no
// description.
intptr_t targetAttribute(const char *name, int subCode) {
    AddonEventFunc event = targetEventFunc(name);
    return event ? event(TSE_CODEGEN_ATTRIBUTE, subCode, 0) : 0;
}

int targetFlags(const char *name) {
    return int(targetAttribute(name, CG_ATTR_FLAGS));
}

std::string targetDescription(const char *name) {
    auto text = reinterpret_cast<const char *>(targetAttribute(name, CG_ATTR_DESCRIPTION));
    return text ? text : "";
}

void selectTarget(const char *name) {
    CodeGenSettings &s = codeGenSettings();
    // Compares addresses, not text: generateAndBuild passes s.targetName itself, and snprintf must
    // not copy a buffer onto itself.
    if (name != s.targetName)
        std::snprintf(s.targetName, sizeof s.targetName, "%s", name ? name : "");
    uint8_t mode = s.modeBits;
    if (targetEventFunc(s.targetName)) {
        int flags = targetFlags(s.targetName);
        // Bit 0 is tick timing, bit 1 compact state records. Flags 0x101 set both, giving 3; flags
        // 0x401 set bit 0 and leave bit 1 as the user had it.
        mode = uint8_t((mode & ~1) | ((flags & CGT_TICK_TIMING) ? 1 : 0));
        if (!(flags & CGT_USER_MINIMIZE))
            mode = uint8_t((mode & ~2) | ((flags & CGT_MINIMIZE_RAM) ? 2 : 0));
    } else {
        mode = uint8_t(mode & ~3);
    }
    s.modeBits = mode;
}

// Each blank becomes its own underscore, trailing ones too: "  read  adc " gives "read__adc_".
// Other characters pass unchanged, and null gives "".
std::string sanitizeFunctionName(const char *text) {
    std::string out;
    if (!text) return out;
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
        ++text;
    for (; *text; ++text)
        out += (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ? '_' : *text;
    return out;
}

std::string codeGenDirectory() {
    if (!codeGenDirRead) {
        char dir[260] = "";
        if (readIniString("codeGenDir", dir, sizeof dir) > 0) codeGenDir = dir;
        codeGenDirRead = true;
    }
    if (!codeGenDir.empty()) return codeGenDir;
    const char *diagramDir = appServices().getDiagramDir();
    if (diagramDir && *diagramDir) return diagramDir;
    std::error_code error;
    // The error_code overload does not throw; on failure the result is an empty string.
    return std::filesystem::current_path(error).string();
}

// Changes only the value in memory. Marking it as read keeps a later codeGenDirectory call from
// replacing it; an empty dir brings back the fallbacks.
void setCodeGenDirectory(const std::string &dir) {
    codeGenDir = dir;
    codeGenDirRead = true;
}

// Reads the selected target from the settings, so selectTarget must have run before. *command is
// written only on success.
bool makeBuildCommand(const std::string &base, int heapSize, int stackSize, CgBuildCommand *command,
                      std::string *error) {
    const CodeGenSettings &s = codeGenSettings();
    std::string target = s.targetName;
    std::string description = targetDescription(s.targetName);
    for (const std::string *text : {&base, static_cast<const std::string *>(&target),
                                    static_cast<const std::string *>(&description)})
        if (hasControlCharacter(*text)) {
            if (error) *error = "The name '" + *text + "' holds control characters: nothing is built";
            return false;
        }
    CgBuildCommand c;
    // An empty target builds like Host. An add-on target "abc" runs "abccl.sh", whatever
    // blockInterface says.
    if (!target.empty() && target != kHostTarget)
        c.script = target == kSimulationObjectTarget ? "simObjCl.sh" : target + "cl.sh";
    else if (s.blockInterface) {
        c.script = "tnxdll32.sh";
        c.userBlock = true;
    } else {
        c.script = "tnxcg32.sh";
    }
    // The script name comes from a target's name: never a path.
    if (c.script.find('/') != std::string::npos) {
        if (error) *error = "The target name '" + target + "' is not a file name: nothing is built";
        return false;
    }
    std::string options;
    if (!s.blockInterface) options += "s";
    if (s.targetFlash) options += "f";
    if (s.onChipRamOnly) options += "o";
    // The options go in even when empty, so they stay the fourth argument. Base "motor", heap 0,
    // stack 256, no block interface and flash on give: motor 0 256 sf.
    c.args = {base, std::to_string(heapSize), std::to_string(stackSize), options};
    if (!description.empty()) c.args.push_back(description);
    if (targetFlags(s.targetName) & CGT_COMPACT_OPTION) c.args.push_back("m");
    if (s.modeBits & 2) c.args.push_back("sr");
    *command = c;
    return true;
}

// Returns -1 when generation or the build fails, otherwise generateCode's error count.
int generateAndBuild(const char *file, const char *entry, const char *description, bool compile,
                     int heapSize, int stackSize) {
    CodeGenSettings &s = codeGenSettings();
    std::string name = file && *file ? file : "foo.c";
    std::string base = baseNameOf(name);
    Node *compound = getSelectedCompound();
    writeIniString("lastCodeGenFile", name.c_str());
    bool describe = compound && s.blockInterface;
    std::string entryName = entry && *entry ? entry : "cgMain";
    // Selecting the same name again refreshes the mode bits from the target's current flags.
    selectTarget(s.targetName);
    if (std::strcmp(s.targetName, kSimulationObjectTarget) == 0) {
        s.simulationObject = 1;
        s.blockInterface = 1;
        s.pluginTarget = 0;
    } else {
        s.simulationObject = 0;
    }
    // Taken after the simulation object's forced 1, so that value survives the restore below.
    uint8_t interfaceWas = s.blockInterface;
    // Without a compound there is no block to interface to; Host then builds with tnxcg32.sh
    // instead of tnxdll32.sh.
    if (!compound) s.blockInterface = 0;
    std::string dir = codeGenDirectory();
    std::filesystem::path path(name);
    if (path.is_relative()) path = std::filesystem::path(dir) / path;
    // Saved so that generating leaves the diagram's modified mark as it was.
    bool modified = diagramModified;
    int errors = generateCode(path.c_str(), entryName.c_str(), description);
    // The formats are read from the signals the generation's run start made.
    if (describe) writePortFormats(compound);
    diagramModified = modified;
    CgBuildCommand command;
    std::string error;
    // Must come before blockInterface is restored, since the script and the "s" option depend on
    // the value used for generation.
    bool buildable = makeBuildCommand(base, heapSize, stackSize, &command, &error);
    s.blockInterface = interfaceWas;
    if (errors < 0) return -1;
    // A refused diagram wrote no C: nothing to build.
    if (!compile || errors > 0) return errors;
    // Checked only here, so a name that can't be built still allows generation alone.
    if (!buildable) {
        winMsg("%s", error.c_str());
        return -1;
    }
    if (command.userBlock) unloadAddonDll(base.c_str());
    std::string script = (std::filesystem::path(codeGenRuntimeDir()) / command.script).string();
    // The script's own path goes first, as argv[0].
    std::vector<std::string> argv = {script};
    argv.insert(argv.end(), command.args.begin(), command.args.end());
    std::string output;
    int status = runProgramAndWait(script, argv, dir, &output);
    if (status < 0) {
        winMsg("Can't find %s", script.c_str());
        return -1;
    }
    if (status != 0) {
        // The old library stays unloaded: it no longer matches the diagram.
        winMsg("%s failed with exit status %d%s\n%s", command.script.c_str(), status,
               command.userBlock ? "; the block's library was not loaded again" : "",
               output.c_str());
        return -1;
    }
    if (command.userBlock && !reloadAddonDll((std::filesystem::path(dir) / base).c_str()))
        return -1;
    // Errors is 0 here, as negative and positive values returned earlier.
    return errors;
}
