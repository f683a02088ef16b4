// Statements in read-once form: blocks, if, while, for, expression
// statements, return, break and local initializers made into a tree the
// first time they run, so loops stop reading their tokens again. Each node
// does what the token executor does for its statement (flags, nesting,
// steps, the initializer's store), and its expressions are the read-once
// expression forms. A statement the tree does not cover (goto, switch,
// labels, an expression that is replayed) stays with the token executor,
// inside a tree as one replayed child where its end is known.
#include "tarnis32/sim/expr/cint_forms.h"
#include "tarnis32/sim/expr/stmt_internal.h"

using namespace cintstmt;

namespace {

enum : int32_t {
    TN_BLOCK,
    TN_IF,
    TN_WHILE,
    TN_FOR,
    TN_EXPR,
    TN_RETURN,
    TN_RETURN_VOID,
    TN_BREAK,
    TN_NOTHING, // an empty statement or a declaration: done at the parse
    TN_INIT,
    TN_REPLAY,
};

constexpr int kExpressionMargin = 256; // nesting an expression form may stand for

class TreeCompiler {
  public:
    TreeCompiler(CintListForms *forms, const CintTokenList &list) : forms(forms), list(list) {}

    // The node of the statement at index, or -2 when the token executor
    // runs it.
    int32_t compile(int32_t index) {
        if (index < 0 || size_t(index) >= list.size()) return -2;
        int32_t &slot = cintTreeSlot(forms, index);
        if (slot != -1) return slot;
        slot = -2; // until it is made
        CintTreeNode n{};
        n.start = index;
        n.child[0] = n.child[1] = -1;
        bool ok = build(index, n);
        int32_t id = -2;
        if (ok) {
            typeExpressions(n);
            markPure(n);
            std::deque<CintTreeNode> &nodes = cintTreeNodes(forms);
            for (int c = 0; c < 2; ++c) n.body[c] = n.child[c] >= 0 ? &nodes[size_t(n.child[c])] : nullptr;
            id = int32_t(nodes.size());
            nodes.push_back(n);
        }
        cintTreeSlot(forms, index) = id;
        return id;
    }

  private:
    const CintToken &at(int32_t i) const { return list[size_t(i)]; }
    int code(int32_t i) const { return i >= 0 && size_t(i) < list.size() ? at(i).code : TK_EOF; }

    // The expression at pos in read-once form, ending with the token wanted
    // (0: any); its end in *end.
    const void *expression(int32_t pos, int wanted, int32_t *end) {
        const void *form = cintExpressionFormAt(forms, pos, end);
        if (!form || (wanted && code(*end) != wanted)) return nullptr;
        return form;
    }

    // A node whose statements run typed forms only (no replayed part, call,
    // return or initializer) changes no symbol's meaning while it runs, so
    // the symbols of all its forms are checked once when it starts.
    void markPure(CintTreeNode &n) {
        n.pureDepth = -1;
        n.guards = nullptr;
        int32_t depth = 0;
        std::vector<cintforms::SymbolGuard> guards;
        std::vector<cintforms::ArrayView *> views;
        auto addGuards = [&](const std::vector<cintforms::SymbolGuard> &list) {
            for (const cintforms::SymbolGuard &g : list) {
                bool known = false;
                for (const cintforms::SymbolGuard &h : guards) known = known || h.sym == g.sym;
                if (!known) guards.push_back(g);
            }
        };
        auto form = [&](int k) {
            if (!n.expr[k]) return true;
            if (!n.typed[k]) return false;
            const auto *typed = static_cast<const cintforms::TypedForm *>(n.typed[k]);
            addGuards(typed->guards);
            for (cintforms::ArrayView &v : typed->views) views.push_back(&v);
            return true;
        };
        auto child = [&](int32_t id) {
            if (id < 0) return true;
            const CintTreeNode &c = cintTreeNodes(forms)[size_t(id)];
            if (c.pureDepth <= 0) return false;
            depth = std::max(depth, c.pureDepth);
            const auto *run = static_cast<const cintforms::PureRun *>(c.guards);
            addGuards(run->guards);
            views.insert(views.end(), run->views.begin(), run->views.end());
            return true;
        };
        switch (n.kind) {
        case TN_BLOCK:
            for (int32_t k = 0; k < n.childCount; ++k)
                if (!child(cintTreeChildren(forms)[size_t(n.firstChild + k)])) return;
            break;
        case TN_IF:
            if (!form(0) || !child(n.child[0]) || !child(n.child[1])) return;
            break;
        case TN_WHILE:
            if (!form(0) || !child(n.child[0])) return;
            break;
        case TN_FOR:
            if (!form(0) || !form(1) || !form(2) || !child(n.child[0])) return;
            break;
        case TN_EXPR:
            if (!form(0)) return;
            break;
        case TN_BREAK:
        case TN_NOTHING:
            break;
        default:
            return;
        }
        cintforms::PureRun &kept = cintforms::newPureRun(forms);
        kept.guards = std::move(guards);
        kept.views = std::move(views);
        n.guards = &kept;
        n.pureDepth = depth + 1;
    }

    // The typed forms of a node's expressions.
    static void typeExpressions(CintTreeNode &n) {
        for (int k = 0; k < 3; ++k)
            n.typed[k] = n.expr[k] ? cintTypedFormOf(n.expr[k]) : nullptr;
    }

    // A child: its node, or a replayed node when only its end is known.
    int32_t child(int32_t index) {
        int32_t id = compile(index);
        if (id >= 0) return id;
        int32_t end = replayedEnd(index);
        if (end < 0) return -1;
        CintTreeNode n{};
        n.kind = TN_REPLAY;
        n.start = index;
        n.end = end;
        n.pureDepth = -1;
        n.child[0] = n.child[1] = -1;
        cintTreeNodes(forms).push_back(n);
        return int32_t(cintTreeNodes(forms).size()) - 1;
    }

    // Where the token executor leaves a statement it runs; -1 when that
    // cannot be told without running it.
    int32_t replayedEnd(int32_t index) const {
        if (++depth > 200) {
            --depth;
            return -1;
        }
        int32_t end = -1;
        const CintToken &t = at(index);
        switch (t.code) {
        case '{':
            end = t.jumps.pos[0];
            break;
        case TK_IF:
        case TK_WHILE:
            end = t.jumps.pos[2];
            break;
        case TK_FOR:
        case TK_SWITCH:
            end = t.jumps.pos[3];
            break;
        case TK_CASE:
            end = replayedEnd(t.jumps.pos[2]);
            break;
        case TK_DEFAULT:
            end = replayedEnd(t.jumps.pos[0]);
            break;
        case TK_GOTO:
            if (code(index + 2) == ';') end = index + 3;
            break;
        case TK_SYMBOL:
            if (t.value.tag && t.value.tag->storageClass == SC_LABEL && code(index + 1) == ':')
                end = replayedEnd(index + 2);
            break;
        default:
            break;
        }
        --depth;
        return end > index && size_t(end) <= list.size() ? end : -1;
    }

    // Where a declaration left as read ends, as skipDeclaration walks it.
    int32_t declarationEnd(int32_t index) const {
        int depth = 0;
        for (int32_t i = index; size_t(i) < list.size(); ++i) {
            int c = code(i);
            if (c == TK_EOF || c == TK_FUNCTION_END) return -1;
            if (c == '{') ++depth;
            if (c == '}') --depth;
            if (c == ';' && depth <= 0) return i + 1;
        }
        return -1;
    }

    bool build(int32_t index, CintTreeNode &n) {
        const CintToken &t = at(index);
        int32_t end = 0;
        switch (t.code) {
        case '{': {
            n.kind = TN_BLOCK;
            n.end = t.jumps.pos[0];
            std::vector<int32_t> kids;
            int32_t pos = index + 1;
            for (;;) {
                int c = code(pos);
                if (c == '}' && pos + 1 == n.end) break;
                if (c == TK_EOF || c == TK_FUNCTION_END || pos >= n.end) return false;
                int32_t id = child(pos);
                if (id < 0) return false;
                kids.push_back(id);
                pos = cintTreeNodes(forms)[size_t(id)].end;
            }
            std::vector<int32_t> &all = cintTreeChildren(forms);
            n.firstChild = int32_t(all.size());
            n.childCount = int32_t(kids.size());
            all.insert(all.end(), kids.begin(), kids.end());
            return true;
        }
        case TK_IF: {
            n.kind = TN_IF;
            int32_t thenStart = t.jumps.pos[0], elseStart = t.jumps.pos[1];
            n.end = t.jumps.pos[2];
            if (code(index + 1) != '(') return false;
            n.exprPos[0] = index + 2;
            if (!(n.expr[0] = expression(index + 2, ')', &end))) return false;
            n.child[0] = child(thenStart);
            if (n.child[0] < 0) return false;
            if (elseStart >= 0 && (n.child[1] = child(elseStart)) < 0) return false;
            return true;
        }
        case TK_WHILE: {
            n.kind = TN_WHILE;
            int32_t condStart = t.jumps.pos[0], bodyStart = t.jumps.pos[1];
            n.end = t.jumps.pos[2];
            n.exprPos[0] = condStart;
            if (!(n.expr[0] = expression(condStart, ')', &end))) return false;
            n.child[0] = child(bodyStart);
            return n.child[0] >= 0;
        }
        case TK_FOR: {
            n.kind = TN_FOR;
            int32_t condStart = t.jumps.pos[0], incrStart = t.jumps.pos[1], bodyStart = t.jumps.pos[2];
            n.end = t.jumps.pos[3];
            if (code(index + 1) != '(') return false;
            // An empty part has no form; the condition then is true.
            n.exprPos[0] = index + 2;
            if (code(index + 2) != ';' && !(n.expr[0] = expression(index + 2, ';', &end))) return false;
            n.exprPos[1] = condStart;
            if (code(condStart) != ';' && !(n.expr[1] = expression(condStart, ';', &end))) return false;
            n.exprPos[2] = incrStart;
            if (code(incrStart) != ')' && !(n.expr[2] = expression(incrStart, ')', &end))) return false;
            n.child[0] = child(bodyStart);
            return n.child[0] >= 0;
        }
        case TK_RETURN:
            if (code(index + 1) == ';') {
                n.kind = TN_RETURN_VOID;
                n.end = index + 2;
                return true;
            }
            n.kind = TN_RETURN;
            n.exprPos[0] = index + 1;
            if (!(n.expr[0] = expression(index + 1, ';', &end))) return false;
            n.end = end + 1;
            return true;
        case TK_BREAK:
            if (code(index + 1) != ';') return false;
            n.kind = TN_BREAK;
            n.end = index + 2;
            return true;
        case ';':
            n.kind = TN_NOTHING;
            n.end = index + 1;
            return true;
        case TK_DECL_INIT:
            // Brace lists keep the token executor.
            if (t.value.cell.i >= 0) return false;
            n.kind = TN_INIT;
            n.exprPos[0] = index + 1;
            if (!(n.expr[0] = expression(index + 1, TK_DECL_END, &end))) return false;
            n.end = end + 1;
            return true;
        case TK_SWITCH:
        case TK_CASE:
        case TK_DEFAULT:
        case TK_GOTO:
        case TK_EOF:
        case TK_FUNCTION_END:
        case '}':
            return false;
        default:
            break;
        }
        if (cintBeginsDeclaration(t.code, t.value)) {
            n.kind = TN_NOTHING;
            n.end = declarationEnd(index);
            return n.end > index;
        }
        if (t.code == TK_SYMBOL && t.value.tag && t.value.tag->storageClass == SC_LABEL &&
            code(index + 1) == ':')
            return false;
        n.kind = TN_EXPR;
        n.exprPos[0] = index;
        if (!(n.expr[0] = expression(index, ';', &end))) return false;
        n.end = end + 1;
        return true;
    }

    CintListForms *forms;
    const CintTokenList &list;
    mutable int depth = 0;
};

// One of a node's expressions: its form, or the evaluator where nesting is
// near its limit (so the limit is met where the evaluator meets it).
void evaluate(const CintTreeNode &n, int k, CintOperand &o) {
    if (cint.nesting + kExpressionMargin < 1000) {
        cintRunExpressionForm(n.expr[k], o);
        return;
    }
    cintSeek(n.exprPos[k]);
    cintExpression(0, o);
}

// The truth of one of them; also for those run only for their effect. The
// typed form runs at one more level of nesting, as the form does; the check
// above keeps that level below the limit.
struct OneLevel {
    OneLevel() { ++cint.nesting; }
    ~OneLevel() { --cint.nesting; }
    OneLevel(const OneLevel &) = delete;
    OneLevel &operator=(const OneLevel &) = delete;
};

bool truthOf(const CintTreeNode &n, int k) {
    if (cint.nesting + kExpressionMargin < 1000) {
        if (const auto *typed = static_cast<const cintforms::TypedForm *>(n.typed[k]);
            typed && cintforms::typedFormHolds(*typed)) {
            cint.line = typed->line;
            OneLevel level;
            return cintforms::runTypedForm(*typed);
        }
        CintOperand o;
        cintRunExpressionForm(n.expr[k], o);
        return cintTruth(o.v);
    }
    CintOperand o;
    cintSeek(n.exprPos[k]);
    cintExpression(0, o);
    return cintTruth(o.v);
}

void runNode(CintListForms *forms, int32_t id);

void runChild(CintListForms *forms, int32_t id) {
    const CintTreeNode &n = cintTreeNodes(forms)[size_t(id)];
    if (n.kind != TN_REPLAY) {
        runNode(forms, id);
        return;
    }
    cintSeek(n.start);
    execNext();
}

// CintNestingGuard and cintCountStep with their common case inline.
struct NodeLevel {
    NodeLevel() {
        if (cint.nesting >= 1000) CintNestingGuard refused; // reports and throws
        ++cint.nesting;
    }
    ~NodeLevel() { --cint.nesting; }
    NodeLevel(const NodeLevel &) = delete;
    NodeLevel &operator=(const NodeLevel &) = delete;
};

// One of a typed node's expressions, in a checked run.
inline bool typedTruth(const CintTreeNode &n, int k) {
    const auto *typed = static_cast<const cintforms::TypedForm *>(n.typed[k]);
    cint.line = typed->line;
    const cintforms::XNode *root = typed->runRoot;
    return root->fd ? root->fd(*root) != 0.0 : root->fi(*root) != 0;
}

// Runs a node of typed forms only, as runNode would: with no step limit,
// nesting far from its limit, its symbols checked and its run prepared,
// nothing it does can meet those checks, so it skips them.
void runTyped(CintListForms *forms, const CintTreeNode &n) {
    std::deque<CintTreeNode> &nodes = cintTreeNodes(forms);
    switch (n.kind) {
    case TN_BLOCK: {
        const int32_t *kids = cintTreeChildren(forms).data() + n.firstChild;
        for (int32_t k = 0; k < n.childCount; ++k) {
            runTyped(forms, nodes[size_t(kids[k])]);
            if (cint.returnFlag || cint.breakFlag) break;
        }
        return;
    }
    case TN_IF:
        if (typedTruth(n, 0))
            runTyped(forms, *n.body[0]);
        else if (n.body[1])
            runTyped(forms, *n.body[1]);
        return;
    case TN_WHILE: {
        const CintTreeNode &body = *n.body[0];
        while (typedTruth(n, 0)) {
            runTyped(forms, body);
            if (cint.returnFlag || cint.breakFlag) break;
            cintCheckStopSignal();
        }
        cint.breakFlag = false;
        return;
    }
    case TN_FOR: {
        const CintTreeNode &body = *n.body[0];
        if (n.typed[0]) typedTruth(n, 0);
        if (body.kind == TN_EXPR && n.typed[1] && n.typed[2]) {
            // The common loop of one expression, the same steps without
            // going through the body's node.
            while (typedTruth(n, 1)) {
                typedTruth(body, 0);
                typedTruth(n, 2);
                cintCheckStopSignal();
            }
            cint.breakFlag = false;
            return;
        }
        for (;;) {
            if (n.typed[1] && !typedTruth(n, 1)) break;
            runTyped(forms, body);
            if (cint.returnFlag || cint.breakFlag) break;
            if (n.typed[2]) typedTruth(n, 2);
            cintCheckStopSignal();
        }
        cint.breakFlag = false;
        return;
    }
    case TN_EXPR:
        typedTruth(n, 0);
        return;
    case TN_BREAK:
        cint.breakFlag = true;
        return;
    default:
        return;
    }
}

void runNode(CintListForms *forms, int32_t id) {
    // Replayed children may add nodes; the deque keeps this one where it is.
    const CintTreeNode &n = cintTreeNodes(forms)[size_t(id)];
    if (n.pureDepth > 0 && cint.stepLimit == 0 &&
        cint.nesting + n.pureDepth + kExpressionMargin < 1000 &&
        cintforms::guardsHold(static_cast<const cintforms::PureRun *>(n.guards)->guards) &&
        cintforms::prepareRun(*static_cast<const cintforms::PureRun *>(n.guards))) {
        runTyped(forms, n);
        return;
    }
    NodeLevel level;
    if (cint.stepLimit > 0) cintCountStep();
    CintOperand o;
    switch (n.kind) {
    case TN_BLOCK:
        for (int32_t k = 0; k < n.childCount; ++k) {
            runChild(forms, cintTreeChildren(forms)[size_t(n.firstChild + k)]);
            if (cint.returnFlag || cint.breakFlag) break;
        }
        return;
    case TN_IF:
        if (truthOf(n, 0))
            runChild(forms, n.child[0]);
        else if (n.child[1] >= 0)
            runChild(forms, n.child[1]);
        return;
    case TN_WHILE:
        for (;;) {
            if (!truthOf(n, 0)) break;
            runChild(forms, n.child[0]);
            if (cint.returnFlag || cint.breakFlag) break;
            cintCheckStopSignal();
        }
        cint.breakFlag = false;
        return;
    case TN_FOR:
        if (n.expr[0]) truthOf(n, 0);
        for (;;) {
            if (n.expr[1] && !truthOf(n, 1)) break;
            runChild(forms, n.child[0]);
            if (cint.returnFlag || cint.breakFlag) break;
            if (n.expr[2]) truthOf(n, 2);
            if (cint.stepLimit > 0) cintCountStep();
            cintCheckStopSignal();
        }
        cint.breakFlag = false;
        return;
    case TN_EXPR:
        truthOf(n, 0);
        return;
    case TN_RETURN:
        evaluate(n, 0, o);
        cint.returnValue = o.v;
        cint.returnFlag = true;
        return;
    case TN_RETURN_VOID: {
        CintValue result{};
        result.type = CT_VOID;
        cint.returnValue = result;
        cint.returnFlag = true;
        return;
    }
    case TN_BREAK:
        cint.breakFlag = true;
        return;
    case TN_INIT: {
        CintSymbol *s = cintTokenAt(n.start)->value.tag;
        uint32_t addr = s ? storageAddress(s) : 0;
        evaluate(n, 0, o);
        if (s) cintStore(o.v, addr, s->type);
        return;
    }
    default:
        return;
    }
}

} // namespace

namespace cintstmt {

bool runStatementTree(int32_t index) {
    CintStream *s = cint.stream;
    if (!s || cint.skipping || index < 0) return false;
    CintListForms *forms = cintFormsOfStream();
    if (!forms) return false;
    int32_t id = TreeCompiler(forms, *s->replay).compile(index);
    if (id < 0) return false;
    int32_t end = cintTreeNodes(forms)[size_t(id)].end;
    cintFormsEnter();
    try {
        runNode(forms, id);
    } catch (...) {
        cintFormsLeave();
        throw;
    }
    cintFormsLeave();
    cintSeek(end);
    return true;
}

} // namespace cintstmt
