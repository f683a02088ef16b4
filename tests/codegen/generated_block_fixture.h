// A run fixture for tests that generate a compound as a block, build it and
// load it back: the plug-in hooks in place, Euler at 0.01 s from 0, and the
// add-ons, code generation settings and ini path left as they were found.
#pragma once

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

#include <cstdlib>
#include <filesystem>
#include <fstream>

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

    // The test's own folder, where the block is generated and built.
    std::filesystem::path dir;

  private:
    double endTime;
};

} // namespace cgtest
