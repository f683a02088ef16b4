// The add-on's code in the real host: diagrams run by the engine, dialogs
// on the fake dialog with a script for the user, message boxes recorded.
#pragma once

#include "dialogs/dialog_test_services.h"
#include "engine/run_test_fixture.h"

#include "analyze/analyze.h"
#include "platform/core/ini_profile.h"
#include "tarnis32/app/document_names.h"
#include "tarnis32/model/compounds.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/type_records.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace anltest {

namespace fs = std::filesystem;

class AnalyzeFixture : public runtest::RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        // Comes after the base set-up so that the scripted dialogs are the services in force when
        // the test body runs.
        setAppServices(&dialogs);
        // The record readers and their clean-up, as the program installs them.
        installDiagramLoader();
        anl::resetAddOn();
        // The process id and test name keep tests running at the same time out of each other's
        // files; the removal below clears what an earlier run may have left under the same name.
        dir = fs::temp_directory_path() /
              ("tn_anl_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Gives the test a profile with no keys, so that it starts from the defaults and not from
        // a profile on the machine.
        writeIni("");
    }
    void TearDown() override {
        anl::resetAddOn();
        releaseIntegrationMethod();
        // Puts the base fixture's services back before its own clean-up runs and before the
        // dialogs member is destroyed.
        setAppServices(&services);
        RunFixture::TearDown();
        setIniPath("");
        fs::remove_all(dir);
    }
    // Each call moves to a new file: SetUp makes tarnis1.ini, so a test's first call makes
    // tarnis2.ini, and keys from the earlier file no longer count.
    void writeIni(const std::string &body) {
        fs::path ini = dir / ("tarnis" + std::to_string(++iniCount) + ".ini");
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the path is set.
        std::ofstream(ini) << "[Tarnis]\n" << body;
        setIniPath(ini.string());
    }
    std::string iniText() {
        std::ifstream in(dir / ("tarnis" + std::to_string(iniCount) + ".ini"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void load(const std::string &path) {
        // A failed ASSERT leaves this helper and not the test that called it, so the test body
        // carries on after a failed load.
        ASSERT_EQ(loadDiagramFile(path.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1)
            << (dialogs.boxes.empty() ? std::string() : dialogs.boxes[0]);
        // As the program names an opened document.
        setDiagramPath(path.c_str());
    }
    Node *named(const char *name) {
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; i < nodes->count; ++i) {
            Node *b = static_cast<Node *>(nodes->items[i]);
            if (b && b->name && std::string(b->name) == name) return b;
        }
        // A wrong name fails the test here, but the caller still gets null and must not follow it.
        ADD_FAILURE() << "no block " << name;
        return nullptr;
    }
    void select(std::initializer_list<const char *> names) {
        clearSelection();
        for (const char *name : names)
            if (Node *b = named(name)) addToSelection(b);
    }
    // Finds the text anywhere within a box, and looks through all boxes recorded so far, so a box
    // from an earlier step also counts.
    bool boxSaid(const std::string &text) const {
        for (const std::string &box : dialogs.boxes)
            if (box.find(text) != std::string::npos) return true;
        return false;
    }

    DialogTestServices dialogs;
    fs::path dir;
    int iniCount = 0;
};

} // namespace anltest
