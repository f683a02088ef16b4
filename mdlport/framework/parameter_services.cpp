// Block parameters as native texts: lookups with defaults, workspace
// variables, dimensions and elements of value texts, and native names.
#include "mdlport/framework/model_items.h"
#include "mdlport/framework/system_container.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mdl {

namespace {

// Numbers the blocks whose name was handed out already.
int renamingCounter = 0;
// Value texts naming each other end here.
constexpr int kMaxScanDepth = 40;
// Counts the scanValueText() calls now running, for whatever block, since there is one variable
// for the whole program. A local guard raises and lowers it, so an early return cannot leave it
// too high.
int scanDepth = 0;

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isWordChar(char c) {
    return isLetter(c) || isDigit(c) || c == '_';
}

enum ScanToken { S_END, S_IDENT, S_NUMBER, S_COLON, S_SEMI, S_OPEN, S_CLOSE, S_FAIL };

class ValueScanner {
  public:
    // Keeps a reference to the text, not a copy, so the string must outlive the scanner.
    explicit ValueScanner(const std::string &text) : s(text) {}

    // Blanks, tabs and commas part the tokens and are skipped, so "[1,2 3]" and "[1 2 3]" scan
    // alike. S_IDENT and S_NUMBER leave their characters in text; the other kinds leave it empty.
    ScanToken next() {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == ',' || s[pos] == '\t')) ++pos;
        text.clear();
        if (pos >= s.size()) return S_END;
        char c = s[pos];
        if (isLetter(c)) {
            size_t b = pos;
            while (pos < s.size() && isWordChar(s[pos])) ++pos;
            text = s.substr(b, pos - b);
            return S_IDENT;
        }
        if (c == '\'') {
            size_t b = pos++;
            // A doubled quote belongs to the string: 'it''s' is one token, outer quotes included.
            // A string that is not closed fails.
            for (;;) {
                if (pos >= s.size()) return S_FAIL;
                if (s[pos] == '\'' && at(pos + 1) == '\'') pos += 2;
                else if (s[pos++] == '\'') break;
                else continue;
            }
            text = s.substr(b, pos - b);
            return S_IDENT;
        }
        if (isDigit(c) || c == '.' || c == '-' || c == '+') {
            size_t b = pos;
            if (!number()) return S_FAIL;
            // 2*3 is one number token.
            while (pos < s.size() && std::strchr("*+-/", s[pos]) && s[pos]) {
                // An operator must touch both numbers: "1-2" is one token, while "1 -2" is two
                // elements. When no number follows, as in "2*x", the scan fails instead of
                // yielding 2.
                size_t save = pos++;
                if (!number()) {
                    pos = save;
                    return S_FAIL;
                }
            }
            text = s.substr(b, pos - b);
            return S_NUMBER;
        }
        ++pos;
        if (c == ':') return S_COLON;
        if (c == ';') return S_SEMI;
        if (c == '[') return S_OPEN;
        if (c == ']') return S_CLOSE;
        return S_FAIL;
    }
    // Looks ahead without moving pos; trailing blanks, tabs and commas do not count as content.
    bool atEnd() {
        size_t p = pos;
        while (p < s.size() && (s[p] == ' ' || s[p] == ',' || s[p] == '\t')) ++p;
        return p >= s.size();
    }

    std::string text;

  private:
    char at(size_t i) const { return i < s.size() ? s[i] : '\0'; }
    bool number() {
        if (at(pos) == '-' || at(pos) == '+') ++pos;
        size_t digits = 0;
        while (isDigit(at(pos))) ++pos, ++digits;
        if (at(pos) == '.') {
            ++pos;
            while (isDigit(at(pos))) ++pos, ++digits;
        }
        // One digit on either side of the point is enough: "5." and ".5" pass, a lone "-" or "."
        // does not.
        if (!digits) return false;
        if ((at(pos) == 'e' || at(pos) == 'E')) {
            // The exponent is taken only when a digit follows. In "2em" pos stays on the "e", and
            // the letters become the next token.
            size_t p = pos + 1;
            if (at(p) == '+' || at(p) == '-') ++p;
            if (isDigit(at(p))) {
                pos = p;
                while (isDigit(at(pos))) ++pos;
            }
        }
        return true;
    }

    const std::string &s;
    size_t pos = 0;
};

// Values a, a + s, ... toward b; -1 above the element bound.
long long rangeCount(double a, double s, double b) {
    // A zero step would divide by zero and counts as no values. A NaN step passes this test, but
    // the negated comparison below turns it into -1.
    if (!(s != 0) || std::isnan(a) || std::isnan(b)) return 0;
    double span = (b - a) / s;
    if (span < 0) return 0;
    double n = std::floor(span);
    // Tested before the cast at the end, because converting a double too large for long long is
    // undefined.
    if (!(n < double(kMaxElements))) return -1;
    // Makes up for rounding at the end value. For 0:0.1:0.3 the quotient is just under 3 and
    // floors to 2, but 0 + 3 * 0.1 misses 0.3 by less than 2^-52, so n becomes 3 and the count 4.
    if (std::fabs(a + (n + 1) * s - b) <= std::ldexp(1.0, -52)) n += 1;
    return (long long)n + 1;
}

} // namespace

// ---- Parameter access -------------------------------------------------------------

void BlockConverter::parseParameter(const std::string &parameter, const std::string &defaultText,
                                    MExprParser &parser, MExpression &expression) {
    std::string text = getParameter(parameter);
    if (text.empty()) text = defaultText;
    // With a tree already present nothing is parsed, and the expression's text stays as it was.
    if (expression.hasTree()) return;
    parser.parse(text, expression);
    expression.text = text;
    expression.checkDimensions(this);
}

void LeafBlockConverter::readParameterText(std::string &text, DimensionPair &dims, const std::string &parameter,
                                           const std::string &defaultText) {
    text = getParameter(parameter);
    if (text.empty()) text = defaultText;
    dims = textDimensions(text);
    // A text the scanner cannot read is treated as a scalar, so callers do not see unknown
    // dimensions.
    if (dims == unknownDimensions) dims = scalarDimensions;
}

// Stores the parts between bars under "@1", "@2" and so on: "a||b" gives "a", "" and "b". A bar at
// the very end starts no further part, so "a|" sets only "@1".
void LeafBlockConverter::splitMaskValues(const std::string &text, std::map<std::string, std::string> &map) {
    if (text.empty()) return;
    size_t start = 0;
    int n = 1;
    for (;;) {
        size_t bar = text.find('|', start);
        map["@" + std::to_string(n++)] = text.substr(start, bar == std::string::npos ? bar : bar - start);
        if (bar == std::string::npos || bar + 1 >= text.size()) break;
        start = bar + 1;
    }
}

// ---- Variables ----------------------------------------------------------------------

std::string BlockConverter::resolveVariables(const std::string &text, bool inlineValues) {
    if (text.empty()) return text;
    static const char separators[] = "!@#$%^&*()+|[]{};:\\'.,<>/ -=~";
    std::string work = text;
    SystemContainer &container = SystemContainer::instance();
    size_t i = 0;
    // Words are found in the unchanged text and replaced in work, one occurrence for each word
    // met. With a global "a", "a+a" first becomes "::a+a"; the second word skips the occurrence
    // behind ':' and gives "::a+::a".
    while (i < text.size()) {
        while (i < text.size() && std::strchr(separators, text[i])) ++i;
        size_t b = i;
        while (i < text.size() && !std::strchr(separators, text[i])) ++i;
        std::string token = text.substr(b, i - b);
        if (token.empty() || !isLetter(token[0])) continue;
        bool global = false;
        std::string resolved = container.resolveName(this, token, &global);
        if (resolved == token && !global) continue;
        for (size_t at = work.find(token); at != std::string::npos; at = work.find(token, at + 1)) {
            size_t after = at + token.size();
            // Only whole words are replaced: a search for "k" passes over "k2" and "gk".
            if (after < work.size() && isWordChar(work[after])) continue;
            if (at > 0 && (work[at - 1] == ':' || isWordChar(work[at - 1]))) continue;
            std::string by = inlineValues ? resolved : global ? "::" + token : token;
            work.replace(at, token.size(), by);
            break;
        }
    }
    return work;
}

// ---- Dimensions and elements --------------------------------------------------------

DimensionPair LeafBlockConverter::textDimensions(const std::string &value) {
    DimensionPair d;
    std::string unused;
    scanValueText(d, value, false, {1, 1}, unused);
    return d;
}

// Finds the size of a value text and, if wanted, the text of the element at position, counted from
// 1. A lone number is a scalar, a lone name is resolved and its value scanned by a nested call,
// and brackets are read row by row. For "[1 2;3 4]" the size is 2 by 2, and row 2, column 1 gives
// "3". Since dims starts as unknown, an early return reports a text that could not be read.
void LeafBlockConverter::scanValueText(DimensionPair &dims, const std::string &value, bool elementWanted,
                                       DimensionPair position, std::string &element) {
    element.clear();
    dims = unknownDimensions;
    if (value.empty()) {
        dims = scalarDimensions;
        return;
    }
    if (scanDepth > kMaxScanDepth) return;
    struct Depth {
        Depth() { ++scanDepth; }
        ~Depth() { --scanDepth; }
    } depth;
    // A value that turns out unknown has no element.
    struct ClearOnUnknown {
        DimensionPair &dims;
        std::string &element;
        // The element may be stored before a later token fails: in "[5 6 )" the "5" is already
        // there when ")" stops the scan. This runs on return and empties it again.
        ~ClearOnUnknown() {
            if (dims == unknownDimensions) element.clear();
        }
    } clearOnUnknown{dims, element};
    SystemContainer &container = SystemContainer::instance();
    ValueScanner scan(value);
    ScanToken t = scan.next();
    if (t == S_NUMBER) {
        if (!scan.atEnd()) return;
        dims = scalarDimensions;
        // A single number answers for the first row; for a later row the element stays empty.
        if (elementWanted && position.rows <= 1) element = scan.text;
        return;
    }
    if (t == S_IDENT) {
        std::string name = scan.text;
        if (!scan.atEnd()) return;
        std::string resolved = container.resolveName(this, name);
        // A name that resolves to itself has no value to scan, and following it would only call
        // this again with the same text.
        if (resolved.empty() || resolved == name) return;
        scanValueText(dims, resolved, elementWanted, position, element);
        return;
    }
    if (t != S_OPEN) return;
    int rows = 0, firstCount = 0;
    for (;;) {
        // One row: items until ";" or "]".
        ++rows;
        long long count = 0;
        t = scan.next();
        while (t != S_SEMI && t != S_CLOSE) {
            // A bracket inside a row, a stray colon or a failed token leaves the whole text
            // unknown.
            if (t != S_NUMBER && t != S_IDENT) return;
            std::string item = t == S_IDENT ? container.resolveName(this, scan.text) : scan.text;
            t = scan.next();
            if (t != S_COLON) {
                ++count;
                if (elementWanted && rows == std::max(position.rows, 1) && count == std::max(position.columns, 1))
                    element = item;
                continue;
            }
            // A range a:b or a:s:b.
            t = scan.next();
            if (t != S_NUMBER && t != S_IDENT) return;
            std::string second = t == S_IDENT ? container.resolveName(this, scan.text) : scan.text;
            double a = std::atof(item.c_str()), s = 1, b = std::atof(second.c_str());
            t = scan.next();
            if (t == S_COLON) {
                t = scan.next();
                if (t != S_NUMBER && t != S_IDENT) return;
                std::string third = t == S_IDENT ? container.resolveName(this, scan.text) : scan.text;
                // A second colon shows that the middle number was the step: 1:2:7 has a = 1, s = 2
                // and b = 7, which makes four values.
                s = b;
                b = std::atof(third.c_str());
                t = scan.next();
            }
            long long n = rangeCount(a, s, b);
            if (n < 0 || count + n > kMaxElements) return;
            long long wanted = std::max(position.columns, 1);
            // The wanted column may lie inside the range. In "[10 1:3]" count is 1 and n is 3, so
            // column 3 gives 1 + (3 - 1 - 1) * 1 = 2.
            if (elementWanted && rows == std::max(position.rows, 1) && wanted > count && wanted <= count + n)
                element = formatNumber(a + double(wanted - count - 1) * s);
            count += n;
        }
        if (rows == 1) firstCount = int(count);
        if (t == S_CLOSE) break;
    }
    if (!scan.atEnd()) return;
    // The first row sets the column count; "[]" has one row without items and becomes
    // emptyDimensions.
    dims = firstCount == 0 ? emptyDimensions : DimensionPair{rows, firstCount};
}

// Scans the value once more for each column of the row. Each element gets a blank in front, so row
// 2 of "[1 2;3 4]" is "[ 3 4]", or " 3 4" when bare. Unknown texts are copied unchanged.
void LeafBlockConverter::rowVectorText(const std::string &value, int row, std::string &out, bool bare) {
    DimensionPair d = textDimensions(value);
    if (d == unknownDimensions) {
        out = value;
        return;
    }
    int columns = std::max(d.columns, 1);
    bool brackets = columns != 1 && !bare;
    out = brackets ? "[" : "";
    for (int c = 1; c <= columns; ++c) {
        DimensionPair unused;
        std::string element;
        scanValueText(unused, value, true, {row, c}, element);
        out += ' ';
        out += element;
    }
    if (brackets) out += ']';
}

// Writes real values as complex pairs with a zero imaginary part; a scalar "5" becomes "(5,0) ",
// trailing blank included.
std::string LeafBlockConverter::complexPairsText(const std::string &value, const DimensionPair &dims) {
    std::string out;
    int n = dims.elementCount();
    for (int e = 1; e <= n; ++e) {
        std::string element = value;
        if (dims.isNonScalar()) {
            DimensionPair unused;
            scanValueText(unused, value, true, dims.positionOf(e), element);
        }
        out += "(" + stripVectorBrackets(element) + ",0) ";
    }
    return out;
}

// Looks at characters, not syntax. Exponents, commas and plus signs make it false, and so does a
// text of nothing but brackets and blanks.
bool LeafBlockConverter::isNumericText(const std::string &text) {
    if (text.find_first_not_of("[] ") == std::string::npos) return false;
    return text.find_first_not_of("0123456789[]-. ") == std::string::npos;
}

// ---- Native texts and names ---------------------------------------------------------

std::string BlockConverter::stripVectorBrackets(const std::string &text) {
    if (text.empty()) return text;
    size_t f = text.find_first_not_of(' ');
    if (f == std::string::npos) return "";
    size_t l = text.find_last_not_of(' ');
    std::string out;
    if (text[f] == '[' && text[l] == ']') {
        for (size_t i = f + 1; i < text.size(); ++i)
            if (text[i] != ']') out += text[i];
    } else {
        out = text.substr(f);
    }
    std::replace(out.begin(), out.end(), ',', ' ');
    return out;
}

// A scalar keeps its value text. Otherwise k = 3 and e = 5 give "::_par3_5", or "::_par3_1" when
// the element itself is scalar.
std::string BlockConverter::parameterVariableName(const DimensionPair &dimensions,
                                                  const DimensionPair &elementDimensions, const std::string &value,
                                                  int k, int e) {
    if (!dimensions.isNonScalar()) return value;
    char text[64];
    std::snprintf(text, sizeof text, "::_par%d_%d", k, elementDimensions.isNonScalar() ? e : 1);
    return text;
}

std::string LeafBlockConverter::uniqueNodeName() {
    // The name holds a line break as a backslash and an "n", which becomes a blank; other
    // characters outside letters, digits, "_" and blank are dropped. A name already used gets the
    // shared counter as a suffix, such as "Gain_0".
    std::string text = name, kept;
    for (size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 1))
        text.replace(at, 2, " ");
    for (char c : text)
        if (isWordChar(c) || c == ' ') kept += c;
    std::vector<std::string> &used = SystemContainer::instance().usedNames;
    if (std::find(used.begin(), used.end(), kept) == used.end()) {
        used.push_back(kept);
        return kept;
    }
    return kept + "_" + std::to_string(renamingCounter++);
}

std::string LeafBlockConverter::sampleTimeText(const double *sampleTime, const std::string &defaultText) {
    if (!sampleTime) return defaultText;
    double t = *sampleTime;
    // Zero, negative and NaN sample times are replaced by the simulation's time step.
    if (!(t > 0)) {
        SIM_INFO info{};
        tarnisRequest(TRQ_GET_TARNIS_STATE, &info, sizeof info);
        t = info.timeStep;
    }
    return formatNumber(t);
}

} // namespace mdl
