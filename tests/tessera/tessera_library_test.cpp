// The Tessera library loaded from the program's plug-in folder into the
// host: its menu, a diagram of its blocks run, saved and read back.
#include "engine/run_test_fixture.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/engine/plugin_blocks.h"
#include "tarnis32/engine/plugin_events.h"
#include "tarnis32/engine/run_start.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/global_nodes.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using runtest::RunFixture;

std::string readAll(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TesseraLibrary : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        installPluginBlockHooks();
        installDiagramLoader();
        dir = fs::temp_directory_path() /
              ("tn_tessera_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        fs::path ini = dir / "tarnis.ini";
        std::ofstream(ini) << "[Tarnis]\npluginDirs=" << TN_PLUGIN_DIR << "\naddons70=tessera\n";
        setIniPath(ini.string());
        loadAddonDlls();
        ASSERT_NE(findAddonModule("tessera.dll"), nullptr) << (services.boxes.empty() ? "" : services.boxes[0]);
    }

    void TearDown() override {
        releaseIntegrationMethod();
        RunFixture::TearDown();
        freeAddonDlls();
        resetMenus();
        clearAddonEventFuncs();
        diagramReaderHooks().initDllNode = nullptr;
        setIniPath("");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    fs::path dir;
};

TEST_F(TesseraLibrary, TheBlocksMenuHoldsMatrixOperationWithTheThirteenBlocks) {
    MenuItem *blocks = findSubMenu(getMainMenu(), "&Blocks");
    ASSERT_NE(blocks, nullptr);
    MenuItem *matrix = findSubMenu(blocks, "Matrix Operation");
    ASSERT_NE(matrix, nullptr);
    std::vector<std::string> texts;
    for (auto &item : matrix->items)
        texts.push_back(item->text);
    EXPECT_EQ(texts, (std::vector<std::string>{"eigenvalues", "linearSolve", "matrixConst", "matrixIn",
                                                "matrixMerge", "matrixOut", "matrixSize", "meanSmooth",
                                                "medianSmooth", "polyFit", "polyRoots", "splineFit",
                                                "vectorSort"}));
}

// The numeric diagram saved, read and saved again: the two files are one;
// the diagram read back runs in the host (its blocks' buffers go with the
// blocks).
TEST_F(TesseraLibrary, ADiagramOfItsBlocksSavesReadsBackUnchangedAndRuns) {
    fs::path source = fs::path(TN_TEST_DATA) / "tessera" / "numeric.tnx";
    ASSERT_EQ(loadDiagramFile(source.string().c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1)
        << (services.boxes.empty() ? "" : services.boxes[0]);
    fs::path first = dir / "first.tnx", second = dir / "second.tnx";
    ASSERT_EQ(saveDiagramFile(first.string().c_str()), 0);
    std::string a = readAll(first);
    // A fresh host (its folder goes with it) reads the file back.
    TearDown();
    SetUp();
    std::ofstream(first, std::ios::binary) << a;
    ASSERT_EQ(loadDiagramFile(first.string().c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
    ASSERT_EQ(saveDiagramFile(second.string().c_str()), 0);
    std::string b = readAll(second);
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    // The polynomial orders are the records the file keeps.
    EXPECT_NE(a.find("DLI[1]=\n8\n"), std::string::npos) << a.substr(0, 4000);
    AppOptions |= AO_NO_END_MESSAGE;
    startSimulation();
    EXPECT_TRUE(services.boxes.empty()) << services.boxes.front();
}

} // namespace
