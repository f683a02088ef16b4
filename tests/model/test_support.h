// Helpers shared by the model tests.
#pragma once

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/messages.h"

#include <filesystem>
#include <string>
#include <vector>

// Runs a test inside a fresh temporary directory (sim.log lands there).
class TempDirTest {
public:
    TempDirTest();
    ~TempDirTest();
    std::filesystem::path dir;

private:
    std::filesystem::path previous;
};

// Records every box instead of showing it, answering with a set button.
class RecordingAppServices : public BatchAppServices {
public:
    struct Box {
        std::string text;
        unsigned type;
    };
    int answer = IDIGNORE;
    std::vector<Box> boxes;
    std::vector<Node *> redrawn;
    int messageBox(const char *text, const char *, unsigned type) override {
        boxes.push_back({text, type});
        return answer;
    }
    void redrawNode(Node *node) override { redrawn.push_back(node); }
};

// Installs a recording service for the lifetime of the object.
class ScopedRecorder {
public:
    ScopedRecorder() { setAppServices(&recorder); }
    ~ScopedRecorder() { setAppServices(nullptr); }
    RecordingAppServices recorder;
};

std::string readFile(const std::filesystem::path &path);

#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"

#include <gtest/gtest.h>

// A fresh, empty diagram for each test; everything made is destroyed after.
class DiagramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A hand-made type row: kind, tab counts, parameter defaults.
    const NodeGenInfo *type(int kind, int inputs = 1, int outputs = 1, std::vector<double> defaults = {});
    Node *make(int kind, int inputs = -1, int outputs = -1);
    // A compound holding the given blocks as members.
    Node *makeCompound(std::vector<Node *> members);

    ScopedRecorder services;

private:
    std::vector<std::unique_ptr<NodeGenInfo>> types;
    std::vector<std::unique_ptr<std::vector<NodeGenParam>>> params;
};

#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/node_records.h"
#include "tarnis32/model/sim_settings.h"

// A diagram under a root compound that texts are read into and written
// from, with the settings of a fresh program around each test.
// Removes every per-type record reader and writer the loader installs, so
// that no test sees another's.
void clearFileRecordHooks();

class DiagramFileTest : public DiagramTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new, empty diagram with the saved settings.
    void startDiagram();
    // Deletes every block and the root compound.
    void endDiagram();
    void restart();
    // Reads text into the diagram; the reader's answer.
    int read(const std::string &text, int mode = READ_NEW_DIAGRAM);
    // The whole diagram as the writer writes it, with its end record.
    std::string write();

    Node *root = nullptr;
    SimSettings savedSettings{};
    ModelDefaults savedDefaults{};
};
