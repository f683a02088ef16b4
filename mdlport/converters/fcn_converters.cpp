// Fcn and MATLAB Fcn: a compound around a native "expression" block
// prefilled with the block's expression, its input references rewritten
// to the native $1, $2, ..., with labels asking the user to check it.
#include "mdlport/converters/converter_texts.h"

#include <cctype>

namespace mdl {

namespace {

bool wordCharacter(char c) {
    // The cast matters: isalnum() is undefined for negative values, which a plain char can hold
    // for non-ASCII text.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Replaces every "u<open><k><close>" whose u starts a name; true when one was.
bool replaceNumbered(std::string &text, char open, char close, int k) {
    // For k = 2 with square brackets, "u[2]" becomes "$2".
    std::string pattern = std::string("u") + open + std::to_string(k) + close, by = "$" + std::to_string(k);
    bool found = false;
    for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at)) {
        // The match is the tail of a longer name and is stepped over: "u[1]+menu[1]" becomes
        // "$1+menu[1]".
        if (at > 0 && wordCharacter(text[at - 1])) {
            at += pattern.size();
            continue;
        }
        text.replace(at, pattern.size(), by);
        // Continues behind the inserted text so it is not searched again.
        at += by.size();
        found = true;
    }
    return found;
}

// A "u[" or "u(" followed by a digit, its u starting a name.
bool hasNumberedReference(const std::string &text) {
    for (size_t at = text.find('u'); at != std::string::npos; at = text.find('u', at + 1)) {
        if (at > 0 && wordCharacter(text[at - 1])) continue;
        // The length check comes first so that at + 2 stays inside the text. "u[i]" does not
        // count, because its index is not a digit.
        if (at + 2 < text.size() && (text[at + 1] == '[' || text[at + 1] == '(') &&
            std::isdigit(static_cast<unsigned char>(text[at + 2])))
            return true;
    }
    return false;
}

// The record that sets an expression block's text: one quoted string.
std::string expressionScript(const std::string &expression) {
    return "n=\"" + recordQuoted(expression) + "\"\ncEOF";
}

class FcnConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        // The output is one value, however wide the input is.
        scalarOutputDimensions(*this);
    }

    // Every u standing alone becomes $1.
    static std::string replaceBareInput(const std::string &text) {
        std::string out = text;
        for (size_t at = out.find('u'); at != std::string::npos; at = out.find('u', at + 1)) {
            // A u with a name character on either side belongs to a longer name: "sin(u)+mu"
            // becomes "sin($1)+mu".
            bool before = at > 0 && wordCharacter(out[at - 1]);
            bool after = at + 1 < out.size() && wordCharacter(out[at + 1]);
            if (before || after) continue;
            out.replace(at, 1, "$1");
        }
        return out;
    }

    void generate() override {
        // Counted as partial because the user still has to check the expression.
        FilterStatusAccess().countPartial();
        const char *error = "Fcn";
        std::string expr = resolveVariables(settingText(*this, "Expr", "sin(u[1]*exp(2.3*(-u[2])))"), false);
        DimensionPair d = knownInput(*this);
        if (!elementWise(d)) d = scalarDimensions;
        // The expression block gets one input per element, so that $k reads element k.
        int n = d.isNonScalar() ? d.elementCount() : 1;
        Node *c = makeCompoundNode(error, "Fcn", x, y, 1, 1);
        makeLabelNode(100, 50, "This compound block has been generated to implement a user-defined expression.", error,
                      c);
        makeLabelNode(100, 80, textf("SIMULINK expression: %s", expr.c_str()).c_str(), error, c);
        makeLabelNode(100, 110, "Copy this expression into the Tarnis expression block below.", error, c);
        makeLabelNode(100, 140, "Then replace u and u[1] by $1, u[2] by $2 etc..", error, c);
        makeLabelNode(100, 170, "If it does not work, implement the expression using arithmetic and transcendental blocks.",
                      error, c);
        Node *e = makePlainNode("expression", 200, 300, n, error, c, 1);
        // Works on a copy, since the label above shows the expression before rewriting.
        std::string rewritten = expr;
        // Numbered references until none is left (a variable index ends it).
        for (int k = 1; k <= kMaxPortCount; ++k) {
            // Indexes may have gaps: in "u[1]+u[3]" nothing is replaced for k = 2, but the
            // remaining u[3] keeps the loop going. An index such as "u[1+1]" starts with a digit
            // yet never matches, and there kMaxPortCount ends the search.
            if (replaceNumbered(rewritten, '[', ']', k) || replaceNumbered(rewritten, '(', ')', k)) continue;
            if (!hasNumberedReference(rewritten)) break;
        }
        // Must follow the numbered pass, or "u[1]" would turn into "$1[1]". With a vector input a
        // bare u names no single element and is left alone.
        if (d.isScalar()) rewritten = replaceBareInput(rewritten);
        applyNodeScript(e, expressionScript(rewritten).c_str());
        if (d.isNonScalar()) {
            Node *split = makePlainNode("vecToScalar", 100, 190, 1, error, c, n);
            nodeConnect(c, 1, 1, split, 1, 1);
            for (int k = 1; k <= n; ++k) nodeConnect(split, k, 0, e, k, 1);
        } else {
            // Only carries the wire from the compound's input to the expression block.
            Node *pass = makePlainNode("wirePositioner", 100, 220, 1, error, c, 1);
            nodeConnect(c, 1, 1, pass, 1, 1);
            nodeConnect(pass, 1, 0, e, 1, 1);
        }
        nodeConnect(e, 1, 0, c, 1, 0);
        // The coordinates are those given to the expression block above; keep them equal so that
        // the user finds it.
        ConversionLog().writeFormat(" - expression at (%d, %d) while generating %s\r\n", 200, 300, error);
        placeCompoundNode(c, x, y, 1, 1);
        nativeBlock = c;
        applyOrientation();
    }
};

class MatlabFcnConverter : public LeafBlockConverter {
  public:
    void analyse(int, int) override {
        ++analysisCount;
        parse();
        // The result may be null, which is tested below before it is read.
        const double *v = outputs.evaluate(this, dimensionsParameter(), "-1");
        const DimensionPair &d = outputs.analysedDimensions;
        // A size the model cannot mean (NaN, huge) counts as -2: unknown.
        auto count = [](double value) {
            // The range is tested before the cast, as converting NaN or a huge double to int is
            // undefined; NaN fails both comparisons. Fractions are cut, so 2.7 gives 2.
            return value >= -1 && value <= kMaxPortCount ? int(value) : -2;
        };
        // The start values mean "same as the input" and stay if the setting yields no usable
        // numbers. A scalar 5 gives 1x5, and [2 3] gives 2x3.
        int r = 1, c = -1;
        if (d.isScalar()) {
            c = v ? count(*v) : -1;
        } else if (d != unknownDimensions && outputs.valueCount() >= 2) {
            r = count(outputs.values[0]);
            c = count(outputs.values[1]);
        }
        if (c == -1) {
            if (dimensions[P_IN].size() == 0) return setOutputDimensions(*this, unknownDimensions);
            const DimensionPair &in = dimensions[P_IN].elementAt(0);
            // With Output1D on, a known input is flattened: 2x3 becomes 1x6. An unknown or unset
            // size is passed on as it is, since its element count would mean nothing.
            if (settingText(*this, "Output1D", "on") != "on" || in == unknownDimensions || !in.isSet())
                return setOutputDimensions(*this, in);
            return setOutputDimensions(*this, {1, in.elementCount()});
        }
        // Catches the -2 from count() in either position.
        if (r < 0 || c < 0 || r > kMaxPortCount || c > kMaxPortCount) return setOutputDimensions(*this, unknownDimensions);
        // 1x1 is replaced by the scalar constant, the form the other size checks use.
        setOutputDimensions(*this, r == 1 && c == 1 ? scalarDimensions : DimensionPair{r, c});
    }

    void generate() override {
        FilterStatusAccess().countPartial();
        const char *error = "MATLAB Fcn";
        parse();
        // Unlike in Fcn, the text is kept as written, without resolving variables.
        std::string expr = settingText(*this, "MATLABFcn", "sin");
        std::string dims = parameterText(*this, dimensionsParameter(), "-1");
        bool flat = settingText(*this, "Output1D", "on") == "on";
        Node *c = makeCompoundNode(error, "MATLAB\n  Fcn", x, y, 1, 1);
        makeLabelNode(100, 50, "This compound block was generated to implement a MATLAB function.", error, c);
        makeLabelNode(100, 80, textf("MATLAB function: %s", expr.c_str()).c_str(), error, c);
        makeLabelNode(100, 110, "Copy this expression into the Tarnis expression block below.", error, c);
        makeLabelNode(100, 140, "Then add the necessary arguments or replace u and u[1] by $1, u[2] by $2 etc..", error,
                      c);
        makeLabelNode(100, 170, "If it does not work implement the expression using arithmetic and transcendental blocks.",
                      error, c);
        makeLabelNode(100, 210,
                      textf("Output dimension(s) must be: %s\n  (-1 means that input and output dimensions are equal)",
                            dims.c_str())
                          .c_str(),
                      error, c);
        // The note on column order matters only when the block flattens its output.
        if (flat)
            makeLabelNode(370, 370,
                          "Use the scalarToVec block to output a 2-D array as a 1-D array\ncontaining the 2-D array's "
                          "elements in column-major order.\ni.e.[1 2 3; 4 5 6] will be transformed into [1 4 2 5 3 6]",
                          error, c);
        Node *e = makePlainNode("expression", 200, 300, 1, error, c, 1);
        std::string rewritten = expr;
        // The work is done in the condition: indexes are replaced from 1 upwards until one does
        // not occur, so "u[1]+u[2]" becomes "$1+$2".
        for (int k = 1; k <= kMaxPortCount && replaceNumbered(rewritten, '[', ']', k); ++k) {
        }
        applyNodeScript(e, expressionScript(rewritten).c_str());
        nodeConnect(c, 1, 1, e, 1, 1);
        nodeConnect(e, 1, 0, c, 1, 0);
        ConversionLog log;
        log.writeFormat(" - expression at (%d, %d) while generating %s\r\n", 200, 300, error);
        log.writeFormat("   The MATLAB function %s has to be implemented by user\r\n", expr.c_str());
        placeCompoundNode(c, x, y, 1, 1);
        nativeBlock = c;
        applyOrientation();
    }

  private:
    const char *dimensionsParameter() const {
        // The setting's name depends on the model version. parse() and generate() both ask here,
        // so the parsed size and the label text come from the same setting.
        return SystemContainer::instance().modelVersion < 400 ? "OutputWidth" : "OutputDimensions";
    }
    void parse() {
        MExprParser parser;
        parseParameter(dimensionsParameter(), "-1", parser, outputs);
    }
    MExpression outputs;
};

const ConverterRegistration fcn({"Fcn"}, makeConverter<FcnConverter>);
// Both spellings of the block name lead to the same converter.
const ConverterRegistration matlabFcn({"MATLAB Fcn", "MATLABFcn"}, makeConverter<MatlabFcnConverter>);

} // namespace

} // namespace mdl
