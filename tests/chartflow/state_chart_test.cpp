// The state-chart block's entry points on records of its own: which rule
// fires, what is reported at compile and run time, and the texts it gives
// the code generator.
#include "engine/run_test_fixture.h"

#include "blocksets/chartflow/chart_rules.h"
#include "blocksets/chartflow/chartflow.h"

#include <cstring>
#include <string>

namespace {

// Owns the records its tests run. The entry points are called directly on them, without a diagram,
// and the messages they raise are read from services.boxes.
class StateChartTest : public runtest::RunFixture {
  protected:
    // The order matters: stateChartSE and the release of ruleText both need the record, so the
    // record goes last. The text pointer is read here, not remembered from creation, because the
    // editor may have replaced it.
    void TearDown() override {
        for (StateChartRecord *r : records) {
            stateChartSE(r, nullptr);
            gfreeIfSet(r->ruleText);
            gfree(r);
        }
        records.clear();
        RunFixture::TearDown();
    }
    // Makes a record with its own copy of the text, or a null text, and starts a run on it. Faults
    // found at the start are therefore in services.boxes when this returns, so a test that counts
    // boxes clears them before the call.
    StateChartRecord *chart(const char *text) {
        auto *r = static_cast<StateChartRecord *>(galloc(sizeof(StateChartRecord)));
        r->ruleText = text ? gstrdup(text) : nullptr;
        records.push_back(r);
        stateChartSS(r, nullptr);
        return r;
    }
    // One time step: the state and rule outputs.
    std::pair<int, int> step(StateChartRecord *r) {
        // Output 0 is the state, counted from 0, and output 1 the rule, counted from 1, with 0
        // while no rule has fired. Each call advances the chart, so two calls are two time steps.
        SIGNAL out[2] = {};
        stateChartIC(r, nullptr, out);
        EXPECT_EQ(out[0].type, T_INT);
        return {out[0].v.i, out[1].v.i};
    }
    // Matches part of a message, for texts whose remaining wording the test leaves open.
    bool sawBoxHolding(const std::string &part) const {
        for (const std::string &box : services.boxes)
            if (box.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<StateChartRecord *> records;
};

TEST_F(StateChartTest, ARuleFiresWhenItsValuePlusAHalfHasANonZeroIntegerPart) {
    // The sum is cut towards zero: 0.4 gives 0.9 and so 0, 0.5 gives 1, -0.6 gives -0.1 and so 0,
    // and -1.6 gives -1.1 and so -1, which fires. 1e300 is far beyond the range of int and must
    // still fire.
    const struct {
        const char *condition;
        bool fires;
    } cases[] = {{"0.4", false}, {"0.5", true}, {"-0.6", false}, {"-1.6", true}, {"2 > 1", true},
                 {"1e300", true}, {"0", false}};
    for (const auto &c : cases) {
        // The line "B;;" defines B as state 1; without it the target would be undefined and raise
        // a box.
        std::string text = std::string("A;B;") + c.condition + "\nB;;\n";
        StateChartRecord *r = chart(text.c_str());
        EXPECT_EQ(step(r), c.fires ? std::make_pair(1, 1) : std::make_pair(0, 0)) << c.condition;
    }
    EXPECT_TRUE(services.boxes.empty()) << services.boxes[0];
}

TEST_F(StateChartTest, TheFirstRuleThatHoldsFiresAndAStateWithoutRulesHoldsTheChart) {
    // Rules are numbered over all lines with a condition, those without a
    // state included; the states are A, C, B.
    StateChartRecord *r = chart(";A;1\nA;B;0\nA;C;1\nA;B;1\nC;;\nB;A;1\n");
    // ";A;1" takes number 1 and "A;B;0" number 2, which does not hold, so "A;C;1" fires as rule 3
    // and leads to C, state 1. C has no rules, so later steps repeat both outputs, and rule 4 is
    // never tried.
    EXPECT_EQ(step(r), std::make_pair(1, 3));
    EXPECT_EQ(step(r), std::make_pair(1, 3));
    EXPECT_EQ(step(r), std::make_pair(1, 3));
    // A run start begins in state 0 again.
    stateChartSS(r, nullptr);
    EXPECT_EQ(r->currentState, 0);
    EXPECT_EQ(r->lastRule, 0);
}

TEST_F(StateChartTest, AnEmptyTextGivesStateAndRuleZero) {
    // A null text, an empty one and a lone newline all define no state, and stepping such a chart
    // must still work.
    for (const char *text : {static_cast<const char *>(nullptr), "", "\n"}) {
        StateChartRecord *r = chart(text);
        EXPECT_EQ(step(r), std::make_pair(0, 0));
        EXPECT_EQ(step(r), std::make_pair(0, 0));
    }
}

TEST_F(StateChartTest, FaultsInTheRulesAreReportedAndTheRunGoesOn) {
    // A target no line defines leads to a dead state numbered with the
    // state count.
    StateChartRecord *undefined = chart("Idle;Gone;1\n");
    EXPECT_TRUE(sawBox("Undefined next state 'Gone'"));
    // Idle is state 0 and the only one defined, so Gone gets number 1. No rule leaves that state,
    // and the second step gives the same pair.
    EXPECT_EQ(step(undefined), std::make_pair(1, 1));
    EXPECT_EQ(step(undefined), std::make_pair(1, 1));

    services.boxes.clear();
    StateChartRecord *broken = chart("Idle;Run;nosuch(1)\nRun;;\n");
    // A condition that cannot be evaluated counts as not holding: the chart stays in Idle with
    // rule 0, and one box names the state, the rule number and the condition.
    EXPECT_EQ(step(broken), std::make_pair(0, 0));
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0].rfind("Error: ", 0), 0u) << services.boxes[0];
    EXPECT_TRUE(sawBoxHolding(" in state Idle, rule 1: 'nosuch(1)'")) << services.boxes[0];
    // Later steps try again.
    EXPECT_EQ(step(broken), std::make_pair(0, 0));
    EXPECT_EQ(services.boxes.size(), 2u);

    services.boxes.clear();
    chart("1st;A b;1\nA b;1st;1\n");
    EXPECT_TRUE(sawBox("State name '1st' is not a C identifier"));
    EXPECT_TRUE(sawBox("State name 'A b' is not a C identifier"));

    services.boxes.clear();
    StateChartRecord *island = chart("A;B;1\nB;A;1\nC;A;1\nD;D;1\n");
    // The start of a run does not report unreachable states; this call does. From A only B can be
    // reached. C has a rule leading out but none leading in, and D is entered only from itself.
    checkReachability(island, island->ruleText);
    ASSERT_EQ(services.boxes.size(), 2u);
    EXPECT_EQ(services.boxes[0], "Unreachable state 'C'");
    EXPECT_EQ(services.boxes[1], "Unreachable state 'D'");
}

TEST_F(StateChartTest, TheGeneratedTextsNameTheStatesAndTheBlock) {
    const char *text = "Idle;Run;$1>0.5\nRun;Idle;$1<0.5\n";
    StateChartRecord *r = chart(text);
    // The last argument translates each condition for the generated code. Here it returns the text
    // unchanged, so "$1>0.5" can be recognised in the output. Block number 7 becomes the suffix of
    // both variables.
    std::string code = transitionCode(r, text, 7, [](const char *c) { return std::string(c); });
    // The test on the value is the same half-and-cut rule the block applies when it runs. The
    // break inside the braces ends the case at the first rule that holds, so later rules of that
    // state are skipped.
    EXPECT_EQ(code,
              "  switch (_curState7) {\n"
              "  case Idle:\n"
              "    if ((int)(($1>0.5) + 0.5) != 0)\n"
              "      { _curState7 = Run; _curRule7 = 1;\n"
              "        break;\n      }\n"
              "    break;\n"
              "  case Run:\n"
              "    if ((int)(($1<0.5) + 0.5) != 0)\n"
              "      { _curState7 = Idle; _curRule7 = 2;\n"
              "        break;\n      }\n"
              "    break;\n"
              "  }\n");
    // The names stand in the order of their state numbers, so Idle is 0 and Run is 1, as in the
    // block's own output.
    EXPECT_EQ(allocationText(buildStateTable(text), 7),
              "typedef enum {\n  Idle,Run};\n\nstatic int _curState7;\nstatic int _curRule7;\n");
    // No states: no enumeration (an empty one is no C).
    EXPECT_EQ(stateEnumerationText(buildStateTable("")), "");
}

TEST_F(StateChartTest, TheEnumerationStartsANewLineEveryEightNames) {
    std::string text, names;
    for (int i = 0; i < 9; ++i) text += "S" + std::to_string(i) + ";S0;1\n";
    // The line is broken only when a ninth name follows, and the comma then opens the new line.
    EXPECT_EQ(stateEnumerationText(buildStateTable(text.c_str())),
              "typedef enum {\n  S0,S1,S2,S3,S4,S5,S6,S7\n  ,S8};\n");
    // A long list of long names is not cut.
    std::string many;
    for (int i = 0; i < 1000; ++i) many += "state_with_a_rather_long_name_" + std::to_string(i) + ";;\n";
    std::string enumeration = stateEnumerationText(buildStateTable(many.c_str()));
    // With 1000 names the last line holds exactly eight, so the closing brace follows the final
    // name directly.
    EXPECT_NE(enumeration.find(",state_with_a_rather_long_name_999};\n"), std::string::npos);
}

TEST_F(StateChartTest, TheNormalisedTextGroupsRulesByStateAndKeepsStatesWithoutRules) {
    // In the second case the rules of A come together and the line without a state is dropped. In
    // the third, C is not defined; with A as 0 and B as 1 its target is the state count, 2, and
    // the text shows that number in place of the name.
    const struct {
        const char *text, *normal;
    } cases[] = {
        {"A;B;$1>0\nB;A;\n", "A;B;$1>0\nB;;\n"},
        {"A;B;1\r\nB;A;2\r\nA;A;3\r\n;A;4\n", "A;B;1\nA;A;3\nB;A;2\n"},
        {"A;B;1\nB;C;2\n", "A;B;1\nB;2;2\n"},
        {"", ""},
    };
    for (const auto &c : cases) {
        StateChartRecord *r = chart(c.text);
        EXPECT_EQ(normalisedRuleText(r, c.text), c.normal) << c.text;
    }
}

TEST_F(StateChartTest, OkInTheEditorStoresTheNormalisedRulesAndChecksThem) {
    // The rows as the editor leaves them after OK.
    static std::string edited;
    setChartRuleEditor([](std::string *text) {
        *text = edited;
        return true;
    });
    StateChartRecord *r = chart("A;A;1\n");
    edited = "A;B;$1>0\nB;A;\nC;A;1\n";
    // The editor returns true for OK, so its text is normalised, stored in the record and checked.
    // No rule leads to C, which gives the single box.
    EXPECT_EQ(stateChartPC(r, 0), 0);
    EXPECT_STREQ(r->ruleText, "A;B;$1>0\nB;;\nC;A;1\n");
    EXPECT_EQ(services.boxes, (std::vector<std::string>{"Unreachable state 'C'"}));
    // Cancel leaves the block as it was.
    setChartRuleEditor([](std::string *text) {
        *text = "X;Y;1\n";
        return false;
    });
    // The editor has changed its text but returns false, so the stored rules must not change.
    stateChartPC(r, 0);
    EXPECT_STREQ(r->ruleText, "A;B;$1>0\nB;;\nC;A;1\n");
    // The editor is set outside the record and would outlast this test, so it is removed here.
    setChartRuleEditor(nullptr);
    // The stored text runs: B is defined and holds the chart.
    stateChartSS(r, nullptr);
    // Still the one box from OK: starting the run adds no message of its own.
    EXPECT_EQ(services.boxes.size(), 1u);
}

TEST_F(StateChartTest, ARecordCopiedByteForByteLeavesTheRulesToItsSource) {
    StateChartRecord *source = chart("A;B;1\nB;A;1\n");
    auto *copy = static_cast<StateChartRecord *>(galloc(sizeof(StateChartRecord)));
    // The byte copy also duplicates the pointers to the source's compiled rules. The text pointer
    // is replaced by a copy of its own, so that TearDown frees each text once.
    std::memcpy(copy, source, sizeof *copy);
    copy->ruleText = gstrdup(source->ruleText);
    records.push_back(copy);
    // Ending the copy must not release rules that belong to the source, which is stepped next to
    // prove it. Starting the copy then gives it rules of its own.
    stateChartSE(copy, nullptr);
    EXPECT_EQ(step(source), std::make_pair(1, 1));
    stateChartSS(copy, nullptr);
    EXPECT_EQ(step(copy), std::make_pair(1, 1));
    // The source moves on from B to A by rule 2, unaffected by the copy's start and step.
    EXPECT_EQ(step(source), std::make_pair(0, 2));
}

} // namespace
