// Test surroundings of the application shell: one Qt application per
// process, a private settings folder and ini file per test, message boxes
// answered and recorded.
#pragma once

#include "platform/core/ini_profile.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/document_names.h"
#include "tarnis32/app/qt_app_services.h"
#include "tarnis32/model/app_services.h"

#include <QApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace shelltest {

// The process's settings folder: QSettings keeps the first one it sees.
inline const std::filesystem::path &configRoot() {
    static std::filesystem::path root = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tn-shell-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        std::filesystem::path made = mkdtemp(buffer.data());
        std::filesystem::create_directories(made / "config");
        std::filesystem::create_directories(made / "runtime");
        std::filesystem::permissions(made / "runtime", std::filesystem::perms::owner_all);
        setenv("XDG_CONFIG_HOME", (made / "config").c_str(), 1);
        setenv("HOME", made.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (made / "runtime").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return made;
    }();
    return root;
}

inline void ensureApplication() {
    configRoot();
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "tn_app_tests";
    static char *argv[] = {name, nullptr};
    new TnQtApplication(argc, argv);
}

// A message box as the program asked for it.
struct Box {
    std::string text;
    unsigned type;
};

class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApplication();
        work = configRoot() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(work);
        std::filesystem::create_directories(work);
        setIniPath((work / "tarnis.ini").string());
        openAppProfile()->clear();
        AppOptions = 0;
        // The names of a new diagram, whatever an earlier test in this process opened.
        resetDiagramNames();
        setMessageBoxResponder([this](const char *text, unsigned type) {
            boxes.push_back({text, type});
            return answer ? answer : unattendedAnswer(type);
        });
    }
    void TearDown() override {
        setMessageBoxResponder(nullptr);
        setAppServices(nullptr);
        setIniPath("");
        AppOptions = 0;
    }
    void writeIni(const std::string &text) {
        FILE *file = std::fopen((work / "tarnis.ini").c_str(), "w");
        std::fputs(text.c_str(), file);
        std::fclose(file);
        setIniPath((work / "tarnis.ini").string());
    }

    std::filesystem::path work;
    std::vector<Box> boxes;
    int answer = 0;
};

// The argument vector of a start: argv[0] and the words given.
struct Args {
    explicit Args(std::vector<std::string> words) : text(std::move(words)) {
        text.insert(text.begin(), "tarnis32");
        for (std::string &word : text)
            pointers.push_back(word.data());
        pointers.push_back(nullptr);
        count = int(text.size());
    }
    std::vector<std::string> text;
    std::vector<char *> pointers;
    int count;
    char **argv() { return pointers.data(); }
};

inline std::string fixtureDiagram() {
    return std::string(TN_TEST_DATA) + "/app/my model.tnx";
}

} // namespace shelltest
