// Model files read by the filter in the real host: a fresh diagram, the
// file opened as the host's current file, readFile, and a canonical dump of
// the translator's container taken before it is cleared.
#pragma once

#include "engine/run_test_fixture.h"

#include "mdlport/framework/model_items.h"
#include "mdlport/framework/system_container.h"
#include "mdlport/framework/translator.h"

#include <filesystem>
#include <string>
#include <vector>

extern "C" {
const char *filterInit(TnWindow);
int filterEvent(TnWindow, int, void *, const char *);
int readFile(const char *);
}

namespace mdltest {

namespace fs = std::filesystem;

// What a translation left: the dump of the container, the conversion log,
// the boxes shown and the FilterStatus record.
struct ReadResult {
    int returned = -1;
    std::string dump;
    std::string log;
    std::vector<std::string> boxes;
    FilterStatus status{};
};

// The container as text: items in order with kind, name, depth, owner, port
// counts, position, analysis runs, defaults, parameters, dimensions and the
// line records they keep.
std::string dumpContainer();

// The native diagram as text, in block order: type, name, parameter text,
// position, enclosing compound, flip, connector characters, comment text
// and every wire into a block's tabs (system variables left out).
std::string dumpDiagram();

class MdlFixture : public runtest::RunFixture {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Reads path (a copy in the test's own folder) through the host; the
    // record is handed over unless withoutStatus.
    ReadResult read(const fs::path &path, bool withoutStatus = false);
    // Writes text as a model file in the test's folder and reads it.
    ReadResult readText(const std::string &text, const std::string &name = "model.mdl");
    // The same through the host's diagram loader, which binds the native
    // variables of what the filter made as for a diagram read from a file.
    ReadResult loadText(const std::string &text, const std::string &name = "model.mdl");
    // Saves the diagram as a diagram file, takes the diagram apart and
    // reads the file back as the program opens one; the dump before the save
    // and after the read are returned.
    void saveAndReadBack(std::string &before, std::string &after);
    // The native block named name, or null.
    Node *named(const char *name);

    fs::path dir;
};

} // namespace mdltest
