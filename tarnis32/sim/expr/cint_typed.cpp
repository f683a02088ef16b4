// Statement expressions in typed form: the read-once operations of an
// expression whose operands are ints and doubles (literals, int and double
// locals, elements of char, unsigned char, int and double arrays) made into
// a tree of typed nodes, each a direct call. The types every operation
// meets are known when the tree is made, so it computes without looking at
// them again; each node does what the operations do for those types (the
// same wrapping, truncation, element checks and their messages, the eager
// &&, || and ?:), and takes the general routines where a check fails.
// The symbols' storage and types are checked before each run; a form whose
// symbols changed runs its operations instead. Each form has a second tree
// for runs of typed forms only, made with the same operations: such a run
// checks its locals' frame and its arrays' objects once when it starts
// (prepareRun), and its nodes then read locals directly and elements
// against the bounds kept for the run.
#include "tarnis32/sim/expr/cint_forms.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <type_traits>

namespace cintforms {

namespace {

inline int32_t I(const XNode *n) {
    return n->fi(*n);
}
inline double D(const XNode *n) {
    return n->fd(*n);
}

// What the nodes of a value type (int32_t or double) evaluate, read from a
// value and store.
template <typename T> struct Typed;
template <> struct Typed<int32_t> {
    static int32_t of(const XNode *n) { return I(n); }
    static int32_t cell(const CintValue &v) { return v.cell.i; }
    static CintValue value(int32_t v) { return cintIntValue(v); }
};
template <> struct Typed<double> {
    static double of(const XNode *n) { return D(n); }
    static double cell(const CintValue &v) { return v.cell.d; }
    static CintValue value(double v) { return cintDoubleValue(v); }
};
// The value type of an element type code.
template <int C> using ElementValue = std::conditional_t<C == CT_DOUBLE, double, int32_t>;

// A local's bytes when the frame holds them, as the symbol's load checks.
inline uint8_t *frameBytes(uint32_t addr, uint32_t size) {
    if (addr >= cint.sp && addr >= kStackBottom && uint64_t(addr) + size <= kStackTop)
        return cint.stack.data() + (addr - kStackBottom);
    return nullptr;
}
// A local's frame offset is kept in its node (its guard checks it).
inline uint32_t localAddress(const XNode &n) {
    return cint.frameBase + uint32_t(n.k);
}
inline uint32_t arrayBase(const CintSymbol *s) {
    return s->storageClass == SC_AUTO ? cint.frameBase + uint32_t(s->address)
                                      : cintStaticAddress(s->address);
}

// ---- Leaves ----

// The frame of a checked run: a local's bytes at its offset from it.
uint8_t *runFrame = nullptr;

template <typename T> inline T runLocal(const XNode &n) {
    T v;
    std::memcpy(&v, runFrame + n.k, sizeof v);
    return v;
}
template <typename T> inline void setRunLocal(const XNode &n, T v) {
    std::memcpy(runFrame + n.k, &v, sizeof v);
}

constexpr IntFn localIntRun = runLocal<int32_t>;

template <typename T> inline T localValue(const XNode &n) {
    uint32_t addr = localAddress(n);
    if (const uint8_t *p = frameBytes(addr, sizeof(T))) {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    CintValue v{};
    cintLoad(&v, addr, n.sym->type);
    return Typed<T>::cell(v);
}
constexpr IntFn localInt = localValue<int32_t>;
int32_t constInt(const XNode &n) {
    return n.k;
}
double constReal(const XNode &n) {
    return n.d;
}

inline uint32_t elementAddress(const XNode &n, uint32_t base) {
    return base + uint32_t(int64_t(I(n.a)) * n.k);
}

// An element's value from its bytes: ints and doubles whole, chars widened.
template <int C> inline ElementValue<C> elementFromBytes(const uint8_t *p) {
    if constexpr (C == CT_INT || C == CT_DOUBLE) {
        ElementValue<C> v;
        std::memcpy(&v, p, sizeof v);
        return v;
    } else {
        return C == CT_CHAR ? int32_t(int8_t(*p)) : int32_t(*p);
    }
}

template <int C> ElementValue<C> elementValue(const XNode &n) {
    uint32_t base = arrayBase(n.sym);
    uint32_t addr = elementAddress(n, base);
    if (const uint8_t *p = cintElementBytes(base, addr, C == CT_DOUBLE ? 8 : uint32_t(n.k)))
        return elementFromBytes<C>(p);
    CintOperand o{};
    elementOperand(o, base, addr, *n.type);
    return Typed<ElementValue<C>>::cell(o.v);
}

// An element in a checked run: its index (1: an int local read in place)
// and its bytes when the array's view holds them; elsewhere the general
// routine checks and reports it, as it would without the view.
template <int IX> inline uint32_t runElementAddress(const XNode &n) {
    int32_t i = IX == 1 ? runLocal<int32_t>(*n.a) : I(n.a);
    return n.view->base + uint32_t(int64_t(i) * n.k);
}
inline uint8_t *runElementBytes(const ArrayView &v, uint32_t addr, uint32_t size) {
    if (addr >= v.lo && uint64_t(addr) + size <= v.hi) return v.host + (addr - v.lo);
    return nullptr;
}

template <int C, int IX> ElementValue<C> elementRun(const XNode &n) {
    uint32_t addr = runElementAddress<IX>(n);
    if (const uint8_t *p = runElementBytes(*n.view, addr, C == CT_DOUBLE ? 8 : C == CT_INT ? 4 : 1))
        return elementFromBytes<C>(p);
    CintOperand o{};
    elementOperand(o, n.view->base, addr, *n.type);
    return Typed<ElementValue<C>>::cell(o.v);
}

// ---- Conversions and unary operators ----

double toReal(const XNode &n) {
    return double(I(n.a));
}
int32_t toInt(const XNode &n) {
    return cintTruncate(D(n.a));
}
int32_t truthOfReal(const XNode &n) {
    return D(n.a) != 0.0;
}
int32_t notInt(const XNode &n) {
    return I(n.a) == 0;
}
int32_t complementInt(const XNode &n) {
    return ~I(n.a);
}
int32_t negateInt(const XNode &n) {
    return int32_t(0u - uint32_t(I(n.a)));
}
double negateReal(const XNode &n) {
    return -D(n.a);
}

// ---- Binary operators ----

// Two ints, as arithmetic does them; both operands are always evaluated.
template <int OP> inline int32_t intOperation(int32_t a, int32_t b) {
    if constexpr (OP == '+') return int32_t(uint32_t(a) + uint32_t(b));
    if constexpr (OP == '-') return int32_t(uint32_t(a) - uint32_t(b));
    if constexpr (OP == '*') return int32_t(uint32_t(a) * uint32_t(b));
    if constexpr (OP == '/') return b == 0 ? a : b == -1 ? int32_t(0u - uint32_t(a)) : a / b;
    if constexpr (OP == '%') return b == 0 ? a : b == -1 ? 0 : a % b;
    if constexpr (OP == '<') return a < b;
    if constexpr (OP == '>') return a > b;
    if constexpr (OP == TK_LE) return a <= b;
    if constexpr (OP == TK_GE) return a >= b;
    if constexpr (OP == TK_EQ) return a == b;
    if constexpr (OP == TK_NE) return a != b;
    if constexpr (OP == '&') return a & b;
    if constexpr (OP == '|') return a | b;
    if constexpr (OP == '^') return a ^ b;
    if constexpr (OP == TK_SHL) return int32_t(uint32_t(a) << (b & 31));
    if constexpr (OP == TK_SHR) return a >> (b & 31);
    if constexpr (OP == TK_AND) return a != 0 && b != 0;
    if constexpr (OP == TK_OR) return a != 0 || b != 0;
    return a;
}

// Operands read in place: 0 any node, 1 an int local, 2 an int literal,
// 3 an int local in a checked run.
template <int L> inline int32_t intOperand(const XNode *x) {
    if constexpr (L == 1)
        return localValue<int32_t>(*x);
    else if constexpr (L == 3)
        return runLocal<int32_t>(*x);
    else if constexpr (L == 2)
        return x->k;
    else
        return x->fi(*x);
}

template <int OP, int LA, int LB> int32_t intBinary(const XNode &n) {
    int32_t a = intOperand<LA>(n.a);
    int32_t b = intOperand<LB>(n.b);
    return intOperation<OP>(a, b);
}

template <int OP> IntFn intBinaryFor(int la, int lb) {
    static const IntFn table[4][4] = {
        {intBinary<OP, 0, 0>, intBinary<OP, 0, 1>, intBinary<OP, 0, 2>, intBinary<OP, 0, 3>},
        {intBinary<OP, 1, 0>, intBinary<OP, 1, 1>, intBinary<OP, 1, 2>, intBinary<OP, 1, 3>},
        {intBinary<OP, 2, 0>, intBinary<OP, 2, 1>, intBinary<OP, 2, 2>, intBinary<OP, 2, 3>},
        {intBinary<OP, 3, 0>, intBinary<OP, 3, 1>, intBinary<OP, 3, 2>, intBinary<OP, 3, 3>},
    };
    return table[la][lb];
}

IntFn intBinaryOf(int op, int la, int lb) {
    switch (op) {
    case '+': return intBinaryFor<'+'>(la, lb);
    case '-': return intBinaryFor<'-'>(la, lb);
    case '*': return intBinaryFor<'*'>(la, lb);
    case '/': return intBinaryFor<'/'>(la, lb);
    case '%': return intBinaryFor<'%'>(la, lb);
    case '<': return intBinaryFor<'<'>(la, lb);
    case '>': return intBinaryFor<'>'>(la, lb);
    case TK_LE: return intBinaryFor<TK_LE>(la, lb);
    case TK_GE: return intBinaryFor<TK_GE>(la, lb);
    case TK_EQ: return intBinaryFor<TK_EQ>(la, lb);
    case TK_NE: return intBinaryFor<TK_NE>(la, lb);
    case '&': return intBinaryFor<'&'>(la, lb);
    case '|': return intBinaryFor<'|'>(la, lb);
    case '^': return intBinaryFor<'^'>(la, lb);
    case TK_SHL: return intBinaryFor<TK_SHL>(la, lb);
    case TK_SHR: return intBinaryFor<TK_SHR>(la, lb);
    case TK_AND: return intBinaryFor<TK_AND>(la, lb);
    case TK_OR: return intBinaryFor<TK_OR>(la, lb);
    default: return nullptr;
    }
}

// A double on either side, as arithmetic does it.
template <int OP> double realBinary(const XNode &n) {
    double a = D(n.a), b = D(n.b);
    if constexpr (OP == '+') return a + b;
    if constexpr (OP == '-') return a - b;
    if constexpr (OP == '*') return a * b;
    return a / b;
}
template <int OP> int32_t realCompare(const XNode &n) {
    double a = D(n.a), b = D(n.b);
    if constexpr (OP == '<') return a < b;
    if constexpr (OP == '>') return a > b;
    if constexpr (OP == TK_LE) return a <= b;
    if constexpr (OP == TK_GE) return a >= b;
    if constexpr (OP == TK_EQ) return a == b;
    return a != b;
}
int32_t realRemainder(const XNode &n) {
    double a = D(n.a), b = D(n.b);
    return cintTruncate(std::fmod(a, b) + 0.5);
}

// ---- Assignments and steps ----

// A local given a value of its type: the left side's load is its frame
// check.
template <typename T> T assignLocal(const XNode &n) {
    uint32_t addr = localAddress(n);
    if (frameBytes(addr, sizeof(T))) {
        T v = Typed<T>::of(n.b);
        std::memcpy(cint.stack.data() + (addr - kStackBottom), &v, sizeof v);
        return v;
    }
    CintValue old{};
    cintLoad(&old, addr, n.sym->type);
    T v = Typed<T>::of(n.b);
    cintStore(Typed<T>::value(v), addr, n.sym->type);
    return v;
}

// An element given a value: the element is checked (and reported) before
// the right side runs, and a refused one is not stored.
template <typename T> T assignElement(const XNode &n) {
    // An int element is 1 or 4 bytes (its size in the node), a double 8.
    const uint32_t size = std::is_same_v<T, double> ? 8 : uint32_t(n.k);
    uint32_t base = arrayBase(n.sym);
    uint32_t addr = elementAddress(n, base);
    if (uint8_t *p = cintElementBytes(base, addr, size)) {
        T v = Typed<T>::of(n.b);
        std::memcpy(p, &v, size); // little-endian: the low bytes
        return v;
    }
    CintOperand l{};
    elementOperand(l, base, addr, *n.type);
    T v = Typed<T>::of(n.b);
    if (!l.refused) cintStore(Typed<T>::value(v), l.addr, l.placeType);
    return v;
}

template <bool UP, bool PREFIX> int32_t stepLocalInt(const XNode &n) {
    uint32_t addr = localAddress(n);
    if (uint8_t *p = frameBytes(addr, 4)) {
        int32_t old;
        std::memcpy(&old, p, 4);
        int32_t stepped = int32_t(uint32_t(old) + (UP ? 1u : ~0u));
        std::memcpy(p, &stepped, 4);
        return PREFIX ? stepped : old;
    }
    CintValue old{};
    cintLoad(&old, addr, n.sym->type);
    CintValue stepped = old;
    stepped.cell.i = int32_t(uint32_t(old.cell.i) + (UP ? 1u : ~0u));
    cintStore(stepped, addr, n.sym->type);
    cintLoad(&stepped, addr, n.sym->type);
    return PREFIX ? stepped.cell.i : old.cell.i;
}
template <bool UP, bool PREFIX> double stepLocalReal(const XNode &n) {
    uint32_t addr = localAddress(n);
    CintValue old{};
    cintLoad(&old, addr, n.sym->type);
    CintValue stepped = old;
    stepped.cell.d = old.cell.d + (UP ? 1 : -1);
    cintStore(stepped, addr, n.sym->type);
    cintLoad(&stepped, addr, n.sym->type);
    return PREFIX ? stepped.cell.d : old.cell.d;
}

// The same in a checked run.
template <typename T> T assignLocalRun(const XNode &n) {
    T v = Typed<T>::of(n.b);
    setRunLocal(n, v);
    return v;
}
constexpr IntFn assignLocalIntRun = assignLocalRun<int32_t>;
// Element stores by value type, size (1 or 4 for an int, 8 for a double),
// index (1: an int local) and value (2: an int literal).
template <typename T, int SIZE, int IX, int VK> T assignElementRun(const XNode &n) {
    auto value = [&n] {
        if constexpr (std::is_same_v<T, double>)
            return D(n.b);
        else
            return intOperand<VK>(n.b);
    };
    uint32_t addr = runElementAddress<IX>(n);
    if (uint8_t *p = runElementBytes(*n.view, addr, SIZE)) {
        T v = value();
        std::memcpy(p, &v, SIZE); // little-endian: the low bytes
        return v;
    }
    CintOperand l{};
    elementOperand(l, n.view->base, addr, *n.type);
    T v = value();
    if (!l.refused) cintStore(Typed<T>::value(v), l.addr, l.placeType);
    return v;
}
template <int SIZE, int IX, int VK> int32_t assignElementIntRun(const XNode &n) {
    return assignElementRun<int32_t, SIZE, IX, VK>(n);
}
template <int SIZE, int IX, int VK> IntFn assignElementIntRunFor(int ix, int vk) {
    if (ix) return vk ? assignElementIntRun<SIZE, 1, VK> : assignElementIntRun<SIZE, 1, 0>;
    return vk ? assignElementIntRun<SIZE, 0, VK> : assignElementIntRun<SIZE, 0, 0>;
}
IntFn assignElementIntRunOf(int size, bool localIndex, bool literal) {
    return size == 1 ? assignElementIntRunFor<1, 0, 2>(localIndex, literal)
                     : assignElementIntRunFor<4, 0, 2>(localIndex, literal);
}

// An int local given the sum or difference of two int locals or literals,
// as one node (3: a local, 2: a literal).
template <int OP, int LA, int LB> int32_t assignLocalBinaryRun(const XNode &n) {
    const XNode &b = *n.b;
    int32_t v = intOperation<OP>(intOperand<LA>(b.a), intOperand<LB>(b.b));
    setRunLocal(n, v);
    return v;
}
template <int OP> IntFn assignLocalBinaryRunFor(int la, int lb) {
    if (la == 3) return lb == 3 ? assignLocalBinaryRun<OP, 3, 3> : assignLocalBinaryRun<OP, 3, 2>;
    return lb == 3 ? assignLocalBinaryRun<OP, 2, 3> : assignLocalBinaryRun<OP, 2, 2>;
}

// ++ and -- on a local: an int wraps.
template <typename T, bool UP> inline T stepped(T old) {
    if constexpr (std::is_same_v<T, double>)
        return old + (UP ? 1 : -1);
    else
        return int32_t(uint32_t(old) + (UP ? 1u : ~0u));
}
template <typename T, bool UP, bool PREFIX> T stepLocalRun(const XNode &n) {
    T old = runLocal<T>(n);
    T v = stepped<T, UP>(old);
    setRunLocal(n, v);
    return PREFIX ? v : old;
}

// ?: with all three parts evaluated; the condition is an int truth.
template <typename T> T selectValue(const XNode &n) {
    int32_t c = I(n.c);
    T yes = Typed<T>::of(n.a), no = Typed<T>::of(n.b);
    return c ? yes : no;
}

// ---- Making the tree ----

class TypedCompiler {
  public:
    // run: the tree for checked runs.
    TypedCompiler(TypedForm &form, bool run) : form(form), run(run) {}

    const XNode *compile(const std::vector<SInstruction> &code) {
        for (const SInstruction &i : code)
            if (!step(i)) return nullptr;
        if (stack.size() != 1 || !stack.back().node) return nullptr;
        return stack.back().node;
    }

  private:
    enum Place { NONE, LOCAL, ELEMENT, ARRAY };
    struct Item {
        XNode *node = nullptr; // its value; null for an array's name
        Place place = NONE;
        CintSymbol *sym = nullptr;
        const XNode *index = nullptr;
        const CintType *element = nullptr;
    };

    XNode *make() {
        form.nodes.emplace_back();
        return &form.nodes.back();
    }
    static bool real(const XNode *n) { return n->fd != nullptr; }
    XNode *unaryNode(IntFn fi, RealFn fd, const XNode *a) {
        XNode *n = make();
        n->fi = fi;
        n->fd = fd;
        n->a = a;
        return n;
    }
    // Literals are converted here, as the operations would convert them.
    XNode *asInt(XNode *n) {
        if (!real(n)) return n;
        if (n->fd == constReal) return intLiteral(cintTruncate(n->d));
        return unaryNode(toInt, nullptr, n);
    }
    XNode *asReal(XNode *n) {
        if (real(n)) return n;
        if (n->fi == constInt) return realLiteral(double(n->k));
        return unaryNode(nullptr, toReal, n);
    }
    XNode *intLiteral(int32_t k) {
        XNode *n = make();
        n->fi = constInt;
        n->k = k;
        return n;
    }
    XNode *realLiteral(double d) {
        XNode *n = make();
        n->fd = constReal;
        n->d = d;
        return n;
    }
    XNode *truthOf(XNode *n) { return real(n) ? unaryNode(truthOfReal, nullptr, n) : n; }
    static int leafKind(const XNode *n) {
        return n->fi == localInt ? 1 : n->fi == constInt ? 2 : n->fi == localIntRun ? 3 : 0;
    }
    static bool runLocalIndex(const XNode *n) { return n->fi == localIntRun; }
    // An element's read: in a checked run by its index (an int local read
    // in place or any node).
    template <int C> auto elementOf(bool localIndex) const {
        using Fn = ElementValue<C> (*)(const XNode &);
        if (!run) return Fn(elementValue<C>);
        return localIndex ? Fn(elementRun<C, 1>) : Fn(elementRun<C, 0>);
    }
    template <typename T> static auto stepRunOf(bool up, bool prefix) {
        using Fn = T (*)(const XNode &);
        return up ? (prefix ? Fn(stepLocalRun<T, true, true>) : Fn(stepLocalRun<T, true, false>))
                  : (prefix ? Fn(stepLocalRun<T, false, true>) : Fn(stepLocalRun<T, false, false>));
    }
    // An int local's store in a checked run: its value's sum or difference
    // of locals and literals read in place.
    static IntFn assignLocalIntRunOf(const XNode *value) {
        int la = value->a ? leafKind(value->a) : 0, lb = value->b ? leafKind(value->b) : 0;
        bool leaves = (la == 2 || la == 3) && (lb == 2 || lb == 3);
        if (leaves && value->fi == intBinaryOf('+', la, lb)) return assignLocalBinaryRunFor<'+'>(la, lb);
        if (leaves && value->fi == intBinaryOf('-', la, lb)) return assignLocalBinaryRunFor<'-'>(la, lb);
        return assignLocalIntRun;
    }
    ArrayView *viewOf(const CintSymbol *s) {
        for (ArrayView &v : form.views)
            if (v.sym == s) return &v;
        ArrayView &v = form.views.emplace_back();
        v.sym = s;
        return &v;
    }

    bool pop(Item &out, bool value = true) {
        if (stack.empty()) return false;
        out = stack.back();
        stack.pop_back();
        return !value || out.node;
    }
    void push(XNode *node) {
        Item i;
        i.node = node;
        stack.push_back(i);
    }
    void guard(CintSymbol *s) {
        for (const SymbolGuard &g : form.guards)
            if (g.sym == s) return;
        form.guards.push_back({s, s->storageClass, s->type.code, s->type.target, s->address});
    }

    bool symbol(CintSymbol *s) {
        if (!s) return false;
        int t = s->type.code;
        Item item;
        item.sym = s;
        if (s->storageClass == SC_AUTO && (t == CT_INT || t == CT_DOUBLE)) {
            XNode *n = make();
            n->sym = s;
            n->k = s->address;
            if (t == CT_INT)
                n->fi = run ? runLocal<int32_t> : localValue<int32_t>;
            else
                n->fd = run ? runLocal<double> : localValue<double>;
            item.node = n;
            item.place = LOCAL;
        } else if (t == CT_ARRAY &&
                   (s->storageClass == SC_AUTO || s->storageClass == SC_GLOBAL ||
                    s->storageClass == SC_EXTERN || s->storageClass == SC_STATIC) &&
                   s->type.target) {
            int e = s->type.target->code;
            if (e != CT_CHAR && e != CT_UCHAR && e != CT_INT && e != CT_DOUBLE) return false;
            item.place = ARRAY;
            item.element = s->type.target;
        } else {
            return false;
        }
        guard(s);
        stack.push_back(item);
        return true;
    }

    bool subscript() {
        Item index, array;
        if (!pop(index) || !pop(array, false) || array.place != ARRAY) return false;
        XNode *n = make();
        n->sym = array.sym;
        n->type = array.element;
        n->a = asInt(index.node);
        bool local = runLocalIndex(n->a);
        switch (array.element->code) {
        case CT_CHAR:
            n->k = 1;
            n->fi = elementOf<CT_CHAR>(local);
            break;
        case CT_UCHAR:
            n->k = 1;
            n->fi = elementOf<CT_UCHAR>(local);
            break;
        case CT_INT:
            n->k = 4;
            n->fi = elementOf<CT_INT>(local);
            break;
        default:
            n->k = 8;
            n->fd = elementOf<CT_DOUBLE>(local);
            break;
        }
        if (run) n->view = viewOf(array.sym);
        Item item;
        item.node = n;
        item.place = ELEMENT;
        item.sym = array.sym;
        item.index = n->a;
        item.element = array.element;
        stack.push_back(item);
        return true;
    }

    bool increment(const SInstruction &i) {
        Item o;
        if (!pop(o) || o.place != LOCAL) return false;
        XNode *n = make();
        n->sym = o.sym;
        n->k = o.sym->address;
        bool up = i.code == TK_INC, prefix = i.count != 0;
        if (!real(o.node) && run)
            n->fi = stepRunOf<int32_t>(up, prefix);
        else if (!real(o.node))
            n->fi = up ? (prefix ? stepLocalInt<true, true> : stepLocalInt<true, false>)
                       : (prefix ? stepLocalInt<false, true> : stepLocalInt<false, false>);
        else if (run)
            n->fd = stepRunOf<double>(up, prefix);
        else
            n->fd = up ? (prefix ? stepLocalReal<true, true> : stepLocalReal<true, false>)
                       : (prefix ? stepLocalReal<false, true> : stepLocalReal<false, false>);
        push(n);
        return true;
    }

    bool binary(int op) {
        Item r, l;
        if (!pop(r) || !pop(l)) return false;
        XNode *a = l.node, *b = r.node;
        XNode *n = make();
        if (op == TK_AND || op == TK_OR) {
            a = truthOf(a);
            b = truthOf(b);
        } else if (op == '&' || op == '|' || op == '^' || op == TK_SHL || op == TK_SHR) {
            a = asInt(a);
            b = asInt(b);
        }
        if (!real(a) && !real(b)) {
            n->fi = intBinaryOf(op, leafKind(a), leafKind(b));
            if (!n->fi) return false;
        } else {
            a = asReal(a);
            b = asReal(b);
            switch (op) {
            case '+': n->fd = realBinary<'+'>; break;
            case '-': n->fd = realBinary<'-'>; break;
            case '*': n->fd = realBinary<'*'>; break;
            case '/': n->fd = realBinary<'/'>; break;
            case '%': n->fi = realRemainder; break;
            case '<': n->fi = realCompare<'<'>; break;
            case '>': n->fi = realCompare<'>'>; break;
            case TK_LE: n->fi = realCompare<TK_LE>; break;
            case TK_GE: n->fi = realCompare<TK_GE>; break;
            case TK_EQ: n->fi = realCompare<TK_EQ>; break;
            case TK_NE: n->fi = realCompare<TK_NE>; break;
            default: return false;
            }
        }
        n->a = a;
        n->b = b;
        push(n);
        return true;
    }

    bool assignment() {
        Item r, l;
        if (!pop(r) || !pop(l)) return false;
        XNode *n = make();
        n->sym = l.sym;
        bool realPlace = real(l.node);
        n->b = realPlace ? asReal(r.node) : asInt(r.node);
        if (l.place == LOCAL) {
            n->k = l.sym->address;
            if (realPlace)
                n->fd = run ? assignLocalRun<double> : assignLocal<double>;
            else if (run)
                n->fi = assignLocalIntRunOf(n->b);
            else
                n->fi = assignLocal<int32_t>;
        } else if (l.place == ELEMENT) {
            n->a = l.index;
            n->k = l.node->k;
            n->type = l.element;
            n->view = l.node->view;
            bool local = runLocalIndex(l.index);
            if (realPlace)
                n->fd = !run ? assignElement<double>
                        : local ? assignElementRun<double, 8, 1, 0>
                                : assignElementRun<double, 8, 0, 0>;
            else
                n->fi = !run ? assignElement<int32_t>
                        : assignElementIntRunOf(n->k, local, n->b->fi == constInt);
        } else {
            return false;
        }
        push(n);
        return true;
    }

    bool select() {
        Item no, yes, c;
        if (!pop(no) || !pop(yes) || !pop(c)) return false;
        XNode *n = make();
        n->c = truthOf(c.node);
        if (real(yes.node) || real(no.node)) {
            n->a = asReal(yes.node);
            n->b = asReal(no.node);
            n->fd = selectValue<double>;
        } else {
            n->a = yes.node;
            n->b = no.node;
            n->fi = selectValue<int32_t>;
        }
        push(n);
        return true;
    }

    bool step(const SInstruction &i) {
        Item o;
        switch (i.op) {
        case SOp::Constant: {
            XNode *n = make();
            if (i.value.type == CT_INT) {
                n->fi = constInt;
                n->k = i.value.cell.i;
            } else if (i.value.type == CT_DOUBLE) {
                n->fd = constReal;
                n->d = i.value.cell.d;
            } else {
                return false;
            }
            push(n);
            return true;
        }
        case SOp::Symbol:
            return symbol(i.symbol);
        case SOp::Subscript:
            return subscript();
        case SOp::Increment:
            return increment(i);
        case SOp::Negate:
            if (!pop(o)) return false;
            push(real(o.node) ? unaryNode(nullptr, negateReal, o.node) : unaryNode(negateInt, nullptr, o.node));
            return true;
        case SOp::Plus:
            if (!pop(o)) return false;
            push(o.node);
            return true;
        case SOp::Not:
        case SOp::Complement:
            // On a double these report; the operations do that.
            if (!pop(o) || real(o.node)) return false;
            push(unaryNode(i.op == SOp::Not ? notInt : complementInt, nullptr, o.node));
            return true;
        case SOp::Binary:
            return binary(i.code);
        case SOp::Assign:
            return assignment();
        case SOp::Select:
            return select();
        default:
            return false;
        }
    }

    TypedForm &form;
    bool run;
    std::vector<Item> stack;
};

} // namespace

std::shared_ptr<const TypedForm> makeTypedForm(const std::vector<SInstruction> &code, uint16_t line) {
    auto form = std::make_shared<TypedForm>();
    form->line = line;
    form->root = TypedCompiler(*form, false).compile(code);
    if (!form->root) return nullptr;
    form->runRoot = TypedCompiler(*form, true).compile(code);
    if (!form->runRoot) return nullptr;
    return form;
}

bool prepareRun(const PureRun &run) {
    for (const SymbolGuard &g : run.guards) {
        if (g.storageClass != SC_AUTO || (g.code != CT_INT && g.code != CT_DOUBLE)) continue;
        if (!frameBytes(cint.frameBase + uint32_t(g.address), g.code == CT_INT ? 4 : 8)) return false;
    }
    for (ArrayView *v : run.views) {
        v->base = arrayBase(v->sym);
        if (!cintElementRange(v->base, v->lo, v->hi, v->host)) {
            v->lo = UINT32_MAX;
            v->hi = 0;
        }
    }
    runFrame = cint.stack.data() + (cint.frameBase - kStackBottom);
    return true;
}

} // namespace cintforms
