// A run fixture for tests that generate a compound as a block, build it and
// load it back: the code run fixture with the plug-in hooks in place, Euler,
// and the add-ons and ini path left as they were found.
#pragma once

#include "codegen/code_run_fixture.h"
#include "codegen/codegen_test_files.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/engine/plugin_blocks.h"
#include "tarnis32/engine/plugin_events.h"
#include "tarnis32/model/addon_libraries.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace cgtest {

class GeneratedBlockFixture : public CodeRunFixture {
  protected:
    explicit GeneratedBlockFixture(double endTime) : CodeRunFixture(endTime) {}

    void SetUp() override {
        CodeRunFixture::SetUp();
        installPluginBlockHooks();
        simSettings.integrationMethod = METHOD_EULER;
    }
    void TearDown() override {
        CodeRunFixture::TearDown();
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
};

} // namespace cgtest
