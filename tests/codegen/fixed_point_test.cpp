// Fixed-point text of generated code: rescaling between formats, the
// coefficient products and the common format of min and max.
#include "engine/run_test_fixture.h"

#include "tarnis32/codegen/cg_context.h"
#include "tarnis32/codegen/cg_fixed.h"
#include "tarnis32/codegen/codegen.h"

#include "platform/core/process.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace {

using runtest::RunFixture;

class FixedPointCodeTest : public RunFixture {};

TEST_F(FixedPointCodeTest, RescalingShiftsAndCasts) {
    struct Case {
        CgFixedFormat from, to;
        const char *text;
    } cases[] = {
        {{4, 16}, {8, 16}, "(int)CG_SHR((long)(x),4)"}, // toward zero, as the simulator converts
        {{8, 32}, {4, 32}, "((x)<<4)"},
        {{4, 16}, {4, 16}, "x"},
        {{3, 32}, {4, 16}, "(int)CG_SHR((x),17)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rescaledText(c.from, c.to, "x"), c.text)
            << c.from.radixPoint << "," << c.from.wordLength;
    EXPECT_EQ(shiftText(0), "");
    EXPECT_EQ(mulShiftName({4, 16}), "MUL_SHIFT16");
    EXPECT_EQ(mulShiftName({4, 17}), "MUL_SHIFT32");
}

TEST_F(FixedPointCodeTest, CoefficientsOfOneNeedNoProduct) {
    CgFixedFormat state{4, 16};
    EXPECT_EQ(coefficientText(state, state, cgFitCoefficient(1.0, 16), "s"), "s");
    EXPECT_EQ(coefficientText(state, state, cgFitCoefficient(-1.0, 16), "s"), "-s");
    // 0.75 needs no integer bit beyond the sign: radix point 1, 0.75 * 2^15.
    CgCoefficient c = cgFitCoefficient(0.75, 16);
    EXPECT_EQ(c.format.radixPoint, 1);
    EXPECT_EQ(c.value, 24576);
    EXPECT_EQ(coefficientText(state, state, c, "s"), "MUL_SHIFT16(s,24576,15 /* 0.75@fx1.16 */)");
    EXPECT_EQ(coefficientText(state, state, c, nullptr), ",24576,15 /* 0.75@fx1.16 */)");
    EXPECT_TRUE(services.boxes.empty());
    // A coefficient whose fixed integer vanished says so each time.
    CgCoefficient lost{{-20, 8}, 0, 1e-12};
    coefficientText(state, state, lost, "s");
    coefficientText(state, state, lost, "s");
    ASSERT_EQ(services.boxes.size(), 2u);
    EXPECT_EQ(services.boxes[0], "Fixed point scaling causes coefficient to become zero");
}

// Min of {2,16}, {4,16} and {3,32}: all three at {4,32}.
TEST_F(FixedPointCodeTest, MinAndMaxTakeTheLargestFormat) {
    const int formats[3][2] = {{2, 16}, {4, 16}, {3, 32}};
    Node *min = makeNode(getNodeGenInfoFromName("min"), 0, 0, 3, 1);
    ASSERT_NE(min, nullptr);
    for (int i = 0; i < 3; ++i) {
        Node *source = makeTestBlock(nullptr, 0, 1);
        source->output.type = T_SCALED_INT;
        source->output.v.si.radixPoint = uint8_t(formats[i][0]);
        source->output.v.si.wordLength = uint8_t(formats[i][1]);
        wire(source, min, i + 1);
    }
    CgFixedFormat common = maxInputFixedFormat(min, 1);
    EXPECT_EQ(common.radixPoint, 4);
    EXPECT_EQ(common.wordLength, 32);
    CgWriter &out = cgOut();
    out.clear();
    emitFixedMinMax(min, "MIN", 1, true);
    std::string text = out.text();
    out.clear();
    // Inputs are written by their sources' forms; the shifts frame them.
    EXPECT_EQ(text.rfind(" MIN(((long)(", 0), 0u) << text;
    EXPECT_NE(text.find(")<<14), MIN(((long)("), std::string::npos) << text;
    EXPECT_NE(text.find(")<<16), CG_SHR(("), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 6), "),1)))") << text;
    emitFixedMinMax(min, "MAX", 1, false);
    text = out.text();
    out.clear();
    EXPECT_NE(text.find(")<<14) MAX (("), std::string::npos) << text;
    EXPECT_NE(text.find(")<<16) MAX CG_SHR(("), std::string::npos) << text;
}

// The run-time library's products shift arithmetically (the bits shifted
// out round down), as the simulator's fixed-point products do, and wrap at
// 32 bits.
TEST_F(FixedPointCodeTest, TheLibrarysProductsWrapAt32Bits) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("tn_codegen_fx_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "fx.c")
        << "#include \"cgen.h\"\n#include <stdio.h>\nint main() {\n"
           "  printf(\"%d %d %d %d\", MUL_SHIFT16(-3, 24576, 15), MUL_SHIFT32(100000, 100000, 0),\n"
           "         MUL_SHIFT16(5, 3, -2), MUL_SHIFT32(-1, 1, 1));\n  return 0;\n}\n";
    std::string log;
    ASSERT_EQ(runProgramAndWait("gcc",
                                {"gcc", "-Wall", "-Werror", "-I" + codeGenRuntimeDir(), "-o",
                                 (dir / "fx").string(), (dir / "fx.c").string()},
                                dir.string(), &log),
              0)
        << log;
    log.clear();
    ASSERT_EQ(runProgramAndWait((dir / "fx").string(), {"fx"}, dir.string(), &log), 0);
    EXPECT_EQ(log, "-3 1410065408 60 -1"); // an arithmetic shift rounds down
    fs::remove_all(dir);
}

} // namespace

namespace {

// Min and max of a 12- and a 24-fraction-bit input: the narrower one moves
// into the wider format, the two nested in the macro.
TEST_F(FixedPointCodeTest, MinAndMaxBlocksWriteTheirInputsInOneFormat) {
    namespace fs = std::filesystem;
    fs::path diagram = fs::path(TN_TEST_DATA) / "codegen" / "fixed_min_max.tnx";
    ASSERT_EQ(loadDiagramFile(diagram.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    fs::path path = fs::temp_directory_path() / ("tn_codegen_minmax_" + std::to_string(::getpid()) + ".c");
    ASSERT_EQ(generateCode(path.c_str(), "cgMain", nullptr), 0);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(path);
    EXPECT_NE(text.find("  t5 = ( MIN(((long)( t3 )<<12),  t4 ));\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" MAX(((long)( t3 )<<12),  t4 )"), std::string::npos) << text;
}

} // namespace
