/*
 * Reads model text into model items. The top-level loop hands each section to a parser from
 * ParserRegistry, which reads through the shared MdlLexer; the item it returns is registered in
 * SystemContainer. Model, System and Block stop before their "}", which the loop later gives to
 * CloseParser, while sections inside them are read by recursion through parseNestedSection() and
 * their items deleted. Parsers are shared static objects, so target must be set before each
 * parse(). SystemContainer's depth has to follow the braces read. For a reference block the lexer
 * is switched to a library file for a while.
 */
#include "mdlport/framework/section_parsers.h"

#include "mdlport/framework/lexer.h"
#include "mdlport/framework/system_container.h"
#include "mdlport/framework/translator.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>

namespace mdl {

namespace {

constexpr int kMaxNesting = 256;

MdlLexer &lx() {
    return MdlLexer::instance();
}
SystemContainer &sc() {
    return SystemContainer::instance();
}

// The format must take two strings, first the line number and then text. The first snprintf
// measures the result, the second writes it; a failed measurement gives an empty line.
void logLine(const char *format, const std::string &text) {
    char line[32];
    std::snprintf(line, sizeof line, "%d", lexerLine());
    std::string out;
    int n = std::snprintf(nullptr, 0, format, line, text.c_str());
    out.resize(size_t(n > 0 ? n : 0));
    std::snprintf(out.data(), out.size() + 1, format, line, text.c_str());
    ConversionLog().write(out.c_str());
}

// Further lines holding one string each, appended.
void appendContinuedStrings(std::string &text) {
    // The caller must have read the line end after the first string. The lines "ab" and "cd" are
    // joined to "abcd", and the first token that is not a string goes back for the caller.
    for (;;) {
        int t = lx().next();
        if (t != T_STRING) {
            lx().pushBack(t);
            return;
        }
        text += lx().text();
        expectEndOfLine();
    }
}

int readInteger() {
    if (lx().next() != T_INTEGER) throw CSyntaxException{"Integer expected"};
    return lx().integerValue();
}

// "[", four integers separated by ",", "]", end of line.
void readFourIntegers(int out[4]) {
    expect(T_LBRACKET, "'[' expected");
    for (int i = 0; i < 4; ++i) {
        if (i > 0) expect(T_COMMA, "',' expected");
        out[i] = readInteger();
    }
    expect(T_RBRACKET, "']' expected");
    expectEndOfLine();
}

// Accepts exactly five integers and drops them; the list form is that of readFourIntegers().
void skipFivePorts() {
    expect(T_LBRACKET, "'[' expected");
    for (int i = 0; i < 5; ++i) {
        if (i > 0) expect(T_COMMA, "',' expected");
        readInteger();
    }
    expect(T_RBRACKET, "']' expected");
    expectEndOfLine();
}

// The version number's own text times 100: "8.2" is 820, "2.01" is 201.
// Numbers no model carries are held at the bounds.
int versionFromText(const std::string &text, double value) {
    constexpr double bound = 2000000000.0;
    if (text.find_first_of("eE") != std::string::npos) {
        double v = std::clamp(value * 100, -bound, bound);
        // The cast cuts toward zero, and 8.2 * 100 comes out just below 820 in a double. The small
        // push away from zero keeps it from becoming 819.
        return int(v + (v < 0 ? -1e-9 : 1e-9));
    }
    size_t dot = text.find('.');
    std::string wholeText = text.substr(0, dot);
    double whole = std::clamp(std::strtod(wholeText.c_str(), nullptr), -bound / 100, bound / 100);
    int hundredths = 0;
    if (dot != std::string::npos) {
        std::string digits = text.substr(dot + 1, 2);
        while (digits.size() < 2) digits += '0';
        // Digits after the second are cut, not rounded: "2.019" gives 2 and "01", so 201. A single
        // digit was padded, which makes ".2" twenty hundredths.
        hundredths = std::atoi(digits.c_str());
    }
    // The sign is taken from the text because a whole part of "-0" loses it as an integer: "-0.5"
    // must give -50, not 50.
    bool negative = !text.empty() && text[0] == '-';
    long long v = (long long)whole * 100 + (negative ? -hundredths : hundredths);
    return int(std::clamp(v, -2000000000LL, 2000000000LL));
}

// Names whose parsers only read top-level sections; nested, they are unknown.
bool topLevelOnly(const std::string &name) {
    return name == "Block" || name == "System" || name == "Line" || name == "Annotation" ||
           name == "Model" || name == "Library" || name == "}" || name == "SkipForReference" ||
           name == "Branch";
}

// ---- The block body -------------------------------------------------------------

void readPorts(BlockConverter *block) {
    expect(T_LBRACKET, "'[' expected");
    int values[P_KINDS];
    int n = 0;
    int t = lx().next();
    // An empty list is accepted and leaves the block's port counts as they were.
    if (t != T_RBRACKET) {
        for (;;) {
            if (t != T_INTEGER) throw CSyntaxException{"Integer expected"};
            // Tested before the store, so a list longer than P_KINDS cannot write past the array.
            if (n == P_KINDS) throw CSyntaxException{"']' expected"};
            int v = lx().integerValue();
            if (v < 0 || v > kMaxPortCount) throw CSyntaxException{"Port count out of range"};
            values[n++] = v;
            t = lx().next();
            if (t != T_COMMA) break;
            t = lx().next();
        }
        if (t != T_RBRACKET) throw CSyntaxException{"']' expected"};
    }
    for (int k = 0; k < n; ++k) {
        // These four counts can grow but not shrink: a block that already has 2 inputs keeps them
        // when the line says 1. The other kinds take the number read.
        if (k == P_IN || k == P_OUT || k == P_LCONN || k == P_RCONN)
            block->ports[k] = std::max(block->ports[k], values[k]);
        else
            block->ports[k] = values[k];
    }
    expectEndOfLine();
}

// Reads the lines of a block after its name, for blocks of the model and of a library alike. It
// stops at the first token it cannot use and pushes it back, so a System section or the closing
// "}" is left for the top-level loop.
void readBlockBody(BlockConverter *block) {
    for (;;) {
        int t = lx().next();
        switch (t) {
        case T_EOL:
            continue;
        case T_PORTS:
            readPorts(block);
            continue;
        case T_POSITION: {
            int r[4];
            readFourIntegers(r);
            // With the numbers 100, 50, 140, 80 the block gets x = 120, the middle between left
            // and right, y = 50 and height = 30. Without a positive right edge x is the left one.
            block->x = r[2] > 0 ? int((long(r[0]) + r[2]) / 2) : r[0];
            block->y = r[1];
            block->height = int(long(r[3]) - r[1]);
            continue;
        }
        case T_LOCATION: {
            int r[4];
            readFourIntegers(r);
            continue;
        }
        case T_NAME:
            // readName() expects the keyword itself, so it is put back first. The text is dropped,
            // because the block's name was set before this call.
            lx().pushBack(t);
            readName();
            continue;
        case T_SYSTEM:
            lx().pushBack(t);
            return;
        default:
            break;
        }
        if (!isWordToken(t)) {
            lx().pushBack(t);
            return;
        }
        std::string name = lx().text(), value;
        int token;
        switch (readParameterValue(name, &value, &token)) {
        case LineKind::Parameter:
            block->setParameter(name, value);
            break;
        case LineKind::Section:
            parseNestedSection(name, block);
            break;
        case LineKind::Other:
            return;
        }
    }
}

// Reads parameter lines into item (dropped when null), running nested
// sections; stops at the first other token (pushed back).
void readParameterLines(ParameterizedItem *item, ModelItem *target) {
    for (;;) {
        std::string name, value;
        int token;
        LineKind kind = readParameterLine(&name, &value, &token);
        if (kind == LineKind::Other) {
            if (token == T_EOL) {
                // readParameterLine() pushed the line end back; unless it is taken here, the loop
                // would meet it again without end.
                lx().next();
                continue;
            }
            return;
        }
        if (kind == LineKind::Section)
            parseNestedSection(name, target);
        else if (item)
            item->setParameter(name, value);
    }
}

// ---- Reference blocks -----------------------------------------------------------

// Moves to the Name of a block called target (not itself a reference).
bool skipToBlock(const std::string &target) {
    // The BlockType text met last. It precedes the Name in a block, so it tells whether the name
    // found belongs to a reference.
    std::string type;
    for (;;) {
        int t = lx().next();
        if (t == T_END) return false;
        if (t == T_BLOCKTYPE) {
            int u = lx().next();
            if (u == T_END) return false;
            type = lx().text();
            continue;
        }
        if (t != T_NAME) continue;
        int u = lx().next();
        if (u == T_END) return false;
        if (u != T_STRING && !isWordToken(u)) continue;
        std::string name = lx().text();
        // A first string that begins the target may be the start of a longer name, so the strings
        // on the following lines are joined before comparing.
        if (name != target && u == T_STRING && target.compare(0, name.size(), name) == 0) {
            // A name written over several lines.
            int e = lx().next();
            if (e == T_EOL) {
                for (;;) {
                    int s = lx().next();
                    if (s != T_STRING) {
                        lx().pushBack(s);
                        break;
                    }
                    name += lx().text();
                    int f = lx().next();
                    if (f != T_EOL) {
                        lx().pushBack(f);
                        break;
                    }
                }
                if (name == target && type != "Reference") {
                    // The line end was used up while looking for more strings. Put back, it leaves
                    // the lexer as after a name on one line, where the caller still reads the line
                    // end.
                    lx().pushBack(T_EOL);
                    return true;
                }
                continue;
            }
            lx().pushBack(e);
        }
        if (name == target && type != "Reference") return true;
    }
}

// Splits at single slashes; a doubled slash is a slash inside a name. "lib/A//B/C" gives "lib",
// "A/B" and "C", and an empty path gives one empty part.
std::vector<std::string> splitSourceBlock(const std::string &path) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '/' && i + 1 < path.size() && path[i + 1] == '/') {
            parts.back() += '/';
            ++i;
        } else if (path[i] == '/') {
            parts.emplace_back();
        } else {
            parts.back() += path[i];
        }
    }
    return parts;
}

// The model's own directory comes first, then the current one. An empty result means not found;
// the error code variant of the file test reports trouble as false instead of throwing.
std::string findLibraryFile(const std::string &library) {
    namespace fs = std::filesystem;
    std::string file = library + ".mdl";
    std::error_code ec;
    if (!modelDirectory().empty()) {
        fs::path beside = fs::path(modelDirectory()) / file;
        if (fs::is_regular_file(beside, ec)) return beside.string();
    }
    if (fs::is_regular_file(file, ec)) return fs::absolute(file, ec).string();
    return {};
}

// The lexer reads a library file while this lives.
class LibraryReading {
  public:
    // Takes over the file, which must be open, and closes it at the end. The path is kept in
    // openLibraries() meanwhile, where resolveReference() looks for cycles.
    LibraryReading(std::FILE *file, const std::string &path)
        : file_(file), source_(file, path), saved_(lx().swapSource(&source_)) {
        openLibraries().push_back(path);
    }
    ~LibraryReading() {
        // The lexer must leave this source before the file is closed.
        lx().restore(saved_);
        std::fclose(file_);
        openLibraries().pop_back();
    }
    // A copy would close the file and restore the lexer a second time.
    LibraryReading(const LibraryReading &) = delete;
    LibraryReading &operator=(const LibraryReading &) = delete;

  private:
    // Members are built in this order: source_ needs the file, and saved_ comes from a swap that
    // already takes the address of source_.
    std::FILE *file_;
    FileCharSource source_;
    MdlLexer::State saved_;
};

void runTopLevelToken(int t);

// On success the old block is deleted, so the caller must go on with the returned pointer alone.
// If the registry makes no BlockConverter for the type, the old block comes back untouched.
BlockConverter *replaceBy(BlockConverter *block, const std::string &type) {
    ModelItem *made = BlockRegistry::instance().create(type);
    auto *replacement = dynamic_cast<BlockConverter *>(made);
    if (!replacement) {
        delete made;
        return block;
    }
    replacement->takeOver(*block);
    replacement->owner = block->owner;
    delete block;
    return replacement;
}

// Null when the library block was read in its place (and registered).
BlockConverter *resolveReference(BlockConverter *ref) {
    BlockRegistry &registry = BlockRegistry::instance();
    std::string sourceType = ref->getParameter("SourceType");
    bool registered = registry.contains(sourceType);
    // The order of cases matters. A SourceType of "SubSystem" keeps the reference; another
    // registered type without a Tag replaces it directly, with no library opened. The rest are
    // looked up in the library file.
    if (registered && sourceType == "SubSystem") return ref;
    if (registered && ref->getParameter("Tag").empty()) return replaceBy(ref, sourceType);

    std::vector<std::string> parts = splitSourceBlock(ref->getParameter("SourceBlock"));
    // The path needs a library name and at least one block name below it.
    if (parts.size() < 2 || parts[0].empty()) return ref;
    std::string path = findLibraryFile(parts[0]);
    if (path.empty()) {
        logLine("Line %s : warning: library file not found for the reference block %s\n", ref->name);
        return ref;
    }
    std::error_code ec;
    // One canonical form lets two spellings of a path compare equal; LibraryReading stores the
    // same form.
    std::string canonical = std::filesystem::weakly_canonical(path, ec).string();
    for (const std::string &open : openLibraries())
        if (open == canonical) {
            logLine("Line %s : warning: library files refer to each other in a cycle; the reference "
                    "block %s is kept\n",
                    ref->name);
            return ref;
        }
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) return ref;
    BlockConverter *sub = nullptr;
    try {
        // Lives to the end of the try block, so each return and each exception from here on gives
        // the lexer its former source back.
        LibraryReading reading(file, canonical);
        for (size_t i = 1; i < parts.size(); ++i)
            if (!skipToBlock(parts[i])) {
                logLine("Line %s : warning: the library block of the reference block %s was not "
                        "found\n",
                        ref->name);
                return ref;
            }
        ModelItem *made = registry.create("SubSystem");
        sub = dynamic_cast<BlockConverter *>(made);
        if (!sub) {
            delete made;
            return ref;
        }
        sub->defaults = sc().blockParameterDefaults("SubSystem");
        sub->name = parts.back();
        // skipToBlock() stops right behind the name, so its line end has to be read before the
        // body.
        expectEndOfLine();
        readBlockBody(sub);
        sub->takeOver(*ref);
        sub->setParameter("ProducedFromReference", "1");
        sub->owner = ref->owner;
        delete ref;
        // Tells the handler below that the model's own block no longer exists.
        ref = nullptr;
        sub->registerInContainer();
        // The library block's sections, up to (not with) its own "}": the
        // reference block's "}" in the model closes the item.
        int level = sc().depth;
        for (;;) {
            int t = lx().next();
            if (t == T_END) break;
            // Deeper braces close sections inside the library block and go to CloseParser. With
            // level 3 a System raises the depth to 4; its "}" is run and brings it back to 3, and
            // the next "}" ends the loop.
            if (t == T_RBRACE && sc().depth == level) break;
            // A reference inside the library block comes back to resolveReference() from here and
            // may open a further library on top of this one.
            runTopLevelToken(t);
        }
        return nullptr;
    } catch (const std::bad_alloc &) {
        // With ref gone the replacement has been handed on and is left alone. Before that, an
        // unfinished sub is deleted and the reference block is kept.
        if (!ref) return nullptr;
        if (sub) delete sub;
        return ref;
    }
}

// ---- Parsers ---------------------------------------------------------------------

class ModelParser : public SectionParser {
  public:
    ModelItem *parse() override {
        openSection();
        ModelItem *made = BlockRegistry::instance().create("Model");
        auto *model = dynamic_cast<BlockConverter *>(made);
        if (!model) {
            delete made;
            throw CSyntaxException{"Model expected"};
        }
        // Frees the model when a syntax error leaves this method.
        std::unique_ptr<BlockConverter> owned(model);
        model->owner = -1;
        model->name = readName();
        FilterStatusAccess().setModelName(model->name.c_str());
        // The order is fixed: Name comes first and Version directly after it.
        if (lx().next() != T_WORD || lx().text() != "Version")
            throw CSyntaxException{"Parameter 'Version' expected"};
        int t = lx().next();
        int version;
        if (t == T_INTEGER)
            version = int(std::clamp(long(lx().integerValue()) * 100, -2000000000L, 2000000000L));
        else if (t == T_REAL)
            version = versionFromText(lx().text(), lx().realValue());
        else
            throw CSyntaxException{"Version number expected"};
        t = lx().next();
        if (t != T_EOL && t != T_END) {
            if (t != T_INTEGER) throw CSyntaxException{"Version number expected"};
            // A second integer on the line is added to the hundredths: "7 2" gives 700 + 2 = 702.
            version = int(std::clamp((long long)version + lx().integerValue(), -2000000000LL, 2000000000LL));
            expectEndOfLine();
        } else {
            lx().pushBack(t);
            expectEndOfLine();
        }
        sc().modelVersion = version;
        FilterStatusAccess().setModelVersion(version);
        for (;;) {
            readParameterLines(model, model);
            // An Array directly inside the model keeps the solver settings;
            // the other keywords end the model's own lines.
            int k = lx().next();
            if (k != T_ARRAY) {
                lx().pushBack(k);
                break;
            }
            parseNestedSection("Array", model);
        }
        // The model's "}" is still unread; it reaches CloseParser through the top-level loop after
        // the item has been registered.
        return owned.release();
    }
};

class SystemParser : public SectionParser {
  public:
    ModelItem *parse() override {
        openSection();
        auto *owner = dynamic_cast<ParameterizedItem *>(sc().currentSystem());
        // A System makes no item of its own, yet its "}" makes CloseParser pop one. The second
        // entry is there for that pop, so the enclosing item stays open until its own brace.
        sc().duplicateOpenItem();
        for (;;) {
            int t = lx().next();
            if (t == T_EOL) continue;
            if (t == T_NAME) {
                lx().pushBack(t);
                readName();
                continue;
            }
            if (t == T_LOCATION) {
                int r[4];
                readFourIntegers(r);
                continue;
            }
            // Keywords such as Block or Line and the closing "}" are not plain words; they go back
            // and are run as sections of their own.
            if (t != T_WORD) {
                lx().pushBack(t);
                return nullptr;
            }
            std::string name = lx().text(), value;
            int token;
            LineKind kind = readParameterValue(name, &value, &token);
            if (kind == LineKind::Other) return nullptr;
            if (kind == LineKind::Section)
                parseNestedSection(name, sc().currentSystem());
            else if (owner)
                owner->setParameter(name, value);
        }
    }
};

class BlockParser : public SectionParser {
  public:
    ModelItem *parse() override {
        openSection();
        expect(T_BLOCKTYPE, "'BlockType' expected");
        int t = lx().next();
        if (t != T_STRING && !isWordToken(t)) throw CSyntaxException{"Block type expected"};
        std::string type = lx().text();
        expectEndOfLine();
        ModelItem *made = BlockRegistry::instance().create(type);
        if (!made) return nullptr;
        auto *block = dynamic_cast<BlockConverter *>(made);
        if (!block) {
            // A structural name written as a block type.
            delete made;
            block = new DummyConverter(type);
        }
        // Holds the block while its body is read, so a syntax error in there frees it.
        std::unique_ptr<BlockConverter> owned(block);
        block->defaults = sc().blockParameterDefaults(type);
        block->name = readName();
        try {
            readBlockBody(block);
        } catch (const std::bad_alloc &) {
            return owned.release();
        }
        block->setOwner();
        // From here on replaceBy() and resolveReference() may delete the block themselves, so the
        // unique_ptr must have let go of it. setOwner() ran before, because both copy the owner to
        // the new block.
        owned.release();
        BlockRegistry &registry = BlockRegistry::instance();
        if (type == "SubSystem") {
            // A masked subsystem whose MaskType has a converter of its own becomes that block,
            // unless it carries a Tag.
            std::string mask = block->getParameter("MaskType");
            if (!mask.empty() && mask != "SubSystem" && registry.contains(mask) &&
                block->getParameter("Tag").empty())
                block = replaceBy(block, mask);
        } else if (type == "Reference") {
            // Null here means that the library block was already registered in place of the
            // reference.
            return resolveReference(block);
        } else if (type == "StateSpace" || type == "State-Space") {
            std::string mask = block->getParameter("MaskType");
            std::string plain = BlockConverter::unescapeText(mask);
            if (mask == "Matrix\\nGain" || mask == "Matrix Gain" || plain == "Matrix\nGain") {
                // The mask name may be written with a blank, an escaped line break or a real one;
                // the spelling the registry knows is used.
                const std::string &name = registry.contains(mask) ? mask : plain;
                if (registry.contains(name)) {
                    BlockConverter *replacement = replaceBy(block, name);
                    // replaceBy() hands back the same block when it could not replace it, and then
                    // the mark must not be set.
                    if (replacement != block) replacement->setParameter("ProducedFromStateSpace", "1");
                    block = replacement;
                }
            }
        }
        return block;
    }
};

LineEnd currentEnd;

std::string readBlockName() {
    if (lx().next() != T_STRING) throw CSyntaxException{"Block name expected"};
    std::string name = lx().text();
    expectEndOfLine();
    appendContinuedStrings(name);
    return name;
}

// Turns a port description into one number. Data ports keep their own number from 1 up, the named
// ports have fixed codes, and "LConn2" becomes PORT_LCONN + 2.
int readPort() {
    int t = lx().next();
    int code;
    if (t == T_INTEGER) {
        code = lx().integerValue();
        if (code < 1 || code > kMaxDataPort) throw CSyntaxException{"Port number out of range"};
    } else if (isWordToken(t)) {
        const std::string &w = lx().text();
        size_t conn = w.find("Conn");
        if (w == "state") code = PORT_STATE;
        else if (w == "enable") code = PORT_ENABLE;
        else if (w == "trigger") code = PORT_TRIGGER;
        else if (w == "ifaction") code = PORT_IFACTION;
        else if (conn != std::string::npos && conn > 0 && (w[conn - 1] == 'L' || w[conn - 1] == 'R')) {
            // The digits start four characters on, behind "Conn". The range test keeps a left
            // port's code below those of the right ports.
            long n = std::strtol(w.c_str() + conn + 4, nullptr, 10);
            if (n < 1 || n >= PORT_RCONN - PORT_LCONN) throw CSyntaxException{"Port number out of range"};
            code = (w[conn - 1] == 'L' ? PORT_LCONN : PORT_RCONN) + int(n);
        } else {
            throw CSyntaxException{"Unknown port description"};
        }
    } else {
        throw CSyntaxException{"Port description expected"};
    }
    expectEndOfLine();
    return code;
}

class LineParser : public SectionParser {
  public:
    // Reads a line with its branches, however deep, into one flat item: a source and a list of
    // destinations. Tokens it has no use for are skipped.
    ModelItem *parse() override {
        openSection();
        ModelItem *made = BlockRegistry::instance().create("Line");
        auto *line = dynamic_cast<LineItem *>(made);
        if (!line) {
            delete made;
            line = new LineItem();
        }
        std::unique_ptr<LineItem> owned(line);
        // The block named last. A port line takes it as its block, so SrcBlock and DstBlock must
        // come before their ports.
        std::string current;
        // The Line's own brace counts as 1 and each Branch adds one, so the loop ends at the "}"
        // of the Line itself.
        for (int nesting = 1; nesting > 0;) {
            int t = lx().next();
            switch (t) {
            case T_SRCBLOCK:
            case T_DSTBLOCK:
                current = readBlockName();
                break;
            case T_SRCPORT:
                line->source = {current, readPort()};
                line->hasSource = true;
                break;
            case T_DSTPORT:
                line->addDestination(current, readPort());
                break;
            case T_BRANCH:
                ++nesting;
                openSection();
                break;
            case T_RBRACE:
                --nesting;
                // Each brace is read here and not by CloseParser, so the depth must be lowered by
                // hand.
                --sc().depth;
                expectEndOfLine();
                break;
            case T_END:
                throw CSyntaxException{"}"};
            default:
                break;
            }
        }
        // The loop has already closed the section. The depth is raised for the call so that
        // registering sees the level inside the line, as it does for items whose "}" is still to
        // come.
        ++sc().depth;
        line->registerInContainer();
        --sc().depth;
        return nullptr;
    }
};

class AnnotationParser : public SectionParser {
  public:
    ModelItem *parse() override {
        openSection();
        ModelItem *item = BlockRegistry::instance().create("Annotation");
        if (!item) return nullptr;
        std::unique_ptr<ModelItem> owned(item);
        // Two views of the same item, either of which may be null. The lines are read all the
        // same, to keep the lexer in step, and what has no place is dropped.
        auto *block = dynamic_cast<BlockConverter *>(item);
        auto *params = dynamic_cast<ParameterizedItem *>(item);
        for (;;) {
            int t = lx().next();
            if (t == T_EOL) continue;
            if (t == T_NAME || t == T_TEXT) {
                std::string text;
                int s = lx().next();
                while (s == T_STRING) {
                    text += lx().text();
                    expectEndOfLine();
                    s = lx().next();
                }
                lx().pushBack(s);
                // Name and Text both end up here, so the later of the two wins.
                if (block) block->name = text;
                continue;
            }
            if (t == T_POSITION) {
                expect(T_LBRACKET, "'[' expected");
                int x = readInteger();
                expect(T_COMMA, "',' expected");
                int y = readInteger();
                // Later files give the annotation's box: left, top, right, bottom.
                int u = lx().next();
                if (u == T_COMMA) {
                    readInteger();
                    expect(T_COMMA, "',' expected");
                    readInteger();
                    u = lx().next();
                }
                if (u != T_RBRACKET) throw CSyntaxException{"']' expected"};
                expectEndOfLine();
                if (block) {
                    block->x = x;
                    block->y = y;
                }
                continue;
            }
            if (t != T_WORD) {
                // The "}" or other token is left for the top-level loop, which closes the
                // annotation after it has been registered.
                lx().pushBack(t);
                break;
            }
            std::string name = lx().text(), value;
            int token;
            LineKind kind = readParameterValue(name, &value, &token);
            if (kind == LineKind::Other) break;
            if (kind == LineKind::Section)
                parseNestedSection(name, item);
            else if (params)
                params->setParameter(name, value);
        }
        if (block) block->setOwner();
        return owned.release();
    }
};

template <const char *Name, const char *Message> class DefaultsParser : public SectionParser {
  public:
    ModelItem *parse() override {
        openSection();
        ++sc().depth;
        ModelItem *made = BlockRegistry::instance().create(Name);
        --sc().depth;
        if (!made) return nullptr;
        std::unique_ptr<ModelItem> owned(made);
        readParameterLines(dynamic_cast<ParameterizedItem *>(made), made);
        // This section reads its own "}" and lowers the depth itself, unlike a Block, whose brace
        // is left for CloseParser.
        if (lx().next() != T_RBRACE) throw CSyntaxException{Message};
        expectEndOfLine();
        --sc().depth;
        return owned.release();
    }
};

// Arrays with names, because a string literal cannot be a template argument.
constexpr char annotationDefaults[] = "AnnotationDefaults";
constexpr char blockDefaults[] = "BlockDefaults";
constexpr char lineDefaults[] = "LineDefaults";
constexpr char annotationDefaultsSyntax[] = "New AnnotationDefaults syntax";
constexpr char blockDefaultsSyntax[] = "New BlockDefaults syntax";
constexpr char lineDefaultsSyntax[] = "New LineDefaults syntax";

class BlockParameterDefaultsParser : public SectionParser {
  public:
    ModelItem *parse() override {
        openSection();
        // An extra level for the whole section, on top of the one from openSection(); the closing
        // "}" takes back both at once.
        ++sc().depth;
        for (;;) {
            int t = lx().next();
            if (t == T_EOL) continue;
            if (t == T_RBRACE) {
                sc().depth -= 2;
                expectEndOfLine();
                return nullptr;
            }
            if (t != T_BLOCK) throw CSyntaxException{"Block description expected"};
            ModelItem *made = BlockRegistry::instance().create("BlockParameterDefaults");
            std::unique_ptr<ModelItem> owned(made);
            auto *entry = dynamic_cast<BlockParameterDefaultsItem *>(made);
            // Also reached when create() gave null. A made item of the wrong type is freed by
            // owned.
            if (!entry) throw CSyntaxException{"Block description expected"};
            openSection();
            int u = lx().next();
            while (u == T_EOL) u = lx().next();
            // An entry without content is kept as an item but sets no defaults, as it names no
            // block type.
            if (u == T_RBRACE) {
                expectEndOfLine();
                --sc().depth;
                sc().addItem(owned.release());
                continue;
            }
            if (u != T_BLOCKTYPE) throw CSyntaxException{"'BlockType' expected"};
            int v = lx().next();
            if (v != T_STRING && !isWordToken(v)) throw CSyntaxException{"Block type expected"};
            entry->blockType = lx().text();
            expectEndOfLine();
            readParameterLines(entry, entry);
            if (lx().next() != T_RBRACE) throw CSyntaxException{"New BlockDefaults syntax"};
            expectEndOfLine();
            --sc().depth;
            sc().addItem(owned.release());
            // The container holds the item by now, and the defaults entry points to that same
            // item. BlockParser fetches it by block type, so it must live as long as blocks are
            // being read.
            sc().setBlockParameterDefaults(entry->blockType, entry);
        }
    }
};

// Skips to the matching "}", counting nested braces.
void skipToClose() {
    // openSection() has taken the first "{", so the count starts at 1. Inner braces change only
    // this count; the depth is lowered once, for the section itself.
    for (int braces = 1;;) {
        int t = lx().next();
        if (t == T_END) throw CSyntaxException{"}"};
        if (t == T_LBRACE) ++braces;
        if (t == T_RBRACE && --braces == 0) break;
    }
    expectEndOfLine();
    --sc().depth;
}

class ArrayParser : public SectionParser {
  public:
    ModelItem *parse() override {
        // Nested, the owner is the item being read. At the top level the first item in the
        // container takes its place, or null when there is none.
        ModelItem *owner = target ? target : (sc().count() ? sc().item(0) : nullptr);
        openSection();
        // Depth 2 means directly inside the model, whose own section is depth 1. In a deeper array
        // the solver section is skipped like the rest, its braces counted below.
        bool solverArray = sc().depth == 2;
        for (int braces = 1;;) {
            int t = lx().next();
            if (t == T_END) throw CSyntaxException{"}"};
            if (t == T_LBRACE) ++braces;
            if (t == T_RBRACE && --braces == 0) break;
            if (t == T_SOLVERCC && solverArray) {
                // The solver section's two braces are read here and do not enter the count in
                // braces.
                openSection();
                // The model: still being read (the target), or the first item.
                auto *model = dynamic_cast<ParameterizedItem *>(owner);
                readParameterLines(model, model);
                if (lx().next() != T_RBRACE) throw CSyntaxException{"New SolverCC syntax"};
                expectEndOfLine();
                --sc().depth;
            }
        }
        expectEndOfLine();
        --sc().depth;
        return nullptr;
    }
};

class GraphicalInterfaceParser : public SectionParser {
  public:
    ModelItem *parse() override {
        openSection();
        skipToClose();
        return nullptr;
    }
};

class ListParser : public SectionParser {
  public:
    // The list stops before its "}", and whoever ran the parser closes the section.
    bool leavesClose() const override { return true; }
    ModelItem *parse() override {
        openSection();
        readListBody(target);
        return nullptr;
    }
    // Static so that CommonParser can read its sections the same way. Values are read and dropped;
    // only nested sections are handed the target.
    static void readListBody(ModelItem *target) {
        for (;;) {
            int t = lx().next();
            switch (t) {
            case T_EOL:
                continue;
            case T_NAME:
                lx().pushBack(t);
                readName();
                continue;
            case T_POSITION:
            case T_LOCATION: {
                int r[4];
                readFourIntegers(r);
                continue;
            }
            case T_PORTS:
                skipFivePorts();
                continue;
            default:
                break;
            }
            if (!isWordToken(t)) {
                lx().pushBack(t);
                return;
            }
            std::string name = lx().text(), value;
            int token;
            LineKind kind = readParameterValue(name, &value, &token);
            if (kind == LineKind::Other) return;
            if (kind == LineKind::Section) parseNestedSection(name, target);
        }
    }
};

// Stands in for sections without a parser. If "{" comes next, the body is read as a list and its
// "}" left to the caller; otherwise tokens are skipped up to the next "{" and that section is read
// whole, its "}" included.
class CommonParser : public SectionParser {
  public:
    bool leavesClose() const override { return closeLeft_; }
    ModelItem *parse() override {
        int t = lx().next();
        lx().pushBack(t);
        // Nested sections run this parser again: the flag is set last.
        if (t == T_LBRACE) {
            openSection();
            ListParser::readListBody(target);
            closeLeft_ = true;
            return nullptr;
        }
        ModelItem *own = target;
        for (;;) {
            t = lx().next();
            if (t == T_END) {
                // No section followed at all. The end goes back so that the outer loops stop at it
                // too.
                lx().pushBack(t);
                closeLeft_ = false;
                return nullptr;
            }
            if (t == T_LBRACE) break;
        }
        lx().pushBack(T_LBRACE);
        openSection();
        readParameterLines(nullptr, own);
        closeSection();
        closeLeft_ = false;
        return nullptr;
    }

  private:
    // Holds the answer for the parse() that finished last. One object serves nested runs as well,
    // so the caller must ask leavesClose() before running another common section.
    bool closeLeft_ = false;
};

class StateflowParser : public SectionParser {
  public:
    ModelItem *parse() override {
        logLine("Line %s : warning: the diagram includes Stateflow diagram\n%s", "");
        // Uses up the rest of the text, so whatever follows this section is not read. The end is
        // put back for the loop outside.
        while (lx().next() != T_END) {
        }
        lx().pushBack(T_END);
        return nullptr;
    }
};

class CloseParser : public SectionParser {
  public:
    ModelItem *parse() override {
        // False means a "}" with nothing open, which is a syntax error. Otherwise the brace closes
        // the innermost open item, so items must be registered before their "}" is run.
        if (!sc().popOpenItem()) throw CSyntaxException{"} without an open section"};
        --sc().depth;
        expectEndOfLine();
        return nullptr;
    }
};

class SkipForReferenceParser : public SectionParser {
  public:
    ModelItem *parse() override {
        skipToBlock(targetName);
        return nullptr;
    }
    std::string targetName;
};

// One static object per parser type, made at the first lookup. Callers must not delete it, and its
// members keep their values from one parse() to the next.
template <class T> SectionParser *single() {
    static T parser;
    return &parser;
}

CommonParser *commonParser() {
    return static_cast<CommonParser *>(single<CommonParser>());
}

// Filled while the program starts, by the initialiser of this constant. Model and Library share
// one parser object, as do List and Port.
const bool parsersRegistered = [] {
    ParserRegistry &r = ParserRegistry::instance();
    r.registerParser("Annotation", single<AnnotationParser>);
    r.registerParser("AnnotationDefaults", single<DefaultsParser<annotationDefaults, annotationDefaultsSyntax>>);
    r.registerParser("Array", single<ArrayParser>);
    r.registerParser("Block", single<BlockParser>);
    r.registerParser("BlockDefaults", single<DefaultsParser<blockDefaults, blockDefaultsSyntax>>);
    r.registerParser("BlockParameterDefaults", single<BlockParameterDefaultsParser>);
    r.registerParser("GraphicalInterface", single<GraphicalInterfaceParser>);
    r.registerParser("Line", single<LineParser>);
    r.registerParser("LineDefaults", single<DefaultsParser<lineDefaults, lineDefaultsSyntax>>);
    r.registerParser("List", single<ListParser>);
    r.registerParser("Model", single<ModelParser>);
    r.registerParser("Library", single<ModelParser>);
    r.registerParser("Port", single<ListParser>);
    r.registerParser("SkipForReference", single<SkipForReferenceParser>);
    r.registerParser("Stateflow", single<StateflowParser>);
    r.registerParser("System", single<SystemParser>);
    r.registerParser("}", single<CloseParser>);
    return true;
}();

// One section at the top level, its first token read.
void runTopLevelToken(int t) {
    ParserRegistry &registry = ParserRegistry::instance();
    SectionParser *parser;
    if (t == T_WORD) {
        // A word with a value belongs to the item still open (lines after a
        // nested section); a word followed by "{" names a section.
        std::string name = lx().text(), value;
        int token;
        LineKind kind = readParameterValue(name, &value, &token);
        if (kind == LineKind::Parameter) {
            if (auto *open = dynamic_cast<ParameterizedItem *>(sc().currentSystem()))
                open->setParameter(name, value);
            return;
        }
        // The name may have grown by dotted parts in the call above, so the lookup sees
        // "Simulink.ConfigSet" as a whole.
        parser = registry.lookup(name);
    } else {
        parser = registry.lookup(t == T_RBRACE ? std::string("}") : lx().text());
    }
    // The shared parser may still hold the target of an earlier nested section.
    parser->target = nullptr;
    ModelItem *item = parser->parse();
    if (parser->leavesClose()) closeSection();
    // For a Model or a Block the section is still open at this point; its "}" arrives as a later
    // token. Null means there is nothing to register, or that the parser did it itself.
    if (item) item->registerInContainer();
}

} // namespace

// ---- Registry --------------------------------------------------------------------

ParserRegistry &ParserRegistry::instance() {
    static ParserRegistry registry;
    return registry;
}

// A second registration of a keyword replaces the first. Running out of memory is reported as
// false, since the caller runs during program start.
bool ParserRegistry::registerParser(const std::string &keyword, ParserFactory factory) {
    try {
        map_[keyword] = factory;
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// An unknown keyword is logged and gets the common parser instead of null, so the callers use the
// result without a test.
SectionParser *ParserRegistry::lookup(const std::string &text) {
    auto it = map_.find(text);
    if (it != map_.end()) return it->second();
    logLine("Line %s : warning: the common parser was loaded. Requested parser [%s]\n", text);
    return commonParser();
}

// The target is stored in the shared parser, so parse() must follow before the same parser is
// looked up again.
SectionParser *ParserRegistry::lookupFor(const std::string &text, ModelItem *item) {
    SectionParser *parser = lookup(text);
    parser->target = item;
    return parser;
}

// ---- Reading operations ----------------------------------------------------------

void expect(int code, const char *message) {
    if (lx().next() != code) throw CSyntaxException{message};
}

void expectEndOfLine() {
    int t = lx().next();
    // A file may end without its last line feed.
    if (t == T_END) {
        lx().pushBack(t);
        return;
    }
    if (t != T_EOL) throw CSyntaxException{"End of Line Expected"};
}

// Wants "{" alone at the end of its line. Each call needs a matching step down of the depth,
// through closeSection(), CloseParser or the parser's own code.
void openSection() {
    expect(T_LBRACE, "{ expected");
    expectEndOfLine();
    ++sc().depth;
}

void closeSection() {
    expect(T_RBRACE, "}");
    expectEndOfLine();
    --sc().depth;
}

std::string readName() {
    expect(T_NAME, "Name of block expected");
    if (lx().next() != T_STRING) throw CSyntaxException{"String expected"};
    std::string name = lx().text();
    expectEndOfLine();
    appendContinuedStrings(name);
    return name;
}

// Only plain words count as parameter names. Keywords such as Name or Position come back as Other,
// with the token both reported and pushed back.
LineKind readParameterLine(std::string *name, std::string *value, int *token) {
    int t = lx().next();
    if (t != T_WORD) {
        lx().pushBack(t);
        *token = t;
        return LineKind::Other;
    }
    *name = lx().text();
    return readParameterValue(*name, value, token);
}

// Reads what follows a parameter name. Parameter means the value has been taken; Section means a
// "{" was pushed back for openSection(); Other means the token did not fit and was pushed back.
// The name itself may be lengthened, so callers must use it after the call, not a copy from
// before.
LineKind readParameterValue(std::string &name, std::string *value, int *token) {
    for (;;) {
        int t = lx().next();
        *token = t;
        switch (t) {
        case T_INTEGER:
            *value = std::to_string(lx().integerValue());
            expectEndOfLine();
            return LineKind::Parameter;
        case T_REAL:
            // The number as written: a reading would cut its digits.
            *value = lx().text();
            expectEndOfLine();
            return LineKind::Parameter;
        case T_STRING: {
            *value = lx().text();
            // A string may go on over further lines. Unlike the other kinds of value, it accepts
            // another token on its line, which is put back for the caller.
            int u = lx().next();
            if (u == T_EOL)
                appendContinuedStrings(*value);
            else
                lx().pushBack(u);
            return LineKind::Parameter;
        }
        case T_LBRACKET:
            // A bracketed list is skipped, line ends included, and the parameter gets an empty
            // value.
            for (;;) {
                int u = lx().next();
                if (u == T_RBRACKET) break;
                if (u == T_END) throw CSyntaxException{"']' expected"};
            }
            value->clear();
            expectEndOfLine();
            return LineKind::Parameter;
        case T_EQUALS:
            // The lexer delivers "==" as two tokens, so the second one is demanded here.
            expect(T_EQUALS, "'==' expected");
            *value = "==";
            expectEndOfLine();
            return LineKind::Parameter;
        case T_BANG:
            expect(T_EQUALS, "'!=' expected");
            *value = "!=";
            expectEndOfLine();
            return LineKind::Parameter;
        case T_GREATER:
        case T_LESS: {
            std::string op = t == T_GREATER ? ">" : "<";
            int u = lx().next();
            if (u == T_EQUALS) {
                *value = op + "=";
                expectEndOfLine();
            } else {
                *value = op;
                // The token behind a lone ">" or "<", as a rule the line end, is used up; the end
                // of the text goes back for the outer loops.
                if (u == T_END) lx().pushBack(u);
            }
            return LineKind::Parameter;
        }
        case T_EOL:
            // A name without a value.
            value->clear();
            return LineKind::Parameter;
        case T_OTHER:
            if (lx().text() == ".") {
                // Dotted names: Simulink.ConfigSet.
                int u = lx().next();
                if (!isWordToken(u)) throw CSyntaxException{"End of Line Expected"};
                name += "." + lx().text();
                // Back to the top for the value, or for a further dotted part: "a.b.c 1" gives the
                // name "a.b.c" and the value "1".
                continue;
            }
            lx().pushBack(t);
            return LineKind::Other;
        default:
            if (isWordToken(t)) {
                *value = lx().text();
                expectEndOfLine();
                return LineKind::Parameter;
            }
            lx().pushBack(t);
            return t == T_LBRACE ? LineKind::Section : LineKind::Other;
        }
    }
}

void parseNestedSection(const std::string &name, ModelItem *target) {
    // Each nested section is read by a nested call: a hostile file must not
    // reach the end of the stack.
    static int nesting = 0;
    // With the limit at 256, the 257th section inside another ends the reading with a syntax
    // error.
    if (nesting >= kMaxNesting) throw CSyntaxException{"Sections nested too deeply"};
    struct Level {
        Level() { ++nesting; }
        ~Level() { --nesting; }
    } level;
    ParserRegistry &registry = ParserRegistry::instance();
    SectionParser *parser;
    // Parsers such as those of Line or "}" register items, or open and close them in the
    // container, which must not happen inside another section. The common parser reads such a
    // section without doing so.
    if (topLevelOnly(name)) {
        logLine("Line %s : warning: the common parser was loaded. Requested parser [%s]\n", name);
        parser = commonParser();
        parser->target = target;
    } else {
        parser = registry.lookupFor(name, target);
    }
    ModelItem *item = parser->parse();
    // Nested, a section's item has no place in the model.
    delete item;
    // Asked after parse(), because CommonParser decides there whether it leaves the "}".
    if (parser->leavesClose()) closeSection();
}

// Works as a stack of the library files being read, the innermost last; LibraryReading adds and
// removes its own entry.
std::vector<std::string> &openLibraries() {
    static std::vector<std::string> libraries;
    return libraries;
}

// The driver's loop over the top-level sections.
void readTopLevelSections() {
    for (;;) {
        int t = lx().next();
        // This is the normal end. A CSyntaxException from a parser is not caught here and ends the
        // loop by going on to the caller.
        if (t == T_END) return;
        if (t == T_EOL) continue;
        runTopLevelToken(t);
    }
}

} // namespace mdl
