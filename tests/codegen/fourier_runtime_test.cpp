// The run-time library's transforms and spectrum, built with gcc and run,
// against the simulator's on the same matrices: lengths that are powers of
// two and others, rows, columns and a two-row matrix, an output with and
// without room for the Nyquist term.
#include "codegen/codegen_test_files.h"

#include "platform/core/process.h"
#include "tarnis32/codegen/codegen.h"
#include "tarnis32/engine/variates.h"
#include "tarnis32/model/mat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using cgtest::readText;

struct Case {
    // The driver writes this name into the C program as the function to call, so it has to be
    // spelled as the run-time library spells it.
    const char *op; // "matFft2", "matInverseFft2" or "matPSD"
    int rows, cols;
    // Differs from the input's size only for matPSD; the transforms give a result of the input's
    // shape.
    int outRows, outCols;
};

// Distinct values with an offset, so that no element of a result is zero by chance.
double sample(int i) {
    // The driver holds this formula again as C text. The two must stay the same, or the library
    // and the simulator would work on different matrices.
    return 0.5 + std::sin(0.7 * (i + 1)) + 0.1 * i;
}

std::vector<double> simulated(const Case &c) {
    MATRIX *in = matDecl(c.rows, c.cols);
    MATRIX *out = matDecl(c.outRows, c.outCols);
    for (int i = 0; i < c.rows * c.cols; ++i)
        in->elements[i] = sample(i);
    std::string op = c.op;
    if (op == "matPSD") {
        matPSD(out, in);
    } else {
        // The simulator's transforms work in place, so the input is copied into the output first.
        // An operation that is neither matPSD nor matFft2 is taken as the inverse.
        matCopy(out, in);
        if (op == "matFft2") matFFT(out);
        else matIFFT(out);
    }
    // The values are copied out before the matrices are freed.
    std::vector<double> values(out->elements, out->elements + c.outRows * c.outCols);
    gfree(in);
    gfree(out);
    return values;
}

// One line of values for each case, printed with all their digits.
std::string driver(const std::vector<Case> &cases) {
    std::ostringstream c;
    c << "#include \"cgen.h\"\n#include <stdio.h>\n"
         "static double sample(int i) { return 0.5 + sin(0.7 * (i + 1)) + 0.1 * i; }\n"
         "int main() {\n  int i;\n";
    // Each case gets its own braces, so in and out can be declared anew. With %.17g a double
    // survives the trip through text unchanged, and printing adds no error to the comparison.
    for (const Case &k : cases) {
        c << "  {\n    MATRIX *in = matDecl(" << k.rows << ", " << k.cols << ");\n"
          << "    MATRIX *out = matDecl(" << k.outRows << ", " << k.outCols << ");\n"
          << "    for (i = 0; i < " << k.rows * k.cols << "; ++i) in->data[i] = sample(i);\n"
          << "    " << k.op << "(out, in);\n"
          << "    for (i = 0; i < " << k.outRows * k.outCols
          << "; ++i) printf(\"%.17g \", out->data[i]);\n    puts(\"\");\n  }\n";
    }
    c << "  return 0;\n}\n";
    return c.str();
}

TEST(CodeGenSpectra, TheLibrarysArithmeticIsTheSimulators) {
    // A spectrum of 8 samples has 8/2+1 = 5 terms up to Nyquist: an output of 1x5 has room for the
    // last one, 1x4 has not. Likewise 6 samples fit in 4 elements, while 16 would need 9 and get
    // 8.
    const std::vector<Case> cases = {
        {"matFft2", 1, 8, 1, 8},         {"matFft2", 8, 1, 8, 1},
        {"matFft2", 1, 16, 1, 16},       {"matFft2", 1, 2, 1, 2},
        {"matFft2", 1, 6, 1, 6},         {"matFft2", 5, 1, 5, 1},
        {"matFft2", 2, 4, 2, 4},         {"matFft2", 1, 1, 1, 1},
        {"matInverseFft2", 1, 8, 1, 8},  {"matInverseFft2", 16, 1, 16, 1},
        {"matInverseFft2", 1, 6, 1, 6},  {"matInverseFft2", 4, 2, 4, 2},
        {"matPSD", 1, 8, 1, 4},          {"matPSD", 1, 8, 1, 5},
        {"matPSD", 1, 6, 1, 4},          {"matPSD", 5, 1, 1, 4},
        {"matPSD", 1, 16, 1, 8},         {"matPSD", 1, 2, 1, 2},
        {"matPSD", 1, 1, 1, 1},
    };
    fs::path dir = fs::temp_directory_path() / ("tn_codegen_fourier_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "fourier.c") << driver(cases);
    std::string log;
    ASSERT_EQ(runBuildScript("tnxcg32.sh", dir.string(), "fourier", 0, 0, "", &log), 0)
        << log << readText(dir / "fourier.c");
    log.clear();
    ASSERT_EQ(runProgramAndWait((dir / "fourier").string(), {"fourier"}, dir.string(), &log), 0)
        << log;
    std::istringstream lines(log);
    // The program printed its lines from this same list, so the next line belongs to the next
    // case; the order must not change between the two.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.rows) + "x" + std::to_string(c.cols));
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        std::istringstream fields(line);
        std::vector<double> expected = simulated(c), written;
        for (double v; fields >> v;)
            written.push_back(v);
        // Asserted before the loop, which indexes both vectors by the expected size.
        ASSERT_EQ(written.size(), expected.size()) << line;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(written[i], expected[i], 1e-12 * std::max(1.0, std::fabs(expected[i])))
                << "element " << i;
    }
    fs::remove_all(dir);
}

} // namespace
