// Diagrams of Tessera blocks run by the program in batch, the library
// loaded from plugins/ beside the program by the default add-on list: the
// values it prints against GNU Octave's (tools/tessera-references).
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A file that can't be opened gives an empty string, so a run that left no log still reaches the
// checks.
std::string readAll(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ProgramRun {
    std::map<std::string, double> values; // "label = value" lines
    std::string output, log;
    // Stays -1 when the program didn't start or finish in time, which no check for 0 can mistake
    // for success.
    int status = -1;
};

// Runs the diagram in a fresh folder with a profile of its own and no
// settings file: the add-ons are the program's default ones.
ProgramRun runDiagram(const std::string &name, const std::vector<std::string> &beside = {}) {
    // The process number keeps test processes running side by side apart; anything left under the
    // same name is cleared first.
    fs::path work = fs::temp_directory_path() / ("tn_tessera_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work / "home");
    // This folder also serves as the runtime directory, which Qt expects to be open to its owner
    // only.
    fs::permissions(work / "home", fs::perms::owner_all);
    fs::copy_file(fs::path(TN_TEST_DATA) / "tessera" / (name + ".tnx"), work / (name + ".tnx"));
    for (const std::string &file : beside)
        fs::copy_file(file, work / fs::path(file).filename());
    QProcess program;
    // Starts from the caller's environment, then points the home, settings and runtime folders
    // into the work folder. Without TARNIS_INI and DISPLAY the run depends on neither the user's
    // settings file nor a screen.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = QString::fromStdString((work / "home").string());
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home);
    env.insert("XDG_RUNTIME_DIR", home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("TARNIS_INI");
    env.remove("DISPLAY");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QString::fromStdString(work.string()));
    program.start(TN_PROGRAM, {"-b", "-re", QString::fromStdString(name + ".tnx")});
    ProgramRun run;
    // Waits up to two minutes. On a timeout or a failed start the result goes back with no values
    // and its status unset.
    if (!program.waitForFinished(120000)) return run;
    run.status = program.exitCode();
    run.output = program.readAllStandardOutput().toStdString();
    // Must be read before the work folder is removed below.
    run.log = readAll(work / "sim.log");
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first " = " and skips its three characters: "solved<9>.o1 = 8" becomes the
        // label "solved<9>.o1" and the value 8. Other lines are passed over, and a label printed
        // again keeps its last value.
        size_t eq = line.find(" = ");
        if (eq != std::string::npos) run.values[line.substr(0, eq)] = std::atof(line.c_str() + eq + 3);
    }
    fs::remove_all(work);
    return run;
}

// Uses EXPECT because ASSERT can't be used in a function that returns a value. The NAN for a
// missing label equals nothing and is near nothing, so the caller's comparison fails too.
double value(const ProgramRun &run, const std::string &label) {
    auto it = run.values.find(label);
    EXPECT_NE(it, run.values.end()) << "no " << label << " in:\n" << run.output << "\n--- sim.log\n" << run.log;
    return it == run.values.end() ? NAN : it->second;
}

using Complex = std::complex<double>;

// Every member of want matched by a distinct member of got.
void expectSameSet(std::vector<Complex> got, const std::vector<Complex> &want, double tolerance) {
    // With equal sizes there is always a member left to choose from in the loop, even though each
    // round removes one.
    ASSERT_EQ(got.size(), want.size());
    for (const Complex &w : want) {
        auto best = std::min_element(got.begin(), got.end(),
                                     [&](const Complex &a, const Complex &b) { return std::abs(a - w) < std::abs(b - w); });
        EXPECT_LT(std::abs(*best - w), tolerance) << w;
        // A used match is taken out of the local copy. With 2 and 2 wanted but 2 and 5 found, the
        // second 2 meets only the 5 and fails.
        got.erase(best);
    }
}

TEST(TesseraProgram, NumericBlocksAgreeWithOctave) {
    ProgramRun run = runDiagram("numeric");
    ASSERT_EQ(run.status, 0) << run.output << run.log;
    // Leaving out the first letter catches both "Error" and "error".
    EXPECT_EQ(run.log.find("rror"), std::string::npos) << run.log;
    std::ifstream ref(fs::path(TN_TEST_DATA) / "tessera" / "numeric.ref");
    ASSERT_TRUE(ref) << "numeric.ref";
    std::vector<Complex> eig, roots;
    int values = 0;
    // A reference line starts with its kind: "value" is followed by a label and a number, "eig"
    // and "root" by a real and an imaginary part. Values are compared at once, the other two are
    // collected because their order isn't fixed.
    for (std::string line; std::getline(ref, line);) {
        std::istringstream in(line);
        std::string kind, label;
        in >> kind;
        if (kind == "value") {
            double want = 0;
            in >> label >> want;
            // The tolerance is relative above 1 and absolute below it: 250 may be off by 2.5e-5,
            // while 0.01 may be off by 1e-7.
            EXPECT_NEAR(value(run, label), want, 1e-7 * std::max(1.0, std::fabs(want))) << label;
            ++values;
        } else if (kind == "eig" || kind == "root") {
            double re = 0, im = 0;
            in >> re >> im;
            (kind == "eig" ? eig : roots).emplace_back(re, im);
        }
    }
    // Guards against a reference file with few or no value lines, which would otherwise pass with
    // hardly anything compared.
    EXPECT_GT(values, 20);
    std::vector<Complex> gotEig, gotRoots;
    for (int i = 1; i <= 3; ++i)
        gotEig.emplace_back(value(run, "eigRe<3>.o" + std::to_string(i)), value(run, "eigIm<4>.o" + std::to_string(i)));
    for (int i = 1; i <= 5; ++i)
        gotRoots.emplace_back(value(run, "rootRe<25>.o" + std::to_string(i)),
                              value(run, "rootIm<26>.o" + std::to_string(i)));
    // The function works on a copy, so gotEig keeps the program's order, which the eigenvector
    // check below relies on.
    expectSameSet(gotEig, eig, 1e-10);
    expectSameSet(gotRoots, roots, 1e-9);

    // The eigenvectors by A V = V D: their order and signs are LAPACK's.
    const double A[3][3] = {{1, 2, 0}, {-2, 1, 0}, {0, 0, 3}};
    Complex V[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Row 1 and column 2, counted from 0, give 1 * 3 + 2 + 1 = 6, the label ending in
            // "o6".
            std::string n = std::to_string(r * 3 + c + 1); // split row by row
            V[r][c] = Complex(value(run, "vecRe<5>.o" + n), value(run, "vecIm<6>.o" + n));
        }
    // Each vector is paired with the eigenvalue of the same index. A different sign or scale
    // changes both sides of the equation alike, so it doesn't matter here.
    for (int c = 0; c < 3; ++c) {
        double norm = 0;
        for (int r = 0; r < 3; ++r) {
            Complex av = 0;
            for (int k = 0; k < 3; ++k)
                av += A[r][k] * V[k][c];
            EXPECT_LT(std::abs(av - V[r][c] * gotEig[size_t(c)]), 1e-10) << "column " << c;
            // std::norm is the squared magnitude. A column of zeros would satisfy the equation for
            // any eigenvalue, so the sum must be clearly above zero.
            norm += std::norm(V[r][c]);
        }
        EXPECT_GT(norm, 0.5) << "column " << c;
    }
}

TEST(TesseraProgram, ShapingAndSmoothingBlocks) {
    ProgramRun run = runDiagram("shaping");
    ASSERT_EQ(run.status, 0) << run.output << run.log;
    EXPECT_EQ(value(run, "tessera.MeanSmooth<2>"), 5);   // mean of 3 .. 7
    EXPECT_EQ(value(run, "tessera.MedianSmooth<3>"), 5);
    // Outputs count along the rows, so o4 is the 7 at the end of the first row and o8 the 8 at the
    // end of the second.
    const double merged[] = {1, 2, 3, 7, 4, 5, 6, 8}; // [1 2 3 7; 4 5 6 8] row by row
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(value(run, "merged<7>.o" + std::to_string(i + 1)), merged[i]) << i;
    const double sorted[] = {1, 3, 2, 4}; // [1 3; 2 4] row by row
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(value(run, "sorted<10>.o" + std::to_string(i + 1)), sorted[i]) << i;
    EXPECT_EQ(value(run, "tessera.MatSize<12>.o1"), 3);
    EXPECT_EQ(value(run, "tessera.MatSize<12>.o2"), 1);
}

// A block of a test library beside the diagram gives matrices that grow
// and shrink every step: the blocks re-size their buffers and outputs (the
// sanitizer suite runs the same program).
TEST(TesseraProgram, InputsThatChangeSizeEveryStepAreFollowed) {
    // The test library is copied into the work folder next to the diagram before the program
    // starts.
    ProgramRun run = runDiagram("changing_sizes", {TN_GROW_PLUGIN});
    ASSERT_EQ(run.status, 0) << run.output << run.log;
    // Pieces of messages that must not appear at any step; the values below show only the state at
    // the end.
    for (const char *text : {"Singular", "converge", "incompatible", "column", "square"})
        EXPECT_EQ(run.log.find(text), std::string::npos) << run.log;
    // Both blocks must end with 8, 16, 24 and 32, so a wrong size or a stale element would show up
    // in either one.
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(value(run, "solved<9>.o" + std::to_string(i)), 8 * i);
        EXPECT_EQ(value(run, "eig<10>.o" + std::to_string(i)), 8 * i);
    }
    EXPECT_EQ(value(run, "tessera.MatSize<7>.o1"), 4);
    EXPECT_EQ(value(run, "tessera.MatSize<7>.o2"), 5);
}

// Judged by the log and not by the exit status. The message has to be there, since an empty log
// alone would satisfy the second check.
TEST(TesseraProgram, IncompatibleMergeStopsTheRun) {
    ProgramRun run = runDiagram("merge_incompatible");
    EXPECT_NE(run.log.find("Matrix sizes are incompatible"), std::string::npos) << run.log << run.output;
    EXPECT_EQ(run.log.find("Simulation complete in 1 simulated"), std::string::npos) << run.log;
}

} // namespace
