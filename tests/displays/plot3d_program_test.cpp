// The plot3D block run by the program itself: a surface, a waterfall and a
// curve run to the end; a one-row matrix stops the run with its message.
#include <QProcess>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(Plot3DProgram, BatchRunsFeedTheHandlers) {
    struct Case {
        const char *diagram;
        bool runs;
        const char *logged; // a line of sim.log, or null for none of the block's
    } cases[] = {
        {"plot3d_run.tnx", true, nullptr},
        {"plot3d_one_row.tnx", false, "Could not create a 3D object for a matrix with just one row"},
    };
    for (const Case &c : cases) {
        const fs::path work = fs::temp_directory_path() / ("tn_plot3d_run_" + std::to_string(getpid()));
        fs::create_directories(work);
        QProcess program;
        program.setWorkingDirectory(QString::fromStdString(work.string()));
        program.setProcessChannelMode(QProcess::MergedChannels);
        const fs::path diagram = fs::path(TN_TEST_DATA) / "plot3d" / c.diagram;
        program.start(TN_PROGRAM, {"-b", "-re", QString::fromStdString(diagram.string())});
        ASSERT_TRUE(program.waitForFinished(60000)) << c.diagram;
        const std::string output = program.readAll().toStdString();
        EXPECT_EQ(program.exitCode() == 0, c.runs) << c.diagram << ": " << output;
        std::ifstream in(work / "sim.log");
        std::stringstream log;
        log << in.rdbuf();
        if (c.logged)
            EXPECT_NE(log.str().find(c.logged), std::string::npos) << log.str();
        else
            EXPECT_EQ(log.str().find("Could not"), std::string::npos) << log.str();
        EXPECT_EQ(log.str().find("cannot run in this version"), std::string::npos) << log.str();
        fs::remove_all(work);
    }
}

} // namespace
