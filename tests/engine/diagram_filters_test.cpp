// Diagram filters: the settings key, the filter table, and an import of the
// test filter's tiny format (tests/plugins/tnfilter.c) into a diagram that
// runs.
#include "run_test_fixture.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/engine/plugin_blocks.h"
#include "tarnis32/model/diagram_filters.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using runtest::RunFixture;

// Each test writes its own tarnis.ini in a private directory, loads the filter table from it, then
// checks the table, the message boxes or an imported diagram.
class DiagramFiltersTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        installPluginBlockHooks();
        // Process id plus test name, so tests running at the same time don't share an ini file or
        // plugin copies.
        dir = fs::temp_directory_path() /
              ("tn_filter_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override {
        releaseIntegrationMethod();
        RunFixture::TearDown();
        // Plugins are released before the directory goes, since a test may have loaded copies that
        // lie in it.
        freeAddonDlls();
        // The hooks are process-wide, so they are cleared here rather than left set for the next
        // test.
        diagramLoaderHooks().readByFilter = nullptr;
        diagramReaderHooks().initDllNode = nullptr;
        setIniPath("");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Takes a comma-separated list of plugin names without the .so suffix. Both the built plugins
    // and the test's own directory are searched, so a test can add copies of its own.
    void useFilters(const std::string &names) {
        fs::path ini = dir / "tarnis.ini";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // it is loaded.
        std::ofstream(ini) << "[Tarnis]\npluginDirs=" << TN_TEST_PLUGINS << ";" << dir.string()
                           << "\ndiagramFilters32=" << names << "\n";
        setIniPath(ini.string());
        loadDiagramFilters();
    }
    // Returns the first match, or null if there is none; list slots and node names may be null.
    Node *named(const char *name) {
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; i < nodes->count; ++i) {
            Node *b = static_cast<Node *>(nodes->items[i]);
            if (b && b->name && std::strcmp(b->name, name) == 0) return b;
        }
        return nullptr;
    }
    fs::path dir;
};

TEST_F(DiagramFiltersTest, AFilterOffersItsFileTypeByExtension) {
    useFilters("tnfilter,noFilter");
    ASSERT_EQ(getFilterCount(), 1);
    EXPECT_STREQ(getFilterEntry(0)->fileType, "Tiny Model (*.tny)|*.tny");
    EXPECT_STREQ(getFilterEntry(0)->ext, "tny");
    EXPECT_EQ(findFilterForFile("/x/model.TNY"), getFilterEntry(0));
    // A dot in a directory name doesn't count as an extension.
    EXPECT_EQ(findFilterForFile("/x.tny/model"), nullptr);
    EXPECT_EQ(findFilterForFile("model.mdl"), nullptr);
    EXPECT_EQ(isFilterExtension("*.TNY"), 1);
    EXPECT_EQ(isFilterExtension("*.mdl"), 0);
    // The missing plugin costs one message and doesn't keep tnfilter out of the table.
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0], "Missing noFilter filter dll");
}

// With no diagramFilters32 key and an empty plugin directory, nothing loads and no box appears,
// unlike a missing filter that the key names.
TEST_F(DiagramFiltersTest, TheDefaultFilterIsPassedOverQuietlyWhereItIsNotBuilt) {
    fs::path ini = dir / "tarnis.ini";
    std::ofstream(ini) << "[Tarnis]\npluginDirs=" << dir.string() << "\n";
    setIniPath(ini.string());
    loadDiagramFilters();
    EXPECT_EQ(getFilterCount(), 0);
    EXPECT_TRUE(services.boxes.empty());
}

TEST_F(DiagramFiltersTest, AFifthFilterIsRefusedAndTheFirstFourStay) {
    std::string names;
    for (int i = 1; i <= 5; ++i) {
        std::string name = "tnfilter" + std::to_string(i);
        // Copies under different names count as separate filters: the list becomes
        // "tnfilter1,tnfilter2," and so on to tnfilter5, the one refused.
        fs::copy_file(fs::path(TN_TEST_PLUGINS) / "tnfilter.so", dir / (name + ".so"));
        names += (i > 1 ? "," : "") + name;
    }
    useFilters(names);
    EXPECT_EQ(getFilterCount(), MAX_DIAGRAM_FILTERS);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0], "(tnfilter5) Too many diagram filters");
    EXPECT_NE(findFilterForFile("a.tny"), nullptr);
}

TEST_F(DiagramFiltersTest, AForeignFileIsImportedIntoADiagramThatRuns) {
    useFilters("tnfilter");
    setFilterLogFile("/tmp/import.log");
    std::string path = std::string(TN_TEST_DATA) + "/plugins/tiny.tny";
    ASSERT_EQ(loadDiagramFile(path.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    FilterStatus *status = getFilterStatus();
    EXPECT_EQ(status->version, 100);
    EXPECT_EQ(status->converted, 3);
    EXPECT_EQ(status->replaced, 1);
    EXPECT_STREQ(status->modelName, "tiny");
    EXPECT_STREQ(status->logFile, "/tmp/import.log");

    Node *twice = named("twice");
    ASSERT_NE(twice, nullptr);
    AppOptions |= AO_NO_END_MESSAGE;
    startSimulation();
    EXPECT_NEAR(simSettings.currentTime, simSettings.endTime, 1e-9);
    // The block's output must equal the time reached, which shows that the imported diagram was
    // evaluated up to the end.
    EXPECT_NEAR(twice->output.v.d, simSettings.currentTime, 1e-9);
}

// The extension selects the filter, but the content yields no blocks: the load returns 0 and the
// node list stays empty.
TEST_F(DiagramFiltersTest, AFilterThatReadsNothingFailsTheLoad) {
    useFilters("tnfilter");
    fs::path empty = dir / "empty.tny";
    std::ofstream(empty) << "nothing here\n";
    EXPECT_EQ(loadDiagramFile(empty.string().c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 0);
    EXPECT_EQ(getGlobalNodes()->count, 0u);
}

} // namespace
