// A compound generated as a block the program loads back: its port counts
// and descriptions, its entries and the assignments of its outputs.
#include "tarnis32/codegen/cg_context.h"
#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/codegen/codegen.h"

#include "tarnis32/engine/execution_order.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/variables.h"

#include <string>
#include <vector>

namespace {

// An index past the end gives null instead of a read outside the list. Callers pass n - 1 for a
// 1-based port, so n = 0 wraps to the largest uint32_t and also ends up as null.
Wart *tabAt(const List &tabs, uint32_t i) {
    return i < tabs.count ? static_cast<Wart *>(tabs.items[i]) : nullptr;
}

// Compares pointers, not contents. The result is 0-based, and -1 means the tab is not one of this
// list's ports, which cgEmitRootInput uses to decline.
int indexIn(const List &tabs, const Wart *tab) {
    for (uint32_t i = 0; i < tabs.count; ++i)
        if (tabs.items[i] == tab) return int(i);
    return -1;
}

// The block output that drives output port n (1-based) inside the compound.
Wart *insideSource(Node *compound, int n) {
    Wart *port = tabAt(compound->outputs, uint32_t(n - 1));
    // An unconnected port gives null, which emitInterfaceHeads counts as an output that is not a
    // state.
    if (!port || !port->source) return nullptr;
    // A block's own output is its source; a port of a compound inside is traced.
    Wart *source = getSourceWartAcross(port->source);
    return source ? source : port->source;
}

// The output that feeds output port n as wired, through the ports of
// compounds inside but no vector shortcut: what the port carries.
Wart *wiredSource(Node *compound, int n) {
    Wart *port = tabAt(compound->outputs, uint32_t(n - 1));
    Wart *tab = port ? port->source : nullptr;
    // Stops at the first output that is not a pass-through port, or at a pass-through port with
    // nothing wired to it, which is then the result itself. The bound of 1000 steps ends the walk
    // if the wiring forms a loop.
    for (int guard = 0; tab && (tab->flags & WF_PASS_THROUGH) && tab->source && guard < 1000;
         ++guard)
        tab = tab->source;
    return tab;
}

// The output that feeds input port n from outside as wired.
Wart *wiredInputSource(Node *compound, int n) {
    Wart *tab = tabAt(compound->inputs, uint32_t(n - 1));
    tab = tab ? tab->source : nullptr;
    for (int guard = 0; tab && (tab->flags & WF_PASS_THROUGH) && tab->source && guard < 1000;
         ++guard)
        tab = tab->source;
    return tab;
}

const char *typeName(int type) {
    static const char *const names[] = {
        "T_NULL",   "T_DOUBLE",  "T_FLOAT",     "T_INT",         "T_LONG",     "T_ULONG",
        "T_CHAR",   "T_UCHAR",   "T_SHORT",     "T_USHORT",      "T_STRING",   "T_MAT_DOUBLE",
        "T_MAT_COMPLEX", "T_POINTER", "T_COMBO_ITEM", "T_SCALED_INT"};
    return type >= 0 && type < int(sizeof names / sizeof names[0]) ? names[type] : "??";
}

// Type and sizes come from the source, the label from the port, so an unconnected port still gets
// its row. A missing or empty label is written as 0: a 3 by 4 matrix without one becomes "{
// T_MAT_DOUBLE,0,3,4},".
void emitDescriptionRow(Wart *port, Wart *source) {
    CgWriter &out = cgOut();
    CgPortFormat format = cgPortFormat(source);
    const char *label = port ? getConnectorLabel(port, 0, nullptr) : nullptr;
    out.print("  { %s,%s,%d,%d},\n", typeName(format.type),
              label && *label ? quoteCString(label).c_str() : "0", format.a, format.b);
}

} // namespace

Wart *cgWiredOutputSource(Node *compound, int n) {
    return wiredSource(compound, n);
}

Wart *cgWiredInputSource(Node *compound, int n) {
    return wiredInputSource(compound, n);
}

// Works in two steps: the output's declared type first, then the type of its run signal, which
// wins when set. A null source, or one without an owner or signal, leaves a and b at their
// defaults.
CgPortFormat cgPortFormat(Wart *source) {
    CgPortFormat format;
    if (source && source->dataType != T_NULL) format.type = int(source->dataType);
    // The signal the run start made tells best what the port carries.
    const SIGNAL *cell = source && source->owner ? getWartSignal(source) : nullptr;
    if (cell && cell->type != T_NULL) format.type = cell->type;
    if (!cell) return format;
    // The meaning of a and b depends on the type: size and length for a string, rows and columns
    // for a matrix, radix point and word length for a scaled integer. A string or matrix whose
    // pointer is still null keeps the defaults.
    if (format.type == T_STRING && cell->v.s) {
        format.a = cell->v.s->size;
        format.b = cell->v.s->length;
    } else if (format.type == T_MAT_DOUBLE && cell->v.m) {
        format.a = cell->v.m->rows;
        format.b = cell->v.m->cols;
    } else if (format.type == T_SCALED_INT) {
        format.a = cell->v.si.radixPoint;
        format.b = cell->v.si.wordLength;
    }
    return format;
}

// True means the text was written; false has written nothing, so the caller can go on to another
// form, as emitOutputAssignments does.
bool cgEmitRootInput(Node *compound, Wart *tab) {
    CodeGenState &cg = cgContext();
    if (!cg.interfaceMode || compound != cg.rootCompound) return false;
    // The enable input has no slot in the inputs array, so it is written as the constant 1 before
    // the index lookup.
    if (tab == compound->enableWart) {
        cg.out.put("1");
        return true;
    }
    int i = indexIn(compound->inputs, tab);
    if (i < 0) return false;
    // The arrays in the generated code are 0-based, but cgRootPortType counts from 1, hence i + 1.
    // The third input has i = 2 and is read as sim->inSig[2] when ports are untyped.
    if (cg.typedPorts)
        cg.out.print(" sim->inSigS[%d]->u.%s ", i,
                     cgSignalMemberName(cgRootPortType(compound, i + 1, true)));
    else
        cg.out.print(" sim->inSig[%d] ", i);
    return true;
}

void emitArgumentDescriptions(Node *compound) {
    CgWriter &out = cgOut();
    out.print("static ARG_DESCR outArgInfo%d[]={\n", compound->id);
    // Without ports a single 0 keeps the initializer from being empty, which standard C does not
    // allow.
    if (compound->outputs.count == 0) out.put("0");
    for (uint32_t n = 1; n <= compound->outputs.count; ++n)
        emitDescriptionRow(tabAt(compound->outputs, n - 1), wiredSource(compound, int(n)));
    out.put("};\n");
    out.print("static ARG_DESCR inArgInfo%d[]={\n", compound->id);
    if (compound->inputs.count == 0) out.put("0");
    for (uint32_t n = 1; n <= compound->inputs.count; ++n) {
        emitDescriptionRow(tabAt(compound->inputs, n - 1), wiredInputSource(compound, int(n)));
    }
    out.put("};\n");
}

void emitInterfaceHeads(const std::string &entry, const char *description,
                        const std::string &resultPath) {
    CodeGenState &cg = cgContext();
    Node *root = cg.rootCompound;
    CgWriter &out = cg.out;
    const char *typed = cg.typedPorts ? "_M" : "";
    out.print("DLL_SIG_DECL%s(%d,%d)\n", typed, int(root->inputs.count), int(root->outputs.count));
    // Only the signal declaration is written in every mode; the entry definition, the event
    // definition, the state flag and the event table belong to a block with its own entry.
    if (!cg.interfaceMode || cgSimulationObject()) return;
    out.print("DLL_FUNC_DEF%s(%s)\n", typed, entry.c_str());
    out.print("DLL_EVENT_DEF(%s,%s,%s)\n", entry.c_str(),
              quoteCString(description ? description : "").c_str(),
              makeIdentifier(fileBaseName(resultPath.c_str()).c_str()).c_str());
    // The program may order the block as a state only when no output
    // passes an input straight through.
    bool allStates = root->outputs.count > 0;
    // One output that is unconnected or driven by a block without state clears the flag, and so
    // does a compound with no outputs at all.
    for (uint32_t n = 1; n <= root->outputs.count && allStates; ++n) {
        Wart *source = insideSource(root, int(n));
        if (!source || !source->owner || !isStateBlock(source->owner)) allStates = false;
    }
    if (allStates) out.put("CGLONG userBlockCreateFlag=TBF_HAS_STATE;\n");
    emitEventTable(root);
}

// Collects the user DLL blocks in execution order, so the table's rows follow that order too.
void emitEventTable(Node *root) {
    std::vector<Node *> blocks;
    for (uint32_t i = 0; mainExecList && i < mainExecList->count; ++i) {
        auto *b = static_cast<Node *>(mainExecList->items[i]);
        if (!b || b->kind != KIND_USER_DLL || !b->typeRecord) continue;
        auto *record = static_cast<PluginBlockRecord *>(b->typeRecord);
        bool inside = false;
        // Climbs from the block's parent, so a block nested at any depth below root is found,
        // while root itself does not count.
        for (Node *p = b->parent; p && !inside; p = p->parent)
            inside = p == root;
        if (inside && record->event && (record->createFlags & TBF_CODEGEN_EVENTS))
            blocks.push_back(b);
    }
    // Without such blocks neither the table nor the pointer to it is defined.
    if (blocks.empty()) return;
    CgWriter &out = cgOut();
    out.put("static EVENT_FUNC_TAB cgUserDllEventFuncTabV[]={\n");
    // The first row starts with a space and later ones with a comma; the closing {0} row marks the
    // end, since no count is written.
    for (size_t i = 0; i < blocks.size(); ++i)
        out.print(" %c{%sEvent, &tup%u}\n", i ? ',' : ' ',
                  userBlockFunctionName(blocks[i]).c_str(), blocks[i]->id);
    out.put(",{0}};\n");
    // An extern declaration with an initializer is still a definition, so this line creates the
    // pointer.
    out.put("extern EVENT_FUNC_TAB *cgUserDllEventFuncTab=cgUserDllEventFuncTabV;\n");
}

void emitOutputAssignments(Node *compound) {
    CodeGenState &cg = cgContext();
    for (uint32_t n = 1; n <= compound->outputs.count; ++n) {
        Wart *port = tabAt(compound->outputs, n - 1);
        // A port with no source gets no statement, so the generated code leaves that output
        // untouched.
        if (!port || !port->source) continue;
        Wart *source = getSourceWart(port->source);
        if (!source || !source->owner || source == port) continue;
        // Typed ports go through the signal records; a matrix is copied in.
        int type = cg.typedPorts ? cgRootPortType(compound, int(n), false) : T_DOUBLE;
        if (!cg.typedPorts)
            cg.out.print("  sim->outSig[%d] = ", int(n - 1));
        else if (type == T_MAT_DOUBLE)
            cg.out.print("  matCopy(sim->outSigS[%d].u.m, ", int(n - 1));
        else
            cg.out.print("  sim->outSigS[%d].u.%s = ", int(n - 1), cgSignalMemberName(type));
        // A matrix is the block that makes it, not an element it bundles.
        if (cg.typedPorts && type == T_MAT_DOUBLE)
            if (Wart *wired = wiredSource(compound, int(n)); wired && wired->owner)
                source = wired;
        Node *from = source->owner;
        // The order matters: each attempt writes only if it returns true, and cgEmitBlock is the
        // last resort. The first succeeds when an input of the root is wired straight to an
        // output. A source number of 0 or less is taken as output 1.
        if (!cgEmitRootInput(from, source) && !cgEmitSubsystemPort(from, source))
            cgEmitBlock(from, source->number > 0 ? source->number : 1);
        // This condition must match the one that opened matCopy above, or the parentheses in the
        // generated statement would not balance.
        cg.out.put(cg.typedPorts && type == T_MAT_DOUBLE ? ");\n" : ";\n");
    }
}

// Used for both prototype and definition, so the two signatures cannot drift apart. The suffix is
// added after the entry name is made an identifier, so it must be valid as it stands and not null.
void emitEntryHeader(const std::string &entry, const char *suffix, bool prototype) {
    // The run count is the program's 32-bit integer. A simulation object's
    // entries are the application's, reached through its creator.
    const char *head = cgSimulationObject() ? (prototype ? "void " : "\nvoid ")
                                            : "\nEXPORT32 void PASCAL EXPORT ";
    cgOut().print("%s%s%s(SIM_STATE *pSim, CGLONG *runCount)%s\n", head,
                  makeIdentifier(entry.c_str()).c_str(), suffix, prototype ? ";" : "");
}
