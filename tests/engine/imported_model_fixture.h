// Simulink models imported as the program imports them: the model filter
// loaded from the program's plugins folder by "diagramFilters32", the file
// read by the diagram loader, the diagram saved, cleared and opened again,
// dumped canonically and run with probes on the signals that reach the
// model's top-level Outports.
#pragma once

#include "run_test_fixture.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace importtest {

namespace fs = std::filesystem;

// What a probe saw at one step: the time and every element of its input.
struct Sample {
    double time;
    std::vector<double> values;
};

class ImportedModelFixture : public runtest::RunFixture {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Imports the model (a copy in the test's folder), saves it as a
    // diagram, clears and opens that again; false with a failure when a
    // step fails. The conversion log stays in log.
    bool importSavedAndReadBack(const fs::path &model);
    // Every block of the diagram: type, name, text, connector counts and
    // letters, position, compound and the driver of each tab.
    std::string dump() const;
    // Puts a probe on the signal into the top-level Outport named name.
    bool probe(const std::string &name);
    // Runs from the diagram's settings to its end time; a message the run
    // shows, or a block left in error, fails the test unless the message
    // is one of those allowed.
    void run(const std::vector<std::string> &allowed = {});
    // The block of the type at (x, y) in the top-level compound named
    // compound, or null.
    Node *member(const std::string &compound, const char *type, int x, int y) const;
    const std::vector<Sample> &samples(const std::string &name) { return recorded[name]; }

    fs::path dir;
    std::string log;
    std::map<std::string, std::vector<Sample>> recorded;

  private:
    void useFilter();
};

} // namespace importtest
