// What every block converter has in common: its registration under the
// Simulink names it answers to, the recurring dimension rules, the reading of
// its parameters (with the masked form of old model files), the log lines it
// writes, the element-wise expansion of vector blocks into scalar elements,
// and the folder its side files (tables, M-files) go to.
//
// A converter is a class derived from LeafBlockConverter (or one of the
// kind bases below) that fills analyse and generate:
//
//   class AbsConverter : public LeafBlockConverter {
//     public:
//       void analyse(int, int) override {
//           ++analysisCount;                                // every run counts
//           passThroughDimensions(*this);
//       }
//       void generate() override {
//           FilterStatusAccess().countConverted();          // first, always
//           nativeBlock = makePlainNode("abs", x, y, 1, "Abs", nullptr, 1);
//           applyOrientation();                             // last
//       }
//   };
//   const ConverterRegistration absRegistration({"Abs"}, makeConverter<AbsConverter>);
//
// Every analyse begins by counting its run (++analysisCount): the analysis
// stops re-queuing a block after 9 runs. A generate that throws CSyntaxException (the make services
// do, with their error text) or runs out of memory is logged and generation
// goes on with the next block.
#pragma once

#include "mdlport/framework/mexpr.h"
#include "mdlport/framework/model_items.h"
#include "mdlport/framework/system_container.h"
#include "mdlport/framework/translator.h"

#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace mdl {

// ---- Registration -----------------------------------------------------------------

// The factory of a converter class: null when memory ran out or the
// constructor threw.
template <class T> ModelItem *makeConverter() noexcept {
    try {
        return new T();
    } catch (...) {
        return nullptr;
    }
}

// One static object per converter class registers its factory under every
// spelling of its type. A name holding a line feed also matches a type text
// that writes it as the .mdl escape "\\n" (the reader keeps escapes).
class ConverterRegistration {
  public:
    ConverterRegistration(std::initializer_list<const char *> names, ItemFactory factory);
    bool registered = true;
};

// ---- Kind bases: the shared queryKind answers ----------------------------------------

// Needs no inputs to be analysed (code 0).
class SourceConverter : public LeafBlockConverter {
  public:
    bool queryKind(int code) override { return code == KIND_SOURCE || BlockConverter::queryKind(code); }
};
// A sink: never picked to be analysed with assumed inputs (code 1).
class SinkConverter : public LeafBlockConverter {
  public:
    bool queryKind(int code) override { return code == KIND_SINK || BlockConverter::queryKind(code); }
};
// State between input and output: may be analysed with unknown inputs (code 2).
class DelayConverter : public LeafBlockConverter {
  public:
    bool queryKind(int code) override { return code == KIND_DELAY || BlockConverter::queryKind(code); }
};

// ---- Dimension rules (each writes output 1 only when the block has one) --------------

void setOutputDimensions(BlockConverter &block, const DimensionPair &d);
// Output 1 is scalar.
void scalarOutputDimensions(BlockConverter &block);
// Output 1 is input 1's dimensions, unknown without an input.
void passThroughDimensions(BlockConverter &block);
// Output 1 is the combine of all inputs; scalar while an input is still
// unknown stays unknown.
void elementWiseDimensions(BlockConverter &block);
// Output 1 is the first non-scalar parameter's dimensions; else, without an
// input, unknown; else input 1's when every parameter is scalar or input 1
// is non-scalar.
void parameterOrInputDimensions(BlockConverter &block, std::initializer_list<DimensionPair> parameters);
// Unknown (0,-1) counts as scalar where native blocks are sized.
inline DimensionPair knownOrScalar(const DimensionPair &d) {
    return d.isSet() && d != unknownDimensions ? d : scalarDimensions;
}

// Native input and output counts of a block: in + enable + trigger + LConn +
// ifaction, and out + state + RConn.
int nativeInputCount(const BlockConverter &block);
int nativeOutputCount(const BlockConverter &block);

// ---- Parameters -----------------------------------------------------------------

// One numeric parameter of a converter: its Simulink name, the Simulink
// default text and the expression it is parsed into.
struct ParameterSpec {
    const char *name;
    const char *defaultText;
    MExpression *expression;
};

// The model-version switch: below version 2.01 the expressions are parsed
// from the parts "@1", "@2", ... of "MaskValueString" (split into maskValues
// once), otherwise from the named parameters or their defaults. Expressions
// already parsed are left alone.
void parseParameters(LeafBlockConverter &block, std::map<std::string, std::string> &maskValues,
                     std::initializer_list<ParameterSpec> parameters);
// The parameter's text, its default when empty, with workspace variables as
// native references (inline values when inlineValues).
std::string parameterText(BlockConverter &block, const char *name, const char *defaultText,
                          bool inlineValues = false);
// The same under the model-version switch: below version 2.01 the text is
// the mask's value "@k" (k from 1, the order of parseParameters).
std::string parameterText(LeafBlockConverter &block, std::map<std::string, std::string> &maskValues, int k,
                          const char *name, const char *defaultText, bool inlineValues = false);

// ---- Log lines ------------------------------------------------------------------

// " - <type> at (x, y) <what>\r\n": what the converter dropped or stood in for.
void logBlockWarning(const BlockConverter &block, const char *type, const char *what);
// The same with printf formatting of what.
void logBlockWarningFormat(const BlockConverter &block, const char *type, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// ---- Element-wise expansion ------------------------------------------------------

// A block working on a vector or matrix R built as one scalar element per
// signal element: single at the block's own position when R has one
// element, else cascading from a start position inside an outer compound
// that splits the inputs, joins the outputs and sources the expanded
// parameters as the globals "::_par%d_%d" (parameter, element). Every outer
// compound holds its own definitions, and each compound subtree has its own
// values of them, so two blocks using one parameter number do not meet.
//
//   ElementExpansion expand(*this, R, 200, 100, -5, 40);
//   for (int j = 1; j <= expand.count(); ++j) {
//       std::string gain = expand.parameter(1, gainDims, gainText, j);
//       Node *e = makeNodeWithParams("gain", expand.x(j), expand.y(j), 1, gain.c_str(), "Gain", nullptr);
//       expand.add(e);
//   }
//   expand.addParameterSource(1, gainText, gainDims, "Gain");
//   expand.finish("Gain", "Gain", ports[P_IN], ports[P_OUT]);   // sets nativeBlock
class ElementExpansion {
  public:
    // size: R (unknown or not set taken as scalar); (startX, startY) the first
    // element's position inside the outer compound, (stepX, stepY) from one
    // element to the next.
    ElementExpansion(BlockConverter &block, const DimensionPair &size, int startX, int startY, int stepX,
                     int stepY);
    // N, the element count of R (at least 1).
    int count() const { return count_; }
    // R is a known vector or matrix: elements go into an outer compound.
    bool expanded() const { return expanded_; }
    const DimensionPair &size() const { return size_; }
    // Where element j (1-based) is made: the block's position when single.
    int x(int j) const;
    int y(int j) const;
    // The value text of parameter k for element j: when expanded the global
    // "::_par<k>_<i>" (i = j when the parameter is non-scalar, else 1), else
    // the parameter's text itself.
    std::string parameter(int k, const DimensionPair &parameterSize, const std::string &text, int j) const;
    // Keeps element j's node (made without a parent; finish moves it).
    void add(Node *element) { elements_.push_back(element); }
    const std::vector<Node *> &elements() const { return elements_; }
    // A parameter the outer compound sources (only when expanded).
    void addParameterSource(int k, const std::string &text, const DimensionPair &parameterSize,
                            const std::string &label);
    // Expanded: the outer compound named outerName with inputs and outputs at
    // the block's position, the adapters, the parameter sources in number
    // order, placed. Single: the one element. Either becomes the block's
    // native block and is returned; the caller then applies the orientation.
    Node *finish(const char *outerName, const char *error, int inputs, int outputs);

  private:
    struct Source {
        int k;
        std::string text;
        DimensionPair size;
        std::string label;
    };
    BlockConverter &block_;
    DimensionPair size_;
    int count_;
    bool expanded_;
    int startX_, startY_, stepX_, stepY_;
    std::vector<Node *> elements_;
    std::vector<Source> sources_;
};

// ---- Side files -----------------------------------------------------------------

// Files that converters write for native blocks (tables, M-files): all of
// them in one folder of the importer's own beside the model ("pump_files"
// for pump.mdl), created when the first file is asked for. Native texts name
// them by the absolute path returned here; no path is handed out twice in
// one import, and nothing is written outside the folder.
class SideFiles {
  public:
    // The folder's absolute path (not created).
    static std::string folder();
    // A fresh absolute path in the folder for a file named after base (a
    // block's name: only letters, digits, '_', '-' and blanks are kept,
    // blanks as '_') with the extension (".map"); a name already handed out
    // gets "_2", "_3", ... Creates the folder; throws CSyntaxException with
    // the error text when it cannot.
    static std::string reserve(const std::string &base, const char *extension, const char *error);
    // Opens a reserved path for writing (created or truncated; a link is not
    // followed); throws CSyntaxException with the error text when it cannot.
    static std::FILE *open(const std::string &path, const char *error);
    // Reserve and open in one; path out the reserved path.
    static std::FILE *create(const std::string &base, const char *extension, const char *error,
                             std::string &path);
    // Forgets the names handed out (each translation starts afresh).
    static void reset();
    // The paths handed out in this import, in order.
    static const std::vector<std::string> &handedOut();
};

} // namespace mdl
