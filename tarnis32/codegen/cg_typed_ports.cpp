// Typed ports of a compound generated as a block: which of its ports carry
// another signal than a double, the member of the signal record each type
// is read and written through, and the ports no generated block can carry.
#include "tarnis32/codegen/cg_context.h"
#include "tarnis32/codegen/codegen.h"

#include "tarnis32/model/connections.h"
#include "tarnis32/model/node.h"

#include <string>

namespace {

// A type the generated block's signal records carry: the numbers and the
// double matrix. Text, complex values, pointers and list items are not.
bool carried(int type) {
    switch (type) {
    case T_NULL:
    case T_DOUBLE:
    case T_FLOAT:
    case T_INT:
    case T_LONG:
    case T_ULONG:
    case T_CHAR:
    case T_UCHAR:
    case T_SHORT:
    case T_USHORT:
    case T_MAT_DOUBLE:
    case T_SCALED_INT:
        return true;
    default:
        return false;
    }
}

const char *typeText(int type) {
    static const char *const names[] = {
        "T_NULL",   "T_DOUBLE",  "T_FLOAT",     "T_INT",         "T_LONG",     "T_ULONG",
        "T_CHAR",   "T_UCHAR",   "T_SHORT",     "T_USHORT",      "T_STRING",   "T_MAT_DOUBLE",
        "T_MAT_COMPLEX", "T_POINTER", "T_COMBO_ITEM", "T_SCALED_INT"};
    return type >= 0 && type < int(sizeof names / sizeof names[0]) ? names[type] : "??";
}

bool typed(int type) {
    return type != T_DOUBLE && type != T_NULL;
}

} // namespace

int cgRootPortType(Node *compound, int n, bool input) {
    if (input) return cgPortFormat(cgWiredInputSource(compound, n)).type;
    return cgPortFormat(cgWiredOutputSource(compound, n)).type;
}

bool cgHasTypedPorts(Node *compound) {
    if (!compound) return false;
    for (uint32_t n = 1; n <= compound->inputs.count; ++n)
        if (typed(cgRootPortType(compound, int(n), true))) return true;
    for (uint32_t n = 1; n <= compound->outputs.count; ++n)
        if (typed(cgRootPortType(compound, int(n), false))) return true;
    return false;
}

const char *cgSignalMemberName(int type) {
    static const char *const names[] = {"",      "Double", "Float", "Int",  "Long",
                                        "ULong", "Char",   "UChar", "Short", "UShort",
                                        "Str",   "m",      "mc",    "Ptr",  "ci",
                                        "scaledInt.val"};
    // A port without a type of its own carries a double.
    if (type == T_NULL) return "Double";
    return type > 0 && type < int(sizeof names / sizeof names[0]) ? names[type] : "Double";
}

bool cgIsMatrixRootInput(Wart *tab) {
    CodeGenState &cg = cgContext();
    Node *root = cg.rootCompound;
    if (!cg.typedPorts || !tab || tab->owner != root) return false;
    for (uint32_t n = 1; n <= root->inputs.count; ++n)
        if (root->inputs.items[n - 1] == tab) return cgRootPortType(root, int(n), true) == T_MAT_DOUBLE;
    return false;
}

std::string cgTypedPortMessage(Node *compound) {
    if (!compound) return "";
    auto refused = [&](int type) { return !carried(type); };
    auto message = [&](const char *side, uint32_t n, int type, const char *why) {
        return "Code generation: " + std::string(side) + " " + std::to_string(n) +
               " of the compound carries " + typeText(type) + why;
    };
    const char *why = cgSimulationObject()
                          ? "; a simulation object carries numbers and double matrices only"
                          : "; a generated block carries numbers and double matrices only";
    for (uint32_t n = 1; n <= compound->inputs.count; ++n) {
        int type = cgRootPortType(compound, int(n), true);
        if (refused(type)) return message("input", n, type, why);
    }
    for (uint32_t n = 1; n <= compound->outputs.count; ++n) {
        int type = cgRootPortType(compound, int(n), false);
        if (refused(type)) return message("output", n, type, why);
    }
    return "";
}
