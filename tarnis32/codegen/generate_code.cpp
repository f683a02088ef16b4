// The generator's driver: prepares the model as a run would, then writes
// the file's sections in order: head, state record and declarations, the
// step function, and the main function that hands the record to the
// run-time library.
#include "tarnis32/codegen/cg_block_forms.h"
#include "tarnis32/codegen/cg_buffers.h"
#include "tarnis32/codegen/cg_context.h"
#include "tarnis32/codegen/cg_data_files.h"
#include "tarnis32/codegen/cg_fixed_forms.h"
#include "tarnis32/codegen/cg_xfer.h"
#include "tarnis32/codegen/cg_tables.h"
#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/codegen/codegen.h"

#include "tarnis32/engine/blocks/display_blocks.h"
#include "tarnis32/engine/blocks/plot_blocks.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/requests.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/run_hooks.h"
#include "tarnis32/engine/run_start.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/app_services.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/event_log.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/run_abort.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

CodeGenState state;
std::string lastFile;
int flattenBefore = 0;
// A block's run start asked the run to stop (an import without a data
// point interval, a display it cannot show): the simulator's run ends
// before its first step, and so does the program's.
bool stopsAtStart = false;
// What the run start said, for the program to say when it stops there too.
std::string runStartMessages;
// The files the event displays write at each run's end. A program posts no
// events (an event log that would is refused), so they get none, as the
// simulator's get none of such a diagram.
std::vector<std::string> eventLogFiles;

constexpr int kKindEventDisplay = 136;

std::vector<Node *> nodesOf(const List *list);

void collectEventLogFiles() {
    eventLogFiles.clear();
    for (const List *list : {static_cast<const List *>(mainExecList), static_cast<const List *>(sinkExecList)})
        for (Node *b : nodesOf(list)) {
            auto *d = b->kind == kKindEventDisplay ? static_cast<EventDisplayRecord *>(b->typeRecord) : nullptr;
            if (d && (d->flags & EVENT_SAVE_AT_END) && d->logFile && *d->logFile &&
                std::find(eventLogFiles.begin(), eventLogFiles.end(), d->logFile) == eventLogFiles.end())
                eventLogFiles.push_back(d->logFile);
        }
}

// At each run's end: appended to in the first run, written anew in later ones.
void emitEventLogFiles() {
    if (codeGenSettings().pluginTarget) return;
    for (const std::string &file : eventLogFiles)
        cgOut().print("  cgEventLogFile(%s, sim->runCount < 2);\n",
                      cgEscapeText(file.c_str(), CG_TEXT_STRING).c_str());
}

void noteRunStartMessage(const char *text) {
    if (!text || !*text) return;
    std::string line = text;
    if (line.back() != '\n') line += '\n';
    // The ordering and the run start may each load a file and say so: once.
    if (("\n" + runStartMessages).find("\n" + line) == std::string::npos) runStartMessages += line;
}

std::vector<Node *> nodesOf(const List *list) {
    std::vector<Node *> out;
    if (!list) return out;
    for (uint32_t i = 0; i < list->count; ++i)
        if (Node *b = static_cast<Node *>(list->items[i])) out.push_back(b);
    return out;
}

// 0 without states; else the fixed-step method, the adaptive and implicit
// ones replaced by Runge-Kutta 4.
int checkIntegrationMethod() {
    if (!stateList || stateList->count == 0) return 0;
    int method = simSettings.integrationMethod;
    if (method >= METHOD_EULER && method <= METHOD_RK4) return method - METHOD_EULER;
    winMsg("Integration method too complex.\nCodeGen will use Runge Kutta 4.");
    return 3;
}

std::string resolveResultPath(const char *path) {
    std::filesystem::path result(path && *path ? path : "foo.c");
    if (result.is_relative()) {
        const char *dir = appServices().getDiagramDir();
        if (dir && *dir) result = std::filesystem::path(dir) / result;
    }
    return result.string();
}

void emitHead() {
    CgWriter &out = cgOut();
    char when[64] = "";
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y", &local);
    const char *path = appServices().getDiagramPath();
    out.print(
        "/*** %s Automatic C Code Generator Version 7.0A4 ***/\n/*  Output for %s at %s */\n\n",
        getProductName(), cgEscapeText(path, CG_TEXT_COMMENT).c_str(), when);
    out.put("\n#include \"math.h\"\n");
    out.put("#include \"cgen.h\"\n");
    if (cgContext().rootCompound) out.put("#include \"cgendll.h\"\n");
    emitTargetText(TSE_CODEGEN_HEADER);
    emitUserBlockSnippets(WM_TNX_GET_CODEGEN_INCLUDE_STRING);
    emitUserBlockEntries();
}

// Initial values of a list of blocks, one per entry, with each block's
// position recorded in index.
void emitValueList(const std::vector<Node *> &blocks, std::map<Node *, int> &index,
                   double (*value)(Node *)) {
    CgWriter &out = cgOut();
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i) out.put(",");
        out.put(cgExactDoubleText(value(blocks[i]), 15));
        index[blocks[i]] = int(i);
        out.checkLineLength();
    }
    if (blocks.empty()) out.put("0");
}

} // namespace

// "static CGDOUBLE vNAME[]={..};" and its VECTOR (integer: "int" and an
// IVECTOR); the name, or "0".
std::string emitDelayVector(const std::vector<Node *> &blocks, std::map<Node *, int> &index,
                            const char *name, bool integer = false) {
    if (blocks.empty()) return "0";
    CgWriter &out = cgOut();
    out.print("static %s v%s[]={", integer ? "int" : "CGDOUBLE", name);
    emitValueList(blocks, index, cgDelayInitialValue);
    out.put("};\n");
    out.print("static %sVECTOR %s[1]={%d,v%s};\n", integer ? "I" : "", name, int(blocks.size()),
              name);
    return name;
}

// The rings of the time delays: buffer size twice and the initial output.
std::string emitTimeDelayTable(const std::vector<Node *> &blocks, const char *name) {
    if (blocks.empty()) return "0";
    CodeGenState &cg = cgContext();
    CgWriter &out = cg.out;
    out.print("static TIME_DELAY_INFO %s[]={\n", name);
    for (size_t i = 0; i < blocks.size(); ++i) {
        Node *b = blocks[i];
        double size = getNodeParam(b, 2);
        int slots = size >= 2147483647.0 ? 2147483647 : size > 0 ? int(size) : 0;
        if (i) out.put(",");
        if (cgIsComplexBlock(b))
            // A ring of complex samples: the initial output's imaginary part too.
            out.print("{%d,%d,0,%s,%s,1}\n", slots, slots, cgExactDoubleText(b->output.v.d, 15).c_str(),
                      cgExactDoubleText(b->output.x.im, 15).c_str());
        else
            out.print("{%d,%d,0,%s}\n", slots, slots, cgExactDoubleText(b->output.v.d, 15).c_str());
        out.checkLineLength();
        cg.timeDelayIndex[b] = int(i);
    }
    out.put("\n,{0}};\n");
    return name;
}

namespace {

// The entry name, followed by "Deriv" for the step function of a generated block.
std::string stepFunctionName(const std::string &entry) {
    return cgContext().interfaceMode ? entry + "Deriv" : entry;
}

void emitStateRecord(const std::string &entry) {
    CodeGenState &cg = cgContext();
    CgWriter &out = cg.out;
    std::vector<Node *> states = nodesOf(stateList);
    bool callable = codeGenSettings().callableFromUserApp;
    Node *root = cg.rootCompound;
    // The step function of a generated block is the library's to call.
    out.put(callable || cg.interfaceMode ? "" : "static ");
    if (!callable && states.empty()) emitTargetText(TSE_CODEGEN_FUNC_QUALIFIER);
    out.print("void %s();\n", stepFunctionName(entry).c_str());
    if (root) emitArgumentDescriptions(root);
    bool object = cgSimulationObject();
    if (object) {
        emitEntryHeader(entry, "SS", true);
        emitEntryHeader(entry, "SE", true);
    }
    // Integer and fixed-point delays keep integers, in a list of their own.
    std::vector<Node *> doubleDelays, integerDelays;
    for (Node *b : nodesOf(delayList))
        (cgIsIntegerDelay(b) ? integerDelays : doubleDelays).push_back(b);
    std::string delays = emitDelayVector(doubleDelays, cg.delayIndex, "delayIC0");
    std::string integers = emitDelayVector(integerDelays, cg.delayIndex, "iDelayIC0", true);
    std::string holds =
        emitDelayVector(cgTopLevelMembers(&sampleHoldList), cg.sampleHoldIndex, "SHBufIC0");
    std::string integIC = "0", limit = "0";
    if (!states.empty()) {
        integIC = "integIC0";
        limit = "limitIntegOutput0";
        out.put("static CGDOUBLE integIC0[]={\n");
        emitValueList(states, cg.stateIndex, [](Node *b) { return b->output.v.d; });
        out.put("\n};\n");
        out.put("static void limitIntegOutput0()\n{\n");
        for (Node *b : states)
            if (b->kind == KIND_LIMITED_INTEGRATOR) {
                int i = cg.stateIndex[b];
                out.print("  LIMIT(integOut[%d], integLimit[%d].high, integLimit[%d].low);\n", i, i,
                          i);
            }
        out.put("\n}\n\n");
    }
    std::string timeDelays =
        emitTimeDelayTable(cgTopLevelMembers(&timeDelayList), "timeDelayInfo0");
    out.print("static SIM_STATE tSim={");
    // The run's times as the simulator holds them.
    out.print("%s, %s, %s,0,%s", cgExactDoubleText(simSettings.startTime, 6).c_str(),
              cgExactDoubleText(simSettings.timeStep, 15).c_str(), cgExactDoubleText(simSettings.endTime, 6).c_str(),
              cgExactDoubleText(simSettings.timeStep, 15).c_str());
    out.print(",%s,%s,%s,%s,%s,%s,%s,%s\n", delays.c_str(), integers.c_str(), "0", holds.c_str(),
              cgXferCount() > 0 ? "xferFunInfo0" : "0",
              cgFixedXferCount() > 0 ? "xferFunInfoFx0" : "0", timeDelays.c_str(),
              integIC.c_str());
    if (root)
        out.print(",outArgInfo%d, inArgInfo%d,%d,%d", root->id, root->id, int(root->inputs.count),
                  int(root->outputs.count));
    else
        out.put(",0,0,0,0");
    out.print(",%d,%d,%d,%s,%s", int(states.size()), cgXferCount(), cgFixedXferCount(),
              stepFunctionName(entry).c_str(), limit.c_str());
    std::string identifier = makeIdentifier(entry.c_str());
    if (object)
        out.print(",%sSS,%sSE", identifier.c_str(), identifier.c_str());
    else
        out.put(",0,0");
    out.print(",%s,%d,%d,%d", cgHasDataFiles() ? "importBuf" : "0", cg.integrationMethod,
              cgSimObjectSubsystemCount(), cg.typedPorts ? 1 : 0);
    // The seed of the first run; the library draws those of the others.
    if (double seed = std::isfinite(simSettings.randomSeed) ? std::trunc(simSettings.randomSeed) : 0;
        seed != 0)
        out.print(",.randomSeed=%.17g", seed);
    out.put("};\n");
    // An instance is made by the application from the record.
    if (object)
        out.print("SIM_STATE *sim;\nDECL_CREATE_SIM(%s);\n", identifier.c_str());
    else
        out.put("SIM_STATE *sim=&tSim;\n");
}

void emitDeclarations() {
    CodeGenState &cg = cgContext();
    cg.declPhase = 1;
    cg.out.put("\n");
    emitTargetText(TSE_CODEGEN_DECLARATIONS);
    for (const List *list : std::initializer_list<const List *>{&constExecList, mainExecList})
        emitConstantMatrices(nodesOf(list));
    // Those of the subsystems' functions too, in one "initMatVars".
    std::vector<Node *> matrixBlocks = nodesOf(mainExecList);
    for (Node *c : cgSubsystems())
        if (SubsystemExec *rec = getSubsystemExec(c))
            for (Node *b : nodesOf(&rec->execList))
                matrixBlocks.push_back(b);
    emitMatrixDeclarations(matrixBlocks);
    emitDataFileTables();
    emitXferTables();
    emitFixedXferTables();
    // Those inside subsystems too, each once.
    std::set<Node *> plugins;
    std::vector<const List *> lists = {sinkExecList, mainExecList};
    for (Node *c : cgSubsystems())
        if (SubsystemExec *rec = getSubsystemExec(c)) {
            lists.push_back(&rec->sinkList);
            lists.push_back(&rec->execList);
        }
    for (const List *list : lists)
        for (Node *b : nodesOf(list))
            if (b->kind == KIND_USER_DLL && plugins.insert(b).second) emitUserBlockParams(b);
    cgDeclareFileTemporaries(nodesOf(getGlobalNodes()));
    cg.out.put("extern CGDOUBLE Zed;\n\n");
}

void declareVariables() {
    CodeGenState &cg = cgContext();
    std::set<std::string> names;
    for (Node *b : nodesOf(getGlobalNodes())) {
        if (b->kind != KIND_VARIABLE || cg.declared.count(b)) continue;
        if (cgSystemVariableField(b->name)) {
            cg.assigned.insert(b);
            continue;
        }
        cg.declared.insert(b);
        // The blocks of one diagram-wide name share one C variable.
        std::string name = cgVariableName(b);
        if (!names.insert(name).second) continue;
        Node *anchor = isGlobalVariableNode(b) ? cgGlobalVariableAnchor(b) : b;
        Wart *writer = getIndirectInputWart(anchor, 1);
        // A variable read before its step writes it carries the value of the
        // step before: each instance of a simulation object keeps its own.
        if (writer && cgSimulationObject())
            cgDeclareStatic("CGDOUBLE", name, "0");
        else
            cg.out.print("%s%s %s;\n", writer ? "static " : "extern ", "CGDOUBLE", name.c_str());
    }
}

void emitStepFunction(const std::string &entry) {
    CodeGenState &cg = cgContext();
    CgWriter &out = cg.out;
    std::vector<Node *> mainBlocks = nodesOf(mainExecList);
    std::vector<Node *> trailing = nodesOf(sinkExecList);
    std::vector<Node *> states = nodesOf(stateList);
    std::vector<Node *> delays = nodesOf(delayList);
    std::vector<Node *> timeDelays = cgTopLevelMembers(&timeDelayList);
    emitStateRecord(entry);
    emitSubsystemFunctions();
    bool callable = codeGenSettings().callableFromUserApp;
    if (!callable && states.empty()) {
        // Only a function without states may run as the target's interrupt.
        size_t before = out.text().size();
        emitTargetText(TSE_CODEGEN_PRE_FUNCTION);
        if (out.text().size() != before) out.put("\n");
    }
    emitDelayStartMatrices(delays);
    out.put(callable || cg.interfaceMode ? "" : "static ");
    if (!callable && states.empty()) emitTargetText(TSE_CODEGEN_FUNC_QUALIFIER);
    out.print("void %s()\n{\n", stepFunctionName(entry).c_str());
    cg.declPhase = 2;
    cg.visited.clear();
    cg.emitted.clear();
    std::vector<Node *> buffers = cgBuffersOf(nullptr);
    cgHoldBuffers(buffers);
    for (Node *b : states)
        cg.visited.insert(b);
    for (Node *b : trailing)
        if (b->kind == KIND_LABEL) {
            out.print(" /* %s */\n", cgEscapeText(getNodeText(b), CG_TEXT_COMMENT).c_str());
            cg.visited.insert(b);
        }
    for (Node *b : trailing)
        declareStaticState(b);
    for (Node *b : mainBlocks)
        declareStaticState(b);
    for (Node *b : timeDelays)
        declareStaticState(b);
    for (Node *b : buffers)
        cgDeclareBufferInfo(b);
    // A board's delays keep their values in statics of this function.
    for (Node *b : delays)
        if (cgIsBoardDelay(b)) declareStaticState(b);
    if (callable) out.put("  sim = &tSim;\n");
    emitTargetText(TSE_CODEGEN_STEP_BEGIN);
    emitDelayStarts(delays);
    // Delay outputs first: readers anywhere in the step see this step's sample.
    for (Node *b : timeDelays)
        emitBlockStatement(b);
    for (Node *b : delays)
        emitBlockStatement(b);
    for (Node *b : mainBlocks)
        emitBlockStatement(b);
    for (Node *b : trailing)
        emitBlockStatement(b);
    if (cg.rootCompound) emitOutputAssignments(cg.rootCompound);
    for (Node *b : trailing)
        if (!cg.visited.count(b)) cgEmitBlock(b, 0);
    out.put("\n");
    for (Node *b : timeDelays)
        emitTimeDelayCall(b);
    for (Node *b : delays)
        emitUnitDelayLatch(b);
    for (Node *b : nodesOf(&sampleHoldList))
        emitSampleHoldLatch(b);
    // The subsystems' later passes, once this pass's latches took its values.
    emitDeferredPasses();
    // The simulator moves plug-in states once a step, at the sample instant,
    // never in the stages of a step.
    std::vector<Node *> userStates = cgTopLevelMembers(&dllStateList);
    if (!userStates.empty()) out.put("  if (!sim->integState) {\n");
    for (Node *b : userStates)
        emitUserStateCall(b);
    if (!userStates.empty()) out.put("  }\n");
    // The transfer functions move after the pass: the derivatives read
    // their new outputs, as the simulator's do.
    if (cgXferCount() > 0) out.put("  simXferUpdate();\n");
    emitFixedXferStates();
    emitStateUpdates(states);
    // Last: the latches and the derivatives read the matrix the pass saw.
    cgEmitBufferStatements(buffers);
    emitTargetText(TSE_CODEGEN_STEP_END);
    out.put("\n}\n");
}

// The main function (or the init function of a program that calls the
// step function itself), with the run loop of Auto Restart.
// The run start and end entries of a generated block: the record made
// ready, then the start and end texts of the plug-in blocks inside.
void emitBlockEntries(const std::string &entry) {
    CgWriter &out = cgOut();
    bool block = !cgSimulationObject();
    emitEntryHeader(entry, "SS", false);
    out.put("{\n");
    // The program's block being started has its own record, made from
    // tSim at its first run start.
    if (block) out.put("  sim = pSim = cgDllInstance(&tSim);\n");
    emitSubsystemInit();
    // A continued run: the record goes on as it stands, its locals too.
    if (block) out.put("  if (cgDllContinued(pSim, *runCount)) return;\n");
    emitInstanceLocals();
    if (block) {
        // Before the record's reset: the files' start asks whether the
        // record ran since they were opened.
        emitBlockDataFiles(false);
        out.put("  cgDllSimInit( 0, pSim, *runCount);\n");
    }
    if (cgContext().matVarsNeeded) out.put("  initMatVars();\n");
    if (cgContext().rtUsed) out.put("  rtInit();\n");
    emitUserBlockSnippets(WM_TNX_GET_CODEGEN_START_STRING);
    out.put("}\n");
    emitEntryHeader(entry, "SE", false);
    out.put("{\n");
    if (block) out.put("  sim = pSim = cgDllInstance(&tSim);\n");
    emitUserBlockSnippets(WM_TNX_GET_CODEGEN_POST_START_STRING);
    emitUserBlockSnippets(WM_TNX_GET_CODEGEN_END_STRING);
    emitUserBlockSnippets(WM_TNX_GET_CODEGEN_POST_END_STRING);
    if (block) emitBlockDataFiles(true);
    out.put("}\n");
}

void emitMain() {
    CgWriter &out = cgOut();
    const CodeGenSettings &settings = codeGenSettings();
    bool callable = settings.callableFromUserApp;
    bool board = settings.pluginTarget;
    if (callable)
        out.print("\nvoid %sInit()\n{\n", settings.periodicFunctionName);
    else
        out.put("\nint main()\n{\n");
    // A board's library leaves out the integration a model does not need.
    if (board && !(settings.modeBits & 2) && (!stateList || stateList->count == 0))
        out.put("  noIntegrationUsed = 1;\n");
    emitTargetText(TSE_CODEGEN_INIT);
    out.put(callable ? " cgInitSubsystem( sim, &tSim );\n  rtInit();\n" : " simInit( &tSim );\n");
    emitSubsystemInit();
    if (cgContext().matVarsNeeded) out.put("  initMatVars();\n");
    if (cgContext().rtUsed) out.put("  rtInit();\n");
    bool loop = simSettings.autoRestart && !settings.pluginTarget;
    if (loop) out.put("  for (; sim->stopRequested < 2; sim->runCount++) {\n");
    emitDataFileCalls(false);
    emitUserBlockSnippets(WM_TNX_GET_CODEGEN_START_STRING);
    // A board's library has its own start: there the run is only left out.
    if (!callable && stopsAtStart && !board)
        out.print("  cgStopAtStart(%s);\n", cgEscapeText(runStartMessages.c_str(), CG_TEXT_STRING).c_str());
    else if (!callable && !stopsAtStart)
        out.put(board ? "  startSimDsp();\n" : "  startSim();\n");
    emitUserBlockSnippets(WM_TNX_GET_CODEGEN_POST_START_STRING);
    if (board && !callable) {
        emitTargetText(TSE_CODEGEN_WAIT);
        out.put(settings.blockInterface ? "  dspWait();\n" : "  dspWaitStandAlone();\n");
    } else if (board && settings.blockInterface) {
        out.put("  tnxHotLinkInit();\n");
    }
    // Each run opens and closes its files; a stop of level 2 or more ends
    // the restarts, as in the simulator.
    if (loop) {
        emitDataFileCalls(true);
        emitEventLogFiles();
        out.put("  if (sim->stopRequested < 2) continue;\n");
    }
    emitUserBlockSnippets(WM_TNX_GET_CODEGEN_END_STRING);
    emitUserBlockSnippets(WM_TNX_GET_CODEGEN_POST_END_STRING);
    if (loop) out.put("  break;\n  }\n");
    if (!loop) {
        emitDataFileCalls(true);
        emitEventLogFiles();
    }
    if (!callable && !settings.blockInterface) out.put("  return 0;\n");
    out.put("}\n");
}

// The model as the run start leaves it, so that initial values can be read.
bool prepareModel(Node *root) {
    flattenBefore = setFlattenCompounds(1);
    // The imports read their files now, not the tables of an earlier start;
    // the ordering starts some of them, and they may stop the run there.
    advanceRunStartSerial();
    int stopBefore = getStopLevel();
    runStartMessages.clear();
    struct Listening {
        MessageObserver previous = setMessageObserver(noteRunStartMessage);
        ~Listening() { setMessageObserver(previous); }
    } listening;
    buildExecutionOrder(1);
    if (orderingFailed()) return false;
    setSysVarValue(getSysVarNode(SYSVAR_FIRST_PASS), 1.0);
    simSettings.firstPass = 1;
    setSysVarValue(getSysVarNode(SYSVAR_RUN_COUNT), 1.0);
    initBlocksForRun(unsigned(int64_t(simSettings.randomSeed)));
    stopsAtStart = stopBefore == 0 && getStopLevel() != 0;
    collectEventLogFiles();
    // The displays start with the run's sinks, which the generation leaves
    // alone: whether they would stop the run is asked of them.
    for (Node *b : nodesOf(sinkExecList))
        if (histogramStartRefused(b) || stripChartStartRefused(b)) {
            noteRunStartMessage(kDisplayNotEnoughMemory);
            stopsAtStart = true;
        }
    // So are the blocks that check their inputs at the start (the 3D ones).
    for (const List *list : {static_cast<const List *>(mainExecList), static_cast<const List *>(sinkExecList)})
        for (Node *b : nodesOf(list))
            if (auto refusal = getKindRunHooks(b->kind).startRefusal)
                if (const char *message = refusal(b)) {
                    noteRunStartMessage(message);
                    stopsAtStart = true;
                }
    setFlattenCompounds(0);
    if (root) {
        // Only the compound's blocks are ordered, reached from its outputs.
        setCodeGenCompound(root);
        setCodeGenFlags(true, false);
        makeCgOutputSink(root, nullptr);
    }
    buildExecutionOrder(0);
    if (orderingFailed()) return false;
    // The consumers inside subsystems run with their compounds, as in a run.
    moveSinksIntoSubsystems();
    return true;
}

// Leaves the model as it was before a compound was generated.
void releaseRootCompound() {
    if (!cgContext().rootCompound) return;
    removeCgOutputSink();
    setCodeGenCompound(nullptr);
    setCodeGenFlags(false, false);
}

bool writeAtomically(const std::string &path, const std::string &text) {
    std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) return false;
        file << text;
        if (!file.flush()) return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

} // namespace

bool cgEventsReachAFile() {
    return !eventLogFiles.empty();
}

CodeGenState &cgContext() {
    return state;
}

const std::string &lastGeneratedFile() {
    return lastFile;
}

int generateCode(const char *resultPath, const char *entryName, const char *description) {
    // The entry is the name the user's program calls: it is refused, not renamed.
    std::string entry = makeIdentifier(entryName && *entryName ? entryName : "cgMain");
    if (entry.size() > 79) entry.resize(79);
    if (cgIsReservedName(entry)) {
        winMsg("Code generation stopped: the entry name %s is a name of C or of the generated program",
               entry.c_str());
        return -1;
    }
    state = CodeGenState{};
    const CodeGenSettings &settings = codeGenSettings();
    if (settings.blockInterface || settings.simulationObject) {
        // A block is made of the selected compound only.
        state.rootCompound = getSelectedCompound();
        if (!state.rootCompound) return -1;
        state.interfaceMode = !settings.pluginTarget;
    }
    state.generating = true;
    state.declPhase = 1;
    bool modified = diagramModified;
    // Initial values are those of a run from the start.
    double savedTime = simSettings.currentTime;
    simSettings.currentTime = simSettings.startTime;
    // A run from the start, as the simulator's Start makes of a checkpointed
    // diagram: no block takes its checkpointed state. The diagram stays
    // checkpointed for the simulator's Continue.
    struct Checkpoint {
        uint8_t was = simSettings.checkpointed;
        Checkpoint() { simSettings.checkpointed = 0; }
        ~Checkpoint() { simSettings.checkpointed = was; }
    } fresh;
    bool ready = false;
    // A panic in the run start (Abort in one of its messages) ends the
    // generation; no run was made, so none is said to be aborted.
    RunAbortHandler runAbort = setRunAbortHandler(nullptr);
    try {
        ready = prepareModel(state.rootCompound);
    } catch (const RunAbort &) {
        setRunAbortHandler(runAbort);
        setSimRunning(0);
        forgetStoppedRun();
        setFlattenCompounds(flattenBefore);
        releaseRootCompound();
        state.generating = false;
        simSettings.currentTime = savedTime;
        diagramModified = modified;
        return -1;
    }
    setRunAbortHandler(runAbort);
    setSimRunning(0);
    // The stop the run start asked for belongs to no run.
    if (stopsAtStart) forgetStoppedRun();
    setFlattenCompounds(flattenBefore);
    std::string typedPorts = state.interfaceMode ? cgTypedPortMessage(state.rootCompound) : "";
    if (ready && !typedPorts.empty()) {
        // A port no signal record of the block carries.
        releaseRootCompound();
        state.generating = false;
        simSettings.currentTime = savedTime;
        diagramModified = modified;
        winMsg("%s", typedPorts.c_str());
        return -1;
    }
    if (!ready) {
        releaseRootCompound();
        state.generating = false;
        simSettings.currentTime = savedTime;
        diagramModified = modified;
        winMsg("Code generation stopped: the diagram cannot be put in execution order");
        return -1;
    }
    if (algebraicLoopList.count > 0) {
        // The simulator reports the loop and runs on with a value of the step
        // before; generated code has no order in which to compute it.
        Node *at = static_cast<Node *>(algebraicLoopList.items[0]);
        releaseRootCompound();
        state.generating = false;
        simSettings.currentTime = savedTime;
        diagramModified = modified;
        winMsg("Code generation stopped: an algebraic loop closes at %s %u",
               at ? cgTypeName(at) : "", at ? at->id : 0u);
        return -1;
    }
    state.typedPorts = state.interfaceMode && cgHasTypedPorts(state.rootCompound);
    checkUserBlockTargets();
    state.integrationMethod = checkIntegrationMethod();
    emitHead();
    emitDeclarations();
    declareVariables();
    std::string path = resolveResultPath(resultPath);
    if (state.rootCompound) {
        const char *name = description ? description : state.rootCompound->name;
        emitInterfaceHeads(entry, name ? cgDisplayName(name).c_str() : "", path);
    }
    // Tracing stops at subsystem boundaries while the text is written.
    setCodeGenFlags(true, true);
    emitStepFunction(entry);
    emitSubsystemTemplates();
    if (state.interfaceMode)
        emitBlockEntries(entry);
    else
        emitMain();
    setCodeGenFlags(false, false);
    releaseRootCompound();
    state.generating = false;
    simSettings.currentTime = savedTime;
    diagramModified = modified;
    int errors = int(state.errorBlocks.size());
    if (errors > 0) {
        // C that would not build, or not compute what the simulator does,
        // is not written; each refused block has been named.
        winMsg("Code generation stopped with %d block%s in error: %s was not written", errors,
               errors == 1 ? "" : "s", path.c_str());
        return errors;
    }
    if (!writeAtomically(path, state.out.text())) {
        winMsg("Can't open %s: %s(%d)", path.c_str(), std::strerror(errno), errno);
        return -1;
    }
    lastFile = path;
    return 0;
}

void installCodeGenHooks() {
    RequestHooks &hooks = requestHooks();
    hooks.generateCode = [](const char *entry, const char *file) {
        loadCodeGenSettingsFromDiagram();
        return generateCode(file, entry, nullptr) >= 0 ? 1 : 0;
    };
    hooks.expressionToC = [](Node *block, const char *text) {
        static std::string answer;
        answer = cgTranslateExpression(block, text);
        return answer.c_str();
    };
}

// The state blocks' derivatives, emitted again though traced before, then
// the resets of resettable integrators.
void emitStateUpdates(const std::vector<Node *> &states) {
    CodeGenState &cg = cgContext();
    CgWriter &out = cg.out;
    for (Node *b : states) {
        cg.visited.erase(b);
        cgEmitBlock(b, 0);
        cg.visited.insert(b);
    }
    for (Node *b : states)
        if (b->kind == KIND_RESET_INTEGRATOR) {
            out.put("  if (");
            emitInputExpression(b, 2);
            out.print(")\n    resetIntegState(%d, ", cg.stateIndex[b]);
            emitInputExpression(b, 3);
            out.put(");\n");
        }
}
