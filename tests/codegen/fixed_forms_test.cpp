// Generated text of the fixed-point forms: transfer functions on scaled
// integers, the integer unit delays and sample-and-holds, merge, square root,
// light and constraint.
#include "codegen/codegen_test_files.h"
#include "engine/run_test_fixture.h"

#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/codegen/codegen.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/type_records.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using runtest::RunFixture;

class FixedFormsTextTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        installTypeRecords(); // the linear blocks' records, as the program reads them
    }
    // The C text of a fixture diagram and the generator's error count.
    std::string generate(const char *name, int *errors = nullptr) {
        fs::path diagram = fs::path(name).is_absolute()
                               ? fs::path(name)
                               : fs::path(TN_TEST_DATA) / "codegen" / name;
        EXPECT_EQ(loadDiagramFile(diagram.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
        fs::path path = fs::temp_directory_path() /
                        ("tn_codegen_fxforms_" + std::to_string(::getpid()) + ".c");
        int result = generateCode(path.c_str(), "cgMain", nullptr);
        if (errors) *errors = result;
        std::string text = cgtest::generatedText(path, result);
        fs::remove(path);
        return text;
    }
};

void expectAll(const std::string &text, std::initializer_list<const char *> parts) {
    for (const char *part : parts)
        EXPECT_NE(text.find(part), std::string::npos) << "missing: " << part << "\n" << text;
}

// Five filters in {4,16}: a gain of 2, a continuous lag integrating with the
// time step's coefficient, a lead that feeds through, a sampled filter
// whose coefficients +1 and -1 need no product and whose 0 is left out, and
// a sampled one without feed-through.
TEST_F(FixedFormsTextTest, TransferFunctionsStepTheirStatesWithCoefficientProducts) {
    int errors = -1;
    std::string text = generate("fixed_filters.tnx", &errors);
    EXPECT_EQ(errors, 0);
    expectAll(text, {
        // Declarations and the table the library starts the states from.
        "static int _xfi_ic3[1]={ 0};\n",
        "static int _xfi_X_3[1];\n",
        "static int _xfi_Xdot_3;\n",
        "XFERFUN_INFO_FX xferFunInfoFx0[]={\n {1, 1, (int*)_xfi_X_3, (int*)_xfi_ic3},\n",
        " {5, 2, (int*)_xfi_X_6, (int*)_xfi_ic6},\n",
        " {3, 1, (int*)_xfi_X_19, (int*)_xfi_ic19} \n};\n",
        ",xferFunInfoFx0,",
        "  static  int _Y_3;\n",
        // The gain's product around the input, the denominator subtracted.
        "  _xfi_Xdot_3 = MUL_SHIFT16( t2 ,16384,13 /* 2@fx3.16 */)- "
        "MUL_SHIFT16(_xfi_X_3[0],-22937,15 /* -0.699981689453125@fx1.16 */);\n",
        // It feeds through: the next state times 0.5, the state times 0.2.
        "  _Y_3 = MUL_SHIFT16(_xfi_Xdot_3,16384,15 /* 0.5@fx1.16 */)+ "
        "MUL_SHIFT16(_xfi_X_3[0],26214,17 /* 0.199996948242188@fx-1.16 */);\n",
        "  _xfi_X_3[0] = _xfi_Xdot_3;\n",
        // The lag integrates: each state takes the next one times the step.
        "  _xfi_X_4[1] += MUL_SHIFT16(_xfi_X_4[0],20971,21 /* 0.00999975204467773@fx-5.16 */);\n",
        "  _xfi_X_4[0] += MUL_SHIFT16(_xfi_Xdot_4,20971,21 /* 0.00999975204467773@fx-5.16 */);\n",
        // The lead feeds through at its sample instants.
        "  if (!sim->integState) {\n  _xfi_Xdot_5 =  t2 - MUL_SHIFT16(_xfi_X_5[0],24576,13 /* 3@fx3.16 */);\n"
        "  _Y_5 = _xfi_Xdot_5+ _xfi_X_5[0];\n  }\n",
        // +1 and -1 without products, the 0 left out; every fifth step.
        "  if (!sim->integState && sim->tickCount%5==0) {\n"
        "  _xfi_Xdot_6 =  t2 - MUL_SHIFT16(_xfi_X_6[1],16384,16 /* 0.25@fx0.16 */);\n"
        "  _Y_6 = _xfi_Xdot_6+ -_xfi_X_6[1];\n  }\n",
        "  _xfi_X_6[1] = _xfi_X_6[0];\n  _xfi_X_6[0] = _xfi_Xdot_6;\n",
        // Without feed-through the input is taken at the sample instant and
        // the state moves at the last step before the next one.
        "  if (!sim->integState && sim->tickCount%3==0) {\n"
        "  _xfi_Xdot_19 =  t2 - MUL_SHIFT16(_xfi_X_19[0],-16384,15 /* -0.5@fx1.16 */);\n  }\n"
        "  if (!sim->integState && sim->tickCount%3==2) {\n  _xfi_X_19[0] = _xfi_Xdot_19;\n  }\n",
    });
    EXPECT_EQ(text.find("<cgerr"), std::string::npos) << text;
}

// Edits of the filters' diagram: a leading denominator coefficient other
// than 1 divides the next state through its reciprocal's product; a board
// target's states start from their initialiser and the table has no
// initial values.
TEST_F(FixedFormsTextTest, LeadingCoefficientsAndBoardTargets) {
    std::ifstream in(fs::path(TN_TEST_DATA) / "codegen" / "fixed_filters.tnx");
    std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case {
        const char *from, *to;
        bool board;
        std::vector<const char *> parts;
    } cases[] = {
        {"Xd=1 -.7 ", "Xd=2 -.7 ", false,
         {"- MUL_SHIFT16(_xfi_X_3[0],-22937,15 /* -0.699981689453125@fx1.16 */);\n"
          "  _xfi_Xdot_3 = MUL_SHIFT16(_xfi_Xdot_3,16384,15 /* 0.5@fx1.16 */);\n"}},
        {"", "", true,
         {"static int _xfi_X_3[1]={ 0};\n", " {1, 1, (int*)_xfi_X_3, 0},\n",
          " {3, 1, (int*)_xfi_X_19, 0} \n};\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.to);
        std::string diagram = original;
        if (*c.from) diagram.replace(diagram.find(c.from), std::strlen(c.from), c.to);
        fs::path source = fs::temp_directory_path() /
                          ("tn_codegen_fxedit_" + std::to_string(::getpid()) + ".tnx");
        std::ofstream(source) << diagram;
        codeGenSettings().pluginTarget = c.board ? 1 : 0;
        std::string text = generate(source.c_str());
        codeGenSettings().pluginTarget = 0;
        fs::remove(source);
        for (const char *part : c.parts)
            EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
        if (c.board) {
            EXPECT_EQ(text.find("_xfi_ic"), std::string::npos) << text;
        }
        TearDown();
        SetUp();
    }
}

// Delays and holds of {4,16} and {8,32} keep integers: their initial values
// are scaled integers, the 32-bit ones use the "32" forms.
TEST_F(FixedFormsTextTest, DelaysHoldsMergeAndSquareRootsOfScaledIntegers) {
    int errors = -1;
    std::string text = generate("fixed_forms.tnx", &errors);
    EXPECT_EQ(errors, 0);
    expectAll(text, {
        "static int viDelayIC0[]={2048,-4194304};\n",
        "static IVECTOR iDelayIC0[1]={2,viDelayIC0};\n",
        "static CGDOUBLE vSHBufIC0[]={3072,-25165824};\n",
        "static SIM_STATE tSim={0, 0.01, 1,0,0.01,0,iDelayIC0,0,SHBufIC0,",
        " IUNIT_DELAY( 0, ",
        " IUNIT_DELAY32( 1, ",
        "  ILATCH_UNIT_DELAY( 0, ",
        "  ILATCH_UNIT_DELAY32( 1, ",
        ") ISAMPLE_HOLD(0) = ",
        ") ISAMPLE_HOLD32(1) = ",
        "  int t7;\n",
        "  CGLONG t8;\n",
        // Merge's cases in their common format {8,32}.
        "( t6 ?((long)( t3 )<<12): t4 )",
        " fxSqrt(",
        ", 4)",
        " fxSqrt32(",
        ", 8)",
    });
}

TEST_F(FixedFormsTextTest, FixedPointLightAndConstraintTakeTheInputsRadixPoint) {
    std::string text = generate("fixed_sinks.tnx");
    expectAll(text, {" light( t2 , 0.5, 0., 1., 4);\n"});
}

// The run-time library has no implicit solver and no optimizer: a
// constraint, fixed point or double, a cost, a global constraint and a
// parameter unknown are named and counted in error, and no call of them is
// written that would leave the program unlinkable.
TEST_F(FixedFormsTextTest, SolverAndOptimizerBlocksAreRefused) {
    // The block of the given text, fed by a sine; with an output, integrated.
    auto diagram = [](const std::string &name, const std::string &block, bool output) {
        fs::path path = fs::temp_directory_path() /
                        ("tn_codegen_" + name + "_" + std::to_string(::getpid()) + ".tnx");
        std::ofstream(path) << "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=1\n"
                               "PP=0.01\nPI=170\nN.1=\"sinusoid\"(0,3,1.2)@16x40\n"
                               "N.2=" << block << "@120x40\nN.3=\"integrator\"(0,0,0)@120x120\n"
                               "N.4=\"display\"@200x120\nG.0=1,2,3,4,\n"
                               "I.2.i1=1.o1\nI.3.i1=" << (output ? "2" : "1") << ".o1\n"
                               "I.4.i1=3.o1\ncEOF\n";
        return path.string();
    };
    const struct {
        std::string diagram;
        unsigned id;
        const char *type;
        const char *marker;
        const char *lacking;
    } cases[] = {
        {"fixed_sinks.tnx", 4, "constraint", "  <cgerr4>;\n", "no implicit solver"},
        {diagram("constraint", "\"constraint\"(1)", false), 2, "constraint", "  <cgerr2>;\n",
         "no implicit solver"},
        {diagram("cost", "\"cost\"", false), 2, "cost", "  <cgerr2>;\n", "no optimizer"},
        {diagram("global", "\"globalConstraint\"(0,1,-1)", false), 2, "globalConstraint",
         "  <cgerr2>;\n", "no optimizer"},
        // Read where its reader reads it.
        {diagram("unknown", "\"parameterUnknown\"(0,1,-1)", true), 2, "parameterUnknown",
         "sim->derivIn[0] = <cgerr2>;\n", "no optimizer"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.diagram);
        services.boxes.clear();
        int errors = -1;
        std::string text = generate(c.diagram.c_str(), &errors);
        EXPECT_EQ(errors, 1) << text;
        EXPECT_EQ(text.find(std::string(" ") + c.type + "("), std::string::npos) << text;
        EXPECT_NE(text.find(c.marker), std::string::npos) << text;
        std::string said = std::string("Code generation: the ") + c.type + " block " +
                           std::to_string(c.id) + " is not supported: generated code has " +
                           c.lacking;
        bool saw = false;
        for (const std::string &box : services.boxes)
            saw |= box == said;
        EXPECT_TRUE(saw) << (services.boxes.empty() ? "" : services.boxes[0]);
        TearDown();
        SetUp();
        if (c.diagram.front() == '/') fs::remove(c.diagram);
    }
}

} // namespace
