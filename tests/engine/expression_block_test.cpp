// The expression block's step: its expression evaluated on its behalf,
// "$n" naming its inputs, errors marking it once; and the error filter.
#include "engine_block_fixture.h"

#include "tarnis32/engine/blocks/expression_block.h"
#include "tarnis32/model/expression_scope.h"

namespace {

// Runs the expression block's step on a block fed from two double signals, then checks the value
// left in its output or the messages collected in the recorder's boxes. The fixture lends its own
// cells to the block as an input list, so TearDown must give the block its first list back before
// the base class cleans up. A separate table checks which interpreter texts count as errors.
class ExpressionBlockTest : public EngineBlockTest {
  protected:
    // An expression block over two double inputs.
    Node *expression(const char *text, double a, double b) {
        Node *block = make("expression", 2, 1);
        setNodeName(block, text);
        cells[0].type = cells[1].type = T_DOUBLE;
        cells[0].v.d = a;
        cells[1].v.d = b;
        saved = block->inSignals;
        items[0] = &cells[0];
        items[1] = &cells[1];
        block->inSignals = List{2, 2, items};
        // Names the block whose list TearDown restores. A second call in one test would overwrite
        // both this and the saved list.
        owner = block;
        return block;
    }
    void TearDown() override {
        if (owner) owner->inSignals = saved;
        setExpressionNode(nullptr);
        EngineBlockTest::TearDown();
    }
    SIGNAL cells[2]{};
    void *items[2]{};
    List saved{};
    Node *owner = nullptr;
};

TEST_F(ExpressionBlockTest, EvaluatesWithItsInputs) {
    Node *block = expression("$1*10+$2", 2, 0.5);
    EXPECT_NE(block->genInfo->step, nullptr);
    block->genInfo->step(block);
    // 2*10 + 0.5, exact in binary, so no tolerance is needed; swapped inputs would give 7.
    EXPECT_EQ(block->output.v.d, 20.5);
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(ExpressionBlockTest, MissingInputIsNamed) {
    // The block has two inputs, so $3 points past the end of its list.
    Node *block = expression("$3+1", 1, 2);
    evalExpressionBlock(block);
    ASSERT_FALSE(recorder.boxes.empty());
    EXPECT_EQ(recorder.boxes[0], "No connector for arg ref $3");
}

TEST_F(ExpressionBlockTest, ErrorsMarkTheBlockOnce) {
    Node *block = expression("2*", 0, 0);
    evalExpressionBlock(block);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    // A search from position 0 backwards can match only at the start, so this is a prefix test;
    // the interpreter's own wording is left open.
    EXPECT_EQ(recorder.boxes[0].rfind("Error 'line 1: ", 0), 0u) << recorder.boxes[0];
    EXPECT_NE(recorder.boxes[0].find("' in C expression: '2*'"), std::string::npos);
    EXPECT_TRUE(block->flags & NF_ERROR);
    evalExpressionBlock(block);
    EXPECT_EQ(recorder.boxes.size(), 1u); // marked already: no further message
}

TEST(CintErrorTextTest, RealErrorsOnly) {
    struct Case {
        const char *text;
        int error;
    } cases[] = {
        {nullptr, 0},
        {"", 0},
        {"line 1: Warning: conversion", 0},
        {"Warning: conversion", 0},
        {"line 1: Undefined symbol x", 0},
        {"\r\n\r\nline 1: Warning: a\r\nline 2: Missing operand", 1},
        {"line 1: Missing operand", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isCintErrorText(c.text), c.error) << (c.text ? c.text : "null");
}

} // namespace
