// Placed convert blocks between scaled-integer formats, read from a diagram
// and run: each chain takes a value into one format, on into another and
// back out, against values worked out by hand.
#include "run_test_fixture.h"

#include "tarnis32/engine/integrators.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/type_records.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace {

using runtest::RunFixture;

struct Chain {
    double input;
    int radixA, wordA; // first format
    int radixB, wordB; // second format, from the first
    int32_t valueA;    // the stored integers
    int32_t valueB;
    double back;       // the second format as a double
    int32_t whole;     // the first format into an int
};

// value = integer / 2^(word length - radix point); a double and a scaled
// value alike take the integer part in the new format (toward zero), wrapped
// to the word length.
const Chain kChains[] = {
    {1.7, 4, 16, 12, 16, 6963, 27, 1.6875, 1},            // 12 then 4 fraction bits
    {-1.7, 4, 16, 12, 16, -6963, -27, -1.6875, -1},       // negatives toward zero too
    {1.7, 4, 16, 8, 32, 6963, 28520448, 1.699951171875, 1}, // 24 bits keep all 12
    {200, 8, 16, 16, 32, -14336, -3670016, -56.0, -56},   // 51200 wraps in 16 bits
    {0.3, 2, 8, 1, 4, 19, 2, 0.25, 0},                    // 0.296875 to 3 bits
    {-0.3, 2, 8, 2, 8, -19, -19, -0.296875, 0},           // one format to itself
};

class ScaledConvertRunTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        installTypeRecords();
    }
    void TearDown() override {
        releaseIntegrationMethod();
        RunFixture::TearDown();
        if (!path.empty()) std::filesystem::remove(path);
    }
    std::string path;
};

// Seven blocks a chain: a step (not folded), the two formats, back to a
// double and the first format to an int, each shown on a display.
TEST_F(ScaledConvertRunTest, ChainsOfFormatsGiveTheHandWorkedValues) {
    std::string text = "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=0.2\n"
                       "PP=0.1\nPI=170\nPc=" +
                       std::to_string(7 * std::size(kChains)) + "\n";
    std::string group = "G.0=", wires;
    char line[400];
    int id = 1;
    for (const Chain &c : kChains) {
        int y = 16 + 60 * (id / 7);
        std::snprintf(line, sizeof line,
                      "N.%d=\"step\"(0.05,%.17g)@16x%d\n"
                      "N.%d=\"convert\"@100x%d<T15@%d.%d>\n"
                      "N.%d=\"convert\"@180x%d<T15@%d.%d>\n"
                      "N.%d=\"convert\"@260x%d<T1>\n"
                      "N.%d=\"convert\"@260x%d<T3>\n"
                      "N.%d=\"display\"@340x%d\n"
                      "N.%d=\"display\"@340x%d\n",
                      id, c.input, y, id + 1, y, c.radixA, c.wordA, id + 2, y, c.radixB, c.wordB,
                      id + 3, y, id + 4, y + 30, id + 5, y, id + 6, y + 30);
        text += line;
        for (int k = 0; k < 7; ++k)
            group += std::to_string(id + k) + ",";
        std::snprintf(line, sizeof line,
                      "I.%d.i1=%d.o1\nI.%d.i1=%d.o1\nI.%d.i1=%d.o1\nI.%d.i1=%d.o1\n"
                      "I.%d.i1=%d.o1\nI.%d.i1=%d.o1\n",
                      id + 1, id, id + 2, id + 1, id + 3, id + 2, id + 4, id + 1, id + 5, id + 3,
                      id + 6, id + 4);
        wires += line;
        id += 7;
    }
    text += group + "\n" + wires + "cEOF\n";
    path = (std::filesystem::temp_directory_path() /
            ("tn_scaled_convert_" + std::to_string(::getpid()) + ".tnx"))
               .string();
    std::ofstream(path) << text;
    ASSERT_EQ(loadDiagramFile(path.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1)
        << (services.boxes.empty() ? std::string() : services.boxes[0]);
    AppOptions |= AO_NO_END_MESSAGE;
    startSimulation();
    EXPECT_TRUE(services.boxes.empty()) << services.boxes.front();

    id = 1;
    for (const Chain &c : kChains) {
        SCOPED_TRACE(testing::Message() << c.input << " to {" << c.radixA << "," << c.wordA
                                        << "} to {" << c.radixB << "," << c.wordB << "}");
        Node *a = getNodeFromID(unsigned(id + 1)), *b = getNodeFromID(unsigned(id + 2));
        Node *back = getNodeFromID(unsigned(id + 3)), *whole = getNodeFromID(unsigned(id + 4));
        ASSERT_TRUE(a && b && back && whole);
        ASSERT_EQ(a->output.type, T_SCALED_INT);
        ASSERT_EQ(b->output.type, T_SCALED_INT);
        EXPECT_EQ(a->output.v.si.radixPoint, c.radixA);
        EXPECT_EQ(a->output.v.si.wordLength, c.wordA);
        EXPECT_EQ(a->output.v.si.value, c.valueA);
        EXPECT_EQ(b->output.v.si.radixPoint, c.radixB);
        EXPECT_EQ(b->output.v.si.value, c.valueB);
        ASSERT_EQ(back->output.type, T_DOUBLE);
        EXPECT_EQ(back->output.v.d, c.back);
        EXPECT_EQ(whole->output.v.i, c.whole);
        id += 7;
    }
}

// A limit takes its input's format before the comparison aligns its
// inputs: a scaled value and its limit, equal, compare equal.
TEST_F(ScaledConvertRunTest, AScaledValueEqualsItsLimit) {
    path = (std::filesystem::temp_directory_path() /
            ("tn_scaled_limit_" + std::to_string(::getpid()) + ".tnx"))
               .string();
    std::ofstream(path) << "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=0.05\n"
                           "PP=0.01\nPI=170\nPc=5\n"
                           "N.1=\"const\"(0.3)@16x16\nN.2=\"convert\"@100x16<T15@4.16>\n"
                           "N.3=\"limit\"(-1,1)@180x56\nN.4=\"==\"@260x16\nN.5=\"display\"@340x16\n"
                           "G.0=1,2,3,4,5,\nI.2.i1=1.o1\nI.3.i1=2.o1\nI.4.i1=2.o1\nI.4.i2=3.o1\n"
                           "I.5.i1=4.o1\ncEOF\n";
    ASSERT_EQ(loadDiagramFile(path.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    AppOptions |= AO_NO_END_MESSAGE;
    startSimulation();
    EXPECT_TRUE(services.boxes.empty()) << services.boxes.front();
    Node *limit = getNodeFromID(3), *equal = getNodeFromID(4);
    ASSERT_TRUE(limit && equal);
    EXPECT_EQ(limit->output.v.si.radixPoint, 4);
    EXPECT_EQ(signalToDouble(&limit->output), 0.2998046875);
    EXPECT_EQ(signalToDouble(&equal->output), 1.0);
}

} // namespace
