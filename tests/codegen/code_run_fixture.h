// A run fixture for tests that run a diagram in the program and as
// generated code: the type records written with saved diagrams, code
// generation settings as new, 0.01 s steps from 0, the working folder put
// back in the temporary folder after each test.
#pragma once

#include "engine/run_test_fixture.h"

#include "tarnis32/codegen/cg_settings.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/type_records.h"
#include "tarnis32/model/variables.h"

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

  private:
    double endTime;
};

} // namespace cgtest
