// The read-once operations of a statement expression, shared by the
// expression layer that makes and runs them and the typed form made from
// them.
#pragma once

#include "tarnis32/sim/expr/cint_internal.h"

#include <climits>
#include <deque>
#include <memory>
#include <vector>

namespace cintforms {

enum class SOp : uint8_t { Constant, Arg, Symbol, Subscript, Increment, Dereference, AddressOf,
                           Negate, Plus, Not, Complement, Binary, Assign, Select, CheckArg,
                           TooManyArgs, Call };

struct SInstruction {
    SOp op;
    int32_t code = 0;  // operator, "$n" number, library index, ++/--
    int32_t count = 0; // arguments of a call; prefix flag of ++/--
    CintValue value{};
    CintSymbol *symbol = nullptr;
    const CintSymbol *param = nullptr;
};

struct TypedForm;

struct StatementCode {
    std::vector<SInstruction> code;
    int32_t end = 0;   // the token the evaluator stops at
    uint16_t line = 0; // the line of every token up to it
    // The typed form, made the first time a statement asks for it.
    mutable std::shared_ptr<const TypedForm> typed;
    mutable bool typedTried = false;
};

// An array's object as a run of typed forms only meets it: nothing in such
// a run allocates, calls or moves the stack, so the object's bounds stay
// what they were when the run started.
struct ArrayView {
    const CintSymbol *sym = nullptr;
    uint32_t base = 0;             // the array's address
    uint32_t lo = UINT32_MAX, hi = 0; // [lo, hi): the object's addresses
    uint8_t *host = nullptr;          // the byte at lo
};

// A typed node: a value computed by a direct call.
struct XNode;
using IntFn = int32_t (*)(const XNode &);
using RealFn = double (*)(const XNode &);

struct XNode {
    IntFn fi = nullptr;  // set for an int value
    RealFn fd = nullptr; // set for a double value
    const XNode *a = nullptr, *b = nullptr, *c = nullptr;
    CintSymbol *sym = nullptr;
    const CintType *type = nullptr; // an element's type
    ArrayView *view = nullptr;      // an element's array in a checked run
    int32_t k = 0;                  // int literal or element size
    double d = 0;                   // double literal
};

struct SymbolGuard {
    const CintSymbol *sym;
    int32_t storageClass, code;
    const CintType *target;
    int32_t address;
};

struct TypedForm {
    uint16_t line = 0; // the line its messages name
    std::deque<XNode> nodes;
    const XNode *root = nullptr;
    // The same operations for a checked run (see prepareRun): locals read
    // without their frame check, elements against their array's view.
    const XNode *runRoot = nullptr;
    std::vector<SymbolGuard> guards;
    mutable std::deque<ArrayView> views; // one for each array it names
};

// The symbols and arrays of a statement that runs typed forms only.
struct PureRun {
    std::vector<SymbolGuard> guards;
    std::vector<ArrayView *> views;
};

// The typed form of these operations, or null when they have parts it does
// not cover.
std::shared_ptr<const TypedForm> makeTypedForm(const std::vector<SInstruction> &code, uint16_t line);

// True while every symbol of the list means what it meant.
inline bool guardsHold(const std::vector<SymbolGuard> &guards) {
    for (const SymbolGuard &g : guards)
        if (g.sym->storageClass != g.storageClass || g.sym->type.code != g.code ||
            g.sym->type.target != g.target || g.sym->address != g.address)
            return false;
    return true;
}

// True while the form's symbols mean what they meant when it was made.
inline bool typedFormHolds(const TypedForm &form) {
    return guardsHold(form.guards);
}

// A run's lists, kept with the forms of a token list.
PureRun &newPureRun(CintListForms *forms);

// Before a run of typed forms only: true when every local it names lies in
// the frame and its arrays' views are filled, so that its forms' runRoot
// may run; false leaves it to the checked forms.
bool prepareRun(const PureRun &run);

// Runs it; the truth of its value.
inline bool runTypedForm(const TypedForm &form) {
    const XNode *root = form.root;
    return root->fd ? root->fd(*root) != 0.0 : root->fi(*root) != 0;
}

// The element at addr of the object base points into, as a subscript gives
// it (loaded, or refused after its message).
void elementOperand(CintOperand &o, uint32_t base, uint32_t addr, const CintType &type);

} // namespace cintforms
