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
#include "tarnis32/model/type_records.h"

#include <cstdlib>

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

  private:
    double endTime;
};

} // namespace cgtest
