// The shared-variable blocks in the program, loaded from its plug-in
// folder: this test process holds the same pool as a second user of it.
#include "support/batch_program.h"
#include "varpool/varpool.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

class VarlinkProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VarlinkInitialize(), 1);
        work = fs::temp_directory_path() /
               ("tn_varlink_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(work);
        fs::create_directories(work);
    }
    void TearDown() override {
        for (int i = 0; i < 4096; ++i)
            VarlinkDeleteEntry(i);
        fs::remove_all(work);
    }
    // tarnis32 -b -re on a copy of the fixture, with only this library as
    // add-on.
    batchrun::Result run(const char *fixture) {
        fs::copy_file(fs::path(TN_TEST_DATA) / "varlink" / fixture, work / fixture);
        return batchrun::run(TN_PROGRAM, work, fixture, "addons70=varlink\n");
    }
    fs::path work;
};

double poolValue(const char *name) {
    double value = -12345;
    EXPECT_EQ(VarlinkGetVal(VarlinkGetVarEntry(name), &value), 1) << name;
    return value;
}

} // namespace

// One write and one read block naming speed share its slot; a read block
// outputs what another process stored; this process sees the write at
// once; a write block without a name writes nowhere, even with a saved
// index of 0.
TEST_F(VarlinkProgram, BlocksExchangeValuesWithOtherProcesses) {
    int first = VarlinkAddVar("first");
    ASSERT_EQ(first, 0);
    ASSERT_EQ(VarlinkSetVal(first, 3.0), 1);
    ASSERT_EQ(VarlinkSetVal(VarlinkAddVar("outside"), 7.5), 1);

    batchrun::Result r = run("speed.tnx");
    std::string report = r.report();
    ASSERT_EQ(r.status, 0) << report;
    EXPECT_NE(r.output.find("varlink.Varlink<3> = 42\n"), std::string::npos) << report;
    EXPECT_NE(r.output.find("varlink.Varlink<5> = 7.5\n"), std::string::npos) << report;
    EXPECT_EQ(poolValue("speed"), 42.0);
    EXPECT_EQ(poolValue("first"), 3.0);
    EXPECT_EQ(poolValue("outside"), 7.5);
}

// A full pool: the block is marked in error with the pool's message, and
// its saved index, now another variable's slot, is not used.
TEST_F(VarlinkProgram, FullPoolIsReportedAndTheSavedIndexDropped) {
    for (int i = 0; i < 4096; ++i)
        ASSERT_GE(VarlinkAddVar(("v" + std::to_string(i)).c_str()), 0) << i;
    ASSERT_EQ(VarlinkSetVal(0, 99.0), 1);
    ASSERT_EQ(VarlinkAddVar("newcomer"), -2);

    batchrun::Result r = run("pool_full.tnx");
    std::string report = r.report();
    EXPECT_NE((r.output + r.log).find("newcomer: IPC slots exhausted"), std::string::npos) << report;
    EXPECT_NE(r.output.find("varlink.Varlink<1> = 5\n"), std::string::npos) << report;
    EXPECT_EQ(poolValue("v0"), 99.0);
}
