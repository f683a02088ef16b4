// Text that plug-ins add to a generated file: the snippets of plug-in blocks
// (includes, start and end code, end-of-step state calls) and the text of
// an add-on target for the places it is asked about.
#include "tarnis32/codegen/cg_context.h"
#include "tarnis32/codegen/codegen.h"
#include "tarnis32/codegen/cg_settings.h"

#include "platform/core/dynamic_library.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"

#include <cstring>
#include <string>

namespace {

// Doubles as the test for a plug-in block: null for another kind of block, and for one without a
// record.
PluginBlockRecord *pluginOf(Node *block) {
    return block && block->kind == KIND_USER_DLL
               ? static_cast<PluginBlockRecord *>(block->typeRecord)
               : nullptr;
}

// Sinks come before the main order, which fixes the order of the snippets in the generated file.
void forEachUserBlock(void (*fn)(Node *, int), int code) {
    for (const List *list : {sinkExecList, mainExecList}) {
        if (!list) continue;
        for (uint32_t i = 0; i < list->count; ++i)
            if (Node *b = static_cast<Node *>(list->items[i]); pluginOf(b)) fn(b, code);
    }
}

// The block's own answer to the event wins. Without one, only the start and end codes have a
// fallback, a call of a plug-in function named by suffix: for the function name "gain", "gainSS"
// at the start and "gainSE" at the end.
void emitSnippet(Node *block, int code) {
    CgWriter &out = cgOut();
    if (const char *text = reinterpret_cast<const char *>(userBlockEvent(block, code, 0, 0))) {
        out.put(text);
        return;
    }
    if (code != WM_TNX_GET_CODEGEN_START_STRING && code != WM_TNX_GET_CODEGEN_END_STRING) return;
    PluginBlockRecord *r = pluginOf(block);
    const char *suffix = code == WM_TNX_GET_CODEGEN_START_STRING ? "SS" : "SE";
    std::string name = userBlockFunctionName(block);
    // The plug-in must export the function, or the generated program would call one that does not
    // exist.
    if (!r->module || !findDynamicSymbol(r->module, (name + suffix).c_str())) return;
    out.print("  %s%s( %s, &sim->runCount);\n", name.c_str(), suffix,
              userBlockParamRef(block).c_str());
}

// The tnxEvent of the add-on whose target name is the selected one.
AddonEventFunc selectedTarget() {
    // These two names, like an empty one, belong to no add-on, so emitTargetText writes nothing
    // for them.
    const char *name = codeGenSettings().targetName;
    if (!*name || std::strcmp(name, "Host") == 0 || std::strcmp(name, "Simulation Object") == 0)
        return nullptr;
    // The first add-on whose offered name matches exactly, case included, is taken.
    for (int i = 0; i < getAddonCount(); ++i) {
        const AddonEntry *entry = getAddonEntry(i);
        if (!entry || !entry->module) continue;
        auto event = reinterpret_cast<AddonEventFunc>(findDynamicSymbol(entry->module, "tnxEvent"));
        if (!event) continue;
        const char *offered =
            reinterpret_cast<const char *>(event(WM_TNX_GET_CODEGEN_TARGET, 0, 0));
        if (offered && std::strcmp(offered, name) == 0) return event;
    }
    return nullptr;
}

} // namespace

// The first target a block names becomes the reference, and each later block that names another
// gets a message. Blocks that answer null accept any target. Nothing is returned, so generation
// goes on after a mismatch.
void checkUserBlockTargets() {
    const char *required = nullptr;
    for (uint32_t i = 0; mainExecList && i < mainExecList->count; ++i) {
        Node *b = static_cast<Node *>(mainExecList->items[i]);
        if (!pluginOf(b)) continue;
        const char *target =
            reinterpret_cast<const char *>(userBlockEvent(b, WM_TNX_GET_CODEGEN_TARGET, 0, 0));
        if (!target) continue;
        if (!required)
            required = target;
        else if (std::strcmp(target, required) != 0)
            winMsg("Incompatible code gen targets %s, %s", target, required);
    }
}

void emitUserBlockSnippets(int code) {
    forEachUserBlock(emitSnippet, code);
}

void emitTargetText(int code) {
    if (AddonEventFunc target = selectedTarget())
        if (const char *text = reinterpret_cast<const char *>(target(code, 0, 0)))
            cgOut().put(text);
}

// Code supplied by the block replaces the call that is otherwise built from its function name.
void emitUserStateCall(Node *block) {
    if (!pluginOf(block)) return;
    if (const char *text = userBlockCode(block, 1)) {
        // Expressions translated for the block (TRQ_EXPR_TO_C) name its
        // inputs as $1, $2, ...
        std::string code = text;
        // Only a '$' directly followed by a digit counts as an input, so code with a '$' in any
        // other place is written unchanged.
        bool inputs = false;
        for (size_t at = code.find('$'); at != std::string::npos && !inputs; at = code.find('$', at + 1))
            inputs = at + 1 < code.size() && code[at + 1] >= '0' && code[at + 1] <= '9';
        if (inputs)
            substituteInputs(block, code, '$');
        else
            cgOut().put(code);
        return;
    }
    PluginBlockRecord *r = pluginOf(block);
    // A side without connections is passed as 0, a null pointer in the generated C: block 12 with
    // inputs but no outputs gets "tui12, 0".
    char in[32] = "0", out[32] = "0";
    if (block->inputs.count) std::snprintf(in, sizeof in, "tui%u", block->id);
    if (block->outputs.count) std::snprintf(out, sizeof out, "tuo%u", block->id);
    cgOut().print("  %s%s( %s, %s, %s);\n", userBlockFunctionName(block).c_str(),
                  r->initialCondition ? "IC" : "", userBlockParamRef(block).c_str(), in, out);
}

// Written only when the path differs from the last one written, so consecutive blocks of one
// compound share a comment. Coming back to a compound after another one writes its path again.
void emitNestingComment(Node *block) {
    CodeGenState &cg = cgContext();
    if (!codeGenSettings().nestingComments || !block->parent) return;
    char path[181] = "";
    getNodePath(block->parent, path, sizeof path);
    if (!*path || cg.lastNestingPath == path) return;
    cg.lastNestingPath = path;
    cgOut().print("  /* %s */\n", cgEscapeText(path, CG_TEXT_COMMENT).c_str());
}
