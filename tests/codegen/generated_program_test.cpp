// Generated programs against the simulator: each fixture diagram is run by
// the program in batch mode and generated as C, built with the generated
// program's script and run; both write a trace of every sample instant
// (time, states, delay buffers, sample-and-holds) that must agree.
#include "engine/run_test_fixture.h"

#include "platform/core/process_runner.h"
#include "tarnis32/codegen/codegen.h"
#include "tarnis32/engine/integrators.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using runtest::RunFixture;

using Trace = std::vector<std::vector<double>>;

Trace readTrace(const fs::path &path) {
    Trace trace;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<double> row;
        double v;
        while (fields >> v) row.push_back(v);
        trace.push_back(row);
    }
    return trace;
}

std::string readText(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The diagram with its integration method set.
void writeWithMethod(const fs::path &from, const fs::path &to, int method) {
    std::string text = readText(from);
    size_t at = text.find("\nPI=");
    ASSERT_NE(at, std::string::npos);
    size_t end = text.find('\n', at + 1);
    text.replace(at + 1, end - at - 1, "PI=" + std::to_string(method));
    std::ofstream(to) << text;
}

int runWithTrace(const std::string &program, const std::vector<std::string> &args,
                 const fs::path &dir, const fs::path &trace, std::string *output) {
    setenv("TARNIS_STEP_TRACE", trace.c_str(), 1);
    int status = runProgramAndWait(program, args, dir.string(), output);
    unsetenv("TARNIS_STEP_TRACE");
    return status;
}

class GeneratedProgramTest : public RunFixture {
  protected:
    void TearDown() override {
        releaseIntegrationMethod();
        RunFixture::TearDown();
    }
};

TEST_F(GeneratedProgramTest, TracesEqualTheSimulatorsForEveryFixedStepMethod) {
    const char *diagrams[] = {"sine_gain_integrator", "damped_oscillator", "delays", "sources",
                              "limits"};
    const int methods[] = {METHOD_EULER, METHOD_TRAPEZOIDAL, METHOD_RK2, METHOD_RK4};
    for (const char *name : diagrams) {
        for (int method : methods) {
            SCOPED_TRACE(std::string(name) + " method " + std::to_string(method));
            fs::path dir = fs::temp_directory_path() /
                           ("tn_codegen_" + std::string(name) + "_" + std::to_string(method));
            fs::remove_all(dir);
            fs::create_directories(dir);
            fs::path diagram = dir / (std::string(name) + ".tnx");
            writeWithMethod(fs::path(TN_TEST_DATA) / "codegen" / (std::string(name) + ".tnx"),
                            diagram, method);

            std::string log;
            ASSERT_EQ(runWithTrace(TN_PROGRAM, {TN_PROGRAM, "-b", "-re", diagram.string()}, dir,
                                   dir / "sim.trace", &log),
                      0)
                << log;

            ASSERT_EQ(loadDiagramFile(diagram.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1);
            ASSERT_EQ(generateCode((dir / "model.c").c_str(), "cgMain", nullptr), 0);
            log.clear();
            ASSERT_EQ(runBuildScript("tnxcg32.sh", dir.string(), "model", 0, 0, "", &log), 0)
                << log << readText(dir / "model.c");
            ASSERT_EQ(runWithTrace((dir / "model").string(), {"model"}, dir, dir / "cg.trace",
                                   &log),
                      0)
                << log;

            Trace simulated = readTrace(dir / "sim.trace");
            Trace generated = readTrace(dir / "cg.trace");
            ASSERT_GT(simulated.size(), 10u);
            ASSERT_EQ(generated.size(), simulated.size());
            for (size_t i = 0; i < simulated.size(); ++i) {
                ASSERT_EQ(generated[i].size(), simulated[i].size()) << "instant " << i;
                for (size_t k = 0; k < simulated[i].size(); ++k)
                    ASSERT_EQ(generated[i][k], simulated[i][k])
                        << "instant " << i << " value " << k << "\n"
                        << readText(dir / "model.c");
            }
            fs::remove_all(dir);
            TearDown();
            SetUp();
        }
    }
}

} // namespace
