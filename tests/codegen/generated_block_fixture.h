// A run fixture for tests that generate a compound as a block, build it and
// load it back: the plug-in hooks in place, Euler at 0.01 s from 0, and the
// add-ons, code generation settings and ini path left as they were found.
#pragma once

#include "codegen/codegen_test_files.h"
#include "engine/run_test_fixture.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/engine/plugin_blocks.h"
#include "tarnis32/engine/plugin_events.h"
#include "tarnis32/model/addon_libraries.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/type_records.h"
#include "tarnis32/model/variables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace cgtest {

class GeneratedBlockFixture : public runtest::RunFixture {
  protected:
    explicit GeneratedBlockFixture(double endTime) : endTime(endTime) {}

    void SetUp() override {
        RunFixture::SetUp();
        installTypeRecords();
        installPluginBlockHooks();
        codeGenSettings() = CodeGenSettings{};
        simSettings.startTime = 0;
        simSettings.timeStep = 0.01;
        simSettings.endTime = endTime;
        simSettings.stepInUse = 0.01;
        simSettings.integrationMethod = METHOD_EULER;
    }
    void TearDown() override {
        codeGenSettings() = CodeGenSettings{};
        releaseIntegrationMethod();
        RunFixture::TearDown();
        freeAddonDlls();
        clearAddonEventFuncs();
        setIniPath("");
        unsetenv("TARNIS_INI");
    }

    // A fresh run in the same folder, as a new session of the program.
    void restart() {
        TearDown();
        SetUp();
        std::filesystem::current_path(dir);
    }

    // An export block writing space-separated rows, the time first unless
    // told otherwise.
    Node *exportTo(const char *file, int inputs = 1, bool timeColumn = true) {
        Node *b = makeCatalogueBlock("export", nullptr);
        setNodeName(b, file);
        setTabCounts(b, unsigned(inputs), 0);
        auto *r = static_cast<DataBlockRecord *>(b->typeRecord);
        if (timeColumn) r->optionsA |= DBA_TIME_COLUMN;
        r->separator = ' ';
        return b;
    }

    // The add-ons of the folder loaded, the built library among them.
    void loadLibrary() {
        std::filesystem::path ini = dir / "tarnis.ini";
        std::ofstream(ini) << "[Tarnis]\npluginDirs=" << dir.string() << "\naddons70=model\n";
        setIniPath(ini.string());
        setenv("TARNIS_INI", ini.c_str(), 1);
        loadAddonDlls();
    }

    // The numeric rows of an export file equal the expected ones within
    // 1e-12 relative; source (the generated C) shown on a mismatch.
    static void expectRows(const std::filesystem::path &file, const std::vector<std::vector<double>> &want,
                           const std::string &source = {}) {
        SCOPED_TRACE(file.filename().string());
        std::vector<std::vector<double>> got = dataRows(file);
        ASSERT_EQ(got.size(), want.size()) << readText(file) << source;
        for (size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(got[i].size(), want[i].size()) << "row " << i << "\n" << readText(file);
            for (size_t k = 0; k < want[i].size(); ++k)
                ASSERT_NEAR(got[i][k], want[i][k], 1e-12 * std::max(1.0, std::fabs(want[i][k])))
                    << "row " << i << " column " << k << "\n" << source;
        }
    }

    // The test's own folder, where the block is generated and built.
    std::filesystem::path dir;

  private:
    double endTime;
};

} // namespace cgtest
