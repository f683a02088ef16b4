// Every catalogue type read from a file that claims 0, its own, one more
// than its own and the most connectors a block may have, and run by the
// program in batch: counts outside the type's range are refused with the
// type's own kept, the run says the diagram was damaged, and nothing
// crashes (the sanitizer suite runs the same program).
#include "tarnis32/model/catalogue.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Counts {
    int inputs, outputs;
};

std::vector<int> blockTypeIds() {
    std::vector<int> ids;
    NodeGenInfo *rows = getBuiltinNodeTypes();
    for (int i = 0; i < BUILTIN_TYPE_ROWS; ++i)
        if (isBlockTypeRow(&rows[i])) ids.push_back(BUILTIN_TYPE_FIRST_ID + i);
    return ids;
}

std::string readAll(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ConnectorCounts : public testing::TestWithParam<int> {};

TEST_P(ConnectorCounts, ClaimedCountsAreKeptOnlyInTheTypesRange) {
    const NodeGenInfo *type = getNodeGenInfo(GetParam());
    ASSERT_NE(type, nullptr);
    const std::vector<Counts> cases = {
        {0, 0}, {type->inputs, type->outputs}, {type->inputs + 1, type->outputs + 1}, {1024, 1024}};
    fs::path work = fs::temp_directory_path() /
                    ("tn_connector_counts_" + std::to_string(GetParam()) + "_" +
                     std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work / "home");
    fs::permissions(work / "home", fs::perms::owner_all);
    std::ostringstream text;
    text << "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=0.2\nPP=0.1\n";
    for (size_t i = 0; i < cases.size(); ++i)
        text << "N." << i + 1 << "=\"" << type->name << "\"@" << 20 + 100 * i << "x20#"
             << cases[i].inputs << "," << cases[i].outputs << "\n";
    text << "cEOF\n";
    std::ofstream(work / "counts.tnx") << text.str();

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = QString::fromStdString((work / "home").string());
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home);
    env.insert("XDG_RUNTIME_DIR", home);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // No session bus: the DDE blocks find no server.
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home + "/no-bus");
    env.remove("DISPLAY");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QString::fromStdString(work.string()));
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(TN_PROGRAM, {"-b", "-re", "counts.tnx"});
    ASSERT_TRUE(program.waitForFinished(120000)) << type->name;
    const std::string output = program.readAll().toStdString();
    const std::string log = readAll(work / "sim.log");
    const std::string report = std::string(type->name) + "\n--- sim.log\n" + log + "--- output\n" + output;
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit) << report;
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << report;
    EXPECT_EQ(output.find("runtime error"), std::string::npos) << report;

    bool refusedAny = false;
    for (const Counts &c : cases) {
        bool fits = tabCountsFitType(type, c.inputs, c.outputs);
        refusedAny |= !fits;
        std::string message = "Bad connector counts #" + std::to_string(c.inputs) + "," +
                              std::to_string(c.outputs) + " for " + type->name + "\n";
        EXPECT_EQ(log.find(message) != std::string::npos, !fits)
            << c.inputs << "," << c.outputs << "\n" << report;
    }
    // The type's own counts always fit.
    EXPECT_TRUE(tabCountsFitType(type, type->inputs, type->outputs)) << type->name;
    // A refused count is damage: the run's own status; else it ran (the
    // user function without its library cannot run).
    if (refusedAny)
        EXPECT_EQ(program.exitCode(), 3) << report;
    else
        EXPECT_TRUE(program.exitCode() == 0 || program.exitCode() == 2) << report;
    fs::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(EveryType, ConnectorCounts, testing::ValuesIn(blockTypeIds()),
                         [](const testing::TestParamInfo<int> &info) {
                             return "id" + std::to_string(info.param);
                         });

} // namespace
