// The state chart's rule texts, compiled rules and generated texts.
#include "blocksets/chartflow/chart_rules.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// One line of a rule text: its three fields; fields counts the ';'-
// separated fields found (a line without two ';' has fewer than three).
struct RuleLine {
    // Views into the rule text, not copies: they hold as long as that text is neither freed nor
    // changed.
    std::string_view state, target, condition;
    int fields = 0;
};

// The line starting at text (without its "\n" and a "\r" before it).
std::string_view lineAt(const char *text) {
    const char *end = std::strchr(text, '\n');
    size_t n = end ? size_t(end - text) : std::strlen(text);
    if (n > 0 && text[n - 1] == '\r') --n;
    return std::string_view(text, n);
}

// Splits at the first two ';' and leaves later ones in the condition: "a;b;x;y" gives state a,
// target b and condition "x;y".
RuleLine splitLine(std::string_view line) {
    RuleLine r;
    size_t first = line.find(';');
    r.state = line.substr(0, first);
    if (first == std::string_view::npos) {
        r.fields = 1;
        return r;
    }
    size_t second = line.find(';', first + 1);
    r.target = line.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                       : second - first - 1);
    if (second == std::string_view::npos) {
        r.fields = 2;
        return r;
    }
    r.condition = line.substr(second + 1);
    r.fields = 3;
    return r;
}

// Names are cut to the same length when the table is built and when a rule looks one up, so an
// overlong name still finds its entry.
std::string nameOf(std::string_view field) {
    return std::string(field.substr(0, CHART_MAX_NAME));
}

// The next line's start after text's line, or null at the end.
const char *nextLine(const char *text) {
    const char *end = std::strchr(text, '\n');
    return end ? end + 1 : nullptr;
}

char *heapCopy(std::string_view text) {
    char *copy = static_cast<char *>(galloc(unsigned(text.size() + 1)));
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = 0;
    return copy;
}

// The owner field holds an address, so a byte copy of a record still names the original and fails
// this test. Code that follows the lists checks it first, or it would read or free another
// record's rules.
bool ownsRules(const StateChartRecord *record) {
    return record->rules.owner == &record->rules;
}

std::string targetName(const StateTable &table, int target) {
    if (target >= 0 && target < int(table.names.size())) return table.names[size_t(target)];
    return std::to_string(target); // the dead state has no name
}

} // namespace

int StateTable::find(std::string_view name) const {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return int(i);
    return -1;
}

// A name's index in the table is its state number, and the first name is state 0, where a run
// starts. Blank lines and lines with an empty state field define nothing, and a repeated name
// keeps its first number.
StateTable buildStateTable(const char *text) {
    StateTable table;
    if (!text) return table;
    int breaks = 0;
    for (const char *line = text; line && *line; line = nextLine(line)) {
        // Counts line breaks, not names: the scan covers at most 1025 lines, blank and repeated
        // ones included.
        if (line != text && ++breaks > CHART_MAX_STATES) break;
        if (*line == ';' || *line == '\n' || *line == '\r') continue;
        std::string name = nameOf(splitLine(lineAt(line)).state);
        if (table.find(name) < 0 && table.names.size() < CHART_MAX_STATES)
            table.names.push_back(name);
    }
    return table;
}

bool isCIdentifier(std::string_view name) {
    // The casts matter because the ctype functions are undefined for negative char values.
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_') ||
            static_cast<unsigned char>(c) >= 128)
            return false;
    return true;
}

// Leaves the lists empty and the record as their owner, whatever it held before, so it can be
// called again or on a fresh copy without a double free.
void freeChartRules(StateChartRecord *record) {
    if (!record) return;
    if (ownsRules(record)) {
        for (ChartRule *&head : record->rules.heads) {
            for (ChartRule *r = head; r;) {
                ChartRule *next = r->next;
                gfreeIfSet(r->condition);
                gfree(r);
                r = next;
            }
            head = nullptr;
        }
    } else {
        // Lists of the record this one was copied from are not ours.
        std::memset(record->rules.heads, 0, sizeof record->rules.heads);
    }
    record->rules.owner = &record->rules;
}

void compileChartRules(StateChartRecord *record, const char *text) {
    freeChartRules(record);
    if (!text) return;
    StateTable table = buildStateTable(text);
    for (const std::string &name : table.names)
        if (!isCIdentifier(name)) debMsg("State name '%s' is not a C identifier", name.c_str());
    int ruleNumber = 0;
    // The last rule of each state, so that appending keeps text order without walking the list.
    // The order matters because the first rule that holds wins.
    std::vector<ChartRule *> tails(table.names.size(), nullptr);
    int lines = 0;
    for (const char *line = text; line && *line && lines < CHART_MAX_LINES;
         line = nextLine(line), ++lines) {
        RuleLine r = splitLine(lineAt(line));
        // The first line without two ';' ends compilation, a blank line included. States named
        // further down may still be in the table, then without rules.
        if (r.fields < 3) break;
        int state = r.state.empty() ? -1 : table.find(nameOf(r.state));
        int target = table.find(nameOf(r.target));
        if (target < 0) {
            if (!r.target.empty()) debMsg("Undefined next state '%s'", nameOf(r.target).c_str());
            // An empty or undefined target becomes the state count, a dead state. With states a
            // and b it is 2, and heads[2] stays empty, so a chart that gets there stays there. The
            // array has more heads than there can be states, which keeps this index in range.
            target = int(table.names.size());
        }
        if (r.condition.empty()) continue;
        // Counted before the state is checked, so a line with a condition but no state uses up a
        // number: in "a;b;x", ";a;y", "b;a;z" the stored rules are 1 and 3. A line without a
        // condition takes none.
        ++ruleNumber;
        if (state < 0) continue;
        auto *rule = static_cast<ChartRule *>(galloc(sizeof(ChartRule)));
        rule->target = target;
        rule->number = ruleNumber;
        rule->condition = heapCopy(r.condition);
        if (tails[state])
            tails[state]->next = rule;
        else
            record->rules.heads[state] = rule;
        tails[state] = rule;
    }
}

// Walks the compiled lists from state 0, so the record must have been compiled from a text that
// numbers the states as this one does.
void checkReachability(const StateChartRecord *record, const char *text) {
    StateTable table = buildStateTable(text);
    size_t count = table.names.size();
    if (count == 0) return;
    std::vector<char> marked(count, 0);
    std::vector<int> pending{0};
    marked[0] = 1;
    while (!pending.empty()) {
        int state = pending.back();
        pending.pop_back();
        if (!ownsRules(record)) break;
        for (const ChartRule *r = record->rules.heads[state]; r; r = r->next)
            if (r->target >= 0 && size_t(r->target) < count && !marked[size_t(r->target)]) {
                // Marked when queued, not when visited, so a state enters the queue once and
                // cycles between states end. The dead state is outside the table and is filtered
                // out by the range test.
                marked[size_t(r->target)] = 1;
                pending.push_back(r->target);
            }
    }
    for (size_t i = 0; i < count; ++i)
        if (!marked[i]) debMsg("Unreachable state '%s'", table.names[i].c_str());
}

// Works from the compiled lists, so compile first; lines that gave no rule are dropped. "b;a;x",
// "a;b;y", "b;b;z" comes out as "b;a;x", "b;b;z", "a;b;y". Compiling that result numbers the rules
// afresh: y moves from 2 to 3.
std::string normalisedRuleText(const StateChartRecord *record, const char *text) {
    StateTable table = buildStateTable(text);
    std::string out;
    for (size_t i = 0; i < table.names.size(); ++i) {
        const ChartRule *r = ownsRules(record) ? record->rules.heads[i] : nullptr;
        if (!r) out += table.names[i] + ";;\n";
        for (; r; r = r->next)
            out += table.names[i] + ";" + targetName(table, r->target) + ";" + r->condition + "\n";
    }
    return out;
}

std::string stateEnumerationText(const StateTable &table) {
    if (table.names.empty()) return {};
    std::string out = "typedef enum {";
    for (size_t i = 0; i < table.names.size(); ++i) {
        // The line break goes in before the comma, so the ninth name's line starts with ",".
        if (i % 8 == 0) out += "\n  ";
        if (i > 0) out += ",";
        out += table.names[i];
    }
    out += "};\n";
    return out;
}

std::string allocationText(const StateTable &table, int id) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "\nstatic int _curState%d;\nstatic int _curRule%d;\n", id,
                  id);
    return stateEnumerationText(table) + buffer;
}

// Emits the same choice that stateChartIC makes at run time: rules in list order, the first that
// holds sets both variables. The dead state is written as its bare number and has no case, so the
// generated switch does nothing there.
std::string transitionCode(const StateChartRecord *record, const char *text, int id,
                           std::string (*translate)(const char *condition)) {
    StateTable table = buildStateTable(text);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "  switch (_curState%d) {\n", id);
    std::string out = buffer;
    for (size_t i = 0; i < table.names.size() && i < CHART_MAX_LINES; ++i) {
        const ChartRule *r = ownsRules(record) ? record->rules.heads[i] : nullptr;
        if (!r) continue;
        out += "  case " + table.names[i] + ":\n";
        for (; r; r = r->next) {
            // Must stay the same test as conditionFires, or generated code and simulation would
            // take different transitions.
            out += "    if ((int)((" + translate(r->condition) + ") + 0.5) != 0)\n";
            std::snprintf(buffer, sizeof buffer, "      { _curState%d = ", id);
            out += buffer + targetName(table, r->target);
            std::snprintf(buffer, sizeof buffer, "; _curRule%d = %d;\n", id, r->number);
            out += buffer;
            // This break leaves the switch, so the later rules of the state are not tested once
            // one has fired.
            out += "        break;\n      }\n";
        }
        out += "    break;\n";
    }
    out += "  }\n";
    return out;
}

bool conditionFires(double value) {
    // The integer part of value + 0.5, without converting a value too large
    // for an integer.
    double v = value + 0.5;
    // Truncation toward zero gives a non-zero integer from 1.0 up and from -1.0 down: -1.5 becomes
    // -1.0 and fires, -1.4 becomes -0.9 and does not. A NaN fails both comparisons and does not
    // fire.
    return v >= 1.0 || v <= -1.0;
}
