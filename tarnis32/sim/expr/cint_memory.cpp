// The interpreter's memory: the static area and the stack in its own 32-bit
// address space, read-only handles on host objects, the matrix table, and
// loads and stores that check every address against its object.
#include "tarnis32/sim/expr/cint_internal.h"

#include <algorithm>
#include <climits>
#include <cstring>

// ---- Pool ---------------------------------------------------------------------------

void cintPoolInit() {
    // Later calls return here at once, so entry points can call this freely without wiping live
    // data.
    if (cint.poolReady) return;
    cint.staticArea.assign(kStaticInitialSize, 0);
    cint.stack.assign(kStackSize, 0);
    cint.staticTop = 0;
    cint.sp = cint.frameBase = kStackTop;
    cint.poolReady = true;
}

// Forgets the objects but leaves the buffers allocated and their old bytes in place. cintPoolAlloc
// zeroes what it hands out, so stale contents do not show through.
void cintPoolClear() {
    cint.staticTop = 0;
    cint.objectStart.clear();
    cint.objectEnd.clear();
    cint.sp = cint.frameBase = kStackTop;
    cint.stackArrays.clear();
}

// Returns an offset into the static area, not an address, or -1 when the area may not grow far
// enough. Objects are appended in rising order, which the binary search in findObject depends on.
int32_t cintPoolAlloc(uint32_t n) {
    cintPoolInit();
    // Rounds up to an even offset: with staticTop at 5 the object starts at 6, and byte 5 belongs
    // to no object.
    uint32_t start = (cint.staticTop + 1) & ~1u;
    // The sum is 64-bit so that a huge n cannot wrap round and pass the size checks.
    uint64_t end = uint64_t(start) + n;
    if (end > cint.staticArea.size()) {
        if (end > kStaticMaxSize) {
            cintError("Out of space!");
            return -1;
        }
        debMsg("C Interpreter memory overflow. Reallocating...");
        size_t capacity = std::max<size_t>(cint.staticArea.size(), 1);
        while (capacity < end)
            capacity *= 2;
        // Offsets stay what they were: growing never moves an address.
        cint.staticArea.resize(std::min<size_t>(capacity, kStaticMaxSize), 0);
    }
    // The bytes may hold data from before a cintPoolClear, so new objects are zeroed here rather
    // than relying on the vector's fill.
    std::memset(cint.staticArea.data() + start, 0, n);
    cint.staticTop = uint32_t(end);
    cint.objectStart.push_back(start);
    cint.objectEnd.push_back(uint32_t(end));
    return int32_t(start);
}

// The static-area object holding offset, as [start, end); false for none.
static bool findObject(uint32_t offset, uint32_t &start, uint32_t &end) {
    const auto &starts = cint.objectStart;
    // Loops touch one array many times: the last object found is tried first.
    static size_t last = 0;
    size_t index;
    // The hint may be stale after a clear or new allocations, so it is checked against the current
    // table before use.
    if (last < starts.size() && starts[last] <= offset &&
        (last + 1 == starts.size() || offset < starts[last + 1])) {
        index = last;
    } else {
        // upper_bound finds the first start beyond offset, so the entry before it is the
        // candidate. With starts 0, 8 and 20, offset 12 yields index 1. If a zero-sized object
        // shares its start with the next one, the later entry wins.
        auto it = std::upper_bound(starts.begin(), starts.end(), offset);
        if (it == starts.begin()) return false;
        index = size_t(it - starts.begin()) - 1;
        last = index;
    }
    start = starts[index];
    end = cint.objectEnd[index];
    // A zero-sized object still has an address (one past its end is allowed).
    return offset < end || offset == start;
}

static const CintHandle *findHandle(uint32_t addr, uint32_t &offset) {
    // The low kHandleShift bits of a handle address are the byte offset and the bits above select
    // the slot. offset is set even when nullptr is returned.
    uint32_t slot = (addr - kHandleBase) >> kHandleShift;
    offset = addr & ((1u << kHandleShift) - 1);
    if (slot >= uint32_t(kHandleCount) || !cint.handles[slot].data) return nullptr;
    return &cint.handles[slot];
}

// Turns an interpreter address into a host pointer if the whole span of size bytes fits, and gives
// nullptr without a message otherwise. A static-area pointer goes stale when cintPoolAlloc grows
// the vector, so it must not be held across an allocation.
uint8_t *cintResolveQuiet(uint32_t addr, uint32_t size, bool write) {
    if (addr >= kStaticBase && addr - kStaticBase < cint.staticTop) {
        uint32_t offset = addr - kStaticBase, start, end;
        // An access may not run from one object into its neighbour, even though both lie in the
        // static area.
        if (!findObject(offset, start, end) || uint64_t(offset) + size > end) return nullptr;
        return cint.staticArea.data() + offset;
    }
    // Stack bytes below cint.sp are not live and do not resolve. Here a span is checked only
    // against the stack top, while the element functions below also respect local array bounds.
    if (addr >= cint.sp && addr < kStackTop) {
        if (uint64_t(addr) + size > kStackTop) return nullptr;
        return cint.stack.data() + (addr - kStackBottom);
    }
    // Host objects are read-only to the interpreter: a write request skips this branch and fails.
    // That is what makes the const_cast acceptable.
    if (addr >= kHandleBase && !write) {
        uint32_t offset;
        const CintHandle *h = findHandle(addr, offset);
        if (!h || uint64_t(offset) + size > h->size) return nullptr;
        return const_cast<uint8_t *>(h->data) + offset;
    }
    return nullptr;
}

void cintReportAddress(uint32_t addr) {
    // The number shown is relative to kStaticBase, so for a global it matches the offset
    // cintPoolAlloc returned. Addresses below the base wrap to large values.
    cintError("Memory address out of range (0x%X)\n", unsigned(addr - kStaticBase));
}

uint8_t *cintResolve(uint32_t addr, uint32_t size, bool write) {
    uint8_t *p = cintResolveQuiet(addr, size, write);
    if (!p) cintReportAddress(addr);
    return p;
}

// Counts the bytes from addr to the end of its object, or to the stack top. An address one past
// the end gives 0, like an unknown one.
static uint32_t extent(uint32_t addr, bool write) {
    if (addr >= kStaticBase && addr - kStaticBase < cint.staticTop) {
        uint32_t offset = addr - kStaticBase, start, end;
        return findObject(offset, start, end) && offset < end ? end - offset : 0;
    }
    if (addr >= cint.sp && addr < kStackTop) return kStackTop - addr;
    if (addr >= kHandleBase && !write) {
        uint32_t offset;
        const CintHandle *h = findHandle(addr, offset);
        return h && offset < h->size ? h->size - offset : 0;
    }
    return 0;
}

// The stack addresses an element of base may use: its local array (blocks
// that share frame space count as one), else the live stack.
static void stackObject(uint32_t base, uint32_t &lo, uint64_t &hi) {
    bool found = false;
    uint32_t start = 0, stop = 0;
    for (const auto &[s, e] : cint.stackArrays)
        if (base >= s && base < e) {
            // Overlapping arrays are merged: with [100,140) and [120,180) registered, base 130
            // gives [100,180).
            start = found ? std::min(start, s) : s;
            stop = found ? std::max(stop, e) : e;
            found = true;
        }
    // The lower bound is raised to cint.sp, so a registered range cannot expose stack bytes that
    // are no longer live.
    lo = found ? std::max(start, cint.sp) : cint.sp;
    hi = found ? stop : kStackTop;
}

void cintRegisterStackArray(uint32_t start, uint32_t size) {
    // An empty array is not recorded, since no base can satisfy s <= base < e for it.
    if (size > 0) cint.stackArrays.emplace_back(start, start + size);
}

// The object is chosen by base alone, then addr and its size bytes must fall inside it. A pointer
// that strays into a neighbouring object is refused although its address is valid.
bool cintSameObject(uint32_t base, uint32_t addr, uint32_t size) {
    uint64_t end = uint64_t(addr) + size;
    if (base >= kStaticBase && base - kStaticBase < cint.staticTop) {
        uint32_t start, stop;
        if (!findObject(base - kStaticBase, start, stop)) return false;
        return addr >= kStaticBase + start && end <= uint64_t(kStaticBase) + stop;
    }
    if (base >= cint.sp && base < kStackTop) {
        uint32_t lo;
        uint64_t hi;
        stackObject(base, lo, hi);
        return addr >= lo && end <= hi;
    }
    if (base >= kHandleBase) {
        uint32_t offset;
        const CintHandle *h = findHandle(base, offset);
        // Stripping the offset gives the address of the handle's first byte, so addr may lie
        // before base but not before the slot.
        uint32_t slotStart = base - offset;
        return h && addr >= slotStart && end <= uint64_t(slotStart) + h->size;
    }
    return false;
}

// Same bounds rule as cintSameObject, but yields the host pointer. Handles are left out, so
// nullptr here can also mean a readable host object; no error is reported.
uint8_t *cintElementBytes(uint32_t base, uint32_t addr, uint32_t size) {
    uint64_t end = uint64_t(addr) + size;
    if (base >= kStaticBase && base - kStaticBase < cint.staticTop) {
        uint32_t start, stop;
        if (!findObject(base - kStaticBase, start, stop)) return nullptr;
        if (addr < kStaticBase + start || end > uint64_t(kStaticBase) + stop) return nullptr;
        return cint.staticArea.data() + (addr - kStaticBase);
    }
    if (base >= cint.sp && base < kStackTop) {
        uint32_t lo;
        uint64_t hi;
        stackObject(base, lo, hi);
        if (addr >= lo && end <= hi) return cint.stack.data() + (addr - kStackBottom);
    }
    return nullptr;
}

// Returns the whole range at once so a caller can test many elements itself. host corresponds to
// lo, so the bytes of addr are at host + (addr - lo).
bool cintElementRange(uint32_t base, uint32_t &lo, uint32_t &hi, uint8_t *&host) {
    if (base >= kStaticBase && base - kStaticBase < cint.staticTop) {
        uint32_t start, stop;
        if (!findObject(base - kStaticBase, start, stop)) return false;
        lo = kStaticBase + start;
        hi = kStaticBase + stop;
        host = cint.staticArea.data() + start;
        return true;
    }
    if (base >= cint.sp && base < kStackTop) {
        uint64_t top;
        stackObject(base, lo, top);
        hi = uint32_t(top);
        host = cint.stack.data() + (lo - kStackBottom);
        return true;
    }
    return false;
}

uint32_t cintWritableExtent(uint32_t addr) {
    return extent(addr, true);
}

uint32_t cintReadableExtent(uint32_t addr) {
    return extent(addr, false);
}

// Fails quietly, with out empty, when nothing is readable at addr. A string without a terminator
// ends at its object's end or at limit, whichever comes first: with 10 bytes left and limit 4, at
// most 4 are copied.
bool cintReadString(uint32_t addr, std::string &out, size_t limit) {
    out.clear();
    uint32_t n = cintReadableExtent(addr);
    if (n == 0) return false;
    const uint8_t *p = cintResolveQuiet(addr, 1, false);
    if (!p) return false;
    size_t length = strnlen(reinterpret_cast<const char *>(p), std::min<size_t>(n, limit));
    out.assign(reinterpret_cast<const char *>(p), length);
    return true;
}

// ---- Loads and stores --------------------------------------------------------------

int32_t cintTruncate(double d) {
    // Toward zero, wrapping to 32 bits; NaN and huge values give the
    // "integer indefinite" the processor gives.
    if (!(d > -9.2e18 && d < 9.2e18)) return INT32_MIN;
    // The range test above keeps the 64-bit conversion defined, then the low 32 bits are kept:
    // -1.5 gives -1 and 3000000000.0 gives -1294967296.
    return int32_t(uint32_t(uint64_t(int64_t(d))));
}

static int32_t integerOf(const CintValue &v) {
    return cintIsReal(v.type) ? cintTruncate(v.cell.d) : v.cell.i;
}

void cintLoad(CintValue *v, uint32_t addr, const CintType &type) {
    cintSetValueType(*v, type);
    // Clears the cell first, so a load that fails to resolve leaves zero rather than an old value.
    v->cell.d = 0;
    if (type.code == CT_ARRAY || type.code == CT_STRUCT || type.code == CT_UNION) {
        // Arrays, structs and unions are represented by their address; no memory is read or
        // checked until an element or member is.
        v->cell.i = int32_t(addr);
        return;
    }
    // When code is only parsed, the value gets the type a real load would give, including
    // promotion of char and short to int, but memory stays untouched.
    if (!cint.evaluating) {
        if (type.code >= CT_CHAR && type.code <= CT_USHORT) v->type = CT_INT;
        return;
    }
    switch (type.code) {
    case CT_DOUBLE:
        if (const uint8_t *p = cintResolve(addr, 8, false)) std::memcpy(&v->cell.d, p, 8);
        return;
    case CT_FLOAT: {
        float f = 0;
        if (const uint8_t *p = cintResolve(addr, 4, false)) std::memcpy(&f, p, 4);
        v->cell.d = f;
        return;
    }
    case CT_INT:
    case CT_LONG:
    case CT_ULONG:
    case CT_UINT:
    case CT_STRING:
    case CT_MATRIX:
    case CT_POINTER:
    case CT_ENUM:
    case CT_FUNCTION:
        if (const uint8_t *p = cintResolve(addr, 4, false)) std::memcpy(&v->cell.i, p, 4);
        return;
    case CT_CHAR:
    case CT_UCHAR:
        // Narrow types widen to int by their own signedness: byte 0xFF reads as -1 for CT_CHAR and
        // 255 for CT_UCHAR.
        v->type = CT_INT;
        if (const uint8_t *p = cintResolve(addr, 1, false))
            v->cell.i = type.code == CT_CHAR ? int32_t(int8_t(*p)) : int32_t(*p);
        return;
    case CT_SHORT:
    case CT_USHORT: {
        v->type = CT_INT;
        uint16_t s = 0;
        if (const uint8_t *p = cintResolve(addr, 2, false)) std::memcpy(&s, p, 2);
        v->cell.i = type.code == CT_SHORT ? int32_t(int16_t(s)) : int32_t(s);
        return;
    }
    default:
        cintError("Unknown type for var(%d)\n", type.code);
        return;
    }
}

// Converts v to the type of the destination, not its own. Nothing is written while not evaluating,
// and a CT_NONE destination is ignored without a message.
void cintStore(const CintValue &v, uint32_t addr, const CintType &type) {
    if (!cint.evaluating || type.code == CT_NONE) return;
    int width;
    switch (type.code) {
    case CT_DOUBLE:
        width = 8;
        break;
    case CT_CHAR:
    case CT_UCHAR:
        width = 1;
        break;
    case CT_SHORT:
    case CT_USHORT:
        width = 2;
        break;
    case CT_FLOAT:
    case CT_INT:
    case CT_LONG:
    case CT_ULONG:
    case CT_UINT:
    case CT_STRING:
    case CT_MATRIX:
    case CT_POINTER:
    case CT_ENUM:
    case CT_FUNCTION:
        width = 4;
        break;
    default:
        cintError("Unknown type in assign v to m(%d)\n", type.code);
        return;
    }
    // Asking for write access makes handle addresses fail here, so variables bound to host data
    // cannot be assigned this way.
    uint8_t *p = cintResolve(addr, uint32_t(width), true);
    if (!p) return;
    if (type.code == CT_DOUBLE) {
        double d = cintIsReal(v.type) ? v.cell.d : double(v.cell.i);
        std::memcpy(p, &d, 8);
    } else if (type.code == CT_FLOAT) {
        float f = float(cintIsReal(v.type) ? v.cell.d : double(v.cell.i));
        std::memcpy(p, &f, 4);
    } else {
        int32_t i = integerOf(v);
        // A matrix stored in memory must outlive the expression, so it loses its temporary mark
        // before cintFreeTemporaryMatrices can free it.
        if (type.code == CT_MATRIX) cintKeepMatrix(i);
        std::memcpy(p, &i, size_t(width)); // little-endian: the low bytes
    }
}

// ---- Handles ---------------------------------------------------------------------------

uint32_t cintHostHandle(const void *data, uint32_t size) {
    if (!data) return 0;
    // One slot spans 1 << kHandleShift bytes; a larger size would reach into the next slot's
    // addresses.
    size = std::min<uint32_t>(size, 1u << kHandleShift);
    for (int i = 0; i < kHandleCount; ++i)
        if (cint.handles[i].data == data && cint.handles[i].size == size)
            return kHandleBase + (uint32_t(i) << kHandleShift);
    // Slots are handed out in rotation, so a handle address stands for its object only until its
    // slot comes round again or the handles are cleared.
    int slot = cint.nextHandle;
    cint.nextHandle = (cint.nextHandle + 1) % kHandleCount;
    cint.handlesUsed = true;
    cint.handles[slot] = {static_cast<const uint8_t *>(data), size};
    return kHandleBase + (uint32_t(slot) << kHandleShift);
}

void cintClearHandles() {
    if (!cint.handlesUsed) return;
    for (CintHandle &h : cint.handles)
        h = {nullptr, 0};
    cint.handlesUsed = false;
}

// ---- Matrices ------------------------------------------------------------------------------

static int32_t matrixWord(size_t index) {
    // Packs the tag in the top four bits, the generation in the next eight and the index in the
    // low twenty. Generation 3 at index 5 adds 0x00300005 to the tag.
    return int32_t(kMatrixIdBase | (uint32_t(cint.matrices[index].generation) << 20) |
                   uint32_t(index));
}

static CintMatrixEntry *matrixEntry(int32_t id) {
    uint32_t word = uint32_t(id);
    if ((word & 0xF0000000u) != kMatrixIdBase) return nullptr;
    size_t index = word & 0xFFFFF;
    uint8_t generation = uint8_t((word >> 20) & 0xFF);
    if (index >= cint.matrices.size()) return nullptr;
    CintMatrixEntry &e = cint.matrices[index];
    // A generation mismatch means the slot was released since the id was made, so an old id finds
    // nothing instead of another matrix.
    return e.m && e.generation == generation ? &e : nullptr;
}

int32_t cintMatrixId(MATRIX *m, bool temporary) {
    if (!m) return 0;
    for (size_t i = 0; i < cint.matrices.size(); ++i)
        if (cint.matrices[i].m == m) {
            // The mark is only ever removed here: asking again with temporary set does not make a
            // kept matrix temporary.
            if (!temporary) cint.matrices[i].temporary = false;
            return matrixWord(i);
        }
    size_t index;
    if (!cint.freeMatrixIds.empty()) {
        index = cint.freeMatrixIds.back();
        cint.freeMatrixIds.pop_back();
    } else {
        // Keeps the index within the twenty bits matrixWord has for it; 0 is the same result as
        // for a null matrix.
        if (cint.matrices.size() >= 0xFFFFF) return 0;
        index = cint.matrices.size();
        cint.matrices.emplace_back();
    }
    cint.matrices[index].m = m;
    cint.matrices[index].temporary = temporary;
    return matrixWord(index);
}

MATRIX *cintMatrixById(int32_t id) {
    CintMatrixEntry *e = matrixEntry(id);
    return e ? e->m : nullptr;
}

void cintKeepMatrix(int32_t id) {
    if (CintMatrixEntry *e = matrixEntry(id)) e->temporary = false;
}

// With freeIt false the entry is dropped but the matrix itself is left alone. An unknown or stale
// id is ignored, so releasing twice does no harm.
void cintReleaseMatrix(int32_t id, bool freeIt) {
    CintMatrixEntry *e = matrixEntry(id);
    if (!e) return;
    if (freeIt) gfree(e->m);
    e->m = nullptr;
    e->temporary = false;
    // Must change before the slot is reused, or ids still held in variables would reach the next
    // matrix placed there.
    ++e->generation;
    cint.freeMatrixIds.push_back(uint32_t(e - cint.matrices.data()));
}

void cintFreeTemporaryMatrices() {
    // Releasing empties an entry without removing it from the vector, so the loop's indexes stay
    // valid.
    for (size_t i = 0; i < cint.matrices.size(); ++i)
        if (cint.matrices[i].m && cint.matrices[i].temporary)
            cintReleaseMatrix(matrixWord(i), true);
}

void cintFreeAllMatrices() {
    for (size_t i = 0; i < cint.matrices.size(); ++i)
        if (cint.matrices[i].m) cintReleaseMatrix(matrixWord(i), true);
}

// ---- Entries -----------------------------------------------------------------------------------

void cintEnter() {
    cintPoolInit();
    // Only the outermost entry cleans up and restarts the counters; a nested one would destroy
    // handles and temporaries its caller still uses.
    if (cint.entryDepth++ == 0) {
        // Host objects reached last time may be gone by now.
        cintClearHandles();
        cintFreeTemporaryMatrices();
        cint.steps = 0;
        cint.nesting = 0;
    }
}

void cintLeave() {
    if (cint.entryDepth > 0) --cint.entryDepth;
}
