// The state chart's rules: the state table built from a rule text, the
// compiled rules of a block's record, and the texts made from them (the
// normalised rule text, the C enumeration of the states, the transition
// code of generated C). Plain functions over the block's record.
#pragma once

#include "tnuser.h"

#include <string>
#include <string_view>
#include <vector>

enum {
    CHART_MAX_STATES = 1024,  // names in the state table
    CHART_MAX_LINES = 8192,   // rule lines compiled; list heads in the record
    CHART_MAX_NAME = 255      // characters of a state name
};

// One compiled rule, in its state's list in text order.
struct ChartRule {
    ChartRule *next;
    int32_t target;  // state number (the state count for an undefined state)
    int32_t number;  // rule number from 1
    char *condition; // own copy (host heap)
};

// The rule lists of a record. owner is the record they were compiled for: a
// record copied byte for byte holds lists it must not free.
struct ChartRuleLists {
    const void *owner;
    ChartRule *heads[CHART_MAX_LINES]; // by state number; null: no rules
};

// The block's parameter record; only the first three fields go into the
// diagram file (layout "IIs").
struct StateChartRecord {
    int32_t reserved1; // saved, not used otherwise
    int32_t reserved2;
    char *ruleText;    // host heap, NUL-terminated; null: no rules
    int32_t currentState;
    int32_t lastRule;  // 0: none fired yet
    ChartRuleLists rules;
};

// ---- The state table --------------------------------------------------------

// The states a rule text defines, in order of first appearance.
struct StateTable {
    std::vector<std::string> names;
    // The state number of name, or -1.
    int find(std::string_view name) const;
};
StateTable buildStateTable(const char *text);

// ---- Compiled rules ----------------------------------------------------------

// Frees the record's compiled rules (only those compiled for this record).
void freeChartRules(StateChartRecord *record);
// Compiles text into the record's lists (freed first); an undefined target
// state and a state name that is not a C identifier are reported.
void compileChartRules(StateChartRecord *record, const char *text);
// Reports every state no rule leads to from state 0.
void checkReachability(const StateChartRecord *record, const char *text);
// The compiled rules as text: "state;target;condition\n" for each rule,
// grouped by state in table order. A state without rules keeps a line
// "state;;" so that it stays defined.
std::string normalisedRuleText(const StateChartRecord *record, const char *text);

// ---- Texts of generated code -----------------------------------------------

// "typedef enum {" with the state names, eight a line, then "};\n".
std::string stateEnumerationText(const StateTable &table);
// The enumeration, then the static variables of the state and rule numbers
// of block id.
std::string allocationText(const StateTable &table, int id);
// The switch over the current state with one case per state with rules;
// translate turns a condition into C.
std::string transitionCode(const StateChartRecord *record, const char *text, int id,
                           std::string (*translate)(const char *condition));
// 1 when name is a C identifier.
bool isCIdentifier(std::string_view name);

// A condition's value fires its rule when the integer part of value + 0.5
// is not zero (0.5 fires, 0.4 and -0.6 do not).
bool conditionFires(double value);
