// Matrix sizes a file gives its matrix outputs outlive a read without a run:
// the diagram writes them again, the block flags of the blocks they drive
// too, and a block that goes takes its sizes with it.
#include "test_support.h"

#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/connections.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/mat.h"
#include "tarnis32/model/matrix_size_hints.h"
#include "tarnis32/model/node.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

class MatrixSizeHintsTest : public DiagramFileTest {};

const std::string kSized = "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPc=3\n"
                           "N.1=\"const\"<[1 2 3; 4 5 6]>@16x16\n"
                           "N.2=\"gain\"<2>@100x16<T11@2,3>\n"
                           "N.3=\"buffer\"<20;0.01>@16x80\n"
                           "G.0=1,2,3,\n"
                           "f1.1.o=vT11@2,3\n"
                           "f2.1.o=vT11@2,3\n"
                           "I.2.i1=1.o1\n"
                           "f3.1.o=vT11@1,20\n"
                           "cEOF\n";

TEST_F(MatrixSizeHintsTest, SizesOfTheFileAreWrittenAgain) {
    ASSERT_EQ(read(kSized), 1);
    const std::string written = write();
    for (const char *line : {"<T11@2,3>", "f1.1.o=vT11@2,3\n", "f2.1.o=vT11@2,3\n", "f3.1.o=vT11@1,20\n"})
        EXPECT_NE(written.find(line), std::string::npos) << line << "\n" << written;
    // No matrix was made for them.
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; i < nodes->count; ++i) {
        auto *node = static_cast<Node *>(nodes->items[i]);
        EXPECT_EQ(node->output.v.m, nullptr) << node->id;
    }
    // Read again: the same text.
    endDiagram();
    startDiagram();
    ASSERT_EQ(read(written), 1);
    EXPECT_EQ(write(), written);
}

TEST_F(MatrixSizeHintsTest, AMatrixOfItsOwnWinsAndAFreedTabForgets) {
    ASSERT_EQ(read(kSized), 1);
    Node *buffer = nullptr;
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; i < nodes->count; ++i)
        if (auto *node = static_cast<Node *>(nodes->items[i]); node->id == 3) buffer = node;
    ASSERT_NE(buffer, nullptr);
    Wart *out = getOutputWart(buffer, 1);
    buffer->output.v.m = matDecl(1, 30);
    EXPECT_EQ(formatMatrixDims(out), "@1,30");
    gfree(buffer->output.v.m);
    buffer->output.v.m = nullptr;
    EXPECT_EQ(formatMatrixDims(out), "@1,20");
    int rows = 0, columns = 0;
    EXPECT_TRUE(rememberedMatrixSize(out, &rows, &columns));
    endDiagram();
    EXPECT_FALSE(rememberedMatrixSize(out, &rows, &columns));
}

// Sizes no memory holds, and sizes cut short, are read without a matrix.
TEST_F(MatrixSizeHintsTest, HugeAndBrokenSizesMakeNoMatrix) {
    std::ifstream in(std::string(TN_TEST_DATA) + "/fuzz/fuzz_diagram_reader/matrix_sizes.tnx", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_EQ(read(text.str()), 1);
    List *nodes = getGlobalNodes();
    ASSERT_EQ(nodes->count, 4u);
    for (uint32_t i = 0; i < nodes->count; ++i)
        EXPECT_EQ(static_cast<Node *>(nodes->items[i])->output.v.m, nullptr);
    EXPECT_NE(write().find("f3.1.o=vT11@1,20\n"), std::string::npos);
}

} // namespace
