// What the system generator makes for a system besides its members: the
// comments of model and open callbacks, the mask's variables, the root's
// initialization compounds, the spreading of blocks that overlap, and the
// compounds and adapters of enabled and triggered subsystems.
#include "mdlport/framework/system_generation.h"

#include "mdlport/framework/converter.h"
#include "mdlport/framework/host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace mdl {

namespace {

// The compound group holds what the next placed compound takes in, so a block has to join it
// before its parent is placed. A null block or parent is skipped.
void putInto(Node *node, Node *parent) {
    if (!node || !parent) return;
    setParent(node, parent);
    addToCompoundGroup(node);
}

// A text as a quoted field of a diagram record: the reader turns each line
// feed back into a line end and takes a backslash before '"' and '\'.
std::string quotedRecordText(const std::string &text) {
    // A carriage return is dropped only in front of a line feed; a lone one is copied. The text
    // a"b followed by CR LF comes out as "a\"b, a bare line feed and the closing quote.
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

const char *const kVariablesAdvice[] = {
    "or put the script path into\r\n",
    "Simulate->Simulaiton Properties->Preferences->Startup Script File\r\n",
    "and use Tarnis's Matlab Read Variable blocks to get data from Matlab\r\n",
};

// Measures first, then prints into a string of that length; the extra byte of the second call is
// the terminator landing on the string's own. The pattern must hold exactly one %s.
std::string format1(const char *pattern, const std::string &value) {
    int n = std::snprintf(nullptr, 0, pattern, value.c_str());
    std::string out(size_t(n > 0 ? n : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, pattern, value.c_str());
    return out;
}

bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

// ---- Control ports ----------------------------------------------------------------

ControlPorts &ControlPorts::instance() {
    static ControlPorts ports;
    return ports;
}

// Has to run before the members of a system generate, because the port converters fill these
// fields while they do. A pointer left from the previous system would wire its enable or trigger
// block into this one.
void ControlPorts::clearNodes() {
    enablePort = nullptr;
    triggerPort = nullptr;
    enableConverter = nullptr;
    triggerConverter = nullptr;
}

// ---- Comments ---------------------------------------------------------------------

Node *makeCommentNode(BlockConverter &maker, int x, int y, const std::string &text, const char *error,
                      Node *parent) {
    Node *comment = maker.makePlainNode("comment", x, y, 0, error, parent, 0);
    std::string record = "C=" + quotedRecordText(text) + "\ncEOF";
    applyNodeScript(comment, record.c_str());
    return comment;
}

void SystemItem::makeOpenFunctionComment(Node *compound) {
    std::string open = getParameter("OpenFcn");
    if (open.empty()) return;
    ConversionLog().writeFormat("   Open function for this compound block: %s\r\n", open.c_str());
    std::string text = format1("This Subsystem has an open function: %s\r\n", open) +
                       "To define variables either use const and variable blocks\r\n";
    for (const char *line : kVariablesAdvice) text += line;
    makeCommentNode(*this, 400, 400, text, "SubSystem", compound);
}

// generateSystem calls this for the root, which has no compound, hence the null parent below.
// Without text in at least one of the three callbacks the root gets neither the comment nor the
// initialization compound.
void SystemItem::makeCallbackComment() {
    std::string preLoad = getParameter("PreLoadFcn"), init = getParameter("InitFcn"),
                start = getParameter("StartFcn");
    if (preLoad.empty() && init.empty() && start.empty()) return;
    std::string text;
    if (!preLoad.empty()) text += format1("This model has a pre-load function: %s\r\n", preLoad);
    if (!init.empty()) text += format1("This model has an initialization function: %s\r\n", init);
    if (!start.empty()) text += format1("This model has a simulation start function: %s\r\n", start);
    text += "Initialization compound block was added to initialize model's variables\r\n"
            "In general, to define variables either use const and variable blocks\r\n";
    for (const char *line : kVariablesAdvice) text += line;
    makeCommentNode(*this, 400, 400, text, "Initialization Compound", nullptr);
    makeInitializationCompound();
}

// ---- Masks ------------------------------------------------------------------------

bool SystemItem::hasMask() const {
    return !(getParameter("MaskVariables") + getParameter("MaskInitialization")).empty();
}

// Turns ::name back into name where it stands as a whole word and keeps it where a longer name
// merely begins with it: with the name k, "::k+::kp" becomes "k+::kp". The constant built from the
// result feeds the variable ::name itself, so its text should not read that same global.
std::string SystemItem::stripOwnGlobalPrefix(const std::string &text, const std::string &name) {
    if (name.empty()) return text;
    std::string global = "::" + name, out;
    size_t at = 0;
    for (;;) {
        size_t found = text.find(global, at);
        if (found == std::string::npos) break;
        size_t after = found + global.size();
        out += text.substr(at, found - at);
        if (after < text.size() && isWordChar(text[after]))
            out += global;
        else
            out += name;
        at = after;
    }
    return out + text.substr(at);
}

// Makes one row: a const with the resolved value, wired into a variable block for ::name, and a
// label. A name the mask script does not hold as a whole word gets no row.
void SystemItem::makeMaskParameterNode(int i, const std::string &name, const std::string &value, Node *compound) {
    std::string script = getParameter("MaskVariables") + getParameter("MaskInitialization");
    // The name as a whole word of the script, then its "@p;".
    size_t at = 0, found = std::string::npos;
    while ((at = script.find(name, at)) != std::string::npos) {
        bool before = at == 0 || !isWordChar(script[at - 1]);
        bool after = at + name.size() >= script.size() || !isWordChar(script[at + name.size()]);
        if (before && after) {
            found = at;
            break;
        }
        at += name.size();
    }
    if (found == std::string::npos || name.empty()) return;
    size_t sign = script.find('@', found + name.size());
    size_t end = sign == std::string::npos ? sign : script.find(';', sign);
    // p is the 1-based number of the variable's prompt: for Limit in the script
    // "Gain=@1;Limit=@2;" it is 2. It stays 0 when no '@' with a later ';' follows the name, and
    // the label's prompt is then empty.
    int p = 0;
    if (sign != std::string::npos && end != std::string::npos)
        p = std::atoi(script.substr(sign + 1, end - sign - 1).c_str());
    std::string prompt;
    if (p > 0) {
        std::string prompts = getParameter("MaskPromptString");
        size_t from = 0;
        // Steps over p - 1 separators. For p = 2 and "Gain value|Upper limit", from ends just
        // behind the '|' and the prompt is "Upper limit". With too few fields the prompt stays
        // empty.
        for (int k = 1; k < p && from != std::string::npos; ++k) {
            from = prompts.find('|', from);
            if (from != std::string::npos) ++from;
        }
        if (from != std::string::npos) prompt = prompts.substr(from, prompts.find('|', from) - from);
    }
    std::string rewritten = stripOwnGlobalPrefix(resolveVariables(value, false), name);
    const char *error = "Mask variable";
    int y0 = 50 * i + 600;
    Node *source = makePlainNode("const", 100, y0, 0, error, compound, 1);
    setNodeText(source, rewritten.c_str());
    Node *variable = makePlainNode("variable", 300, y0, 1, error, compound, 1);
    std::string global = "::" + name;
    setNodeText(variable, global.c_str());
    std::string label = "mask parameter  " + prompt + " = " + value + " is assigned to variable '" + global + "'";
    makeLabelNode(100, 50 * i + 620, label.c_str(), error, compound);
    nodeConnect(source, 1, 0, variable, 1, 1);
}

void SystemItem::makeMaskNodes(Node *compound) {
    if (!hasMask() || entryCount() == 0) return;
    makeLabelNode(0, 0, "M", "Mask message", compound);
    bool fromReference = getParameter("ProducedFromReference") == "1";
    std::string name, value;
    int i = 0;
    // i also counts pairs that get no row, so a skipped name leaves a gap of 50 and the later rows
    // keep their places.
    for (int cursor = 0; nextPair(cursor, name, value); ++i) {
        if (fromReference) {
            std::string own = getParameter(name);
            if (!own.empty()) value = own;
        }
        makeMaskParameterNode(i, name, value, compound);
    }
}

// ---- The root's variables ---------------------------------------------------------

void SystemItem::makeInitializationCompound() {
    const char *error = "Initialization Compound";
    std::string texts;
    for (const char *callback : {"PreLoadFcn", "InitFcn", "StartFcn"}) {
        std::string text = getParameter(callback);
        if (!text.empty()) texts += text + "\n";
    }
    Node *compound = makeCompoundNode(error, (texts + "\nInitialization").c_str(), 580, 400, 0, 0);
    int y = 20, placeY = 400, number = 1;
    std::string name, value;
    for (int cursor = 0; nextPair(cursor, name, value);) {
        // Rows run from y = 20 to 3000 in steps of 20, so one compound takes 150 variables and the
        // 151st opens the next one, 40 lower. The full compound is placed before its successor is
        // made, so that the rows gathered so far go into the right one.
        if (y > 3000) {
            placeCompoundNode(compound, 580, placeY, 0, 0);
            placeY += 40;
            std::string next = getParameter("PreLoadFcn") + "\nInitialization " + std::to_string(++number);
            compound = makeCompoundNode(error, next.c_str(), 580, placeY, 0, 0);
            y = 20;
        }
        Node *source = makePlainNode("const", 50, y, 0, error, compound, 1);
        setNodeText(source, value.c_str());
        Node *variable = makePlainNode("variable", 300, y, 1, error, compound, 1);
        setNodeText(variable, name.c_str());
        makeLabelNode(450, y, (name + " = " + value).c_str(), error, compound);
        nodeConnect(source, 1, 0, variable, 1, 1);
        y += 20;
    }
    placeCompoundNode(compound, 580, placeY, 0, 0);
}

// ---- Spreading --------------------------------------------------------------------

void spreadOverlappingBlocks(const std::vector<BlockConverter *> &members) {
    try {
        for (BlockConverter *a : members) {
            for (BlockConverter *b : members) {
                if (a == b) continue;
                int c = std::max(nativeInputCount(*b), nativeOutputCount(*b));
                if (c <= 0) continue;
                int x = a->x, y = a->y, h = a->height;
                // b counts as standing on a when its corner lies between 15 left of a's corner and
                // 80 right of it, and between 15 above it and a's height below it, limits
                // excluded.
                if (!(x - 15 < b->x && b->x < x + 80 && y - 15 < b->y && b->y < y + h)) continue;
                // b is given 15 units for each port on its busier side plus 30. With a at (100,
                // 100), b at (110, 105) and c = 2, v is 60 - 5 = 55 and dx is 70, so b lands at
                // (180, 160).
                int v = y < b->y && b->y - y < 15 * c + 30 ? 15 * c + 30 - (b->y - y) : 0;
                int dx = x - b->x + 80;
                // Everything beyond a on an axis moves by the same amount, which keeps the order
                // of those blocks. a itself stays, since x and y are its own coordinates and the
                // tests are strict.
                for (BlockConverter *d : members) {
                    if (x < d->x) d->x += dx;
                    if (y < d->y) d->y += v;
                }
            }
        }
    } catch (const std::bad_alloc &) {
    }
}

// ---- Enabled, triggered and action subsystems ---------------------------------------

Node *wrapControlledSystem(SystemItem &s, Node *inner, int n, int m) {
    ControlPorts &ports = ControlPorts::instance();
    const char *error = "SubSystem";
    std::string name = s.unescapedName();
    // inner is placed before outer exists, so that its gathered members are taken in before the
    // adapters are gathered for outer.
    s.placeCompoundNode(inner, 400, 100, n, m);
    applyNodeScript(inner, "ME\n");
    Node *outer = s.makeCompoundNode(error, name.c_str(), s.x, s.y, n, m);
    s.nativeBlock = outer;
    int trigger = s.ports[P_TRIGGER];
    Node *enableAdapter = nullptr, *triggerAdapter = nullptr, *last = nullptr;
    ConversionLog log;
    if (s.ports[P_IFACTION] > 0) {
        // The action input is the last tab, n, and drives inner's enable tab, input 0, without an
        // adapter.
        nodeConnect(outer, n, 1, inner, 0, 1);
    } else {
        if (s.ports[P_ENABLE] > 0) {
            if (ports.enableConverter) {
                enableAdapter = ports.enableConverter->makeEnableAdapter();
                putInto(enableAdapter, outer);
                // The control tabs close the input side, enable before trigger: with two signal
                // inputs and both controls n is 4, enable is tab 3 and trigger is tab 4.
                nodeConnect(outer, n - trigger, 1, enableAdapter, 1, 1);
                last = enableAdapter;
            } else {
                log.writeFormat("   The enable input of %s is not wired: its enable port is a placeholder\r\n",
                                s.name.c_str());
            }
        }
        if (trigger > 0) {
            if (ports.triggerConverter) {
                triggerAdapter = ports.triggerConverter->makeTriggerAdapter();
                putInto(triggerAdapter, outer);
                nodeConnect(outer, n, 1, triggerAdapter, 1, 1);
                last = triggerAdapter;
            } else {
                log.writeFormat("   The trigger input of %s is not wired: its trigger port is a placeholder\r\n",
                                s.name.c_str());
            }
        }
        // A native input has one driver, so the outputs of two adapters are joined first. last is
        // the block that will feed inner's enable tab.
        if (enableAdapter && triggerAdapter && ports.enableConverter) {
            Node *both = ports.enableConverter->makeEnableTriggerAdapter(outer);
            nodeConnect(enableAdapter, 1, 0, both, 1, 1);
            nodeConnect(triggerAdapter, 1, 0, both, 2, 1);
            last = both;
        }
    }
    putInto(inner, outer);
    // All n inputs are passed on, the control tabs included, because generateSystem has wired
    // inner's own enable and trigger port blocks to tabs of the same numbers.
    for (int i = 1; i <= n; ++i) nodeConnect(outer, i, 1, inner, i, 1);
    for (int j = 1; j <= m; ++j) nodeConnect(inner, j, 0, outer, j, 0);
    if (last) nodeConnect(last, 1, 0, inner, 0, 1);
    s.placeCompoundNode(outer, s.x, s.y, n, m);
    return outer;
}

} // namespace mdl
