#include "tarnis32/engine/compiled_lists.h"

#include "tarnis32/engine/block_execution.h"
#include "tarnis32/engine/blocks/arithmetic_blocks.h"
#include "tarnis32/engine/blocks/linear_blocks.h"
#include "tarnis32/engine/blocks/plot_blocks.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/execution_generation.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/run_abort.h"
#include "tarnis32/model/shared_output.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Shorter lists (single blocks, stack-made lists) are not worth a record.
constexpr uint32_t kMinCompiledLength = 4;
// Lists come and go with subsystems and orderings; past this many the
// cache starts again.
constexpr size_t kMaxCompiledLists = 64;

int genericForced = -1; // -1: not decided yet (the environment decides)

struct Input {
    const SIGNAL *cell;
    double sign; // from the tab label: -1 subtracts (sums only)
};

struct Step;
using Kernel = void (*)(const Step &step, const Input *inputs);

struct Step {
    Kernel run;
    Node *node;
    SIGNAL *out;
    uint32_t first; // into the input records
    uint32_t count;
};

struct CompiledList {
    const List *list = nullptr;
    uint64_t generation = 0; // 0: stale
    std::vector<Step> steps; // one for each of the list's items when compiled, in order
    std::vector<Input> inputs;
};

std::vector<std::shared_ptr<CompiledList>> &cache() {
    static auto *lists = new std::vector<std::shared_ptr<CompiledList>>;
    return *lists;
}

// ---- Kernels ----------------------------------------------------------------------
// Each gives exactly what the block's step function gives, and hands the
// block to that function whenever the fast case does not apply.

inline double valueOf(const SIGNAL *cell) {
    return cell->type == T_DOUBLE ? cell->v.d : signalToDouble(cell);
}

inline bool isDoubleBlock(const Node *node) {
    return node->dataType == T_NULL || node->dataType == T_DOUBLE || node->dataType == T_FLOAT;
}

void genericKernel(const Step &step, const Input *) {
    runNodeStep(step.node);
}

// Linear blocks keep their own step; called directly, it skips the
// look-up of the step function through the block's type.
void linearKernel(const Step &step, const Input *) {
    linearStep(step.node);
}

// Plots too: their step runs every pass and mostly just stores samples.
void plotKernel(const Step &step, const Input *) {
    stepPlot(step.node);
}

// Open inputs and the zero cell were left out when compiling, as the step
// function skips them.
inline void sumKernel(const Step &step, const Input *inputs) {
    if (!isDoubleBlock(step.node)) return summingStep(step.node);
    // Read once: the loop's loads may not be assumed to leave the step alone.
    const uint32_t count = step.count;
    double sum = 0.0;
    // Two double inputs, the commonest sum: both cells read at once.
    if (count == 2) {
        const SIGNAL *a = inputs[0].cell, *b = inputs[1].cell;
        if (a->type == T_DOUBLE && b->type == T_DOUBLE) {
            sum += inputs[0].sign * a->v.d;
            sum += inputs[1].sign * b->v.d;
            step.out->v.d = sum;
            return;
        }
    }
    for (uint32_t i = 0; i < count; ++i)
        sum += inputs[i].sign * valueOf(inputs[i].cell);
    step.out->v.d = sum;
}

inline void gainKernel(const Step &step, const Input *inputs) {
    const SIGNAL *in = inputs[0].cell;
    const double *params = step.node->params;
    if (!params || in->type != T_DOUBLE || step.out->type != T_DOUBLE)
        return gainStep(step.node);
    step.out->v.d = params[0] * in->v.d;
}

// Open inputs were left out when compiling.
void productKernel(const Step &step, const Input *inputs) {
    int type = step.node->dataType;
    if (type == T_MAT_DOUBLE || type == T_COMPLEX_SCALAR ||
        (step.out->type != T_DOUBLE && step.out->type != T_FLOAT))
        return productStep(step.node);
    double product = 1.0;
    for (uint32_t i = 0; i < step.count; ++i)
        product *= valueOf(inputs[i].cell);
    step.out->v.d = product;
}

template <bool Largest> void extremeKernel(const Step &step, const Input *inputs) {
    if (step.out->type != T_DOUBLE) return Largest ? maxStep(step.node) : minStep(step.node);
    double best = Largest ? -1.7976931348623157e308 : 1.7976931348623157e308;
    for (uint32_t i = 0; i < step.count; ++i) {
        double v = valueOf(inputs[i].cell);
        if (Largest ? v > best : v < best) best = v;
    }
    step.out->v.d = best;
}

inline bool isIntegerCell(const SIGNAL *cell) {
    return cell->type >= T_INT && cell->type <= T_USHORT;
}

// A whole number stored as the Boolean and relational blocks store theirs.
inline void storeWhole(SIGNAL *out, int32_t n) {
    if (isIntegerCell(out))
        out->v.i = n;
    else if (out->type == T_DOUBLE)
        out->v.d = double(n);
    else
        doubleToSignal(out, double(n));
}

void negateKernel(const Step &step, const Input *inputs) {
    const SIGNAL *in = inputs[0].cell;
    if (in->type != T_DOUBLE || step.out->type != T_DOUBLE) return negateStep(step.node);
    step.out->v.d = -in->v.d;
}

void absKernel(const Step &step, const Input *inputs) {
    const SIGNAL *in = inputs[0].cell;
    if (in->type != T_DOUBLE || step.out->type != T_DOUBLE) return absStep(step.node);
    step.out->v.d = std::fabs(in->v.d);
}

void divideKernel(const Step &step, const Input *inputs) {
    const SIGNAL *a = inputs[0].cell, *b = inputs[1].cell;
    double d = valueOf(b);
    if (!isDoubleBlock(step.node) || step.out->type != T_DOUBLE || d == 0.0)
        return divideStep(step.node);
    step.out->v.d = valueOf(a) / d;
}

// The relational blocks: text against text compares the texts.
template <class Relation> void compareKernel(const Step &step, const Input *inputs) {
    const SIGNAL *a = inputs[0].cell, *b = inputs[1].cell;
    if (a->type == T_STRING && b->type == T_STRING) return step.node->genInfo->step(step.node);
    storeWhole(step.out, Relation{}(valueOf(a), valueOf(b)) ? 1 : 0);
}

template <int32_t Start, class Combine> void combineKernel(const Step &step, const Input *inputs) {
    int32_t value = Start;
    for (uint32_t i = 0; i < step.count; ++i)
        value = Combine{}(value, int32_t(signalToInt(inputs[i].cell)));
    storeWhole(step.out, value);
}

void notKernel(const Step &step, const Input *inputs) {
    storeWhole(step.out, signalToInt(inputs[0].cell) == 0 ? 1 : 0);
}

// ---- Compiling --------------------------------------------------------------------

SIGNAL *boundCell(const Node *node, uint32_t i) {
    return i < node->inSignals.count ? static_cast<SIGNAL *>(node->inSignals.items[i]) : nullptr;
}

double tabSign(const Node *node, uint32_t i) {
    if (i >= node->inputs.count) return 1.0;
    auto *tab = static_cast<const Wart *>(node->inputs.items[i]);
    return tab && tab->label == '-' ? -1.0 : 1.0;
}

// The bound cells of the node's inputs that count: open ones (and for a
// sum the zero cell) add nothing.
void addInputs(CompiledList &c, Step &s, const Node *node, bool withSigns, bool dropZeroCell) {
    s.first = uint32_t(c.inputs.size());
    const SIGNAL *zero = getZeroInputCell();
    for (uint32_t i = 0; i < node->inSignals.count; ++i) {
        const SIGNAL *cell = boundCell(node, i);
        if (!cell || (dropZeroCell && cell == zero)) continue;
        c.inputs.push_back({cell, withSigns ? tabSign(node, i) : 1.0});
    }
    s.count = uint32_t(c.inputs.size()) - s.first;
}

Step compileStep(CompiledList &c, Node *node) {
    Step s{genericKernel, node, nullptr, uint32_t(c.inputs.size()), 0};
    if (!node || node->kind == KIND_USER_DLL || !node->genInfo) return s;
    NodeStepFn fn = node->genInfo->step;
    if (fn == stepPlot) {
        s.run = plotKernel;
        return s;
    }
    SIGNAL *out = getOutputSignal(node, 1);
    if (!out) return s;
    s.out = out;
    if (fn == linearStep) {
        s.run = linearKernel;
    } else if (fn == summingStep) {
        s.run = sumKernel;
        addInputs(c, s, node, true, true);
    } else if (fn == gainStep) {
        // gainStep does nothing without its input.
        if (!boundCell(node, 0)) return s;
        s.run = gainKernel;
        c.inputs.push_back({boundCell(node, 0), 1.0});
        s.count = 1;
    } else if (fn == productStep) {
        s.run = productKernel;
        addInputs(c, s, node, false, false);
    } else if (fn == minStep || fn == maxStep) {
        s.run = fn == maxStep ? extremeKernel<true> : extremeKernel<false>;
        addInputs(c, s, node, false, false);
    } else if (fn == andStep || fn == orStep || fn == xorStep) {
        s.run = fn == andStep  ? combineKernel<-1, std::bit_and<int32_t>>
                : fn == orStep ? combineKernel<0, std::bit_or<int32_t>>
                               : combineKernel<0, std::bit_xor<int32_t>>;
        addInputs(c, s, node, false, false);
    } else if (Kernel unary = fn == negateStep ? negateKernel
                              : fn == absStep  ? absKernel
                              : fn == notStep  ? notKernel
                                               : nullptr) {
        // The step function does nothing without its input (not reads 0).
        if (!boundCell(node, 0)) return s;
        s.run = unary;
        c.inputs.push_back({boundCell(node, 0), 1.0});
        s.count = 1;
    } else if (Kernel binary = fn == divideStep         ? divideKernel
                               : fn == greaterStep      ? compareKernel<std::greater<double>>
                               : fn == lessStep         ? compareKernel<std::less<double>>
                               : fn == greaterEqualStep ? compareKernel<std::greater_equal<double>>
                               : fn == lessEqualStep    ? compareKernel<std::less_equal<double>>
                               : fn == equalStep        ? compareKernel<std::equal_to<double>>
                               : fn == notEqualStep     ? compareKernel<std::not_equal_to<double>>
                                                        : nullptr) {
        // Both inputs, or the step function does nothing.
        if (!boundCell(node, 0) || !boundCell(node, 1)) return s;
        s.run = binary;
        c.inputs.push_back({boundCell(node, 0), 1.0});
        c.inputs.push_back({boundCell(node, 1), 1.0});
        s.count = 2;
    }
    return s;
}

std::shared_ptr<CompiledList> compile(const List *list) {
    auto c = std::make_shared<CompiledList>();
    c->list = list;
    c->generation = executionGeneration();
    c->steps.reserve(list->count);
    for (uint32_t i = 0; i < list->count; ++i)
        c->steps.push_back(compileStep(*c, static_cast<Node *>(list->items[i])));
    return c;
}

bool matches(const CompiledList &c, const List *list) {
    if (c.generation != executionGeneration() || c.steps.size() != list->count) return false;
    for (size_t i = 0; i < c.steps.size(); ++i)
        if (c.steps[i].node != list->items[i]) return false;
    return true;
}

// The list's compiled form, made anew when its generation or length no
// longer fit; a pass compares its blocks with the list's items as it goes.
std::shared_ptr<CompiledList> compiledFor(const List *list) {
    auto &lists = cache();
    for (auto &entry : lists)
        if (entry->list == list) {
            if (entry->generation != executionGeneration() || entry->steps.size() != list->count)
                entry = compile(list);
            return entry;
        }
    if (lists.size() >= kMaxCompiledLists) lists.clear();
    lists.push_back(compile(list));
    return lists.back();
}

// ---- State lists ------------------------------------------------------------------

// A state list compiled: the cell each integrator's rate input reads, when
// every block of it is a plain integrator (no limits, no reset).
struct CompiledStates {
    const List *list = nullptr;
    uint64_t generation = 0;
    std::vector<Node *> nodes;
    using State = CompiledState;
    std::vector<State> states;
    bool plain = true;
    bool fusable = true; // plain, and no rate reads a state of the list
    // Working arrays of a plain list: x0, rate and four stages side by side.
    std::vector<double> work;
    PlainStates arrays{};
};

std::unique_ptr<CompiledStates> compileStates(const List *list) {
    auto c = std::make_unique<CompiledStates>();
    c->list = list;
    c->generation = executionGeneration();
    for (uint32_t i = 0; i < list->count; ++i) {
        auto *node = static_cast<Node *>(list->items[i]);
        c->nodes.push_back(node);
        // The methods pass over blocks without an integrator record.
        if (!node || !node->typeRecord) continue;
        if (node->kind == KIND_LIMITED_INTEGRATOR || node->kind == KIND_RESET_INTEGRATOR)
            c->plain = false;
        const SIGNAL *rate = node->inputs.count >= 1 ? boundCell(node, 0) : nullptr;
        c->states.push_back({node, static_cast<IntegratorRecord *>(node->typeRecord), rate});
    }
    c->fusable = c->plain;
    // Sorted, so that a list of many states is checked in n log n.
    std::vector<const SIGNAL *> outputs;
    outputs.reserve(c->states.size());
    for (const CompiledState &state : c->states)
        outputs.push_back(&state.node->output);
    std::sort(outputs.begin(), outputs.end(), std::less<const SIGNAL *>());
    for (const CompiledState &state : c->states)
        if (state.rate && std::binary_search(outputs.begin(), outputs.end(), state.rate,
                                              std::less<const SIGNAL *>()))
            c->fusable = false;
    if (c->plain) {
        size_t n = c->states.size();
        c->work.assign(6 * n, 0.0);
        double *w = c->work.data();
        c->arrays = {c->states.data(), n, c->fusable, w, w + n,
                     {w + 2 * n, w + 3 * n, w + 4 * n, w + 5 * n}};
    }
    return c;
}

bool matchesStates(const CompiledStates &c, const List *list) {
    return c.generation == executionGeneration() && c.nodes.size() == list->count &&
           std::equal(c.nodes.begin(), c.nodes.end(), reinterpret_cast<Node *const *>(list->items));
}

int tablesHeld = 0; // PlainStatesHold instances alive

// A replaced table lives on for a while: a method may still be walking it
// when a step it calls has the list compiled anew. While a method holds
// its working arrays, none goes.
void retire(std::unique_ptr<CompiledStates> table) {
    static auto *retired = new std::vector<std::unique_ptr<CompiledStates>>;
    retired->push_back(std::move(table));
    while (tablesHeld == 0 && retired->size() > 2 * kMaxCompiledLists)
        retired->erase(retired->begin());
}

// Subsystems swap their own state lists in; each keeps its compiled form.
CompiledStates *compiledStatesFor(const List *list) {
    static auto *tables = new std::vector<std::unique_ptr<CompiledStates>>;
    for (auto &entry : *tables)
        if (entry->list == list) {
            if (!matchesStates(*entry, list)) {
                retire(std::move(entry));
                entry = compileStates(list);
            }
            return entry.get();
        }
    if (tables->size() >= kMaxCompiledLists) {
        for (auto &entry : *tables)
            retire(std::move(entry));
        tables->clear();
    }
    tables->push_back(compileStates(list));
    return tables->back().get();
}

bool genericFromEnvironment() {
    const char *value = std::getenv("TARNIS_GENERIC_STEPS");
    return value && value[0] && std::strcmp(value, "0") != 0;
}

} // namespace

bool runCompiledList(List *list) {
    if (isGenericExecution() || list->count < kMinCompiledLength) return false;
    // Held for the pass: a step may cause the list to be compiled anew.
    std::shared_ptr<CompiledList> c = compiledFor(list);
    CurrentBlockScope current(executingNode);
    const Input *inputs = c->inputs.data();
    const uint64_t made = c->generation;
    const Step *steps = c->steps.data();
    const size_t count = c->steps.size();
    size_t i = 0;
    while (i < count) {
        const Step &s = steps[i];
        // The list no longer holds what it was compiled from (changed with
        // no new generation): this form is stale, and the step functions
        // take the pass from here.
        if (i >= list->count || list->items[i] != s.node) {
            c->generation = 0;
            break;
        }
        executingNode = s.node;
        // Sums and gains dominate diagrams: their kernels go inline.
        if (s.run == sumKernel) {
            sumKernel(s, inputs + s.first);
        } else if (s.run == gainKernel) {
            gainKernel(s, inputs + s.first);
        } else {
            s.run(s, inputs + s.first);
            // A step function changed what the list was made from (a request
            // rebinding inputs, say): the rest of the pass goes the generic
            // way. The other kernels never change it; asking after them too
            // costs less than telling them apart.
            if (executionGeneration() != made) {
                ++i;
                break;
            }
        }
        ++i;
    }
    for (; i < list->count; ++i) {
        executingNode = static_cast<Node *>(list->items[i]);
        runNodeStep(executingNode);
    }
    return true;
}

const CompiledState *compiledStateEntries(const List *states, size_t *count) {
    if (!states || isGenericExecution()) return nullptr;
    CompiledStates *c = compiledStatesFor(states);
    *count = c->states.size();
    return c->states.data();
}

const CompiledState *fusableStateEntries(const List *states, size_t *count) {
    if (!states || isGenericExecution()) return nullptr;
    CompiledStates *c = compiledStatesFor(states);
    if (!c->fusable) return nullptr;
    *count = c->states.size();
    return c->states.data();
}

PlainStatesHold::PlainStatesHold() {
    ++tablesHeld;
}
PlainStatesHold::~PlainStatesHold() {
    --tablesHeld;
}

PlainStates *plainStates(const List *states) {
    if (!states || isGenericExecution()) return nullptr;
    CompiledStates *c = compiledStatesFor(states);
    return c->plain ? &c->arrays : nullptr;
}

bool latchCompiledStates(const List *states) {
    if (!states || isGenericExecution()) return false;
    CompiledStates *c = compiledStatesFor(states);
    if (!c->plain) return false;
    for (const CompiledStates::State &s : c->states)
        s.node->output.x.im = compiledRateValue(s);
    return true;
}

bool statesArePlain(const List *states) {
    if (!states || isGenericExecution()) return false;
    return compiledStatesFor(states)->plain;
}

int compiledFastSteps(const List *list) {
    for (auto &entry : cache())
        if (entry->list == list && matches(*entry, list))
            return int(std::count_if(entry->steps.begin(), entry->steps.end(),
                                     [](const Step &s) { return s.run != genericKernel; }));
    return 0;
}

void invalidateCompiledLists() {
    advanceExecutionGeneration();
}

uint64_t compiledListGeneration() {
    return executionGeneration();
}

bool setGenericExecution(bool on) {
    bool previous = isGenericExecution();
    genericForced = on ? 1 : 0;
    invalidateCompiledLists();
    return previous;
}

bool isGenericExecution() {
    if (genericForced < 0) genericForced = genericFromEnvironment() ? 1 : 0;
    return genericForced == 1;
}
