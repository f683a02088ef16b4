// The state-chart library loaded from the program's plug-in folder, as the
// program loads it: a diagram of state charts saves and reads back with its
// rules, and the C generated for a chart of five states computes the same
// state and rule at every step as the program's own batch run.
#include "codegen/program_runs.h"
#include "engine/run_test_fixture.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/engine/plugin_blocks.h"
#include "tarnis32/engine/plugin_events.h"
#include "blocksets/chartflow/chart_rules.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/block_copies.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/type_records.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class ChartProgramTest : public runtest::RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        installDiagramLoader();
        installTypeRecords();
        installPluginBlockHooks();
        installCodeGenHooks();
        ini = fs::temp_directory_path() / ("tn_chartflow_" + std::to_string(::getpid()) + ".ini");
        // The test program cannot host the analysis add-on of the default list.
        std::ofstream(ini) << "[Tarnis]\npluginDirs=" << TN_PLUGIN_DIR << "\naddons70=chartflow\n";
        setIniPath(ini.string());
        setenv("TARNIS_INI", ini.c_str(), 1);
        loadAddonDlls();
        ASSERT_NE(findAddonModule("chartflow.dll"), nullptr)
            << (services.boxes.empty() ? "" : services.boxes[0]);
    }
    void TearDown() override {
        releaseIntegrationMethod();
        RunFixture::TearDown();
        freeAddonDlls();
        resetMenus();
        clearAddonEventFuncs();
        setIniPath("");
        unsetenv("TARNIS_INI");
        fs::remove(ini);
        fs::current_path(fs::temp_directory_path());
    }
    // The rule texts of the diagram's state charts, in block order.
    static std::vector<std::string> ruleTexts(const std::string &diagram) {
        std::vector<std::string> texts;
        for (size_t at = diagram.find("DLs[1]=\n\""); at != std::string::npos;
             at = diagram.find("DLs[1]=\n\"", at + 1)) {
            size_t start = at + 9;
            texts.push_back(diagram.substr(start, diagram.find('"', start) - start));
        }
        return texts;
    }
    fs::path ini;
};

TEST_F(ChartProgramTest, ADiagramOfStateChartsSavesAndReadsBackWithItsRules) {
    fs::path dir = cgtest::caseFolder("tn_chartflow_save");
    fs::path source = fs::path(TN_TEST_DATA) / "chartflow" / "idle_run.tnx";
    ASSERT_EQ(loadDiagramFile(source.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    ASSERT_EQ(saveDiagramFile((dir / "saved.tnx").c_str()), 0);
    std::string saved = cgtest::readText(dir / "saved.tnx");
    EXPECT_EQ(ruleTexts(saved), ruleTexts(cgtest::readText(source))) << saved;
    EXPECT_EQ(ruleTexts(saved).size(), 3u);
    // Read again, the same text is written again.
    TearDown();
    SetUp();
    ASSERT_EQ(loadDiagramFile((dir / "saved.tnx").c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    ASSERT_EQ(saveDiagramFile((dir / "again.tnx").c_str()), 0);
    EXPECT_EQ(ruleTexts(cgtest::readText(dir / "again.tnx")), ruleTexts(saved));
    fs::remove_all(dir);
}

TEST_F(ChartProgramTest, ACopiedChartHasARecordOfItsOwnInTheLibrarysSize) {
    fs::path source = fs::path(TN_TEST_DATA) / "chartflow" / "idle_run.tnx";
    ASSERT_EQ(loadDiagramFile(source.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    Node *chart = getNodeFromID(3);
    ASSERT_NE(chart, nullptr);
    Node *copy = duplicateNode(chart, 1);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->params, nullptr);
    EXPECT_GE(size_t(gsize(copy->params)), sizeof(StateChartRecord));
    auto *a = reinterpret_cast<StateChartRecord *>(chart->params);
    auto *b = reinterpret_cast<StateChartRecord *>(copy->params);
    ASSERT_NE(b->ruleText, nullptr);
    EXPECT_NE(b->ruleText, a->ruleText);
    EXPECT_STREQ(b->ruleText, a->ruleText);
}

TEST_F(ChartProgramTest, GeneratedCodeGivesTheSimulatorsStateAndRuleAtEveryStep) {
    if (std::string(TN_PROGRAM).empty()) GTEST_SKIP() << "built without the program";
    fs::path dir = cgtest::caseFolder("tn_chartflow_codegen");
    fs::copy_file(fs::path(TN_TEST_DATA) / "chartflow" / "five_states.tnx", dir / "five_states.tnx");
    cgtest::Rows simulated, written;
    std::string source;
    ASSERT_NO_FATAL_FAILURE(cgtest::runBothWays(
        dir / "five_states.tnx", "chart_out.txt", [this] { TearDown(), SetUp(); }, services.boxes,
        &simulated, &written, &source));
    EXPECT_NE(source.find("switch (_curState4) {"), std::string::npos) << source;
    EXPECT_EQ(written, simulated) << source;
    // Rows of time, time, state and rule: the chart went through all its
    // reachable states and ended in Done.
    std::set<double> states;
    for (const auto &row : simulated) states.insert(row.at(2));
    EXPECT_EQ(states, (std::set<double>{0, 1, 2, 3}));
    EXPECT_EQ(simulated.back(), (std::vector<double>{2, 2, 3, 5}));
    fs::remove_all(dir);
}

} // namespace
