// The ordering walk: the depth-first visit that builds the main and sink
// lists, kept on its own stack, reporting algebraic loops.
#include "tarnis32/engine/execution_order_internal.h"

#include <cctype>

namespace ordering {

// ---- The ordering walk (visit) ----------------------------------------------------

std::vector<VisitFrame> visitStack;

// The Inputs stage asks this once per undriven input, so a block can be exempt on one input and
// still be reported on another: a pulse train is excused on input 1 alone, and a user DLL answers
// for the input number it is sent.
bool isExemptFromUnconnected(Node *b, int i) {
    int kind = b->kind;
    if (kind >= 1 && kind <= 6) return true;
    switch (kind) {
    case KIND_PLOT3D:
    case KIND_VIDEO:
    case KIND_SPECTRUM_DISPLAY:
    case KIND_ANIMATION3D:
    case KIND_EVENT_DISPLAY:
        return true;
    case KIND_PULSE_TRAIN:
        return i == 1;
    case KIND_USER_DLL:
        return userBlockEvent(b, kAllowUnconnectedInput, i, 0) != 0;
    default:
        return false;
    }
}

// The blocks of the loop: from the frame of the block where it closes up to
// the frame below the top (the top frame is the block reached again), then
// that block once more, as "type-id" texts.
std::string loopMembers(Node *closing) {
    size_t below = visitStack.empty() ? 0 : visitStack.size() - 1;
    size_t start = below;
    // The search runs down from the frame under the top, so it stops at the nearest earlier visit
    // of the block. With frames A, B, C, A, below is 3, start becomes 0 and the text reads A -> B
    // -> C -> A. The test comes before the decrement, which keeps the unsigned index from wrapping
    // at 0.
    for (size_t i = below; i-- > 0;)
        if (visitStack[i].node == closing) {
            start = i;
            break;
        }
    std::string text;
    char item[160];
    for (size_t i = start; i < below; ++i) {
        Node *b = visitStack[i].node;
        std::snprintf(item, sizeof item, "%s-%u -> ", typeNameOf(b), b->id);
        text += item;
    }
    std::snprintf(item, sizeof item, "%s-%u", typeNameOf(closing), closing->id);
    text += item;
    return text;
}

// The list entry and the loop flag are set even when no message follows, as with an active
// implicit solver or a block already in error.
void reportAlgebraicLoop(Node *b) {
    add(&algebraicLoopList, b);
    b->flags2 |= NF2_LOOP_SEEN;
    bool implicit = hooks.implicitSolverActive && hooks.implicitSolverActive();
    if (implicit || (b->flags & NF_ERROR)) return;
    // This has to run while the repeated frame is still on top of the stack, because the loop is
    // read from the frames below it.
    std::string members = loopMembers(b);
    setNodeErr(b);
    char text[1024];
    std::snprintf(text, sizeof text, "Algebraic loop on %s-%u detected", typeNameOf(b), b->id);
    std::string message = std::string(text) + "\nLoop: " + members;
    if (debugLevel() >= 2) debugPrintf("%s\n", message.c_str());
    int button = showMessageText(MB_ICONEXCLAMATION | MB_OKCANCEL, message.c_str());
    if (button == IDCANCEL && hooks.stopSimulation) hooks.stopSimulation(2);
}

// A marked block reached again: a cut, a legal loop through a delay, or an
// algebraic loop when it is still on the walk stack.
void reachedAgain(Node *b) {
    // Sorted normally means the inputs and references have been walked, so meeting the block again
    // is plain sharing of one driver and no loop.
    if (isSorted(b)) return;
    switch (b->kind) {
    case KIND_INTEGRATOR:
    case KIND_LIMITED_INTEGRATOR:
    case KIND_RESET_INTEGRATOR:
    case KIND_UNKNOWN:
    case KIND_TIME_DELAY:
    case KIND_STATE_SPACE:
    case KIND_BUFFER:
        return;
    case KIND_USER_DLL:
        if (pluginHasState(b)) return;
        break;
    case KIND_UNIT_DELAY:
        if (walkMode == 0 && (b->flags3 & NF3_DELAY_PATH)) b->flags2 |= NF2_LOOP_SEEN;
        return;
    case KIND_SAMPLE_HOLD:
        b->flags2 |= NF2_LOOP_SEEN;
        return;
    case KIND_TRANSFER_FUNCTION:
        if (hooks.markLinearInLoop) hooks.markLinearInLoop(b);
        if (b->text && *b->text && simSettings.currentTime == simSettings.startTime &&
            hooks.discretizeLinearBlock)
            hooks.discretizeLinearBlock(b);
        // With direct feedthrough the output depends on the present input, so the block cannot
        // break the loop and falls through to the report.
        if (!linearFeedsThrough(b)) return;
        break;
    default:
        break;
    }
    reportAlgebraicLoop(b);
}

bool isRoot(Node *b) {
    return findListIndex(&sortRootList, b) >= 0;
}

// The variable block's cell takes its source's value and type; its defining
// variable is appended before it.
void fileVariable(Node *b) {
    Wart *source = getIndirectInputWart(b, 1);
    SIGNAL *from = getWartSignal(source);
    SIGNAL *cell = getOutputSignal(b, 1);
    if (from && cell && from != cell) {
        // The structure copy below overwrites the owner too, so it is saved here and put back;
        // otherwise the cell would name the source's block as its own.
        Node *owner = cell->owner;
        *cell = *from;
        cell->owner = owner;
        b->dataType = from->type;
        if (Wart *out = getOutputWart(b, 1)) out->dataType = from->type;
    }
    // The definition is marked and sorted by hand, without a visit, so a later visit returns at
    // once and it is not appended twice. It takes over the constant mark of the variable block
    // that got here first.
    Node *definition = getVariableDefinition(b);
    if (definition && definition != b && !isSorted(definition)) {
        setConstFold(definition, hasConstFold(b));
        setMark(definition);
        setSorted(definition);
        appendMain(definition);
    }
    appendMain(b);
}

void pushVisit(Node *b, bool subsystemVisit) {
    visitStack.push_back(VisitFrame{b, Stage::Enter, 0, 0, subsystemVisit, nullptr, {}, 0, 0});
}

// Entry of a visit (steps 1 to 3): false when the visit ends at once.
bool enterVisit(VisitFrame &f) {
    Node *b = f.node;
    // A block outside the generated scope is dropped before it is marked, so it stays unmarked.
    if (generatingCode && !isInCgScope(b) && b != cgSink) return false;
    if (isSystemVariableBlock(b)) {
        // The engine writes these; they keep their own constant mark.
        setMark(b);
        setSorted(b);
        return false;
    }
    if (isMarked(b)) {
        reachedAgain(b);
        return false;
    }
    return true;
}

void beginVisit(VisitFrame &f) {
    Node *b = f.node;
    // The mark goes on before any input is walked; that is how a path leading back here is
    // recognised as a repeat.
    setMark(b);
    if (debugLevel() >= 3)
        debugPrintf("%*s  V->%s", int(visitStack.size()), "", formatNodeForDump(b));
    // This is the starting value only. Inputs and referenced variables can clear it later but not
    // set it, so one changing driver among several is enough to make the block non-constant.
    setConstFold(b, isStatelessLocalBlock(b));
    f.input = 0;
    f.lastInput = lastInputIndex(b);
    f.stage = Stage::Inputs;
}

// Step 6: the block's place.
void fileVisited(VisitFrame &f) {
    Node *b = f.node;
    f.stage = Stage::Done;
    if (!hasOutputs(b) || b == cgSink) return;
    setSorted(b);
    // A compound visited on behalf of a member has its inputs walked first, but this visit does
    // not append it.
    if (f.subsystemVisit) return;
    switch (b->kind) {
    // Integrators count as sorted but are not appended here: their output comes from the stored
    // state, so it needs no place after their inputs.
    case KIND_INTEGRATOR:
    case KIND_RESET_INTEGRATOR:
        return;
    case KIND_LIMITED_INTEGRATOR:
        limitedIntegratorSeen = true;
        return;
    case KIND_UNIT_DELAY:
        if (walkMode == 0) appendMain(b);
        return;
    case KIND_CONST:
        if (hooks.initNodeForRun) hooks.initNodeForRun(b);
        appendMain(b);
        return;
    case KIND_VARIABLE:
    case KIND_VEC_VARIABLE:
        fileVariable(b);
        return;
    case KIND_COMPOUND:
        // A compound with a filled execution list has its members visited in its place and is not
        // appended itself. It is already sorted by now, so members that have it as parent
        // subsystem do not push it again.
        if (SubsystemExec *rec = getSubsystemExec(b); rec && rec->execList.count > 0) {
            f.stage = Stage::Members;
            f.member = 0;
            return;
        }
        appendMain(b);
        return;
    case KIND_USER_DLL:
        if (pluginExecutesLast(b) && isRoot(b)) return;
        appendMain(b);
        return;
    default:
        appendMain(b);
        return;
    }
}

// Runs one step of the top frame; may push a child frame.
void stepVisit() {
    // Pushing a frame may reallocate the vector and leave this reference dangling. Each stage
    // therefore stores its progress in the frame before pushVisit and returns straight after it.
    VisitFrame &f = visitStack.back();
    Node *b = f.node;
    switch (f.stage) {
    case Stage::Enter: {
        if (!enterVisit(f)) {
            visitStack.pop_back();
            return;
        }
        Node *sub = getParentSubsystem(b);
        if (sub && !isSorted(sub)) {
            // Sorted is set early so that blocks met while walking the subsystem's inputs do not
            // push it again. The mark is cleared below because enterVisit would otherwise treat
            // the subsystem as reached again and skip its inputs.
            setSorted(sub);
            if (debugLevel() >= 3)
                debugPrintf("%*s  VCD->%s", int(visitStack.size()), "", formatNodeForDump(sub));
            clearMark(sub);
            f.stage = Stage::AfterSubsystem;
            pushVisit(sub, true);
            return;
        }
        beginVisit(f);
        return;
    }
    case Stage::AfterSubsystem:
        // The block was still unmarked during the subsystem's visit, so that walk may have reached
        // and handled it already; going on would place it twice.
        if (isMarked(b)) {
            visitStack.pop_back();
            return;
        }
        beginVisit(f);
        return;
    case Stage::Inputs:
        while (f.input <= f.lastInput) {
            // The index advances before the child is pushed, so the frame resumes at the next
            // input when it comes back to this stage.
            int i = f.input++;
            // Mode 1 leaves out input 1 of a unit delay and mode 0 input 2. A skipped input is
            // neither walked nor checked for being unconnected, and has no say in the constant
            // mark.
            if (b->kind == KIND_UNIT_DELAY &&
                ((walkMode == 1 && i == 1) || (walkMode == 0 && i == 2)))
                continue;
            Node *d = getIndirectInputNode(b, i);
            if (!d) {
                if (i >= 1 && simSettings.warnUnconnectedInputs && !isExemptFromUnconnected(b, i))
                    nodeErrMsg(b, "Input %d unconnected on %s", i, typeNameOf(b));
                continue;
            }
            if (b->kind == KIND_UNIT_DELAY && i == 2) b->flags3 |= NF3_DELAY_PATH;
            f.child = d;
            f.stage = Stage::AfterInput;
            pushVisit(d, false);
            return;
        }
        f.refs = variableRefText(b);
        f.cursor = 0;
        f.stage = Stage::Refs;
        return;
    case Stage::AfterInput:
        b->flags3 &= uint8_t(~NF3_DELAY_PATH);
        if (!hasConstFold(f.child)) setConstFold(b, false);
        f.stage = Stage::Inputs;
        return;
    case Stage::Refs: {
        std::string token;
        // The text and cursor live in the frame, so scanning resumes after the last name once its
        // variable has been visited. For "a + b", a is visited first, then the scan picks up at b.
        while (scanIdentifier(f.refs.c_str(), &f.cursor, &token)) {
            if (Node *v = referencedVariable(b, withScopeColons(f.refs.c_str(), f.cursor, token))) {
                if (isStateBlock(b)) stateReadsVariables = true;
                f.child = v;
                f.stage = Stage::AfterRef;
                pushVisit(v, false);
                return;
            }
            if (b->kind == KIND_EXPRESSION && token[0] == '$') continue;
            // A plug-in's expressions name its inputs $1, $2, ...
            if (b->kind == KIND_USER_DLL && token[0] == '$' && token.size() > 1 &&
                std::isdigit(static_cast<unsigned char>(token[1])))
                continue;
            // Names known to the interpreter or the matrix language need no variable block; they
            // are passed over and leave the constant mark alone. Any name left after these tests
            // is reported, and the scan continues with the next one.
            if (cintKeywordCode(token.c_str()) || cintIsGlobalName(token.c_str())) continue;
            if (hooks.isMatrixLanguageName && hooks.isMatrixLanguageName(token.c_str())) continue;
            if (cintGetMatrixVar(token.c_str())) continue;
            nodeErrMsg(b, "Reference to undefined var '%s'", token.c_str());
        }
        fileVisited(f);
        // fileVisited may have switched the frame to Members, in which case it must stay on the
        // stack until the members are through.
        if (f.stage == Stage::Done) visitStack.pop_back();
        return;
    }
    case Stage::AfterRef:
        // A parameter read from a changing variable is no constant either.
        if (!hasConstFold(f.child)) setConstFold(b, false);
        f.stage = Stage::Refs;
        return;
    case Stage::Members: {
        // The record is looked up again on each step, so no pointer to it is held across the
        // members' visits.
        SubsystemExec *rec = getSubsystemExec(b);
        if (rec && f.member < rec->execList.count) {
            pushVisit(nodeAt(&rec->execList, f.member++), false);
            return;
        }
        visitStack.pop_back();
        return;
    }
    case Stage::Done:
        visitStack.pop_back();
        return;
    }
}

void visit(Node *b) {
    // Stepping stops at the depth found on entry, so frames already on the stack are left
    // untouched.
    size_t base = visitStack.size();
    pushVisit(b, false);
    while (visitStack.size() > base)
        stepVisit();
}

// Walks again from a state block that an earlier visit marked; unmarked blocks are left alone. The
// mark must come off first, or enterVisit would end the visit before its inputs are walked.
void visitAsState(Node *b) {
    if (b->kind == KIND_TRANSFER_FUNCTION && linearFeedsThrough(b)) return;
    if (!isMarked(b)) return;
    clearMark(b);
    if (isIntegratorKind(b->kind) && hooks.setStateIndex) hooks.setStateIndex(b, stateIndexCounter);
    // The counter moves for integrators only, and even without a hook: at 3, this integrator is
    // given 3 and the next one 4.
    if (isIntegratorKind(b->kind)) ++stateIndexCounter;
    visit(b);
    // The visit can end before marking the block, for instance outside the generated scope, so the
    // mark is restored here.
    setMark(b);
}

} // namespace ordering
