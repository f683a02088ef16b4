// The data-file table of generated code: the rows of the export and import
// blocks, the imports' data embedded or read from their files, and the
// generated program's export file against the simulator's.
#include "codegen/codegen_test_files.h"
#include "engine/run_test_fixture.h"

#include "platform/core/process.h"
#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/codegen/codegen.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/type_records.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using cgtest::readText;
using runtest::RunFixture;

// The numbers of the data lines (header and comment lines left out).
std::vector<std::vector<double>> dataRows(const fs::path &path) {
    std::vector<std::vector<double>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '%') continue;
        std::istringstream fields(line);
        std::vector<double> row;
        double v;
        while (fields >> v)
            row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

class DataTablesTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        installTypeRecords();
        saved = codeGenSettings();
        dir = fs::temp_directory_path() / ("tn_codegen_data_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const char *name : {"data_files.tnx", "timed_table.txt", "quarter_rows.txt",
                                 "map_data.tnx", "map_points.txt", "map_table.tnx",
                                 "map_table.txt", "map_cube.txt", "fixed_maps.tnx",
                                 "map_fixed_table.txt", "matrix_data.tnx", "matrix_table.txt",
                                 "export_limits.tnx", "system_variables.tnx",
                                 "minutes_import.tnx", "minutes_table.txt", "periodic_exports.tnx"})
            fs::copy_file(fs::path(TN_TEST_DATA) / "codegen" / name, dir / name);
    }
    void TearDown() override {
        codeGenSettings() = saved;
        releaseIntegrationMethod();
        RunFixture::TearDown();
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(dir);
    }
    // The diagram of the folder, with a second import of the timed table
    // when asked, generated as text.
    std::string generated(bool embed, bool secondImport = false,
                          const char *name = "data_files.tnx") {
        fs::path diagram = dir / name;
        if (secondImport) {
            std::string text = readText(diagram);
            text.replace(text.find("Pc=4"), 4, "Pc=5");
            text.replace(text.find("G.0=1,2,3,4,"), 12,
                         "N.5=\"import\"@16x200\nn=\"timed_table.txt\"\nG.0=1,2,3,4,5,");
            text.replace(text.find("cEOF"), 4, "I.3.i1=5.o3\ncEOF");
            diagram = dir / "twice.tnx";
            std::ofstream(diagram) << text;
        }
        fs::current_path(dir);
        EXPECT_EQ(loadDiagramFile(diagram.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1)
            << (services.boxes.empty() ? "" : services.boxes[0]);
        codeGenSettings().embedMaps = embed ? 1 : 0;
        EXPECT_EQ(generateCode((dir / "model.c").c_str(), "cgMain", nullptr), 0);
        return readText(dir / "model.c");
    }
    // The files written, each with its count of data rows.
    using Exports = std::vector<std::pair<const char *, size_t>>;
    void expectSameExports(const char *diagram, const char *exported, size_t rows,
                           const Exports &more = {});
    fs::path dir;
    CodeGenSettings saved;
};

TEST_F(DataTablesTest, RowsNameTheFilesAndTheirOptions) {
    std::string text = generated(false);
    for (const char *expected : {
             "static DATA_FILE_INFO importBuf[]={{ \"data_out.txt\", 0,",
             ",4,32,0,-1e30,0,0,1,0,0,0,0,15,0,0,0,0,0,0,0,0,0,0,{0}}\n",
             ",{ \"timed_table.txt\", ",
             ",{ \"quarter_rows.txt\", 0,1,0.25,3,0,0,-1e30,0,",
             ",importBuf,",
             "  simExportInit( 0 );\n  simInitImport( 1 );\n  simInitImport( 2 );\n",
             "  simExportClose( 0 );\n",
             " export( 0, (CGDOUBLE)( import(1, 1)), (CGDOUBLE)( import(1, 2)), (CGDOUBLE)( sim->integOut[0] ), (CGDOUBLE)( import(2, 0)));\n",
         })
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // Maps not embedded: no data in the file, no matrix in the rows.
    EXPECT_EQ(text.find("_mat"), std::string::npos) << text;
}

TEST_F(DataTablesTest, EmbeddedImportsShareOneTableAFile) {
    std::string text = generated(true, true);
    std::string timed = "static MAP_TABLE_MEM_SECTION CONST MATRIX_DECL(12) _mat1={0,3,4,0,{\n"
                        "0,0,1,\n0.3,1.5,-1,\n0.7,2,0.5,\n1.2,-1,2,\n}};\n";
    EXPECT_NE(text.find(timed), std::string::npos) << text;
    EXPECT_NE(text.find("_mat2={0,1,4,0,{\n1,\n4,\n2,\n8,\n}};\n"), std::string::npos) << text;
    // The second import of the timed table reads the first one's data.
    EXPECT_EQ(text.find("_mat5="), std::string::npos) << text;
    size_t first = text.find("(MATRIX*)&_mat1");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find("(MATRIX*)&_mat1", first + 1), std::string::npos) << text;
}

// A second generation reads the files again: a table changed since the
// first is embedded as it now is.
TEST_F(DataTablesTest, EachGenerationReadsTheFilesAgain) {
    EXPECT_NE(generated(true).find("\n1.2,-1,2,\n"), std::string::npos);
    std::ofstream(dir / "timed_table.txt") << "#T=1; changed\n0 3 1\n1.2 -4 2\n";
    // A later time, as an edit a while after the first generation has.
    fs::last_write_time(dir / "timed_table.txt",
                        fs::last_write_time(dir / "timed_table.txt") + std::chrono::seconds(5));
    codeGenSettings().embedMaps = 1;
    ASSERT_EQ(generateCode((dir / "model.c").c_str(), "cgMain", nullptr), 0);
    std::string text = readText(dir / "model.c");
    EXPECT_NE(text.find("_mat1={0,3,2,0,{\n0,3,1,\n1.2,-4,2,\n}};"), std::string::npos) << text;
}

// Paths are C strings whatever they hold: a quote and a backslash escaped,
// a path longer than a message's quoting limit kept whole.
TEST_F(DataTablesTest, PathsAreWrittenWholeAsCStrings) {
    std::string text = readText(dir / "data_files.tnx");
    std::string longName(150, 'x');
    text.replace(text.find("n=\"data_out.txt\""), 16, "n=\"" + longName + "\\\"q\\\\.txt\"");
    std::ofstream(dir / "data_files.tnx") << text;
    std::string code = generated(false);
    EXPECT_NE(code.find("{ \"" + longName + "\\\"q\\\\.txt\", 0,"), std::string::npos) << code;
}

// The program's own run and the generated program's write the same rows,
// the tables read from the files or embedded.
void DataTablesTest::expectSameExports(const char *diagram, const char *exported, size_t rows,
                                       const Exports &more) {
    if (std::string(TN_PROGRAM).empty()) GTEST_SKIP() << "built without the program";
    Exports files{{exported, rows}};
    files.insert(files.end(), more.begin(), more.end());
    fs::current_path(dir);
    std::string log;
    ASSERT_EQ(runProgramAndWait(TN_PROGRAM, {TN_PROGRAM, "-b", "-re", diagram}, dir.string(), &log),
              0)
        << log;
    std::vector<std::vector<std::vector<double>>> simulated;
    for (const auto &[name, count] : files) {
        simulated.push_back(dataRows(dir / name));
        ASSERT_EQ(simulated.back().size(), count) << name << "\n" << readText(dir / name);
    }
    for (bool embed : {false, true}) {
        SCOPED_TRACE(embed ? "embedded" : "from the files");
        std::string code = generated(embed, false, diagram);
        log.clear();
        ASSERT_EQ(runBuildScript("tnxcg32.sh", dir.string(), "model", 0, 0, "", &log), 0)
            << log << code;
        for (const auto &file : files)
            fs::remove(dir / file.first);
        log.clear();
        ASSERT_EQ(runProgramAndWait((dir / "model").string(), {"model"}, dir.string(), &log), 0)
            << log;
        for (size_t f = 0; f < files.size(); ++f) {
            SCOPED_TRACE(files[f].first);
            const auto &expected = simulated[f];
            auto written = dataRows(dir / files[f].first);
            ASSERT_EQ(written.size(), expected.size()) << readText(dir / files[f].first);
            for (size_t i = 0; i < expected.size(); ++i) {
                ASSERT_EQ(written[i].size(), expected[i].size()) << "row " << i;
                for (size_t k = 0; k < expected[i].size(); ++k)
                    EXPECT_NEAR(written[i][k], expected[i][k],
                                1e-12 * std::max(1.0, std::fabs(expected[i][k])))
                        << "row " << i << " column " << k;
            }
        }
        TearDown();
        SetUp();
        fs::current_path(dir);
    }
}

// Exports flushed as the run goes keep every flush, as the simulator's: a
// MAT file gets a record a flush after the earlier ones, a ".m" file a
// bracketed block a flush; one written at the end has one block. The text
// is the simulator's but for the header's comment.
TEST_F(DataTablesTest, FlushedAndMatrixFileExportsAreTheSimulatorsFiles) {
    if (std::string(TN_PROGRAM).empty()) GTEST_SKIP() << "built without the program";
    fs::current_path(dir);
    std::string log;
    ASSERT_EQ(runProgramAndWait(TN_PROGRAM, {TN_PROGRAM, "-b", "-re", "periodic_exports.tnx"}, dir.string(), &log), 0)
        << log;
    const std::vector<std::string> files = {"flushed.mat", "flushed.m", "whole.m"};
    std::vector<std::string> simulated;
    for (const std::string &f : files) {
        simulated.push_back(readText(dir / f));
        fs::remove(dir / f);
    }
    // Rows 3, 2, 2 and 1: four records of a 20-byte header, "flushed" and
    // their doubles.
    EXPECT_EQ(simulated[0].size(), 4u * (20 + 8) + 8u * 8);
    auto afterHeader = [](const std::string &text) { return text.substr(std::min(text.find('\n'), text.size())); };
    EXPECT_EQ(afterHeader(simulated[1]).find("\ntnxData = [\n0;\n0.0499791692706783;\n0.0998334166468282;\n]\n"
                                             "tnxData = [\n0.149438132473599;\n"),
              0u)
        << simulated[1];
    std::string code = generated(false, false, "periodic_exports.tnx");
    ASSERT_EQ(runBuildScript("tnxcg32.sh", dir.string(), "model", 0, 0, "", &log), 0) << log << code;
    ASSERT_EQ(runProgramAndWait((dir / "model").string(), {"model"}, dir.string(), &log), 0) << log;
    EXPECT_EQ(readText(dir / files[0]), simulated[0]);
    for (size_t i = 1; i < files.size(); ++i) {
        std::string written = readText(dir / files[i]);
        EXPECT_EQ(written.rfind("%I=0;0.35;0.05% generated program @ ", 0), 0u) << written;
        EXPECT_EQ(afterHeader(written), afterHeader(simulated[i])) << files[i];
    }
}

TEST_F(DataTablesTest, GeneratedExportsEqualTheSimulators) {
    expectSameExports("data_files.tnx", "data_out.txt", 31);
}

// A map of one input, extrapolated below and above its three points.
TEST_F(DataTablesTest, GeneratedMapsEqualTheSimulators) {
    expectSameExports("map_data.tnx", "map_out.txt", 41);
    std::string text = generated(false, false, "map_data.tnx");
    EXPECT_NE(text.find("  simInitMap( 1 );\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" export( 0, (CGDOUBLE)( map1d( 1, 1, t1 )), (CGDOUBLE)( t1 ));"), std::string::npos) << text;
    EXPECT_NE(generated(true, false, "map_data.tnx")
                  .find("_mat2={0,2,3,0,{\n1,10,\n2,20,\n3,40,\n}};\n"),
              std::string::npos);
}

// Matrix rows: a 2x3 matrix written row by row beside a scalar, the row of
// a timed table as a matrix (integrated through its third column), and an
// import's whole table, by an export and by one enabled half of the time.
TEST_F(DataTablesTest, GeneratedMatrixRowsEqualTheSimulators) {
    expectSameExports("matrix_data.tnx", "matrix_out.txt", 21,
                      {{"matrix_enabled.txt", 18}});
    std::string text = generated(false, false, "matrix_data.tnx");
    for (const char *expected : {
             "  exportMat( 0,  vt4 );\n  exportScalar( 0,  sim->integOut[0] );\n"
             "  exportMat( 0,  vt7 );\n  exportScalar( 0, ",
             "  exportEndLine(0);\n",
             // On from 0.5, as the simulator's export takes a row.
             " if (cgEnableOn(",
             ") {\n  exportMat( 1,  vt4 );\n  exportMat( 1,  vt13 );\n  exportEndLine(1);\n  }\n",
             "  matImport(2, vt7);\n",
             "  matImport(3, vt13);\n",
         })
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    EXPECT_EQ(text.find("<cgerr"), std::string::npos) << text;
    // The whole table embedded, a row of the file a matrix column.
    text = generated(true, false, "matrix_data.tnx");
    EXPECT_NE(text.find("_mat13={0,2,3,0,{\n1,2,\n3,4,\n5,-6,\n}};\n"), std::string::npos)
        << text;
}

// An export enabled by a sine of amplitude 0.8 takes a row from 0.5 on, as
// the simulator's; one of 226 values writes the simulator's first 200 (the
// ramp after the matrix is left out) and says so.
// A time column in minutes and seconds (and hours) is read as the
// simulator reads it.
TEST_F(DataTablesTest, TimesInMinutesAndSecondsAreReadAsTheSimulatorReadsThem) {
    expectSameExports("minutes_import.tnx", "minutes_out.txt", 31);
}

// The system variables read through variable blocks come from the running
// record at every step, as integers made doubles for the export.
TEST_F(DataTablesTest, SystemVariablesAreReadAtRunTime) {
    expectSameExports("system_variables.tnx", "sysvars_out.txt", 21);
}

TEST_F(DataTablesTest, ExportsKeepTheSimulatorsEnableAndColumnLimit) {
    expectSameExports("export_limits.tnx", "enabled_out.txt", 36, {{"wide_out.txt", 101}});
    std::string text = generated(false, false, "export_limits.tnx");
    EXPECT_NE(text.find(" if (cgEnableOn(sin(sim->T*5)*0.8))\n   export( 0, "),
              std::string::npos)
        << text;
    std::string log;
    ASSERT_EQ(runBuildScript("tnxcg32.sh", dir.string(), "model", 0, 0, "", &log), 0) << log;
    log.clear();
    ASSERT_EQ(runProgramAndWait((dir / "model").string(), {"model"}, dir.string(), &log), 0);
    EXPECT_NE(log.find("Too many columns (226) in export block (limit is 200)"), std::string::npos)
        << log;
    auto rows = cgtest::dataRows(dir / "wide_out.txt");
    ASSERT_EQ(rows.size(), 101u);
    EXPECT_EQ(rows[0].size(), 201u); // the time and 200 values
    EXPECT_EQ(rows[0].back(), 200);
}

// Maps of a matrix table (by two inputs, and by one without
// extrapolation) and of three inputs, the tables read from the files or
// embedded, against the simulator.
TEST_F(DataTablesTest, GeneratedTableAndThreeInputMapsEqualTheSimulators) {
    expectSameExports("map_table.tnx", "map_table_out.txt", 41);
    std::string text = generated(false, false, "map_table.tnx");
    for (const char *expected : {
             "  simInitMap( 1 );\n  simInitMap( 2 );\n  simInitMap( 3 );\n",
             " export( 0, (CGDOUBLE)( map2d( 1, 1, t1 ,  t2 )), (CGDOUBLE)( map2d( 2, 1, t1 , Zed)),"
             " (CGDOUBLE)( map3d( 3, 1, t1 ,  t2 , sin(sim->T*2))));\n",
         })
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    EXPECT_EQ(text.find("_mat"), std::string::npos) << text;
    text = generated(true, false, "map_table.tnx");
    for (const char *expected : {
             // The table as the file holds it, column by column.
             "static CONST MATRIX_DECL(16) _mat4={0,4,4,0,{\n0,0,1,2,\n1,1,3,0,\n",
             // A map of the same file reads the first one's table.
             ",(MATRIX*)&_mat4,15,0,1,0,0,0,0,0,0,0,0,{0}}\n",
             "static CGDOUBLE _vecDataMapX6[] = {0.00000000000000,1.00000000000000,"
             "2.00000000000000};\n",
             "static CGDOUBLE _vecDataMapZ6[] = {0.00000000000000,1.00000000000000};\n",
             "static CONST MATRIX_DECL(12) _mat6={0,3,2,2,{\n1,2,4,\n0,-1,3,\n\n5,6,8,\n",
             "\n  ,{3,_vecDataMapX6},{2,_vecDataMapY6},{2,_vecDataMapZ6}\n}\n",
         })
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    EXPECT_EQ(text.find("_mat5="), std::string::npos) << text;
}

// Maps of scaled-integer outputs keep their tables in the program, maps
// embedded or not: integers, breakpoints in their inputs' formats ({4,16})
// and values in the output's ({7,16}, {4,16}), looked up by the integer
// forms. A map of a double input gives doubles, as the simulator's does: a
// table of values that follows Embed Maps, looked up by the double form.
TEST_F(DataTablesTest, FixedPointMapsEmbedIntegerTables) {
    std::string text = generated(false, false, "fixed_maps.tnx");
    for (const char *expected : {
             "static MAP_TABLE_MEM_SECTION CONST MATRIX_DECL_I(6) _mat5={0,2,3,0,{\n"
             "4096,5120,\n8192,10240,\n12288,20480,\n}};\n",
             // x breakpoints along the first row, y down the first column.
             "static CONST MATRIX_DECL_I(16) _mat6={0,4,4,0,{\n0,0,4096,8192,\n"
             "4096,4096,24576,0,\n8192,8192,20480,-4096,\n",
             ",(MATRIX*)&_mat5,15,",
             " imap1d( 0, 1, t3 )",
             " imap2d( 1, 1, t3 ,",
         })
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    TearDown();
    SetUp();
    std::string diagram = readText(dir / "fixed_maps.tnx");
    diagram.replace(diagram.find("I.5.i1=3.o1"), 11, "I.5.i1=1.o1");
    std::ofstream(dir / "fixed_maps.tnx") << diagram;
    fs::current_path(dir);
    ASSERT_EQ(loadDiagramFile((dir / "fixed_maps.tnx").c_str(), READ_NEW_DIAGRAM, nullptr, nullptr),
              1);
    EXPECT_EQ(generateCode((dir / "model.c").c_str(), "cgMain", nullptr), 0);
    text = readText(dir / "model.c");
    EXPECT_EQ(text.find("<cgerr5>"), std::string::npos) << text;
    EXPECT_NE(text.find(" map1d( 0, 1, t1 )"), std::string::npos) << text;
    EXPECT_EQ(text.find("_mat5="), std::string::npos) << text;
    codeGenSettings().embedMaps = 1;
    EXPECT_EQ(generateCode((dir / "model.c").c_str(), "cgMain", nullptr), 0);
    text = readText(dir / "model.c");
    EXPECT_NE(text.find("static MAP_TABLE_MEM_SECTION CONST MATRIX_DECL(6) _mat5={0,2,3,0,{\n"
                        "1,10,\n2,20,\n3,40,\n}};\n"),
              std::string::npos)
        << text;
}

} // namespace
