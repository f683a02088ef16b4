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

// A form the tables do not hold (here a single-precision filter) is an error
// of the generation with its marker in the text, not a call that would
// not link.
TEST_F(XferTablesTest, FormsNotWrittenAreCountedAsErrors) {
    std::ifstream in(fs::path(TN_TEST_DATA) / "codegen" / "transfer_functions.tnx");
    std::string diagram((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    diagram.replace(diagram.find("@100x200\n"), 9, "@100x200<T2>\n");
    fs::path source = fs::temp_directory_path() / ("tn_codegen_xfer_float_" + std::to_string(::getpid()) + ".tnx");
    std::ofstream(source) << diagram;
    ASSERT_EQ(loadDiagramFile(source.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    fs::path path = source;
    path.replace_extension(".c");
    EXPECT_EQ(generateCode(path.c_str(), "cgMain", nullptr), 1);
    std::ifstream out(path);
    std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    fs::remove(path);
    fs::remove(source);
    EXPECT_NE(text.find("<cgerr4>"), std::string::npos) << text;
    EXPECT_EQ(text.find("transferFunction("), std::string::npos) << text;
    EXPECT_NE(text.find("  CG_INIT_XFER(3,0,0,0,1) \n};\n"), std::string::npos) << text;
}

} // namespace
