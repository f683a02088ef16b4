// Transfer functions in generated text: their discretised tables, the
// table the run-time library steps, and the calls of the step function.
#include "engine/run_test_fixture.h"

#include "tarnis32/codegen/codegen.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/type_records.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using runtest::RunFixture;

class XferTablesTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        installTypeRecords();
    }
    void TearDown() override {
        releaseIntegrationMethod();
        RunFixture::TearDown();
    }
};

TEST_F(XferTablesTest, EachBlockHasItsTablesAndARow) {
    fs::path diagram = fs::path(TN_TEST_DATA) / "codegen" / "transfer_functions.tnx";
    ASSERT_EQ(loadDiagramFile(diagram.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    fs::path path = fs::temp_directory_path() / ("tn_codegen_xfer_" + std::to_string(::getpid()) + ".c");
    ASSERT_EQ(generateCode(path.c_str(), "cgMain", nullptr), 0);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(path);
    for (const char *expected : {
             // The continuous lag: its zero-order-hold tables, two states.
             "static CONST MATRIX_DECL(4) matPhi2={0,2,2,0,{\n",
             "static CONST MATRIX_DECL(2) matPsi2={0,2,1,0,{\n",
             "static MATRIX_DECL(2) matState2={0,2,1,0,{\n",
             "static CGDOUBLE tu2[1];\nstatic CGDOUBLE ty2[1];\n",
             // The discrete filter keeps its own matrices.
             "static CONST MATRIX_DECL(1) matPhi4={0,1,1,0,{\n0.7,}};\n",
             // The last row ends with a blank, not a comma.
             "static XFERFUN_INFO xferFunInfo0[]={\n  CG_INIT_XFER(2,0,0,0,2),\n"
             "  CG_INIT_XFER(3,0,0,0,1),\n  CG_INIT_XFER(4,0,1,0.05,1) \n};\n",
             ",0,xferFunInfo0,0,",
             ",3,3,0,cgMain,",
             // Feed-through blocks show their output in the pass, the lag
             // takes its input there and moves before the derivatives.
             "  simXferInline(1, t1 );\n  simLatchXferFuncInput(0, t1 );\n"
             "  simXferInline(2, sim->xferFunInfo[0].y[0] );\n",
             "  simXferUpdate();\n  sim->derivIn[0] =  sim->xferFunInfo[0].y[0] ;\n",
         })
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

// Single precision and tapped-delay lines are rows of the same table that
// name their form after the gain (1 single, 2 tapped, 3 both); a tapped
// line keeps its own A and B where a continuous block has its zero-order
// hold pair.
TEST_F(XferTablesTest, SingleAndTappedRowsNameTheirForm) {
    std::ifstream in(fs::path(TN_TEST_DATA) / "codegen" / "transfer_functions.tnx");
    std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> edits;
        std::vector<std::string> expected;
    } cases[] = {
        {"single filter",
         {{"@100x200\n", "@100x200<T2>\n"}},
         {"  CG_INIT_XFER(3,0,0,0,1),\n  CG_INIT_XFER(4,0,1,0.05,1,1) \n};\n"}},
        {"tapped filter",
         {{"Xd=1 -.7 \n", "Xd=1 -.7 \nXG=t\n"}},
         {"  CG_INIT_XFER(4,0,1,0.05,1,2) \n};\n",
          "static CONST MATRIX_DECL(1) matPhi4={0,1,1,0,{\n0.7,}};\n"}},
        {"tapped single lag",
         {{"@100x40\n", "@100x40<T2>\n"}, {"Xd=1 .5 2 \n", "Xd=1 .5 2 \nXG=t\n"}},
         {"  CG_INIT_XFER(2,0,0,0,2,3),\n  CG_INIT_XFER(3,0,0,0,1),\n",
          "static CONST MATRIX_DECL(4) matPhi2={0,2,2,0,{\n0,-2,\n1,-0.5,\n\n}};\n",
          "static CONST MATRIX_DECL(2) matPsi2={0,2,1,0,{\n0,2,\n\n}};\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string diagram = original;
        for (const auto &[from, to] : c.edits) {
            size_t at = diagram.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            diagram.replace(at, from.size(), to);
        }
        fs::path source = fs::temp_directory_path() /
                          ("tn_codegen_xfer_form_" + std::to_string(::getpid()) + ".tnx");
        std::ofstream(source) << diagram;
        ASSERT_EQ(loadDiagramFile(source.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
        fs::path path = source;
        path.replace_extension(".c");
        EXPECT_EQ(generateCode(path.c_str(), "cgMain", nullptr), 0);
        std::ifstream out(path);
        std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
        fs::remove(path);
        fs::remove(source);
        EXPECT_EQ(text.find("cgerr"), std::string::npos) << text;
        for (const std::string &piece : c.expected)
            EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
        TearDown();
        SetUp();
    }
}

} // namespace

namespace {

// Blocks of several ports: each input into the row's u, then the row takes
// them, with the outputs at once when the block feeds through.
TEST_F(XferTablesTest, BlocksOfSeveralPortsWriteEachInput) {
    fs::path data = fs::path(TN_TEST_DATA) / "codegen";
    fs::path dir = fs::temp_directory_path() / ("tn_codegen_ss_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char *name : {"state_space.tnx", "ss_mimo.m", "ss_discrete.m", "tf_two_inputs.m",
                             "ss_single.m"})
        fs::copy_file(data / name, dir / name);
    fs::current_path(dir);
    ASSERT_EQ(loadDiagramFile((dir / "state_space.tnx").c_str(), READ_NEW_DIAGRAM, nullptr, nullptr),
              1);
    ASSERT_EQ(generateCode((dir / "model.c").c_str(), "cgMain", nullptr), 0);
    std::ifstream in(dir / "model.c");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
    for (const char *expected : {
             // Two inputs and two outputs: B and D with a column per input.
             "static CONST MATRIX_DECL(4) matPsi3={0,2,2,0,{\n",
             "static CONST MATRIX_DECL(4) matD3={0,2,2,0,{\n0.2,0,\n0,-0.3,\n",
             "static MATRIX_DECL(2) matState3={0,2,1,0,{\n0.5,-0.5,\n",
             "static CGDOUBLE tu3[2];\nstatic CGDOUBLE ty3[2];\n",
             "static CGDOUBLE tu4[1];\nstatic CGDOUBLE ty4[2];\n",
             "static CGDOUBLE tu5[2];\nstatic CGDOUBLE ty5[1];\n",
             "  CG_INIT_XFER(3,0,0,0,1),\n  CG_INIT_XFER(4,0,1,0.05,1),\n",
             "  sim->xferFunInfo[0].u[0] =  t1 ;\n  sim->xferFunInfo[0].u[1] =  t2 ;\n"
             "  simXferSample(0);\n",
             // One port each: the single-port form, reading the second output.
             "  simXferInline(3, sim->xferFunInfo[0].y[1] );\n",
             // Without feed-through the input is taken and the state moves later.
             "  sim->xferFunInfo[1].u[0] =  t1 ;\n  simXferLatch(1);\n",
             "  sim->derivIn[3] =  sim->xferFunInfo[1].y[1] ;\n",
         })
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    EXPECT_EQ(text.find("cgerr"), std::string::npos) << text;
}

} // namespace
