// A run fixture for tests that run a diagram in the program and as
// generated code: the type records written with saved diagrams, code
// generation settings as new, 0.01 s steps from 0, the working folder left
// where it was after each test.
#pragma once

#include "engine/run_test_fixture.h"

#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/model/type_records.h"

#include <filesystem>

namespace cgtest {

class CodeRunFixture : public runtest::RunFixture {
  protected:
    explicit CodeRunFixture(double endTime) : endTime(endTime) {}

    void SetUp() override {
        RunFixture::SetUp();
        installTypeRecords();
        codeGenSettings() = CodeGenSettings{};
        simSettings.startTime = 0;
        simSettings.timeStep = 0.01;
        simSettings.endTime = endTime;
        simSettings.stepInUse = 0.01;
    }
    void TearDown() override {
        codeGenSettings() = CodeGenSettings{};
        releaseIntegrationMethod();
        RunFixture::TearDown();
        std::filesystem::current_path(std::filesystem::temp_directory_path());
    }

  private:
    double endTime;
};

} // namespace cgtest
