// Subsystem compounds in generated code: a compound with its own time step
// or an enable connector becomes a function "subsystem<id>" with a state
// record of its own, called from the function that holds it when it is due.
// Its inputs reach it through its record's inSig, its outputs leave through
// outSig.
#include "tarnis32/codegen/cg_block_forms.h"
#include "tarnis32/codegen/cg_buffers.h"
#include "tarnis32/codegen/cg_context.h"
#include "tarnis32/codegen/cg_tables.h"
#include "tarnis32/codegen/codegen.h"
#include "tarnis32/codegen/cg_fixed_forms.h"
#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/codegen/cg_xfer.h"

#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/engine/run_start.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/sim_settings.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<Node *> nodesOf(const List *list) {
    std::vector<Node *> out;
    if (!list) return out;
    for (uint32_t i = 0; i < list->count; ++i)
        if (Node *b = static_cast<Node *>(list->items[i])) out.push_back(b);
    return out;
}

bool tabIn(const List &tabs, const Wart *tab) {
    for (uint32_t i = 0; i < tabs.count; ++i)
        if (tabs.items[i] == tab) return true;
    return false;
}

// Nested compounds before the compound that holds them.
void collect(const List *list, std::vector<Node *> &out) {
    for (Node *b : nodesOf(list))
        if (cgIsSubsystem(b)) {
            SubsystemExec *rec = getSubsystemExec(b);
            collect(&rec->execList, out);
            collect(&rec->sinkList, out);
            out.push_back(b);
        }
}

bool hasNoLists(Node *compound) {
    SubsystemExec *rec = getSubsystemExec(compound);
    return !rec || (rec->execList.count == 0 && rec->stateList.count == 0 &&
                    rec->nestedList.count == 0 && rec->sinkList.count == 0);
}

// The context step divided by the compound's local step (1 without one),
// truncated after a tiny allowance.
int stepRatio(Node *compound, double *contextStep) {
    // The step of the nearest enclosing compound with a step of its own.
    double context = getNodeTimeStep(compound);
    if (context <= 0) context = simSettings.timeStep;
    double local = compoundHasOwnStep(compound) ? compoundOwnStep(compound) : 0;
    if (contextStep) *contextStep = context;
    double ratio = local == 0 ? 1.0 : context / local;
    return int(ratio + 1e-35);
}

std::string number(const char *format, unsigned id) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, id);
    return buffer;
}

// The method of a subsystem's states when the top level has none: the
// run's fixed-step one, the others as Runge-Kutta 4.
int stateMethod(const std::vector<Node *> &states) {
    if (states.empty()) return 0;
    int method = simSettings.integrationMethod;
    return method >= METHOD_EULER && method <= METHOD_RK4 ? method - METHOD_EULER : 3;
}

// Inside another compound, which may not call it at every step of its
// context (an enabled one): due by the time since it last became due, as
// the simulator's, not by a count of its caller's calls.
bool dueByTime(Node *compound, int ratio, int n) {
    return compoundHasOwnStep(compound) && ratio < 1 && n >= 2 &&
           cgContext().currentSubsystem && !codeGenSettings().pluginTarget;
}

std::string counterName(Node *compound) {
    return number("_pulseCnt%u", compound->id);
}

// Whether the compound is due, decided at the sample instant and kept
// through the stages of the step, as the simulator does.
std::string activeName(Node *compound) {
    return number("_subsystemOn%u", compound->id);
}

// The values its outputs show from the run start until its first pass (an
// enable off at the start, a later local step): those the run start left
// in its blocks' outputs. Written only when one is not 0; the name of the
// table, or empty.
std::string emitOutputStarts(Node *compound) {
    std::vector<double> starts;
    bool any = false;
    for (uint32_t k = 1; k <= compound->outputs.count; ++k) {
        auto *port = static_cast<Wart *>(compound->outputs.items[k - 1]);
        Wart *source = port && port->source ? getSourceWart(port->source) : nullptr;
        const SIGNAL *cell = source && source->owner ? getWartSignal(source) : nullptr;
        double value = 0;
        if (cell && !isMatrixType(cell->type) && cell->type != T_STRING &&
            cell->type != T_COMPLEX_SCALAR)
            value = signalToDouble(cell);
        any = any || value != 0;
        starts.push_back(value);
    }
    if (!any) return "";
    CgWriter &out = cgContext().out;
    std::string name = number("outIC%u", compound->id);
    out.print("static CGDOUBLE %s[]={", name.c_str());
    for (size_t i = 0; i < starts.size(); ++i) {
        if (i) out.put(",");
        out.print("%.17g", starts[i]);
        out.checkLineLength();
    }
    out.put("};\n");
    return name;
}

// The inputs of a compound's own blocks wired from outside it without a
// tab, each with the input slot after its tabs' that the caller fills.
struct DirectInput {
    Node *block;
    int n;
};
std::map<Node *, std::vector<DirectInput>> &directInputs() {
    static std::map<Node *, std::vector<DirectInput>> table;
    return table;
}

bool liesWithin(Node *block, Node *compound) {
    for (Node *p = block; p; p = getParentSubsystem(p))
        if (p == compound) return true;
    return false;
}

void collectDirectInputs(Node *compound) {
    std::vector<DirectInput> &found = directInputs()[compound];
    found.clear();
    SubsystemExec *rec = getSubsystemExec(compound);
    std::vector<Node *> members;
    for (const List *list : {&rec->execList, &rec->sinkList, &rec->delayList, &rec->stateList})
        for (Node *b : nodesOf(list))
            if (getParentSubsystem(b) == compound &&
                std::find(members.begin(), members.end(), b) == members.end())
                members.push_back(b);
    for (Node *b : members) {
        if (b->kind == KIND_COMPOUND) continue;
        for (int n = 1; n <= int(b->inputs.count); ++n) {
            Wart *source = getIndirectInputWart(b, n);
            Node *from = source ? source->owner : nullptr;
            // Tabs, constants and system variables read as they are.
            if (!from || from == compound || liesWithin(from, compound) || from->kind == KIND_CONST ||
                from->kind == KIND_VARIABLE)
                continue;
            found.push_back({b, n});
        }
    }
}

} // namespace

bool cgEmitDirectSubsystemInput(Node *block, int n) {
    Node *compound = cgContext().currentSubsystem;
    if (!compound) return false;
    auto at = directInputs().find(compound);
    if (at == directInputs().end()) return false;
    for (size_t j = 0; j < at->second.size(); ++j)
        if (at->second[j].block == block && at->second[j].n == n) {
            cgContext().out.print(" sim->inSig[%d] ", int(compound->inputs.count + j));
            return true;
        }
    return false;
}

bool cgIsSubsystem(Node *block) {
    return block && block->kind == KIND_COMPOUND && getSubsystemExec(block) &&
           isSubsystemCompound(block);
}

std::vector<Node *> cgTopLevelMembers(const List *list) {
    std::vector<Node *> out;
    for (Node *b : nodesOf(list))
        if (!cgIsSubsystem(getParentSubsystem(b))) out.push_back(b);
    return out;
}

std::vector<Node *> cgSubsystemMembers(const List *list, Node *compound) {
    std::vector<Node *> out;
    for (Node *b : nodesOf(list))
        if (getParentSubsystem(b) == compound) out.push_back(b);
    return out;
}

std::vector<Node *> cgSubsystems() {
    std::vector<Node *> out;
    collect(mainExecList, out);
    collect(sinkExecList, out);
    return out;
}

std::string subsystemHandle(Node *compound) {
    if (!cgIsSubsystem(compound) || compound == cgContext().rootCompound) return "sim";
    // Each instance has its own copies of the records.
    if (cgInstanceRecords()) {
        int sequence = cgSimObjectSequence(compound);
        if (sequence >= 0) return number("sim->hSubsystem[%u]", unsigned(sequence));
    }
    return number("hSubsystem%u", compound->id);
}

std::string subsystemStateName(Node *compound) {
    if (!cgIsSubsystem(compound)) return "tSim";
    return number("tSubsystem%u", compound->id);
}

std::string subsystemSignalRef(Node *compound, int port, bool input) {
    if (port == 0) return "1";
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%s->%sSig[%d]", subsystemHandle(compound).c_str(),
                  input ? "in" : "out", port - 1);
    return buffer;
}

std::string cgDisplayName(const char *name) {
    std::string text = name ? name : "";
    size_t slash = text.find_last_of('/');
    if (slash != std::string::npos) text.erase(0, slash + 1);
    if (text.size() >= 4 && text.compare(text.size() - 4, 4, ".bmp") == 0)
        text.resize(text.size() - 4);
    std::string out;
    bool blank = false;
    for (char ch : text) {
        if (std::isspace(static_cast<unsigned char>(ch))) {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += ch;
    }
    // Written in comments only.
    return cgEscapeText(out.c_str(), CG_TEXT_COMMENT);
}

bool cgIsSubsystemInputTab(Node *compound, Wart *tab) {
    return cgIsSubsystem(compound) && tab &&
           (tabIn(compound->inputs, tab) || tab == compound->enableWart);
}

bool cgEmitSubsystemPort(Node *compound, Wart *tab) {
    if (!cgIsSubsystem(compound)) return false;
    CodeGenState &cg = cgContext();
    int n = tab->number > 0 ? tab->number : 1;
    if (tabIn(compound->inputs, tab) || tab == compound->enableWart) {
        // Only the compound's own function reads its inputs.
        cg.out.put(compound == cg.currentSubsystem ? " sim->inSig[" + std::to_string(n - 1) + "] "
                                                   : " 0 ");
        return true;
    }
    if (cg.emptySubsystems.count(compound)) {
        cg.out.put("0");
        return true;
    }
    // A state moves after the compound's pass: its readers see it move, as
    // the simulator's read its cell.
    Wart *inner = tab->source ? getSourceWart(tab->source) : nullptr;
    SubsystemExec *rec = getSubsystemExec(compound);
    if (inner && inner->owner && rec && findListMember(&rec->stateList, inner->owner) &&
        cg.stateIndex.count(inner->owner)) {
        cg.out.print(" %s->integOut[%d] ", subsystemHandle(compound).c_str(),
                     cg.stateIndex[inner->owner]);
        return true;
    }
    cg.out.put(" " + subsystemSignalRef(compound, n, false) + " ");
    return true;
}

void cgDeclareSubsystemCounter(Node *compound) {
    CodeGenState &cg = cgContext();
    if (!cgIsSubsystem(compound) || !cg.counters.insert(compound).second) return;
    double context = 0;
    int ratio = stepRatio(compound, &context);
    bool own = compoundHasOwnStep(compound);
    if (compound->enableWart || (own && ratio < 1)) cgDeclareStatic("int", activeName(compound), "0");
    if (!own || ratio == 1) return;
    double local = compoundOwnStep(compound);
    int n = int(local / context + 0.5);
    if (dueByTime(compound, ratio, n)) return;
    cgDeclareStatic(ratio > 65535 || n > 65535 ? "long" : "unsigned", counterName(compound), "0");
}

bool cgDefersPasses(Node *compound) {
    CodeGenState &cg = cgContext();
    (void)cg;
    return compoundHasOwnStep(compound) && stepRatio(compound, nullptr) > 1 &&
           !codeGenSettings().pluginTarget;
}

void emitDeferredPasses() {
    CodeGenState &cg = cgContext();
    for (Node *compound : cg.deferredSubsystems) {
        int ratio = stepRatio(compound, nullptr);
        std::string counter = counterName(compound), handle = subsystemHandle(compound);
        // The step's passes after the one its readers and its consumers
        // saw; the last step ends at its instant.
        cg.out.put("  if (!sim->integState && !sim->lastPass)\n");
        cg.out.print("  for (%s=0;%s<%d;%s++)\n  { /* %s */\n", counter.c_str(), counter.c_str(),
                     ratio - 1, counter.c_str(), cgDisplayName(compound->name).c_str());
        cg.out.print("    %s->sinksDue = 0;\n    %s->lastOfStep = %s == %d;\n    executeSubsystem(%s);\n  }\n",
                     handle.c_str(), handle.c_str(), counter.c_str(), ratio - 2, handle.c_str());
    }
    cg.deferredSubsystems.clear();
}

void emitSubsystemCall(Node *compound) {
    CodeGenState &cg = cgContext();
    CgWriter &out = cg.out;
    if (cg.emitted.count(compound)) return;
    cg.emitted.insert(compound);
    cg.visited.insert(compound);
    if (cg.emptySubsystems.count(compound)) {
        cg.visited.erase(compound);
        cg.emitted.erase(compound);
        return;
    }
    int inputs = int(compound->inputs.count);
    double context = 0;
    int ratio = stepRatio(compound, &context);
    bool enabled = compound->enableWart != nullptr;
    bool own = compoundHasOwnStep(compound);
    std::string counter = counterName(compound);
    bool test = enabled || (own && ratio < 1);
    std::string active = activeName(compound);
    // What its blocks read from outside it without a tab is written first.
    if (auto at = directInputs().find(compound); at != directInputs().end())
        for (const DirectInput &d : at->second) {
            Wart *source = getIndirectInputWart(d.block, d.n);
            if (source && source->owner && needsOutputVariable(source->owner))
                emitBlockStatement(source->owner);
        }
    if (test) out.print("  if (sim->integState ? %s : (%s = ", active.c_str(), active.c_str());
    int n = own && ratio < 1 ? int(compoundOwnStep(compound) / context + 0.5) : 0;
    if (dueByTime(compound, ratio, n)) {
        if (enabled) {
            out.put("((");
            emitInputExpression(compound, 0);
            out.put(") != 0) && ");
        }
        out.print("cgSubsystemDue(%s, sim->T)", subsystemHandle(compound).c_str());
    } else if (enabled && own && ratio < 1) {
        // As the simulator's: due when enabled once n steps have passed
        // since it last ran (or at the first step); the count waits at n - 1
        // while it is disabled. The enable input may be a double.
        out.put("((");
        cgEmitEnableTest(compound);
        out.print(") != 0) & (sim->firstPass ? (%s=0,1) : %s < %d ? (++%s,0) : 1), %s ? %s=0 : 0, %s",
                  counter.c_str(), counter.c_str(), n - 1, counter.c_str(), active.c_str(),
                  counter.c_str(), active.c_str());
    } else {
        if (own && ratio < 1) {
            if (n < 2)
                out.put("1");
            else
                // The simulator runs the compound at the first step of every
                // run, then every n steps.
                out.print("(sim->firstPass ? (%s=0,1) : (++%s > %d?%s=0,1:0))", counter.c_str(),
                          counter.c_str(), n - 1, counter.c_str());
            if (enabled) out.put(" & ");
        }
        if (enabled) cgEmitEnableTest(compound);
    }
    if (test) out.put(" ))");
    bool defer = cgDefersPasses(compound);
    if (defer)
        // Its readers see its pass at the caller's time; it takes its
        // other local steps of the step after them.
        out.print("  for (%s=0;%s<1;%s++)", counter.c_str(), counter.c_str(), counter.c_str());
    else if (own && ratio > 1)
        out.print("  for (%s=0;%s<%d;%s++)", counter.c_str(), counter.c_str(), ratio,
                  counter.c_str());
    out.print("\n  { /* %s */\n", cgDisplayName(compound->name).c_str());
    for (int n = 1; n <= inputs; ++n) {
        out.print("    %s = ", subsystemSignalRef(compound, n, true).c_str());
        emitInputExpression(compound, n);
        out.put(";\n");
    }
    // What its blocks read from outside it without a tab, as the caller
    // has it at the call: the simulator's read the caller's cells.
    if (auto at = directInputs().find(compound); at != directInputs().end())
        for (size_t j = 0; j < at->second.size(); ++j) {
            out.print("    %s->inSig[%d] = ", subsystemHandle(compound).c_str(), inputs + int(j));
            emitInputExpression(at->second[j].block, at->second[j].n);
            out.put(";\n");
        }
    if (codeGenSettings().pluginTarget) {
        out.print("    subsystem%u();\n  }\n", compound->id);
    } else {
        // Its consumers run once in the caller's step, after its last pass.
        std::string handle = subsystemHandle(compound);
        out.print("    %s->sinksDue = 1;\n", handle.c_str());
        if (defer) {
            out.print("    %s->lastOfStep = 0;\n", handle.c_str());
            cg.deferredSubsystems.push_back(compound);
        } else if (own && ratio > 1) {
            out.print("    %s->lastOfStep = %s == %d;\n", handle.c_str(), counter.c_str(), ratio - 1);
        } else {
            out.print("    %s->lastOfStep = 1;\n", handle.c_str());
        }
        out.print("    executeSubsystem(%s);\n  }\n", handle.c_str());
    }
}

// Blocks whose run-time tables live with the top level's record: inside a
// subsystem they would index its record's, so they are marked in error and
// said. A fixed-point transfer function its compound cannot step (sampled
// more slowly than the compound's passes) likewise.
void checkSubsystemMembers() {
    CodeGenState &cg = cgContext();
    for (List *list : {&linearBlockList})
        for (Node *b : nodesOf(list)) {
            Node *sub = getParentSubsystem(b);
            if (list == &linearBlockList && (b->dataType != T_SCALED_INT || cgFixedXferWritten(b)))
                continue;
            if (!sub || !cgIsSubsystem(sub) || !cg.errorBlocks.insert(b).second) continue;
            setNodeErr(b);
            const NodeGenInfo *type = b->genInfo;
            winMsg("Code generation: the %s block %u in the subsystem %s is not supported",
                   type && type->name ? type->name : "", b->id, cgDisplayName(sub->name).c_str());
        }
}

void emitSubsystemFunctions() {
    CodeGenState &cg = cgContext();
    CgWriter &out = cg.out;
    checkSubsystemMembers();
    std::vector<Node *> compounds = cgSubsystems();
    directInputs().clear();
    for (Node *c : compounds)
        if (hasNoLists(c)) cg.emptySubsystems.insert(c);
        else if (!codeGenSettings().pluginTarget) collectDirectInputs(c);
    for (Node *c : compounds) {
        if (cg.emptySubsystems.count(c)) continue;
        SubsystemExec *rec = getSubsystemExec(c);
        std::vector<Node *> blocks = nodesOf(&rec->execList);
        std::vector<Node *> trailing = nodesOf(&rec->sinkList);
        std::vector<Node *> delays = nodesOf(&rec->delayList);
        std::vector<Node *> states = nodesOf(&rec->stateList);
        // Its sample-and-holds live in its own record.
        std::vector<Node *> holds = cgSubsystemMembers(&sampleHoldList, c);
        unsigned id = c->id;
        double local = compoundHasOwnStep(c) ? compoundOwnStep(c) : simSettings.timeStep;
        out.print("\n/* %s */\nstatic void subsystem%u();\n", cgDisplayName(c->name).c_str(), id);
        std::string delayName = number("delayIC%u", id);
        if (!delays.empty()) {
            out.print("static CGDOUBLE v%s[]={", delayName.c_str());
            for (size_t i = 0; i < delays.size(); ++i) {
                if (i) out.put(",");
                out.put(cgExactDoubleText(getNodeParam(delays[i], 1), 15));
                cg.delayIndex[delays[i]] = int(i);
                out.checkLineLength();
            }
            out.put("};\n");
            out.print("static VECTOR %s[1]={%d,v%s};\n", delayName.c_str(), int(delays.size()),
                      delayName.c_str());
        } else {
            delayName = "0";
        }
        std::string holdName =
            emitDelayVector(holds, cg.sampleHoldIndex, number("SHBufIC%u", id).c_str(), false);
        // Its time delays' rings too, moved at its own samples.
        std::vector<Node *> timeDelays = cgSubsystemMembers(&timeDelayList, c);
        std::vector<Node *> userStates = cgSubsystemMembers(&dllStateList, c);
        std::string timeDelayName =
            emitTimeDelayTable(timeDelays, number("timeDelayInfo%u", id).c_str());
        std::string integIC = "0", limit = "0";
        if (!states.empty()) {
            integIC = number("integIC%u", id);
            limit = number("limitIntegOutput%u", id);
            out.print("static CGDOUBLE %s[]={\n", integIC.c_str());
            for (size_t i = 0; i < states.size(); ++i) {
                if (i) out.put(",");
                out.put(cgExactDoubleText(states[i]->output.v.d, 15));
                cg.stateIndex[states[i]] = int(i);
                out.checkLineLength();
            }
            out.put("\n};\n");
            out.print("static void %s()\n{\n", limit.c_str());
            for (Node *b : states)
                if (b->kind == KIND_LIMITED_INTEGRATOR) {
                    int i = cg.stateIndex[b];
                    out.print("  LIMIT(integOut[%d], integLimit[%d].high, integLimit[%d].low);\n",
                              i, i, i);
                }
            out.put("\n}\n");
        }
        std::string outIC = emitOutputStarts(c);
        out.print("static SIM_STATE %s={%s, %s, %s,0,%s", subsystemStateName(c).c_str(),
                  cgExactDoubleText(simSettings.startTime, 6).c_str(), cgExactDoubleText(local, 15).c_str(),
                  cgExactDoubleText(simSettings.endTime, 6).c_str(), cgExactDoubleText(local, 15).c_str());
        out.print(",%s,0,0,%s,%s,%s,%s,%s\n,0,0,%d,%d", delayName.c_str(), holdName.c_str(),
                  cgXferTableName(c).c_str(), cgFixedXferTableName(c).c_str(),
                  timeDelayName.c_str(), integIC.c_str(),
                  int(c->inputs.count + directInputs()[c].size()), int(c->outputs.count));
        out.print(",%d,%d,%d,subsystem%u,%s,0,0,0,%d,0,0%s};\n", int(states.size()),
                  cgXferCountOf(c), cgFixedXferCountOf(c), id, limit.c_str(),
                  stateMethod(states), outIC.empty() ? "" : (",.outIC=" + outIC).c_str());
        if (!cgInstanceRecords()) out.print("static SIM_STATE *%s;\n", subsystemHandle(c).c_str());

        out.print("static void subsystem%u()\n{\n", id);
        std::vector<Node *> savedDeferred;
        savedDeferred.swap(cg.deferredSubsystems);
        std::set<Node *> savedVisited = cg.visited, savedEmitted = cg.emitted;
        Node *savedCurrent = cg.currentSubsystem;
        cg.visited.clear();
        cg.emitted.clear();
        cg.currentSubsystem = c;
        std::vector<Node *> buffers = cgBuffersOf(c);
        cgHoldBuffers(buffers);
        for (Node *b : buffers)
            cgDeclareBufferInfo(b);
        for (Node *b : trailing)
            declareStaticState(b);
        for (Node *b : blocks)
            declareStaticState(b);
        for (Node *b : delays)
            declareStaticState(b);
        for (Node *b : timeDelays)
            declareStaticState(b);
        for (Node *b : states)
            cg.visited.insert(b);
        for (Node *b : blocks)
            if (cg.errorBlocks.count(b)) out.print("  <cgerr%u>;\n", b->id);
        for (Node *b : timeDelays)
            emitBlockStatement(b);
        for (Node *b : delays)
            emitBlockStatement(b);
        for (Node *b : blocks)
            emitBlockStatement(b);
        // Its consumers (exports, displays) run as the simulator runs them:
        // once in the caller's step at a sample instant, not at the last.
        bool guarded = !trailing.empty() && !codeGenSettings().pluginTarget;
        if (guarded) out.put("  if (sim->sinksDue && !sim->integState) {\n");
        for (Node *b : trailing)
            emitBlockStatement(b);
        for (Node *b : trailing)
            if (!cg.visited.count(b)) cgEmitBlock(b, 0);
        if (guarded) out.put("  }\n");
        auto emitOutputs = [&](const std::vector<Node *> *only) {
            for (uint32_t k = 1; k <= c->outputs.count; ++k) {
                Wart *port = static_cast<Wart *>(c->outputs.items[k - 1]);
                Wart *source = port && port->source ? getSourceWart(port->source) : nullptr;
                if (!source || !source->owner) continue;
                if (only && std::find(only->begin(), only->end(), source->owner) == only->end()) continue;
                out.print("  sim->outSig[%u] = ", k - 1);
                // A nested compound's output is read from its record.
                if (source->owner == c || cgIsSubsystem(source->owner))
                    cgEmitSubsystemPort(source->owner, source);
                else
                    cgEmitBlock(source->owner, source->number > 0 ? source->number : 1);
                out.put(";\n");
            }
        };
        emitOutputs(nullptr);
        for (Node *b : timeDelays)
            emitTimeDelayCall(b);
        for (Node *b : delays)
            emitUnitDelayLatch(b);
        // A nested compound faster than this one: its readers and this
        // pass's latches saw its first pass of the step, its others follow;
        // its outputs leave this one as its last pass left them, as the
        // simulator's readers read its cells.
        std::vector<Node *> nestedDeferred = cg.deferredSubsystems;
        emitDeferredPasses();
        if (!nestedDeferred.empty()) {
            // At the first step the simulator's readers saw the run start's.
            out.put("  if (!sim->integState && !sim->lastPass && !sim->firstPass) {\n");
            emitOutputs(&nestedDeferred);
            out.put("  }\n");
        }
        cg.deferredSubsystems.swap(savedDeferred);
        // Its plug-in states move once in the caller's step, at its last
        // pass, never in the stages of a step.
        bool plugin = codeGenSettings().pluginTarget;
        if (!userStates.empty())
            out.put(plugin ? "  if (!sim->integState) {\n"
                           : "  if (!sim->integState && sim->lastOfStep) {\n");
        for (Node *b : userStates)
            emitUserStateCall(b);
        if (!userStates.empty()) out.put("  }\n");
        emitStateUpdates(states);
        // Its transfer functions move after each of its passes, on its own
        // time and step, after its consumers and its derivatives saw them.
        if (cgXferCountOf(c) > 0) out.put("  simXferUpdate();\n");
        emitFixedXferStates(c);
        cgEmitBufferStatements(buffers);
        out.put("}\n");
        cg.visited = savedVisited;
        cg.emitted = savedEmitted;
        cg.currentSubsystem = savedCurrent;
    }
}

void emitSubsystemInit() {
    CodeGenState &cg = cgContext();
    if (cgInstanceRecords()) {
        if (cgSimulationObject() || cgSimObjectSubsystemCount() > 0)
            cg.out.put("  cgInitSimObjectSubsystem(pSim, _subsystemTemplates);\n");
        return;
    }
    for (Node *c : cgSubsystems()) {
        if (cg.emptySubsystems.count(c)) continue;
        std::string handle = subsystemHandle(c);
        cg.out.print("  %s = cgInitSubsystem(%s, &%s);\n", handle.c_str(), handle.c_str(),
                     subsystemStateName(c).c_str());
    }
}

Node *makeCgOutputSink(Node *compound, List *list) {
    if (Node *sink = getCgOutputSink()) return sink;
    if (!compound) return nullptr;
    int outputs = int(compound->outputs.count);
    Node *sink = makeExportNode(outputs > 0 ? outputs : 1);
    if (!sink) return nullptr;
    setCgOutputSink(sink);
    // Every output driven inside keeps its sources in the order, however
    // many the compound has.
    int connected = 0;
    for (int k = 1; k <= outputs; ++k) {
        Wart *port = static_cast<Wart *>(compound->outputs.items[k - 1]);
        if (!port || !port->source || k > int(sink->inputs.count)) continue;
        nodeConnect(compound, k, 0, sink, k, 1);
        ++connected;
    }
    if (connected > 0 && list) addListMember(list, sink);
    return sink;
}
