// Conversions the type check puts into a subsystem of its own step: a
// scaled integer and an int read as doubles by an export and a gain inside
// it. They run with the compound's passes, so that the export inside and
// one outside reading the compound's output show the value of the pass at
// their row's time, as the same blocks at the top level do.
#include "run_test_fixture.h"

#include "tarnis32/engine/integrators.h"
#include "tarnis32/model/diagram_loader.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/type_records.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using runtest::RunFixture;

// Rows of an export file by their time, the time left out.
std::map<double, std::vector<double>> exportRows(const fs::path &path) {
    std::map<double, std::vector<double>> rows;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        double t, v;
        fields >> t;
        std::vector<double> &row = rows[t];
        while (fields >> v)
            row.push_back(v);
    }
    return rows;
}

class SubsystemConversionTest : public RunFixture {
  protected:
    void SetUp() override {
        RunFixture::SetUp();
        installTypeRecords();
        dir = fs::temp_directory_path() / ("tn_subsystem_conversion_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        releaseIntegrationMethod();
        RunFixture::TearDown();
        if (!HasFailure()) fs::remove_all(dir);
    }
    std::string exportBlock(int id, int inputs, const char *file) const {
        return "N." + std::to_string(id) + "=\"export\"@240x40#" + std::to_string(inputs) +
               ",0\nn=\"" + (dir / file).string() + "\"\ndc=1024\ndp=15\ndt=1\ndS=32\n";
    }
    fs::path dir;
};

// A ramp into a compound of twice the run's step: 3 times it quantised to
// {4,16} and 7.3 times it cut to an int, both exported inside, the scaled
// one also through a gain to the compound's output, exported outside. The
// same two chains at the top level give the reference.
TEST_F(SubsystemConversionTest, ExportsInAndOutsideShowTheirPassesValues) {
    std::string text =
        "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=0.2\nPP=0.01\nPI=170\n"
        "N.1=\"gain\"(3)@100x40\nN.2=\"convert\"@180x40<T15@4.16>\n"
        "N.3=\"gain\"(7.3)@100x120\nN.4=\"convert\"@180x120<T3>\n" +
        exportBlock(5, 2, "inside.txt") + "N.6=\"gain\"(1)@180x200\n"
        "N.7=\"Compound\"@180x40#1,1\nn=\"Compound\"\nMs=0,0,0,0,0,0\nMc=0.02\nMl=0\nMr=0\n"
        "Mh=0\nMp=0\n"
        "N.10=\"ramp\"(0,1)@16x400\n" +
        exportBlock(11, 1, "outside.txt") +
        "N.12=\"gain\"(3)@100x500\nN.13=\"convert\"@180x500<T15@4.16>\n"
        "N.14=\"gain\"(7.3)@100x560\nN.15=\"convert\"@180x560<T3>\n" +
        exportBlock(16, 2, "top.txt") +
        "G.0=7,10,11,12,13,14,15,16,\n"
        "I.1.i1=7.i1\nI.2.i1=1.o1\nI.3.i1=7.i1\nI.4.i1=3.o1\nI.5.i1=2.o1\nI.5.i2=4.o1\n"
        "I.6.i1=2.o1\nI.11.i1=7.o1\nI.12.i1=10.o1\nI.13.i1=12.o1\nI.14.i1=10.o1\n"
        "I.15.i1=14.o1\nI.16.i1=13.o1\nI.16.i2=15.o1\n"
        "G.7=1,2,3,4,5,6,\nI.7.o1=6.o1\nI.7.i1=10.o1\ncEOF\n";
    fs::path path = dir / "diagram.tnx";
    std::ofstream(path) << text;
    ASSERT_EQ(loadDiagramFile(path.c_str(), READ_NEW_DIAGRAM, nullptr, nullptr), 1)
        << (services.boxes.empty() ? std::string() : services.boxes[0]);
    AppOptions |= AO_NO_END_MESSAGE;
    startSimulation();
    ASSERT_TRUE(services.boxes.empty()) << services.boxes.front();

    auto top = exportRows(dir / "top.txt");
    auto inside = exportRows(dir / "inside.txt");
    auto outside = exportRows(dir / "outside.txt");
    ASSERT_GT(top.size(), 15u);
    // Every pass but the last instant's, where the run ends before the
    // compound's consumers.
    ASSERT_GE(inside.size(), top.size() / 2);
    double pass = 0;
    for (const auto &[t, row] : outside) {
        // Between its passes the compound holds the value of the last.
        double due = 0.02 * std::floor(t / 0.02 + 1e-6);
        if (std::fabs(t - due) < 1e-9) pass = t;
        ASSERT_EQ(top.count(t), 1u) << t;
        ASSERT_EQ(top.count(pass), 1u) << pass;
        EXPECT_EQ(row, std::vector<double>{top[pass][0]}) << "outside at " << t;
    }
    for (const auto &[t, row] : inside) {
        ASSERT_EQ(top.count(t), 1u) << t;
        EXPECT_EQ(row, top[t]) << "inside at " << t;
    }
    // The values move.
    EXPECT_NE(top.rbegin()->second, top.begin()->second);
}

} // namespace
