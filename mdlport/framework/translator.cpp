/*
 * Runs one translation from the host's character source to native blocks: parse into the item
 * container, bind tags, analyse port dimensions, generate system by system, then pass the
 * simulation settings to the host. Each phase works on what the one before left in shared
 * singletons, so the order is fixed and only one translation can run at a time. translate calls
 * endTranslation before each return to empty them. The status record, block counts and conversion
 * log are kept here as well, and converters reach them through small stateless objects.
 */
#include "mdlport/framework/translator.h"

#include "mdlport/framework/converter.h"
#include "mdlport/framework/host.h"
#include "mdlport/framework/lexer.h"
#include "mdlport/framework/mexpr.h"
#include "mdlport/framework/section_parsers.h"
#include "mdlport/framework/system_container.h"
#include "mdlport/framework/system_generation.h"
#include "mdlport/framework/tag_list.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace mdl {

namespace {

// Not owned: the caller of keep must leave the record alive until it is replaced. While it is null
// the counts still run and the setters do nothing.
FilterStatus *keptStatus = nullptr;
std::string logPath;
// Not reset between translations, so successive logs without a given name become s2tn1.log,
// s2tn2.log and so on instead of overwriting each other.
int generatedLogNames = 0;
TranslationObserver observer = nullptr;

// The counts of the running translation, also without a kept record.
struct Counts {
    int converted = 0, partial = 0, placeholders = 0;
} counts;

// Each field passed in must have room for 260 characters; longer text is cut to 259 and a null
// text empties the field.
void copyField(char *field, const char *text) {
    std::snprintf(field, 260, "%s", text ? text : "");
}

} // namespace

// ---- FilterStatusAccess ---------------------------------------------------------

void FilterStatusAccess::keep(FilterStatus *status) {
    keptStatus = status;
}
FilterStatus *FilterStatusAccess::kept() {
    return keptStatus;
}
void FilterStatusAccess::setModelVersion(int version) {
    if (keptStatus) keptStatus->version = version;
}
void FilterStatusAccess::countConverted() {
    ++counts.converted;
    if (keptStatus) ++keptStatus->converted;
}
void FilterStatusAccess::countPartial() {
    ++counts.partial;
    if (keptStatus) ++keptStatus->partiallyConverted;
}
void FilterStatusAccess::countPlaceholder() {
    ++counts.placeholders;
    if (keptStatus) ++keptStatus->replaced;
}
void FilterStatusAccess::setLogFileName(const char *text) {
    if (keptStatus) copyField(keptStatus->logFile, text);
}
void FilterStatusAccess::setModelName(const char *text) {
    if (keptStatus) copyField(keptStatus->modelName, text);
}
char *FilterStatusAccess::logFileName() {
    return keptStatus ? keptStatus->logFile : nullptr;
}

// ---- ConversionLog ---------------------------------------------------------------

std::string &modelDirectory() {
    static std::string dir;
    return dir;
}

std::string &modelStem() {
    static std::string stem;
    return stem;
}

const std::string &ConversionLog::path() {
    return logPath;
}

// A name already in the status record wins; otherwise one is generated in the model's directory.
// Opening with "wb" empties an old log. The name goes back into the record only when the file
// could be opened, while logPath is set either way, so later writes still try.
void ConversionLog::create() {
    FilterStatusAccess status;
    std::string name = status.logFileName() ? status.logFileName() : "";
    if (name.empty()) {
        char generated[32];
        std::snprintf(generated, sizeof generated, "s2tn%d.log", ++generatedLogNames);
        name = modelDirectory().empty() ? generated : modelDirectory() + "/" + generated;
    }
    logPath = name;
    if (std::FILE *f = std::fopen(name.c_str(), "wb")) {
        std::fclose(f);
        status.setLogFileName(name.c_str());
    }
}

// Opens and closes the file on each call, so what was logged survives a later crash, and the many
// short-lived ConversionLog objects can write in turn to the one path they share.
void ConversionLog::write(const char *text) {
    if (logPath.empty() || !text) return;
    if (std::FILE *f = std::fopen(logPath.c_str(), "ab")) {
        std::fputs(text, f);
        std::fclose(f);
    }
}

void ConversionLog::writeFormat(const char *format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    write(text);
}

void setTranslationObserver(TranslationObserver o) {
    observer = o;
}

// Looks at the characters, not at their order: "1e-3" passes and "Ts/2" does not. An empty text
// passes too, so callers have to rule it out first.
bool isPlainNumber(const std::string &text) {
    return text.find_first_not_of("0123456789-. eE") == std::string::npos;
}

// ---- The driver ------------------------------------------------------------------

namespace {

const char *kNotConverted = "Could not complete conversion of the SIMULINK model\n";

// The native ends the lines of this translation drive.
std::set<std::tuple<Node *, int, int>> &lineEnds() {
    // The last number of a key tells the input side of a tab (1) from the output side (0), since a
    // compound's output tab is driven from inside. The set must be emptied between translations,
    // because a later node may get the address of an old one.
    static std::set<std::tuple<Node *, int, int>> ends;
    return ends;
}

void endTranslation() {
    SystemContainer::instance().clear();
    TagList::instance().clear();
    lineEnds().clear();
    // The lexer keeps no pointer to this translation's sources.
    MdlLexer::instance().swapSource(nullptr);
    openLibraries().clear();
}

// The size is tested first, so memcmp does not read past a short text.
bool startsWith(const std::string &text, const char *prefix, size_t n) {
    return text.size() >= n && std::memcmp(text.data(), prefix, n) == 0;
}

} // namespace

bool ModelTranslator::translate() {
    ConversionLog log;
    counts = {};
    SideFiles::reset();
    log.create();
    log.write("----------------Compiling...\n");
    SystemContainer &container = SystemContainer::instance();
    container.clear();

    // The newer package formats are no model files.
    HostCharSource host;
    // 28 is the length of the longer signature tested below. A shorter input ends the loop early
    // and simply matches neither or only the short one.
    std::string head;
    while (head.size() < 28) {
        int c = host.read();
        if (c == kEndOfInput) break;
        head += char(c);
    }
    if (startsWith(head, "# MathWorks OPC Text Package", 28) || startsWith(head, "PK\x03\x04", 4)) {
        filterMessage("%sThe file is a model package of the newer format, not a classic model file\n",
                      kNotConverted);
        endTranslation();
        return false;
    }
    // The characters in head are already gone from host, so the lexer must get them first and the
    // rest of the host's input after them.
    TextCharSource source(head, &host);
    MdlLexer::instance().reset(&source);
    try {
        readTopLevelSections();
        // Later steps take item 0 as the root system, so a file that yields none is turned down
        // here, on the same path as a syntax error.
        if (container.count() == 0 || !container.item(0)->queryKind(KIND_SYSTEM))
            throw CSyntaxException{"Model expected"};
    } catch (const CSyntaxException &e) {
        // The line the failing token stands on, as an editor numbers it (the
        // count of lines read so far is one less).
        filterMessage("%sSyntax problem in line: %d\n%s\n\n", kNotConverted,
                      MdlLexer::instance().tokenLine(), e.message);
        endTranslation();
        return false;
    } catch (const std::bad_alloc &) {
        filterMessage("%sNot enough memory\n", kNotConverted);
        endTranslation();
        return false;
    }
    MdlLexer::instance().swapSource(nullptr);

    log.write("----------------Analysing...\n");
    // Tags come first because analysis relies on the bound entries. Running out of memory here is
    // reported, and generation then goes on with what was bound and analysed so far.
    try {
        TagList::instance().resolveAll();
        analyseModel();
    } catch (const std::bad_alloc &) {
        filterMessage("%sNot enough memory\n", kNotConverted);
    }

    log.write("----------------Generating...\n");
    int first, end;
    // A subsystem has to be generated before the system around it, since generateSystem sets the
    // nativeBlock that the outer system then puts into its own compound and wires up. The closed
    // systems are used up before the open ones are asked for.
    container.beginSystemWalk();
    while (container.nextClosedSystem(&first, &end)) generateSystem(first, end);
    while (container.nextOpenSystem(&first, &end)) generateSystem(first, end);

    transferSimulationSettings();
    log.writeFormat("Blocks converted: %d, partially converted: %d, placeholders: %d\r\n",
                    counts.converted, counts.partial, counts.placeholders);
    // Runs before endTranslation, so the observer still finds the items and tags of this
    // translation.
    if (observer) observer();
    endTranslation();
    return true;
}

void ModelTranslator::analyseModel() {
    SystemContainer &container = SystemContainer::instance();
    container.resetAllPortDimensions();
    if (container.count()) container.item(0)->analyse(0, 0);
}

namespace {

// The sum is also the number of the last input tab, which is why connectLines uses it for a
// trigger or action input.
int inputCount(const BlockConverter *b) {
    return b->ports[P_IN] + b->ports[P_ENABLE] + b->ports[P_TRIGGER] + b->ports[P_LCONN] +
           b->ports[P_IFACTION];
}
int outputCount(const BlockConverter *b) {
    return b->ports[P_OUT] + b->ports[P_STATE] + b->ports[P_RCONN];
}

// A missing Port means 1. Text that is no number, or one outside 1 to kMaxPortCount, gives 0, and
// connectLines drops a line whose tab is 0.
int portNumber(const BlockConverter *b) {
    std::string port = b->getParameter("Port");
    if (port.empty()) return 1;
    long n = std::strtol(port.c_str(), nullptr, 10);
    return n >= 1 && n <= kMaxPortCount ? int(n) : 0;
}

// The native connections of one member's line ends.
void connectLines(BlockConverter *member, Node *compound) {
    for (const ConnectionRecord &r : member->connections) {
        BlockConverter *d = r.destination;
        if (!d) continue;
        Node *from = member->nativeBlock;
        int fromTab = r.sourcePort, fromInput = 0;
        // Inside a compound, an inport member stands for one of the compound's input tabs, so the
        // line starts at that tab seen from within: an inport with Port 2 becomes tab 2 of
        // compound, input side. The outport case below mirrors this on the output side. At the
        // root compound is null and the members' own blocks are used.
        if (compound && member->queryKind(KIND_INNER_INPORT)) {
            from = compound;
            fromTab = portNumber(member);
            fromInput = 1;
        } else if (fromTab == PORT_STATE) {
            fromTab = outputCount(member);
        } else if (fromTab > PORT_LCONN) {
            fromTab = 0;
        }
        Node *to = d->nativeBlock;
        int toTab = r.destinationPort, toInput = 1;
        if (compound && d->queryKind(KIND_INNER_OUTPORT)) {
            to = compound;
            toTab = portNumber(d);
            toInput = 0;
        } else if (toTab == PORT_ENABLE) {
            // Everything but the trigger count, so enable falls just before the trigger tab, the
            // same numbering that wrapControlledSystem uses.
            toTab = d->ports[P_IN] + d->ports[P_ENABLE] + d->ports[P_LCONN] + d->ports[P_IFACTION];
        } else if (toTab == PORT_TRIGGER || toTab == PORT_IFACTION) {
            toTab = inputCount(d);
        } else if (toTab > PORT_LCONN) {
            toTab = 0;
        }
        if (!from || !to || fromTab <= 0 || toTab <= 0) continue;
        // A damaged file may lead two lines into one input; a native input
        // has one driver, so the first line keeps it.
        if (!lineEnds().insert({to, toTab, toInput}).second) {
            ConversionLog().writeFormat("   input %d of %s has a line already; another line to it is "
                                        "left out\r\n",
                                        toTab, d->name.c_str());
            continue;
        }
        nodeConnect(from, fromTab, fromInput, to, toTab, toInput);
    }
}

} // namespace

// first is the position of the system in generation order and its members follow up to end, which
// is excluded. Spreading changes member coordinates, so it runs before any member generates.
// Wiring waits until every member has had its turn, because a line needs the native blocks of both
// its ends.
void ModelTranslator::generateSystem(int first, int end) {
    SystemContainer &container = SystemContainer::instance();
    ConversionLog log;
    std::vector<BlockConverter *> blocks;
    for (int i = first + 1; i < end; ++i) {
        ModelItem *member = container.generationItem(i);
        // Items that are no blocks still get their generate call below, but take no part in
        // spreading, grouping or wiring.
        auto *block = dynamic_cast<BlockConverter *>(member);
        if (block && !member->queryKind(KIND_NOT_A_BLOCK)) blocks.push_back(block);
    }
    spreadOverlappingBlocks(blocks);
    auto *system = dynamic_cast<SystemItem *>(container.generationItem(first));
    if (!system || !system->queryKind(KIND_SYSTEM)) return;
    std::string name = system->unescapedName();
    log.writeFormat("- Compound ------------ %s\r\n", name.c_str());
    ControlPorts::instance().clearNodes();
    for (int i = first + 1; i < end; ++i) {
        try {
            container.generationItem(i)->generate();
            // Success skips the reset at the end of the loop body; only the failure paths fall
            // through to it.
            continue;
        } catch (const CSyntaxException &e) {
            log.writeFormat("Fatal error while generating the %s block\r\n", e.message);
        } catch (const std::bad_alloc &) {
            log.write("Fatal error: not enough memory\r\n");
        } catch (const std::exception &) {
            // Any other failure of one converter stays with its block.
            auto *block = dynamic_cast<BlockConverter *>(container.generationItem(i));
            log.writeFormat("Fatal error while generating the %s block\r\n",
                            block ? block->unescapedName().c_str() : "?");
        }
        // What a failing converter gathered for a compound it never placed
        // would become members of the next compound placed.
        resetCompoundGroup();
    }
    // A failure of the system's own blocks ends this system's span.
    try {
        int n = inputCount(system), m = outputCount(system);
        bool controlled = system->ports[P_ENABLE] + system->ports[P_TRIGGER] + system->ports[P_IFACTION] > 0;
        Node *compound = nullptr;
        // Position 0 is the root. It gets no compound, so compound stays null and the grouping,
        // control port and placing steps below pass it by.
        if (first == 0) {
            system->makeCallbackComment();
        } else {
            // A controlled system's compound becomes the inner one, at (400, 100) inside a
            // wrapper. wrapControlledSystem then sets nativeBlock to the outer compound, so that
            // lines of the parent system end there; setting it here is only for plain subsystems.
            compound = controlled ? system->makeCompoundNode("SubSystem", name.c_str(), 400, 100, n, m)
                                  : system->makeCompoundNode("SubSystem", name.c_str(), system->x, system->y, n, m);
            if (!controlled) system->nativeBlock = compound;
            system->makeOpenFunctionComment(compound);
        }
        system->makeMaskNodes(compound);
        log.writeFormat("- Finished compound --- %s ---\r\n", name.c_str());
        for (BlockConverter *block : blocks) {
            if (compound && block->nativeBlock) {
                setParent(block->nativeBlock, compound);
                addToCompoundGroup(block->nativeBlock);
            }
        }
        ControlPorts &control = ControlPorts::instance();
        // The port blocks inside are driven from the compound's own input tabs seen from within:
        // enable at n less the trigger count, trigger at n.
        if (compound && control.enablePort && n - system->ports[P_TRIGGER] > 0)
            nodeConnect(compound, n - system->ports[P_TRIGGER], 1, control.enablePort, 1, 1);
        if (compound && control.triggerPort && n > 0) nodeConnect(compound, n, 1, control.triggerPort, 1, 1);
        for (BlockConverter *block : blocks) connectLines(block, compound);
        // Placing comes last, as it takes in the blocks gathered above.
        if (compound && controlled)
            wrapControlledSystem(*system, compound, n, m);
        else if (compound)
            system->placeCompoundNode(compound, system->x, system->y, n, m);
    } catch (const CSyntaxException &e) {
        log.writeFormat("Fatal error while generating the %s block\r\n", e.message);
        resetCompoundGroup();
    } catch (const std::bad_alloc &) {
        log.write("Fatal error: not enough memory\r\n");
        resetCompoundGroup();
    }
}

namespace {

// Maps a solver name to the host's integration method number. Several names may share one number,
// as the ode15s, ode23s, ode23t and ode23tb rows do.
struct SolverRow {
    const char *name;
    int index;
};
const SolverRow solvers[] = {
    {"VariableStepDiscrete", 2}, {"FixedStepDiscrete", 2}, {"ode45", 3}, {"ode23", 2},
    {"ode113", 4}, {"ode15s", 6}, {"ode23s", 6}, {"ode23t", 6}, {"ode23tb", 6},
    {"ode1", 0}, {"ode2", 1}, {"ode3", 2}, {"ode4", 3}, {"ode5", 3},
};

} // namespace

bool ModelTranslator::evaluateSettingValue(const std::string &text, double *out) {
    // A plain number is converted directly; anything else is evaluated as an expression seen from
    // the root system, and only its first value is used. When there is no value, out is left
    // untouched and false is returned.
    if (isPlainNumber(text)) {
        *out = std::strtod(text.c_str(), nullptr);
        return true;
    }
    SystemContainer &container = SystemContainer::instance();
    MExpression expression;
    MExprParser().parse(text, expression);
    expression.text = text;
    const double *values = expression.evaluate(container.count() ? container.item(0) : nullptr);
    if (values) {
        *out = values[0];
        return true;
    }
    ConversionLog().writeFormat("   %s has no value: the setting keeps its value\r\n", text.c_str());
    return false;
}

void ModelTranslator::transferSimulationSettings() {
    SystemContainer &container = SystemContainer::instance();
    auto *root = container.count() ? dynamic_cast<BlockConverter *>(container.item(0)) : nullptr;
    if (!root) return;
    // Starts from the host's current state, so a field the model does not set, or whose text has
    // no value, goes back unchanged.
    SIM_INFO info{};
    tarnisRequest(TRQ_GET_TARNIS_STATE, &info, sizeof info);
    ConversionLog log;
    log.write("- Set up simulation properties according to the following SIMULINK diagram "
              "parameters\r\n");
    // True only when a value was stored in target. A missing parameter is not even logged, and a
    // null target means the text is logged but not transferred. line must hold exactly one %s.
    auto setting = [&](const char *parameter, const char *line, double *target) {
        std::string text = root->getParameter(parameter);
        if (text.empty()) return false;
        log.writeFormat(line, text.c_str());
        double value;
        if (target && evaluateSettingValue(text, &value)) {
            *target = value;
            return true;
        }
        return false;
    };
    setting("StartTime", " Start time: %s\r\n", &info.startTime);
    setting("StopTime", " Stop time: %s\r\n", &info.endTime);
    std::string solver = root->getParameter("Solver");
    if (!solver.empty()) {
        log.writeFormat(" Solver type: %s\r\n", solver.c_str());
        // Names are compared exactly; an unknown solver matches no row and keeps the host's
        // method.
        for (const SolverRow &row : solvers)
            if (solver == row.name) info.integrationMethod = (unsigned char)row.index;
    }
    // MaxStep wins when it has a value above zero: with MaxStep 0.1, timeStep becomes 0.1 and
    // FixedStep is neither read nor logged. If neither gives a positive value, the host's step
    // stays.
    double step = 0;
    if (setting("MaxStep", " Max step size: %s\r\n", &step) && step > 0) {
        info.timeStep = step;
    } else {
        // Fixed-step models keep their step here.
        double fixed = 0;
        if (setting("FixedStep", " Fixed step size: %s\r\n", &fixed) && fixed > 0) info.timeStep = fixed;
    }
    // These three have no target, so they reach the log only.
    setting("InitialStep", " Initial step size: %s\r\n", nullptr);
    setting("RelTol", " Relative tolerance: %s\r\n", nullptr);
    setting("AbsTol", " Absolute tolerance: %s\r\n", nullptr);
    tarnisRequest(TRQ_SET_TARNIS_STATE, &info, 0);
}

} // namespace mdl
