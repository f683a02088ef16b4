// The engine session on its own: texts that cross as code, and a child
// that does not answer or dies.
#include "platform/engine/octave_engine.h"

#include <gtest/gtest.h>

#include <string>

using tn::engine::EngineMatrix;
using tn::engine::OctaveEngine;

TEST(OctaveEngine, NamesAndQuotedTexts) {
    struct {
        const char *name;
        bool identifier;
    } names[] = {{"setup", true}, {"a_1", true}, {"", false}, {"1a", false},
                 {"a b", false}, {"x;system('id')", false}, {"_x", false}};
    for (const auto &n : names)
        EXPECT_EQ(OctaveEngine::isIdentifier(n.name), n.identifier) << n.name;
    EXPECT_EQ(OctaveEngine::quoted("it's"), "['it''s']");
    EXPECT_EQ(OctaveEngine::quoted("a\nb"), "['a' char(10) 'b']");
}

// Values cross exactly; an error is printed text; a bad name is refused
// before it reaches the engine; a matrix of 0 columns goes as a column.
TEST(OctaveEngine, ValuesErrorsAndNames) {
    OctaveEngine e;
    ASSERT_TRUE(e.open("octave-cli"));
    const double values[] = {0.1, -2.5e-300, 1.0 / 3.0, 6};
    ASSERT_TRUE(e.putVariable("m", 2, 2, values));
    EngineMatrix m;
    ASSERT_TRUE(e.getVariable("m", &m));
    EXPECT_EQ(m.rows, 2);
    EXPECT_EQ(m.cols, 2);
    ASSERT_EQ(m.values.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m.values[size_t(i)], values[i]);
    ASSERT_TRUE(e.putVariable("v", 3, 0, values));
    ASSERT_TRUE(e.getVariable("v", &m));
    EXPECT_EQ(m.rows, 3);
    EXPECT_EQ(m.cols, 1);
    std::string printed;
    ASSERT_TRUE(e.eval("error('broken %d', 3)", &printed));
    EXPECT_EQ(printed.rfind("??? broken 3", 0), 0u) << printed;
    ASSERT_TRUE(e.eval("x = [1 2", &printed));
    EXPECT_EQ(printed.rfind("??? ", 0), 0u) << printed;
    EXPECT_FALSE(e.getVariable("m;exit", &m));
    EXPECT_FALSE(e.getVariable("nothing_here", &m));
    ASSERT_TRUE(e.eval("1+1", &printed));
    EXPECT_NE(printed.find("ans = 2"), std::string::npos) << printed;
}

// A program that ends at once is no session; one that dies mid-session
// ends it without taking the caller with it.
TEST(OctaveEngine, ChildThatEndsOrDies) {
    OctaveEngine quiet;
    EXPECT_FALSE(quiet.open("true"));
    EXPECT_FALSE(quiet.isOpen());
    std::string printed;
    EXPECT_FALSE(quiet.eval("1", &printed));

    OctaveEngine e;
    ASSERT_TRUE(e.open("octave-cli"));
    EXPECT_FALSE(e.eval("exit(3)", &printed));
    EXPECT_FALSE(e.isOpen());
    EXPECT_FALSE(e.putVariable("a", 1, 1, nullptr));
}
