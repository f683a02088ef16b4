// The library functions a C text may call: a table sorted by name, each
// entry with its prototype and one typed adapter that takes the arguments
// as values and reaches the interpreter's memory only through checked
// addresses.
#include "tarnis32/sim/expr/cint_internal.h"

#include "platform/core/process.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

double realArg(const CintValue *args, int count, int i) {
    if (i >= count) return 0.0;
    return cintIsReal(args[i].type) ? args[i].cell.d : double(args[i].cell.i);
}

int32_t intArg(const CintValue *args, int count, int i) {
    if (i >= count) return 0;
    return cintIsReal(args[i].type) ? cintTruncate(args[i].cell.d) : args[i].cell.i;
}

uint32_t addressArg(const CintValue *args, int count, int i) {
    return uint32_t(intArg(args, count, i));
}

// ---- Mathematics ---------------------------------------------------------------------

template <double (*F)(double)> CintValue unary(const CintValue *args, int count) {
    return cintDoubleValue(F(realArg(args, count, 0)));
}

template <double (*F)(double, double)> CintValue binary(const CintValue *args, int count) {
    return cintDoubleValue(F(realArg(args, count, 0), realArg(args, count, 1)));
}

double acosOf(double x) {
    return std::acos(x);
}
double asinOf(double x) {
    return std::asin(x);
}
double atan2Of(double y, double x) {
    return std::atan2(y, x);
}
double cosOf(double x) {
    return std::cos(x);
}
double coshOf(double x) {
    return std::cosh(x);
}
double expOf(double x) {
    return std::exp(x);
}
double fabsOf(double x) {
    return std::fabs(x);
}
double fmodOf(double x, double y) {
    return std::fmod(x, y);
}
double logOf(double x) {
    return std::log(x);
}
double log10Of(double x) {
    return std::log10(x);
}
double powOf(double x, double y) {
    return std::pow(x, y);
}
double sinOf(double x) {
    return std::sin(x);
}
double sinhOf(double x) {
    return std::sinh(x);
}
double sqrtOf(double x) {
    return std::sqrt(x);
}
double tanOf(double x) {
    return std::tan(x);
}
double tanhOf(double x) {
    return std::tanh(x);
}

// ---- Memory and texts --------------------------------------------------------------------

CintValue libMalloc(const CintValue *args, int count) {
    int32_t n = intArg(args, count, 0);
    if (n < 0) return cintIntValue(0);
    int32_t offset = cintPoolAlloc(uint32_t(n));
    return cintIntValue(offset < 0 ? 0 : int32_t(cintStaticAddress(offset)));
}

CintValue libFree(const CintValue *, int) {
    return cintIntValue(0);
}

// The text at addr, or false after the address message.
bool textArg(uint32_t addr, std::string &out) {
    if (cintReadString(addr, out)) return true;
    cintReportAddress(addr);
    return false;
}

// Writes text and its terminating zero at addr when the object there has
// room for them.
bool writeText(uint32_t addr, const std::string &text) {
    if (cintWritableExtent(addr) < text.size() + 1) {
        cintReportAddress(addr);
        return false;
    }
    uint8_t *p = cintResolve(addr, uint32_t(text.size() + 1), true);
    if (!p) return false;
    std::memcpy(p, text.c_str(), text.size() + 1);
    return true;
}

CintValue libStrcpy(const CintValue *args, int count) {
    uint32_t dst = addressArg(args, count, 0);
    std::string src;
    if (textArg(addressArg(args, count, 1), src)) writeText(dst, src);
    return cintIntValue(int32_t(dst));
}

CintValue libStrcat(const CintValue *args, int count) {
    uint32_t dst = addressArg(args, count, 0);
    std::string head, tail;
    if (textArg(dst, head) && textArg(addressArg(args, count, 1), tail))
        writeText(dst + uint32_t(head.size()), tail);
    return cintIntValue(int32_t(dst));
}

CintValue libStrcmp(const CintValue *args, int count) {
    std::string a, b;
    if (!textArg(addressArg(args, count, 0), a) || !textArg(addressArg(args, count, 1), b))
        return cintIntValue(0);
    int c = std::strcmp(a.c_str(), b.c_str());
    return cintIntValue(c < 0 ? -1 : c > 0 ? 1 : 0);
}

// ---- printf -------------------------------------------------------------------------------

void appendOutput(const std::string &text) {
    size_t room = size_t(kOutputTextSize) - std::min(cint.output.size(), size_t(kOutputTextSize));
    cint.output.append(text, 0, std::min(room, text.size()));
}

// Reads a width or precision: digits, or '*' taking the next argument.
int readCount(const std::string &format, size_t &j, const CintValue *args, int count, int &next) {
    if (j < format.size() && format[j] == '*') {
        ++j;
        return std::clamp(intArg(args, count, next++), -1024, 1024);
    }
    int n = 0;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9')
        n = std::min(n * 10 + (format[j++] - '0'), 1024);
    return n;
}

template <typename T> void formatInto(std::string &out, const std::string &spec, T value) {
    int n = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (n <= 0) return;
    std::string piece(size_t(n) + 1, '\0');
    std::snprintf(piece.data(), piece.size(), spec.c_str(), value);
    piece.resize(size_t(n));
    out += piece;
}

// Every conversion takes the next argument as the type it names, so an
// int argument for %f or a double for %d prints as the number it is.
CintValue libPrintf(const CintValue *args, int count) {
    std::string format, out;
    if (count < 1 || !textArg(addressArg(args, count, 0), format)) return cintIntValue(0);
    int next = 1;
    for (size_t k = 0; k < format.size(); ++k) {
        if (format[k] != '%') {
            out += format[k];
            continue;
        }
        size_t j = k + 1;
        std::string spec = "%";
        while (j < format.size() && std::strchr("-+ #0", format[j]) && format[j])
            spec += format[j++];
        bool hasWidth =
            j < format.size() && (format[j] == '*' || (format[j] >= '0' && format[j] <= '9'));
        if (hasWidth) spec += std::to_string(readCount(format, j, args, count, next));
        if (j < format.size() && format[j] == '.') {
            ++j;
            spec += '.' + std::to_string(std::max(readCount(format, j, args, count, next), 0));
        }
        while (j < format.size() && std::strchr("hlLqjzt", format[j]) && format[j])
            ++j; // every integer is 32 bits here
        if (j >= format.size()) {
            out += format.substr(k);
            break;
        }
        char conversion = format[j];
        k = j;
        switch (conversion) {
        case 'd':
        case 'i':
            formatInto(out, spec + 'd', intArg(args, count, next++));
            break;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            formatInto(out, spec + conversion, unsigned(intArg(args, count, next++)));
            break;
        case 'c':
            formatInto(out, spec + 'c', int(intArg(args, count, next++)));
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            formatInto(out, spec + conversion, realArg(args, count, next++));
            break;
        case 's': {
            std::string text;
            if (!textArg(addressArg(args, count, next++), text)) text = "(null)";
            formatInto(out, spec + 's', text.c_str());
            break;
        }
        case 'p':
            formatInto(out, std::string("%08X"), unsigned(intArg(args, count, next++)));
            break;
        case '%':
            out += '%';
            break;
        case 'n':
            ++next;
            break; // never writes through the pointer
        default:
            out += spec;
            out += conversion;
            break;
        }
    }
    appendOutput(out);
    return cintIntValue(int32_t(out.size()));
}

// ---- Time and chance ------------------------------------------------------------------------

CintValue libTime(const CintValue *args, int count) {
    int32_t now = int32_t(std::time(nullptr));
    uint32_t addr = addressArg(args, count, 0);
    if (addr) {
        CintValue v = cintIntValue(now);
        cintStore(v, addr, *cintBasicType(CT_INT));
    }
    return cintIntValue(now);
}

CintValue libCtime(const CintValue *args, int count) {
    static char text[64];
    uint32_t addr = addressArg(args, count, 0);
    const uint8_t *p = cintResolve(addr, 4, false);
    if (!p) return cintIntValue(0);
    int32_t seconds;
    std::memcpy(&seconds, p, 4);
    std::time_t t = seconds;
    const std::tm *tm = std::localtime(&t);
    if (!tm) return cintIntValue(0);
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", days[tm->tm_wday % 7],
                  months[tm->tm_mon % 12], tm->tm_mday, tm->tm_hour, tm->tm_min, tm->tm_sec,
                  1900 + tm->tm_year);
    return cintIntValue(int32_t(cintHostHandle(text, uint32_t(std::strlen(text) + 1))));
}

// The run time's generator: the same sequence on every system.
CintValue libRand(const CintValue *, int) {
    static uint32_t state = 1;
    state = state * 214013u + 2531011u;
    return cintIntValue(int32_t((state >> 16) & 0x7FFF));
}

// ---- Processes --------------------------------------------------------------------------------

CintProcessGate processGate = nullptr;

bool processAllowed(const char *name) {
    if (cint.processAllowed) return true;
    if (processGate) {
        if (processGate(name)) return true;
        cintError("'%s' refused: the start-up file may not run commands\n", name);
        return false;
    }
    cintError("'%s' may only be called from a start-up program or the workspace console\n", name);
    return false;
}

CintValue libSystem(const CintValue *args, int count) {
    if (!processAllowed("system")) return cintIntValue(-1);
    std::string command;
    if (!textArg(addressArg(args, count, 0), command)) return cintIntValue(-1);
    return cintIntValue(runShellCommand(command.c_str()));
}

CintValue libExecl(const CintValue *args, int count) {
    if (!processAllowed("execl")) return cintIntValue(-1);
    std::string path;
    if (!textArg(addressArg(args, count, 0), path)) return cintIntValue(-1);
    std::vector<std::string> argv;
    for (int i = 1; i < count; ++i) {
        uint32_t addr = addressArg(args, count, i);
        if (!addr) break;
        std::string text;
        if (!textArg(addr, text)) return cintIntValue(-1);
        argv.push_back(text);
    }
    return cintIntValue(replaceProcessImage(path.c_str(), argv));
}

CintValue libExit(const CintValue *args, int count) {
    if (!processAllowed("exit")) return cintIntValue(-1);
    closeAllFileSlots();
    std::exit(intArg(args, count, 0));
}

// ---- The table ----------------------------------------------------------------------------------

// The prototypes' char pointer lives as long as the table; interned types
// go with every full reset.
const CintType *staticCharPointer() {
    static CintType record{CT_POINTER, cintBasicType(CT_CHAR), {0}};
    return &record;
}

struct Prototypes {
    CintSymbol real[1], realReal[2], integer[1], text[1], textText[2], textAny[2], any[1];
    Prototypes() {
        const CintType *charPointer = staticCharPointer();
        auto set = [](CintSymbol &s, const CintType &type, CintSymbol *next) {
            s.storageClass = SC_TYPEDEF;
            s.type = type;
            s.next = next;
        };
        set(real[0], *cintBasicType(CT_DOUBLE), nullptr);
        set(realReal[0], *cintBasicType(CT_DOUBLE), &realReal[1]);
        set(realReal[1], *cintBasicType(CT_DOUBLE), nullptr);
        set(integer[0], *cintBasicType(CT_INT), nullptr);
        set(text[0], *charPointer, nullptr);
        set(textText[0], *charPointer, &textText[1]);
        set(textText[1], *charPointer, nullptr);
        set(textAny[0], *charPointer, &textAny[1]);
        set(textAny[1], *cintBasicType(CT_NONE), nullptr);
        set(any[0], *cintBasicType(CT_NONE), nullptr);
    }
};

const std::vector<CintLibraryEntry> &table() {
    static Prototypes p;
    static const std::vector<CintLibraryEntry> entries = {
        {CT_DOUBLE, "acos", unary<acosOf>, p.real},
        {CT_DOUBLE, "asin", unary<asinOf>, p.real},
        {CT_DOUBLE, "atan2", binary<atan2Of>, p.realReal},
        {CT_DOUBLE, "cos", unary<cosOf>, p.real},
        {CT_DOUBLE, "cosh", unary<coshOf>, p.real},
        {CT_INT, "ctime", libCtime, p.integer},
        {CT_INT, "execl", libExecl, p.textAny},
        {CT_INT, "exit", libExit, p.integer},
        {CT_DOUBLE, "exp", unary<expOf>, p.real},
        {CT_DOUBLE, "fabs", unary<fabsOf>, p.real},
        {CT_DOUBLE, "fmod", binary<fmodOf>, p.realReal},
        {CT_INT, "free", libFree, p.integer},
        {CT_DOUBLE, "log", unary<logOf>, p.real},
        {CT_DOUBLE, "log10", unary<log10Of>, p.real},
        {CT_INT, "malloc", libMalloc, p.any},
        {CT_DOUBLE, "pow", binary<powOf>, p.realReal},
        {CT_INT, "printf", libPrintf, p.any},
        {CT_INT, "rand", libRand, p.integer},
        {CT_DOUBLE, "sin", unary<sinOf>, p.real},
        {CT_DOUBLE, "sinh", unary<sinhOf>, p.real},
        {CT_DOUBLE, "sqrt", unary<sqrtOf>, p.real},
        {CT_INT, "strcat", libStrcat, p.textText},
        {CT_INT, "strcmp", libStrcmp, p.textText},
        {CT_INT, "strcpy", libStrcpy, p.textText},
        {CT_INT, "system", libSystem, p.text},
        {CT_DOUBLE, "tan", unary<tanOf>, p.real},
        {CT_DOUBLE, "tanh", unary<tanhOf>, p.real},
        {CT_INT, "time", libTime, p.integer},
    };
    return entries;
}

} // namespace

int cintLibraryCount() {
    return int(table().size());
}

const CintLibraryEntry &cintLibraryEntry(int index) {
    return table()[size_t(index)];
}

int cintFindLibrary(const char *name) {
    const auto &entries = table();
    int lo = 0, hi = int(entries.size()) - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = std::strcmp(name, entries[size_t(mid)].name);
        if (c == 0) return mid;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

CintProcessGate cintSetProcessGate(CintProcessGate gate) {
    CintProcessGate previous = processGate;
    processGate = gate;
    return previous;
}
