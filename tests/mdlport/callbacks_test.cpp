// A model's callbacks and masks fill the workspaces its parameters and
// settings are evaluated in: scripts, MAT files and M-files beside the model.
#include "mdl_fixture.h"

#include <fstream>

namespace {

using namespace mdltest;

class Callbacks : public MdlFixture {};

// The callbacks are read as pre-load, init, start. Pre-load uses K before anything has defined it,
// so its gain counts for nothing until the MAT file sets gain to 2.5; setup.m defines K = 3 last.
// The mask variables k and w take the first and second of the values between the bars, 0.5 and [1
// 2], so [k w] has three elements and both comes out as (1,3).
const char *const model = R"mdl(Model {
  Name "callbacks"
  Version 5.0
  PreLoadFcn "stop = 4; gain = K * 2;"
  InitFcn "load vars"
  StartFcn "setup"
  StopTime "stop*a(2,3)"
  MaxStep "1/gain"
  System {
    Name "callbacks"
    Block {
      BlockType SubSystem
      Name "Masked"
      MaskVariables "k=@1;w=@2;"
      MaskInitialization "both = [k w]*gain;"
      MaskValueString "0.5|[1 2]"
      System {
        Name "Masked"
      }
    }
  }
}
)mdl";

TEST_F(Callbacks, ScriptsMatFilesAndMFilesDefineTheVariables) {
    // The copy is called vars.mat because "load vars" names no extension and the reader adds .mat;
    // "setup" becomes setup.m in the same way.
    fs::copy_file(fs::path(TN_TEST_DATA) / "mdl" / "mat" / "little_endian.mat", dir / "vars.mat");
    // No statement ends in a semicolon and the matrix runs over a line feed, which must then
    // separate its rows. disp(m) assigns nothing and must not raise a box.
    std::ofstream(dir / "setup.m") << "K = 3\nm = [1 2\n3 4]\ndisp(m)\n";
    ReadResult r = readText(model);
    EXPECT_TRUE(r.boxes.empty());
    // The pair in brackets is the evaluated size: (0,1) is a scalar, (2,3) two rows by three
    // columns. The value stays as its source text, with the line feed inside m shown as a
    // backslash and n.
    for (const char *line : {"workspace stop = 4 (0,1)", "workspace gain = 2.5 (0,1)",
                             "workspace a = [ 1 3 5; 2 4 6] (2,3)", "workspace K = 3 (0,1)",
                             "workspace m = [1 2\\n3 4] (2,2)", "workspace both = [k w]*gain (1,3)"})
        EXPECT_NE(r.dump.find(line), std::string::npos) << line << "\n" << r.dump;
    for (const char *line : {"- Model pre-load function: stop = 4; gain = K * 2;\r\n",
                             "- Model initialization function: load vars\r\n", "  i.e. load the file vars.mat\r\n",
                             "- Model simulation start function: setup\r\n", " Stop time: stop*a(2,3)\r\n",
                             " Max step size: 1/gain\r\n"})
        EXPECT_NE(r.log.find(line), std::string::npos) << line << "\n" << r.log;
    SIM_INFO info{};
    tarnisRequest(TRQ_GET_TARNIS_STATE, &info, sizeof info);
    // The stop time is stop*a(2,3), with stop = 4 from pre-load and a(2,3) = 6 from the MAT file,
    // so 24.
    EXPECT_EQ(info.endTime, 24);
    // The MAT file replaced the pre-load gain.
    EXPECT_DOUBLE_EQ(info.timeStep, 0.4);
}

TEST_F(Callbacks, FilesThatCannotBeReadAreNamedInABox) {
    std::ofstream(dir / "new.mat") << "";
    // Without overwrite_existing, copy_file would fail on the new.mat that was just written.
    fs::copy_file(fs::path(TN_TEST_DATA) / "mdl" / "mat" / "hdf5.mat", dir / "new.mat",
                  fs::copy_options::overwrite_existing);
    // Each callback fails in its own way: a MAT file that is absent, one of a version that is not
    // read, and a bare name with no M-file behind it.
    ReadResult r = readText("Model {\n  Name \"m\"\n  Version 5.0\n  PreLoadFcn \"load absent\"\n  InitFcn \"load new.mat\"\n"
                            "  StartFcn \"nothing\"\n  System {\n    Name \"m\"\n  }\n}\n");
    // The count is asserted, not just expected, because the lines below index the boxes; they come
    // in callback order.
    ASSERT_EQ(r.boxes.size(), 3u) << (r.boxes.empty() ? "" : r.boxes[0]);
    EXPECT_NE(r.boxes[0].find("Could not translate model's pre-load function or file"), std::string::npos);
    EXPECT_NE(r.boxes[0].find("File or function: absent.mat\nNo such file or directory"), std::string::npos);
    EXPECT_NE(r.boxes[1].find("File or function: new.mat\nMAT files of version 7.3 are not read"), std::string::npos);
    EXPECT_NE(r.boxes[2].find("File or function: nothing.m\n"), std::string::npos);
    // Three failed callbacks do not stop the import: the read still returns 1.
    EXPECT_EQ(r.returned, 1);
}

// The importing program's workspace script comes first: the callbacks see
// its variables and may set them again.
TEST_F(Callbacks, TheImportsWorkspaceScriptIsReadBeforeTheCallbacks) {
    std::ofstream(dir / "workspace.m") << "K = 3;\nstop = 10;\n";
    setenv(TNX_MDL_WORKSPACE_SCRIPT, (dir / "workspace.m").c_str(), 1);
    ReadResult r = readText("Model {\n  Name \"m\"\n  Version 5.0\n  PreLoadFcn \"gain = K * 2;\"\n"
                            "  InitFcn \"stop = 5;\"\n  StopTime \"stop\"\n  MaxStep \"1/gain\"\n"
                            "  System {\n    Name \"m\"\n  }\n}\n");
    // The environment belongs to the whole process, so the variable is removed before any later
    // read could pick up this script.
    unsetenv(TNX_MDL_WORKSPACE_SCRIPT);
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_NE(r.dump.find("workspace K = 3 (0,1)"), std::string::npos) << r.dump;
    size_t script = r.log.find("- MATLAB workspace script: " + (dir / "workspace.m").string() + "\r\n");
    ASSERT_NE(script, std::string::npos) << r.log;
    EXPECT_LT(script, r.log.find("- Model pre-load function"));
    SIM_INFO info{};
    tarnisRequest(TRQ_GET_TARNIS_STATE, &info, sizeof info);
    // InitFcn sets stop to 5 over the script's 10, while K = 3 survives from the script: gain is 3
    // * 2 = 6 and the step 1/6.
    EXPECT_EQ(info.endTime, 5);
    EXPECT_DOUBLE_EQ(info.timeStep, 1.0 / 6);

    // A script that is not there, or no file (a device would never end), is
    // named; the model is read all the same.
    for (auto [path, reason] : {std::pair{(dir / "absent.m").string(), "No such file or directory"},
                                std::pair{std::string("/dev/zero"), "It is not a regular file."}}) {
        setenv(TNX_MDL_WORKSPACE_SCRIPT, path.c_str(), 1);
        r = readText("Model {\n  Name \"m\"\n  Version 5.0\n  System {\n    Name \"m\"\n  }\n}\n");
        unsetenv(TNX_MDL_WORKSPACE_SCRIPT);
        ASSERT_EQ(r.boxes.size(), 1u);
        EXPECT_EQ(r.boxes[0], "Could not read the MATLAB workspace script\nFile: " + path + "\n" + reason);
        EXPECT_EQ(r.returned, 1);
    }
}

} // namespace
