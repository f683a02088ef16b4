// The state-chart block: each time step the rules of the current state are
// evaluated in order by the host's C interpreter, and the first that holds
// moves the chart to its target state. Outputs: the state and rule numbers.
#include "blocksets/chartflow/chartflow.h"
#include "blocksets/chartflow/chart_rules.h"

#include <cstdio>
#include <cstring>

namespace {

// The name stateChart is the base of the exported functions below; renaming one means renaming the
// others.
USER_MENU_ITEM menu[] = {
    {"&Blocks", "Chartflow", -2, 0, 0, nullptr},
    {"Chartflow", "Chartflow", -1, 0, 0, nullptr},
    {"chartflow", "stateChart", 0, 2, int32_t(sizeof(StateChartRecord)),
     "interpret transition rules and produce next state"},
    {"About chartflow Block", "about", 0, 0, 0, "About Tarnis chartflow Block"},
    {nullptr, nullptr, 0, 0, 0, nullptr},
};

TnWindow mainWindow = nullptr;
// The record whose run start was the program's initial-condition pass (run
// count -1): its next time step only shows the outputs, since its inputs
// are not bound yet.
const void *initialPass = nullptr;
// Null until setChartRuleEditor is called; until then stateChartPC leaves the record alone.
ChartRuleEditor ruleEditor = nullptr;
// The texts handed to the host, one per event, kept until asked again.
std::string codeText, allocText, startText, storageText, refsText;

Node *currentBlock() {
    return reinterpret_cast<Node *>(tarnisRequest(TRQ_GET_CURRENT_BLOCK, nullptr, 0));
}

StateChartRecord *recordOf(Node *block) {
    return block ? reinterpret_cast<StateChartRecord *>(tarnisRequest(TRQ_GET_BLOCK_PARAMS, block, 0))
                 : nullptr;
}

int blockId(Node *block) {
    return block ? int(tarnisRequest(TRQ_GET_BLOCK_ID, block, 0)) : 0;
}

// The returned pointer points into keep, so it holds until the next answer stored in the same
// string. Separate strings let answers to different events be in use together.
const char *answer(std::string &keep, std::string text) {
    keep = std::move(text);
    return keep.c_str();
}

// The id is passed twice for formats that name two variables; a format with one %d ignores the
// second.
std::string printed(const char *format, int id) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, format, id, id);
    return buffer;
}

std::string conditionToC(const char *condition) {
    const char *c = reinterpret_cast<const char *>(
        tarnisRequest(TRQ_EXPR_TO_C, nullptr, reinterpret_cast<intptr_t>(condition)));
    // Without a translation the condition goes into the generated code as written. The result is
    // copied into a string at once, so the host's buffer is not needed afterwards.
    return c ? c : condition;
}

// Every rule line's non-empty condition followed by ";".
std::string variableRefs(const char *text) {
    std::string out;
    for (const char *line = text; line && *line;) {
        const char *end = std::strchr(line, '\n');
        std::string l(line, end ? size_t(end - line) : std::strlen(line));
        if (!l.empty() && l.back() == '\r') l.pop_back();
        size_t first = l.find(';');
        size_t second = first == std::string::npos ? first : l.find(';', first + 1);
        if (second != std::string::npos && second + 1 < l.size()) out += l.substr(second + 1) + ";";
        line = end ? end + 1 : nullptr;
    }
    return out;
}

// Declares the states in the interpreter, so conditions can name them; a
// name it knows already (another chart's, an earlier run's) is left as it
// is, and nothing when a name would break the enumeration (reported when
// the rules are compiled).
void declareStates(const StateChartRecord *record) {
    StateTable table = buildStateTable(record ? record->ruleText : nullptr);
    for (const std::string &name : table.names)
        if (!isCIdentifier(name)) return;
    std::string text;
    char error[4096];
    for (size_t i = 0; i < table.names.size(); ++i) {
        // Evaluating the bare name is a probe: no error means that the interpreter knows it.
        C_expression(table.names[i].c_str());
        if (tarnisRequest(TRQ_GET_C_ERROR, error, sizeof error) == 0) continue;
        // The value is written out because skipped names would shift implicit numbering. With
        // states a, b, c and b already known, the text is "typedef enum {a = 0,c = 2};".
        text += (text.empty() ? "typedef enum {" : ",") + table.names[i] + " = " + std::to_string(i);
    }
    if (text.empty()) return;
    text += "};\n";
    tarnisRequest(TRQ_RUN_C_PROGRAM, text.data(), 0);
}

intptr_t connectorName(intptr_t n) {
    switch (n) {
    case 1: return reinterpret_cast<intptr_t>("sig1");
    case 2: return reinterpret_cast<intptr_t>("sig2");
    case -1: return reinterpret_cast<intptr_t>("state");
    case -2: return reinterpret_cast<intptr_t>("rule");
    default: return 0;
    }
}

// Outputs have negative numbers, inputs positive ones. The integer type must match what
// stateChartIC writes into the output signals.
intptr_t connectorType(intptr_t n) {
    if (n < 0) return T_INT;
    return n > 0 ? T_DOUBLE : 0;
}

} // namespace

void setChartRuleEditor(ChartRuleEditor editor) {
    ruleEditor = editor;
}

extern "C" {

TNAPI int32_t tnxInit(void) {
    setUserBlockMenu(menu);
    return 0;
}

TNAPI intptr_t tnxEvent(int code, intptr_t a, intptr_t) {
    if (code == WM_TNX_WINDOW_HANDLE) mainWindow = reinterpret_cast<TnWindow>(a);
    return 0;
}

TNAPI intptr_t aboutEvent(TnWindow, int code, intptr_t, intptr_t) {
    if (code == WM_COMMAND) {
        mBox(MB_OK, "About chartflow\n\nchartflow Block, version 1.0");
        return -2;
    }
    return code == WM_TNX_CREATE ? -2 : 0;
}

// Deliberately empty: stateChartIC evaluates the rules and sets the outputs.
TNAPI void stateChart(void *, void *, void *) {}

TNAPI int32_t stateChartPA(int16_t *) {
    return int32_t(sizeof(StateChartRecord));
}

TNAPI void stateChartPI(void *) {}

// Puts the chart in state 0 with no rule fired and compiles the rules from the text, as the lists
// are not saved with the diagram and stateChartSE frees them after a run.
TNAPI int32_t stateChartSS(void *params, int32_t *runCount) {
    auto *record = static_cast<StateChartRecord *>(params);
    if (!record) return 0;
    record->currentState = 0;
    record->lastRule = 0;
    // A null runCount counts as an ordinary start.
    initialPass = runCount && *runCount < 0 ? record : nullptr;
    compileChartRules(record, record->ruleText);
    return 0;
}

TNAPI int32_t stateChartSE(void *params, int32_t *) {
    freeChartRules(static_cast<StateChartRecord *>(params));
    return 0;
}

// Takes at most one transition per call: the list is chosen from the state at entry, so rules of
// the new state wait for the next call. If rule 1 leads from state 0 to state 1 and nothing fires
// afterwards, the outputs stay at 1 and 1.
TNAPI void stateChartIC(void *params, void *, void *outputs) {
    auto *record = static_cast<StateChartRecord *>(params);
    if (!record) return;
    // A non-zero answer leaves the state and the outputs as they are.
    if (tarnisRequest(TRQ_GET_INTEG_STATE, nullptr, 0) != 0) return;
    bool evaluate = initialPass != record;
    // Cleared on first use, so one call is skipped and the next one evaluates the rules.
    initialPass = nullptr;
    tarnisRequest(TRQ_SET_EXPRESSION_BLOCK, nullptr, 0);
    int state = record->currentState;
    // The dead state passes the range test but its list is empty, so the loop does not run and the
    // outputs repeat. The owner test keeps a copied record from following another record's rules.
    const ChartRule *rule = evaluate && state >= 0 && state < CHART_MAX_LINES &&
                                    record->rules.owner == &record->rules
                                ? record->rules.heads[state]
                                : nullptr;
    for (; rule; rule = rule->next) {
        double value = C_expression(rule->condition);
        char error[4096] = "";
        // The error is checked before the value is used. A failing condition ends the evaluation
        // with the state unchanged, and later rules are not tried; the outputs are still written.
        if (tarnisRequest(TRQ_GET_C_ERROR, error, sizeof error) != 0) {
            setBlockErr();
            StateTable table = buildStateTable(record->ruleText);
            const char *name =
                size_t(state) < table.names.size() ? table.names[size_t(state)].c_str() : "";
            debMsg("Error: %s in state %s, rule %d: '%s'", error, name, rule->number,
                   rule->condition);
            break;
        }
        if (conditionFires(value)) {
            record->currentState = rule->target;
            record->lastRule = rule->number;
            break;
        }
    }
    auto *out = static_cast<SIGNAL *>(outputs);
    if (!out) return;
    out[0].type = T_INT;
    out[0].v.i = record->currentState;
    out[1].type = T_INT;
    out[1].v.i = record->lastRule;
}

// Edits a copy of the rule text, so closing the editor without OK changes neither the text nor the
// compiled rules.
TNAPI int32_t stateChartPC(void *params, intptr_t) {
    auto *record = static_cast<StateChartRecord *>(params);
    if (!record || !ruleEditor) return 0;
    std::string text = record->ruleText ? record->ruleText : "";
    if (!ruleEditor(&text)) return 0;
    // Compilation must come first: the normalised text and the reachability check are both made
    // from the compiled lists. Lines that gave no rule are therefore missing from the stored text,
    // though their states remain as "state;;".
    compileChartRules(record, text.c_str());
    std::string normal = normalisedRuleText(record, text.c_str());
    record->ruleText = static_cast<char *>(grealloc(record->ruleText, unsigned(normal.size() + 1)));
    std::memcpy(record->ruleText, normal.c_str(), normal.size() + 1);
    checkReachability(record, record->ruleText);
    return 0;
}

// Answers in two stages: the first switch handles events that need no record or that name their
// block in lParam, the second those about the current block.
TNAPI intptr_t stateChartEvent(TnWindow, int code, intptr_t wParam, intptr_t lParam) {
    switch (code) {
    case WM_TNX_GET_PARAM_DESC: return reinterpret_cast<intptr_t>("IIs");
    case WM_TNX_GET_BLOCK_NAME: return reinterpret_cast<intptr_t>("Chartflow");
    case WM_TNX_CREATE: return TBF_HAS_STATE | TBF_USE_SIGNAL_DESCRIPTORS | TBF_CODEGEN_PORT_STORAGE;
    case WM_TNX_CONNECTOR_NAME: return connectorName(wParam);
    case WM_TNX_GET_CONNECTOR_TYPE: return connectorType(wParam);
    case WM_TNX_DESTROY: {
        // 0: the record goes with the block; 2 only takes the block out
        // of the diagram, and undoing that brings it back.
        if (wParam != 0) return 0;
        Node *block = lParam ? reinterpret_cast<Node *>(lParam) : currentBlock();
        if (StateChartRecord *record = recordOf(block)) {
            freeChartRules(record);
            gfreeIfSet(record->ruleText);
            // With the pointer cleared, later readers see a block without rules instead of freed
            // memory.
            record->ruleText = nullptr;
        }
        return 0;
    }
    default: break;
    }
    Node *block = currentBlock();
    StateChartRecord *record = recordOf(block);
    // A missing record or text is passed on as null, which the table and the variable list treat
    // as empty; the allocation text then holds just the two variables.
    const char *text = record ? record->ruleText : nullptr;
    int id = blockId(block);
    switch (code) {
    case WM_TNX_GET_CODEGEN_STRING:
        // A zero wParam gets an empty text, before the record is looked at.
        if (!wParam) return reinterpret_cast<intptr_t>("");
        if (!record) return 0;
        return reinterpret_cast<intptr_t>(
            answer(codeText, transitionCode(record, text, id, conditionToC)));
    case WM_TNX_GET_CODEGEN_ALLOC_STRING:
        return reinterpret_cast<intptr_t>(
            answer(allocText, allocationText(buildStateTable(text), id)));
    case WM_TNX_GET_CODEGEN_START_STRING:
        // Gives generated code the start that stateChartSS gives a simulation: state 0, no rule
        // fired.
        return reinterpret_cast<intptr_t>(
            answer(startText, printed("  _curState%d = 0;\n  _curRule%d = 0;\n", id)));
    case WM_TNX_GET_CODEGEN_END_STRING: return reinterpret_cast<intptr_t>("");
    case WM_TNX_GET_VARIABLE_REFS:
        return reinterpret_cast<intptr_t>(answer(refsText, variableRefs(text)));
    case WM_TNX_GET_CODEGEN_PORT_STORAGE: {
        // The sign is dropped, so 2 and -2 both mean the rule variable and other numbers the state
        // variable. For block 7, -2 gives "_curRule7" and -1 gives "_curState7", the names that
        // allocationText declares.
        int n = wParam < 0 ? int(-wParam) : int(wParam);
        return reinterpret_cast<intptr_t>(
            answer(storageText, printed(n == 2 ? "_curRule%d" : "_curState%d", id)));
    }
    case WM_TNX_GET_CODEGEN_INCLUDE_STRING: return 0;
    case WM_TNX_PRE_SIM_START: declareStates(record); return 0;
    default: return 0;
    }
}

} // extern "C"
