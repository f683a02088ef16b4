// Plug-in blocks in generated code: a block that supplies its own C text is
// written as that text with its inputs substituted; any other is called
// through its step entry with its input, output and parameter arrays.
#include "tarnis32/codegen/cg_context.h"
#include "tarnis32/codegen/cg_tables.h"
#include "tarnis32/codegen/codegen.h"

#include "platform/core/dynamic_library.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/shared_output.h"

#include <cstdio>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

PluginBlockRecord *pluginOf(Node *block) {
    return block && block->kind == KIND_USER_DLL
               ? static_cast<PluginBlockRecord *>(block->typeRecord)
               : nullptr;
}

bool usesSignalRecords(Node *block) {
    PluginBlockRecord *r = pluginOf(block);
    return r && (r->createFlags & TBF_USE_SIGNAL_DESCRIPTORS);
}

std::string arrayName(char kind, Node *block) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "tu%c%u", kind, block->id);
    return buffer;
}

} // namespace

const char *userBlockCode(Node *block, int which) {
    if (!pluginOf(block)) return nullptr;
    return reinterpret_cast<const char *>(
        userBlockEvent(block, WM_TNX_GET_CODEGEN_STRING, which, 0));
}

bool hasOwnCode(Node *block) {
    return userBlockCode(block, 0) != nullptr;
}

bool isInlineUserBlock(Node *block) {
    PluginBlockRecord *r = pluginOf(block);
    return r && hasOwnCode(block) && block->outputs.count == 1 &&
           !(r->createFlags & TBF_CODEGEN_PORT_STORAGE);
}

std::string userBlockFunctionName(Node *block) {
    const char *name = block->name ? block->name : "";
    const char *dot = std::strrchr(name, '.');
    return dot ? dot + 1 : name;
}

std::string userBlockParamRef(Node *block) {
    PluginBlockRecord *r = pluginOf(block);
    if (!r || !block->params || r->paramSize <= 0) return "0";
    return arrayName('p', block);
}

const char *userPortStorage(Node *block, int n) {
    PluginBlockRecord *r = pluginOf(block);
    if (!r || !(r->createFlags & TBF_CODEGEN_PORT_STORAGE)) return nullptr;
    const char *storage = reinterpret_cast<const char *>(
        userBlockEvent(block, WM_TNX_GET_CODEGEN_PORT_STORAGE, n > 0 ? n : 1, 0));
    return storage && *storage ? storage : nullptr;
}

std::string userOutputRef(Node *block, int n) {
    if (const char *storage = userPortStorage(block, n)) return storage;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, " tuo%u[%d]%s", block->id, n > 0 ? n - 1 : 0,
                  usesSignalRecords(block) ? ".u.d" : "");
    return buffer;
}

void declareUserBlockArrays(Node *block) {
    // A block that keeps its outputs in its own variables reads its inputs
    // in its own code.
    if (userPortStorage(block, 1)) return;
    CgWriter &out = cgOut();
    bool records = usesSignalRecords(block);
    if (block->inputs.count > 0)
        out.print("  %s %s[%u];\n", records ? "SIGNAL *" : "CGDOUBLE",
                  arrayName('i', block).c_str(), block->inputs.count);
    if (block->outputs.count > 0)
        out.print("  %s %s[%u];\n", records ? "SIGNAL" : "CGDOUBLE", arrayName('o', block).c_str(),
                  block->outputs.count);
}

// The block's start or end entry is called, with its record, where it
// gives no text of its own for them.
static bool callsRunEntries(Node *block) {
    PluginBlockRecord *r = pluginOf(block);
    if (!r || !r->module) return false;
    std::string name = userBlockFunctionName(block);
    return (!userBlockEvent(block, WM_TNX_GET_CODEGEN_START_STRING, 0, 0) &&
            findDynamicSymbol(r->module, (name + "SS").c_str())) ||
           (!userBlockEvent(block, WM_TNX_GET_CODEGEN_END_STRING, 0, 0) &&
            findDynamicSymbol(r->module, (name + "SE").c_str()));
}

void emitUserBlockParams(Node *block) {
    PluginBlockRecord *r = pluginOf(block);
    if (!r) return;
    CgWriter &out = cgOut();
    const char *alloc =
        reinterpret_cast<const char *>(userBlockEvent(block, WM_TNX_GET_CODEGEN_ALLOC_STRING, 0, 0));
    if (alloc) out.put(alloc);
    if (!block->params) return;
    // A block with declarations or code of its own still hands its record
    // to the run's start and end entries called where it gives no text for
    // them.
    if ((alloc || hasOwnCode(block)) && !callsRunEntries(block)) return;
    int count = getNodeParamCount(block);
    int size = r->paramSize;
    if (size < 8 * count) size = 8 * count;
    if (size <= 0) return;
    out.print(" /* Initialize User Function parameters for %s */\n",
              cgEscapeText(block->name, CG_TEXT_COMMENT).c_str());
    if (count > 0) {
        out.print("  CGDOUBLE %s[%d]={\n", arrayName('p', block).c_str(), size / 8);
        for (int k = 0; k < count; ++k) {
            out.print("%s%s", k ? "," : "", cgExactDoubleText(block->params[k], 15).c_str());
            out.checkLineLength();
        }
    } else {
        out.print("  unsigned char %s[%d]={\n", arrayName('q', block).c_str(), size);
        const auto *bytes = reinterpret_cast<const unsigned char *>(block->params);
        for (int k = 0; k < size; ++k) {
            out.print("%s%d", k ? "," : "", bytes[k]);
            out.checkLineLength();
        }
    }
    out.put("\n};\n");
    if (count == 0)
        out.print("CGDOUBLE *%s=(CGDOUBLE *)%s;\n", arrayName('p', block).c_str(),
                  arrayName('q', block).c_str());
}

namespace {

bool isMatrixTab(const Wart *tab) {
    return tab && ((tab->flags & WF_MATRIX) || tab->dataType == T_MAT_DOUBLE);
}

// A matrix on one of the block's ports: the generated text and call carry
// numbers only.
bool carriesMatrix(Node *block) {
    for (int n = 1; n <= int(block->outputs.count); ++n) {
        const SIGNAL *cell = getOutputSignal(block, n);
        if ((cell && cell->type == T_MAT_DOUBLE) || isMatrixTab(getOutputWart(block, n)))
            return true;
    }
    for (int k = 1; k <= int(block->inputs.count); ++k) {
        Wart *source = getIndirectInputWart(block, k);
        if (isMatrixTab(getInputWart(block, k)) || (source && isMatrixTab(source)) ||
            (source && source->owner && cgIsMatrixBlock(source->owner)))
            return true;
    }
    return false;
}

// What the generated code cannot pass to the block, or null: its step
// entry takes signal records, which the generated call does not make.
const char *unwritableUserBlock(Node *block) {
    // The name is called as it stands: only a C identifier may be.
    std::string function = userBlockFunctionName(block);
    bool identifier = !function.empty() && !std::isdigit(static_cast<unsigned char>(function[0]));
    for (char c : function)
        identifier = identifier && (std::isalnum(static_cast<unsigned char>(c)) || c == '_') &&
                     static_cast<unsigned char>(c) < 128;
    if (!identifier && !userBlockCode(block, 0)) return "a function name that is no C identifier";
    if (carriesMatrix(block)) return "a matrix";
    if (!userBlockCode(block, 0) && usesSignalRecords(block)) return "typed signal records";
    return nullptr;
}

// A block called through its step entry whose library the program has
// not loaded: the program would call a function nothing defines.
bool withoutLibrary(Node *block) {
    PluginBlockRecord *r = pluginOf(block);
    return r && !userBlockCode(block, 0) && (!r->module || !r->step);
}

} // namespace

bool cgRefuseUserBlock(Node *block) {
    const char *what = unwritableUserBlock(block);
    bool unloaded = !what && withoutLibrary(block);
    if (!what && !unloaded) return false;
    CodeGenState &cg = cgContext();
    if (cg.errorBlocks.insert(block).second) {
        setNodeErr(block);
        if (unloaded)
            winMsg("Code generation: user block %s (%u) has no library loaded, so generated code "
                   "has no function to call",
                   block->name ? block->name : "", block->id);
        else
            winMsg("Code generation: user block %s (%u) takes %s, which generated code does not pass",
                   block->name ? block->name : "", block->id, what);
    }
    cg.out.print("  <cgerr%u>;\n", block->id);
    return true;
}

void emitUserBlock(Node *block) {
    if (cgRefuseUserBlock(block)) return;
    if (const char *code = userBlockCode(block, 0)) {
        substituteInputs(block, code, '%');
        return;
    }
    CgWriter &out = cgOut();
    for (int k = 1; k <= int(block->inputs.count); ++k) {
        auto *tab = static_cast<Wart *>(block->inputs.items[k - 1]);
        if (!tab || !tab->source) continue;
        out.print("  %s[%d]%s = ", arrayName('i', block).c_str(), k - 1,
                  usesSignalRecords(block) ? "->u.d" : "");
        emitInputExpression(block, k);
        out.put(";\n");
    }
    out.print("  %s( %s, %s, %s);\n", userBlockFunctionName(block).c_str(),
              userBlockParamRef(block).c_str(),
              block->inputs.count ? arrayName('i', block).c_str() : "0",
              block->outputs.count ? arrayName('o', block).c_str() : "0");
}

namespace {

// "#define fn(p, i, o) ...": the entry found in the block's library at its
// first call, as the program found it.
void defineUserEntry(PluginBlockRecord *r, const std::string &called, const char *symbol,
                     bool runEntry, std::set<std::string> *defined) {
    if (!r->module || !symbol || !findDynamicSymbol(r->module, symbol)) return;
    if (!defined->insert(called).second) return;
    std::string library = getDynamicLibraryPath(r->module);
    if (library.empty()) return;
    CgWriter &out = cgOut();
    out.print("static void *_userEntry_%s;\n", called.c_str());
    out.print(runEntry ? "#define %s(p, r) ((CG_USER_RUN_ENTRY)(" : "#define %s(p, i, o) ((CG_USER_ENTRY)(",
              called.c_str());
    out.print("_userEntry_%s ? _userEntry_%s : (_userEntry_%s = cgUserEntry(%s, %s))))", called.c_str(),
              called.c_str(), called.c_str(), cgEscapeText(library.c_str(), CG_TEXT_STRING).c_str(),
              cgEscapeText(symbol, CG_TEXT_STRING).c_str());
    out.put(runEntry ? "((p), (r))\n" : "((p), (i), (o))\n");
}

void collectUserBlocks(const List *list, std::vector<Node *> *blocks) {
    for (uint32_t i = 0; list && i < list->count; ++i)
        if (Node *b = static_cast<Node *>(list->items[i]); pluginOf(b)) blocks->push_back(b);
}

} // namespace

void emitUserBlockEntries() {
    std::vector<Node *> blocks;
    collectUserBlocks(mainExecList, &blocks);
    collectUserBlocks(sinkExecList, &blocks);
    for (Node *c : cgSubsystems())
        if (SubsystemExec *rec = getSubsystemExec(c)) {
            collectUserBlocks(&rec->execList, &blocks);
            collectUserBlocks(&rec->sinkList, &blocks);
        }
    std::set<std::string> defined;
    for (Node *b : blocks) {
        PluginBlockRecord *r = pluginOf(b);
        if (!r->module) continue;
        std::string name = userBlockFunctionName(b);
        if (!userBlockCode(b, 0) && !unwritableUserBlock(b) && !withoutLibrary(b)) {
            defineUserEntry(r, name, name.c_str(), false, &defined);
            if (r->initialCondition) {
                // Its state call names the IC entry by the block's function.
                std::string ic = name + "IC", pi = name + "PI";
                defineUserEntry(r, ic, findDynamicSymbol(r->module, ic.c_str()) ? ic.c_str() : pi.c_str(),
                                false, &defined);
            }
        }
        // The run's start and end entries, called where the block gives no
        // text of its own for them.
        if (!userBlockEvent(b, WM_TNX_GET_CODEGEN_START_STRING, 0, 0))
            defineUserEntry(r, name + "SS", (name + "SS").c_str(), true, &defined);
        if (!userBlockEvent(b, WM_TNX_GET_CODEGEN_END_STRING, 0, 0))
            defineUserEntry(r, name + "SE", (name + "SE").c_str(), true, &defined);
    }
}
