// Path macros answered by the diagram: the run counter and its variables,
// before local aliases and the ini file's.
#include "cint_test_support.h"

#include "platform/core/ini_profile.h"
#include "tarnis32/engine/path_variables.h"
#include "tarnis32/engine/signal_access.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/sim_settings.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Expands path macros against a known set of names: an ini file in the test's directory holds x86
// and lib, the local alias map holds data and gain, and the variable lookup is installed last. The
// base SetUp runs first because the ini path is built from dir. Teardown takes the lookup, the
// aliases and the ini path away again, since they are global and would otherwise answer macros in
// later tests.
class PathVariablesTest : public CintTest {
  protected:
    void SetUp() override {
        CintTest::SetUp();
        setIniPath((dir / "tarnis.ini").string());
        programProfile().writeString("Directories", "x86", "/global/x86");
        programProfile().writeString("Directories", "lib", "/global/lib");
        newLocalAliasMap();
        getLocalAliasMap()["data"] = "/d";
        getLocalAliasMap()["gain"] = "/alias/gain";
        installPathVariables();
    }
    void TearDown() override {
        setPathVariableLookup(nullptr);
        newLocalAliasMap();
        setIniPath("");
        CintTest::TearDown(); // the blocks free their own text outputs
    }
};

TEST_F(PathVariablesTest, RunCountThenVariablesThenAliases) {
    SIGNAL *runs = variable("runCount"); // the counter comes first
    runs->type = T_DOUBLE;
    runs->v.d = 9;
    SIGNAL *gain = variable("gain");
    gain->type = T_DOUBLE;
    gain->v.d = 2.5;
    SIGNAL *where = variable("where");
    auto *text = static_cast<SignalText *>(galloc(sizeof(SignalText)));
    text->text = gstrdup("/from/string");
    // The length leaves out the terminator and the size counts it: 12 and 13 for this text.
    text->length = int32_t(std::strlen(text->text));
    text->size = text->length + 1;
    where->type = T_STRING;
    where->v.s = text;

    // The expected name is built from the real counter, not from the 9 stored in the variable of
    // the same name.
    int run = getRunCount();
    EXPECT_EQ(expandPathMacros("$(data)/run$runCount.dat"),
              "/d/run" + std::to_string(run) + ".dat");
    EXPECT_EQ(expandPathMacros("$gain"), "2.5"); // the variable hides the alias
    EXPECT_EQ(expandPathMacros("$(where)/f.dat"), "/from/string/f.dat");
    EXPECT_EQ(expandPathMacros("C:/Program Files (x86)/a"), "C:/Program Files /global/x86/a");
    // Neither x86 nor lib is a local alias or a variable, so the local expansion leaves both texts
    // as they stand.
    EXPECT_EQ(expandLocalPathMacros("C:/Program Files (x86)/a"), "C:/Program Files (x86)/a");
    EXPECT_EQ(expandLocalPathMacros("$lib.so"), "$lib.so");
    EXPECT_EQ(expandPathMacros("$lib.so"), "/global/lib.so");
    EXPECT_EQ(expandPathMacros("($lib)/x"), expandPathMacros("$(lib)/x"));
}

} // namespace
