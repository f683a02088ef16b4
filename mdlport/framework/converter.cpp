/*
 * Supplies the steps that block converters share while a model is analysed and then rebuilt from
 * native nodes. In analysis, parameters are parsed into expressions, and the dimension rules weigh
 * parameter and input sizes to fill output 1. In generation, parameterText yields the text to
 * write, ElementExpansion spreads a vector block over scalar elements in one compound, and
 * SideFiles hands out file paths. Those paths and names are kept in statics shared by all
 * converters until SideFiles::reset clears them, so a reset belongs before each new import.
 */
#include "mdlport/framework/converter.h"

#include "mdlport/framework/host.h"

#include <algorithm>
#include <cstdarg>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace mdl {

namespace fs = std::filesystem;

// ---- Registration -----------------------------------------------------------------

ConverterRegistration::ConverterRegistration(std::initializer_list<const char *> names,
                                             ItemFactory factory) {
    BlockRegistry &registry = BlockRegistry::instance();
    // The call stands before the &&, so the remaining names are still registered after one has
    // failed, and registered stays false from then on.
    for (const char *name : names) registered = registry.registerBlock(name, factory) && registered;
}

// ---- Dimension rules --------------------------------------------------------------

void setOutputDimensions(BlockConverter &block, const DimensionPair &d) {
    if (block.dimensions[P_OUT].size() > 0) block.dimensions[P_OUT].elementAt(0) = d;
}

void scalarOutputDimensions(BlockConverter &block) {
    setOutputDimensions(block, scalarDimensions);
}

void passThroughDimensions(BlockConverter &block) {
    const DimensionArray &in = block.dimensions[P_IN];
    setOutputDimensions(block, in.size() > 0 ? in.elementAt(0) : unknownDimensions);
}

void elementWiseDimensions(BlockConverter &block) {
    const DimensionArray &in = block.dimensions[P_IN];
    DimensionPair out = unknownDimensions;
    bool someUnknown = false;
    for (int i = 0; i < in.size(); ++i) {
        const DimensionPair &d = in.elementAt(i);
        if (d == unknownDimensions || !d.isSet()) someUnknown = true;
        // Starts from input 1 itself instead of combining it with the unknown start value, which
        // remains the answer when there are no inputs.
        out = i == 0 ? d : DimensionPair::combine(out, d);
    }
    // An unknown input may yet turn out to be a vector, so scalar would be too early an answer. A
    // non-scalar result is kept even while other inputs are unknown.
    if (out.isScalar() && someUnknown) out = unknownDimensions;
    setOutputDimensions(block, out);
}

void parameterOrInputDimensions(BlockConverter &block, std::initializer_list<DimensionPair> parameters) {
    for (const DimensionPair &p : parameters)
        if (p.isNonScalar()) {
            setOutputDimensions(block, p);
            return;
        }
    const DimensionArray &in = block.dimensions[P_IN];
    if (in.size() == 0) {
        setOutputDimensions(block, unknownDimensions);
        return;
    }
    bool allScalar = true;
    // Non-scalar parameters have already returned above. An unknown one counts as scalar here, so
    // it does not hold back input 1's dimensions.
    for (const DimensionPair &p : parameters) allScalar = allScalar && knownOrScalar(p).isScalar();
    const DimensionPair &first = in.elementAt(0);
    setOutputDimensions(block, allScalar || first.isNonScalar() ? first : unknownDimensions);
}

int nativeInputCount(const BlockConverter &b) {
    return b.ports[P_IN] + b.ports[P_ENABLE] + b.ports[P_TRIGGER] + b.ports[P_LCONN] + b.ports[P_IFACTION];
}

int nativeOutputCount(const BlockConverter &b) {
    return b.ports[P_OUT] + b.ports[P_STATE] + b.ports[P_RCONN];
}

// ---- Parameters -----------------------------------------------------------------

void parseParameters(LeafBlockConverter &block, std::map<std::string, std::string> &maskValues,
                     std::initializer_list<ParameterSpec> parameters) {
    MExprParser parser;
    if (SystemContainer::instance().modelVersion < 201) {
        // The caller's map serves as a cache: it is split only while empty, so later calls with
        // the same map reuse the parts.
        if (maskValues.empty()) LeafBlockConverter::splitMaskValues(block.getParameter("MaskValueString"), maskValues);
        int k = 0;
        for (const ParameterSpec &p : parameters) {
            // Counted before the skip, so a parameter passed over still uses up its number: with
            // the second of three skipped, the third reads "@3".
            ++k;
            if (!p.expression || p.expression->hasTree()) continue;
            auto it = maskValues.find("@" + std::to_string(k));
            // A missing part and an empty one both fall back to the default.
            std::string text = it == maskValues.end() || it->second.empty() ? p.defaultText : it->second;
            parser.parse(text, *p.expression);
            p.expression->text = text;
            p.expression->checkDimensions(&block);
        }
        return;
    }
    for (const ParameterSpec &p : parameters)
        if (p.expression) block.parseParameter(p.name, p.defaultText, parser, *p.expression);
}

std::string parameterText(BlockConverter &block, const char *name, const char *defaultText, bool inlineValues) {
    std::string text = block.getParameter(name);
    // A null default is taken as empty text, since a std::string must not be assigned a null
    // pointer.
    if (text.empty()) text = defaultText ? defaultText : "";
    return block.resolveVariables(text, inlineValues);
}

std::string parameterText(LeafBlockConverter &block, std::map<std::string, std::string> &maskValues, int k,
                          const char *name, const char *defaultText, bool inlineValues) {
    if (SystemContainer::instance().modelVersion >= 201)
        return parameterText(block, name, defaultText, inlineValues);
    if (maskValues.empty()) LeafBlockConverter::splitMaskValues(block.getParameter("MaskValueString"), maskValues);
    // k has to be the parameter's place in the list given to parseParameters, counted from 1, or
    // text and parsed expression would come from different parts.
    auto it = maskValues.find("@" + std::to_string(k));
    std::string text = it == maskValues.end() || it->second.empty() ? std::string(defaultText ? defaultText : "")
                                                                    : it->second;
    return block.resolveVariables(text, inlineValues);
}

// ---- Log lines ------------------------------------------------------------------

void logBlockWarning(const BlockConverter &block, const char *type, const char *what) {
    ConversionLog().writeFormat(" - %s at (%d, %d) %s\r\n", type, block.x, block.y, what);
}

void logBlockWarningFormat(const BlockConverter &block, const char *type, const char *format, ...) {
    char what[2048];
    va_list args;
    va_start(args, format);
    // Cuts what does not fit at 2047 characters plus the terminator. The result is then passed on
    // as an argument, not as a format, so percent signs in it are printed as they are.
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    logBlockWarning(block, type, what);
}

// ---- Element-wise expansion ------------------------------------------------------

ElementExpansion::ElementExpansion(BlockConverter &block, const DimensionPair &size, int startX, int startY,
                                   int stepX, int stepY)
    : block_(block), size_(knownOrScalar(size)), startX_(startX), startY_(startY), stepX_(stepX),
      stepY_(stepY) {
    expanded_ = size_.isNonScalar();
    // Zero rows count as one: 0 by 5 gives 5 elements and 3 by 4 gives 12. The product is formed
    // in long long so that large sizes reach the range check below without overflowing int.
    long long n = expanded_ ? (long long)(size_.rows == 0 ? 1 : size_.rows) * size_.columns : 1;
    // A size the model cannot mean; the make services would refuse far earlier.
    if (n < 1 || n > kMaxPortCount) {
        // All three are reset together, so that count, positions, parameter texts and finish agree
        // on a single element.
        expanded_ = false;
        n = 1;
        size_ = scalarDimensions;
    }
    count_ = int(n);
    elements_.reserve(size_t(count_));
}

int ElementExpansion::x(int j) const {
    // With a start of 200 and a step of -5, element 3 stands at 200 + 2 * -5 = 190.
    return expanded_ ? startX_ + (j - 1) * stepX_ : block_.x;
}

int ElementExpansion::y(int j) const {
    return expanded_ ? startY_ + (j - 1) * stepY_ : block_.y;
}

std::string ElementExpansion::parameter(int k, const DimensionPair &parameterSize, const std::string &text,
                                        int j) const {
    // finish makes no parameter sources for a single element, so its node must carry the text
    // itself rather than the name of a global.
    if (!expanded_) return text;
    char name[64];
    std::snprintf(name, sizeof name, "::_par%d_%d", k, parameterSize.isNonScalar() ? j : 1);
    return name;
}

void ElementExpansion::addParameterSource(int k, const std::string &text, const DimensionPair &parameterSize,
                                          const std::string &label) {
    // Only recorded here; the source nodes need the outer compound, which finish creates.
    sources_.push_back({k, text, parameterSize, label});
}

Node *ElementExpansion::finish(const char *outerName, const char *error, int inputs, int outputs) {
    // The single element was already made at the block's own position, so it needs no compound
    // around it. If none was added, the native block becomes null.
    if (!expanded_) {
        block_.nativeBlock = elements_.empty() ? nullptr : elements_.front();
        return block_.nativeBlock;
    }
    Node *outer = block_.makeCompoundNode(error, outerName, block_.x, block_.y, inputs, outputs);
    block_.connectWithAdapters(outer, elements_, error, size_, inputs, outputs);
    std::vector<Source> ordered = sources_;
    // Sorts a copy by parameter number, whatever order the caller added them in; sources sharing a
    // number keep their order.
    std::stable_sort(ordered.begin(), ordered.end(), [](const Source &a, const Source &b) { return a.k < b.k; });
    for (const Source &s : ordered)
        block_.makeParameterSource(outer, s.text.c_str(), s.size, error, s.k, s.label.c_str());
    // Placed last, once the elements, adapters and parameter sources have been handed to the
    // compound.
    block_.placeCompoundNode(outer, block_.x, block_.y, inputs, outputs);
    block_.nativeBlock = outer;
    return outer;
}

// ---- Side files -----------------------------------------------------------------

namespace {

// The set answers whether a name is taken, while the list below keeps full paths in the order
// given out. reserve adds to both and reset clears both.
std::set<std::string> &handedOutSet() {
    static std::set<std::string> names;
    return names;
}

std::vector<std::string> &handedOutList() {
    static std::vector<std::string> paths;
    return paths;
}

// Letters, digits, '_' and '-' of a block name; blanks and line breaks as '_'.
std::string fileBase(const std::string &base) {
    // "Gain (1)" becomes "Gain_1": the blank turns into '_' and the brackets are dropped. Dots and
    // slashes are dropped too, so a block name cannot lead into another folder. Runs of blanks
    // give one '_', and none is left at either end by a blank.
    std::string out;
    for (unsigned char c : BlockConverter::unescapeText(base)) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            out += char(c);
        else if ((c == ' ' || c == '\n' || c == '\t') && !out.empty() && out.back() != '_')
            out += '_';
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    // Only ASCII is left by now, so the cut cannot split a character.
    if (out.size() > 100) out.resize(100);
    return out.empty() ? "block" : out;
}

// ".map" and "map" alike; only letters and digits.
std::string fileExtension(const char *extension) {
    std::string out;
    for (const char *c = extension ? extension : ""; *c; ++c)
        if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')) out += *c;
    // Without usable characters, or with a null extension, no dot is added either.
    return out.empty() ? out : "." + out;
}

} // namespace

std::string SideFiles::folder() {
    std::error_code ec;
    // Passing the error code keeps a failed lookup of the current directory from throwing.
    fs::path dir = modelDirectory().empty() ? fs::current_path(ec) : fs::path(modelDirectory());
    std::string stem = modelStem().empty() ? "model" : modelStem();
    // Resolves "." and ".." in the text alone, so the path can be formed before the folder exists.
    return (fs::absolute(dir, ec) / (stem + "_files")).lexically_normal().string();
}

std::string SideFiles::reserve(const std::string &base, const char *extension, const char *error) {
    fs::path dir = folder();
    std::error_code ec;
    fs::create_directories(dir, ec);
    // create_directories also returns false for a folder that is already there, so this check, not
    // its result, decides.
    if (!fs::is_directory(dir, ec)) throw CSyntaxException{error};
    std::string stem = fileBase(base), ext = fileExtension(extension);
    std::string name = stem + ext;
    // Compares with names handed out in this import, not with files on disk, so a file left by an
    // earlier import gets the same path and is overwritten by open. The extension is part of the
    // name: "table.map" and "table.m" can stand side by side.
    for (int n = 2; handedOutSet().count(name); ++n) name = stem + "_" + std::to_string(n) + ext;
    handedOutSet().insert(name);
    std::string path = (dir / name).string();
    handedOutList().push_back(path);
    return path;
}

std::FILE *SideFiles::open(const std::string &path, const char *error) {
    // O_NOFOLLOW refuses a link only in the last part of the path, and O_CLOEXEC keeps the
    // descriptor out of programs started later. The caller receives the stream and has to close
    // it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw CSyntaxException{error};
    std::FILE *file = ::fdopen(fd, "wb");
    // A failed fdopen does not close the descriptor, so it has to be closed here before throwing.
    if (!file) {
        ::close(fd);
        throw CSyntaxException{error};
    }
    return file;
}

std::FILE *SideFiles::create(const std::string &base, const char *extension, const char *error,
                             std::string &path) {
    // path is set before opening, so it names the file even when open throws; the name then stays
    // taken.
    path = reserve(base, extension, error);
    return open(path, error);
}

void SideFiles::reset() {
    // Clearing both lets the next import hand out the plain names again, without "_2". Files on
    // disk are not touched.
    handedOutSet().clear();
    handedOutList().clear();
}

const std::vector<std::string> &SideFiles::handedOut() {
    // Refers to the live list: a later reserve extends it and reset empties it, so copy it to keep
    // it.
    return handedOutList();
}

} // namespace mdl
