// Export options in generated programs (decimation, the decimal comma,
// periodic flushes, time stamps, trailing zeros) and imports of files the
// run-time library cannot read, against the simulator.
#include "codegen/codegen_test_files.h"
#include "engine/run_test_fixture.h"

#include "platform/core/process.h"
#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/codegen/codegen.h"
#include "tarnis32/engine/blocks/data_blocks.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/type_records.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using cgtest::readText;
using runtest::RunFixture;

// The data lines of an export as numbers, and its stamps: a decimal comma
// read as a point, the stamp between the time and the values, or after
// the values, taken out at its ',' (kept in stamps).
struct Rows {
    // One inner vector per data line, in file order. The stamps stay empty when readRows is told
    // there are none; otherwise each data line adds one, so an index means the same row in both.
    std::vector<std::vector<double>> values;
    std::vector<std::string> stamps;
};
// A file that cannot be opened yields no rows, which the callers' row counts then report.
Rows readRows(const fs::path &path, bool comma, int stamp /* 0 none, 1 before, 2 after */) {
    Rows rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (stamp == 1) {
            // For "0.05 12:30:05,0.2" the blank is at 4 and the mark at 13: the 8 characters
            // between them are the stamp, and erasing 9 from position 5 takes the comma too,
            // leaving "0.05 0.2".
            size_t blank = line.find(' '), mark = line.find(',');
            rows.stamps.push_back(line.substr(blank + 1, mark - blank - 1));
            line.replace(blank + 1, mark - blank, "");
        } else if (stamp == 2) {
            size_t mark = line.find(',');
            rows.stamps.push_back(line.substr(mark + 1));
            line.resize(mark);
        }
        // This has to follow the removal of the stamp, which is found by its ','. For the same
        // reason a file cannot be read with both a decimal comma and a stamp.
        if (comma) std::replace(line.begin(), line.end(), ',', '.');
        std::istringstream fields(line);
        std::vector<double> row;
        double v;
        // Extraction ends at the first field that is not a number, so a damaged line gives a
        // shorter row and shows up as a difference in column count.
        while (fields >> v)
            row.push_back(v);
        rows.values.push_back(row);
    }
    return rows;
}

// The counts are asserted before any indexing. The tolerance is relative above 1 and absolute
// below it: a value of 200 may differ by 2e-10, one of 0.05 by 1e-12. A fatal failure leaves only
// this function, and the calling test goes on.
void expectSameRows(const Rows &written, const Rows &simulated) {
    ASSERT_EQ(written.values.size(), simulated.values.size());
    for (size_t i = 0; i < simulated.values.size(); ++i) {
        ASSERT_EQ(written.values[i].size(), simulated.values[i].size()) << "row " << i;
        for (size_t k = 0; k < simulated.values[i].size(); ++k)
            ASSERT_NEAR(written.values[i][k], simulated.values[i][k],
                        1e-12 * std::max(1.0, std::fabs(simulated.values[i][k])))
                << "row " << i << " column " << k;
    }
}

class ExportOptionsTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        installTypeRecords();
        registerDataBlocks(); // the exports' run start, as the program has it
        // The settings are global and generate() changes embedMaps in them, so TearDown puts this
        // copy back.
        saved = codeGenSettings();
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        dir = fs::temp_directory_path() / ("tn_codegen_export_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const char *name : {"export_options.tnx", "m_table.m"})
            fs::copy_file(fs::path(TN_TEST_DATA) / "codegen" / name, dir / name);
        // The exports are named without a folder, so the current directory decides where a
        // simulation within this process writes them.
        fs::current_path(dir);
    }
    void TearDown() override {
        codeGenSettings() = saved;
        releaseIntegrationMethod();
        RunFixture::TearDown();
        // The process steps out of the folder before it is deleted, so that the current directory
        // remains a valid one.
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(dir);
    }
    // Leaves the C text in model.c, where buildAndRun() expects it, and returns the same text. The
    // checks are EXPECT because a fatal assertion needs a function returning void.
    std::string generate(const fs::path &diagram, bool embed) {
        EXPECT_EQ(loadDiagramFile(diagram.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
        codeGenSettings().embedMaps = embed ? 1 : 0;
        EXPECT_EQ(generateCode((dir / "model.c").c_str(), "cgMain", nullptr), 0)
            << (services.boxes.empty() ? "" : services.boxes[0]);
        return readText(dir / "model.c");
    }
    // Builds the model.c already in the folder; the source argument is only printed when the build
    // fails. The program runs in the same folder, so its exports land where the simulator's did.
    std::string buildAndRun(const std::string &source) {
        std::string log;
        EXPECT_EQ(runBuildScript("tnxcg32.sh", dir.string(), "model", 0, 0, "", &log), 0)
            << log << source;
        log.clear();
        EXPECT_EQ(runProgramAndWait((dir / "model").string(), {"model"}, dir.string(), &log), 0)
            << log;
        return log;
    }
    fs::path dir;
    CodeGenSettings saved;
};

TEST_F(ExportOptionsTest, RowsCarryTheOptions) {
    std::string text = generate(dir / "export_options.tnx", false);
    for (const char *expected : {
             // Comma and a flush every 0.5 s, the period whole in the work value.
             "{ \"comma_out.txt\", 0,1.5,0.05,2,32,0,-1e30,0,0,1,1,0,0,0,15,0,0,0,0,0,0,0,0,0,1,{0.5}}",
             // Stamps before the values, in their own format.
             "{ \"stamp_out.txt\", 0,1.5,0.05,2,32,0,-1e30,0,0,1,0,0,0,0,15,0,0,0,0,0,0,0,0,0,2,{0},"
             "{0,0},{0,0},{0,0},\"%h:%n:%s\"}",
             // Stamps after the values in the ctime form, trailing zeros.
             "{ \"after_out.txt\", 0,1.5,0.05,2,32,0,-1e30,0,0,0,0,0,0,0,6,0,0,0,0,0,0,0,0,0,14,{0}}",
             // A matrix-expression file is embedded without Embed Maps.
             "static MAP_TABLE_MEM_SECTION CONST MATRIX_DECL(12) _mat2={0,3,4,0,{\n0,0,1,\n",
             "{ \"m_table.m\", 0,0,0,3,1,0,-1e30,1,0,1,0,0,0,(MATRIX*)&_mat2,15,",
         })
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

TEST_F(ExportOptionsTest, GeneratedExportsEqualTheSimulators) {
    if (std::string(TN_PROGRAM).empty()) GTEST_SKIP() << "built without the program";
    std::string log;
    // The simulator runs here as a separate process, and its exports are the reference for both
    // passes below.
    ASSERT_EQ(runProgramAndWait(TN_PROGRAM, {TN_PROGRAM, "-b", "-re", "export_options.tnx"},
                                dir.string(), &log),
              0)
        << log;
    struct File {
        const char *name;
        bool comma;
        int stamp;
    } files[] = {{"comma_out.txt", true, 0}, {"stamp_out.txt", false, 1}, {"after_out.txt", false, 2}};
    std::vector<Rows> simulated;
    for (const File &f : files) {
        simulated.push_back(readRows(dir / f.name, f.comma, f.stamp));
        // A run of 1.5 s with a point every 0.05 s has 30 intervals, hence 31 rows with both ends
        // counted.
        ASSERT_EQ(simulated.back().values.size(), 31u) << f.name;
        // With the simulator's file gone, a generated program that writes nothing gives zero rows
        // and fails, instead of being compared with the simulator's own output.
        fs::remove(dir / f.name);
    }
    for (bool embed : {false, true}) {
        SCOPED_TRACE(embed ? "embedded" : "not embedded");
        std::string source = generate(dir / "export_options.tnx", embed);
        buildAndRun(source);
        for (size_t i = 0; i < std::size(files); ++i) {
            SCOPED_TRACE(files[i].name);
            Rows written = readRows(dir / files[i].name, files[i].comma, files[i].stamp);
            expectSameRows(written, simulated[i]);
            // The stamps take the simulator's forms.
            const std::regex form(files[i].stamp == 1
                                      ? "\\d\\d:\\d\\d:\\d\\d"
                                      : "[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}");
            // The two runs happen at different times, so the stamps are checked for their form and
            // not against each other. The comma file has no stamps and passes through without a
            // check.
            for (size_t r = 0; r < written.stamps.size(); ++r) {
                EXPECT_TRUE(std::regex_match(written.stamps[r], form)) << written.stamps[r];
                EXPECT_TRUE(std::regex_match(simulated[i].stamps[r], form)) << simulated[i].stamps[r];
            }
            // readRows has already turned the commas into points, so only the raw text can show
            // that the decimal comma was written.
            if (files[i].comma) {
                EXPECT_NE(readText(dir / files[i].name).find("0,05 "), std::string::npos);
            }
            // As numbers 0.200000 and 0.2 are equal; the trailing zeros can be seen only in the
            // text.
            if (files[i].stamp == 2) {
                EXPECT_NE(readText(dir / files[i].name).find("\n0.224157 0.200000,"),
                          std::string::npos);
            }
            fs::remove(dir / files[i].name);
        }
    }
}

// An export of 21 points over a run of 206 steps, the question answered
// No: a row every tenth step and one at the last instant, in the program
// as in the simulator.
TEST_F(ExportOptionsTest, DecimatedExportsEqualTheSimulators) {
    if (std::string(TN_PROGRAM).empty()) GTEST_SKIP() << "built without the program";
    const char *diagram = "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\n"
                          "PE=2.05\nPP=0.01\nPI=170\nPc=2\n"
                          "N.1=\"sinusoid\"(0,3,1.5)@16x16\n"
                          "N.2=\"export\"@200x16#1,0\nn=\"dec_out.txt\"\n"
                          "dc=21\ndp=15\ndt=1\ndS=32\nG.0=1,2,\nI.2.i1=1.o1\ncEOF\n";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is loaded.
    std::ofstream(dir / "decimated.tnx") << diagram;
    services.answer = IDNO;
    ASSERT_EQ(loadDiagramFile((dir / "decimated.tnx").c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    startSimulation();
    Rows simulated = readRows(dir / "dec_out.txt", false, 0);
    // Steps of 0.01 up to 2.05 give the instants 0 to 205. Every tenth one, 0 to 200, makes 21
    // rows, and the last instant adds the 22nd.
    ASSERT_EQ(simulated.values.size(), 22u) << readText(dir / "dec_out.txt");
    // Code is generated from a fresh state. This deletes the folder with the diagram and the
    // simulator's export, so the diagram is written and the answer set again, while the simulated
    // rows survive in memory.
    TearDown();
    SetUp();
    std::ofstream(dir / "decimated.tnx") << diagram;
    services.answer = IDNO;
    std::string source;
    source = generate(dir / "decimated.tnx", false);
    // The interval 0.1025 is the run of 2.05 divided by the 20 gaps between 21 points.
    EXPECT_NE(source.find("{ \"dec_out.txt\", 0,2.05,0.1025,1,32,0,-1e30,0,9,1,"), std::string::npos)
        << source;
    buildAndRun(source);
    expectSameRows(readRows(dir / "dec_out.txt", false, 0), simulated);
}

} // namespace
