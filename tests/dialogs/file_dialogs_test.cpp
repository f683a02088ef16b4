// The Open File front end with a responder in place of the user, the block
// file filters, the path helpers and the text viewer.
#include "dialog_test_services.h"

#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Checks how file choices are asked for and stored, with a responder function standing in for the
// user. Each test works in its own temporary folder, which holds the diagram's folder and a second
// one with a blank in its name. answer() sets the path to be chosen and collects the requests, so
// a test can look at both the stored name and what the dialog was asked to show. The remembered
// folders and the diagram folder are shared state, so SetUp sets them again for each test.
class FileDialogsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        std::string pattern = (fs::temp_directory_path() / "tn-files-XXXXXX").string();
        // mkdtemp writes the final name into pattern itself, so it needs a writable buffer; root
        // takes a copy before pattern goes out of scope.
        root = mkdtemp(pattern.data());
        fs::create_directories(root / "diagram");
        fs::create_directories(root / "data dir");
        services.setDiagramDir((root / "diagram").c_str());
        // Each slot remembers its last folder across dialogs; without the reset, the first request
        // of a test would depend on the tests run before it.
        resetFileDlgDirectories();
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
    }
    void TearDown() override {
        setFileDialogResponder(nullptr);
        List *nodes = getGlobalNodes();
        while (nodes->count > 0)
            if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
        freeListItems(nodes);
        gfree(nodes);
        setGlobalNodes(nullptr);
        services.setDiagramDir("");
        fs::remove_all(root);
        setAppServices(nullptr);
    }
    // Answers with the path and records the requests.
    void answer(const std::string &path) {
        // path is captured by value because the responder runs after answer() has returned. It
        // also holds this, so TearDown removes it before the fixture goes.
        setFileDialogResponder([this, path](const FileDialogRequest &r) {
            requests.push_back(r);
            return path;
        });
    }
    DialogTestServices services;
    fs::path root;
    std::vector<FileDialogRequest> requests;
};

// A file in the diagram's folder is stored by its bare name, one elsewhere with its full path.
TEST_F(FileDialogsTest, ChosenFilesRelativeToTheDiagram) {
    Node *import = makeNode(getNodeGenInfoFromName("import"), 0, 0, 0, 1);
    struct Case {
        fs::path chosen;
        std::string stored;
    } cases[] = {
        {root / "diagram" / "in.dat", "in.dat"},
        {root / "data dir" / "far.csv", (root / "data dir").string() + "/far.csv"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chosen.string());
        answer(c.chosen.string());
        EXPECT_EQ(browseNodeFile(nullptr, import), 1);
        EXPECT_EQ(import->name, c.stored);
    }
    // The slot's next dialog opens where the last file was chosen.
    EXPECT_EQ(requests[0].directory, (root / "diagram").string() + "/");
    // The first choice was in the diagram folder, so the second dialog starts there too; the
    // choice in "data dir" shows in the third request.
    EXPECT_EQ(requests[1].directory, (root / "diagram").string() + "/");
    answer("");
    EXPECT_EQ(browseNodeFile(nullptr, import), 0); // cancelled: nothing changes
    EXPECT_EQ(requests[2].directory, (root / "data dir").string() + "/");
    EXPECT_EQ(import->name, cases[1].stored);
}

// The block type number picks the filters, the default extension and the flags. Types 7 and 8
// share their filters, but type 8 may name a file that does not exist yet.
TEST_F(FileDialogsTest, FiltersByBlockType) {
    answer((root / "x").string());
    struct Case {
        int type;
        const char *firstFilter;
        const char *extension;
        bool mustExist;
        bool preview;
    } cases[] = {
        {7, "ASCII Data (*.dat)", "dat", true, false},
        {8, "ASCII Data (*.dat)", "dat", false, false},
        {16, "Windows Bitmap (*.bmp)", "bmp", true, false},
        {17, "Tarnis Diagram Files (*.tnx)", "tnx", true, true},
        {73, "Neural Weight (*.net)", "net", true, false},
        {75, "Shared Library (*.so)", "so", true, false},
        {82, "Matlab File (*.m)", "m", true, false},
        {3, "Meter Files (*.mtr)", "m", true, false}, // the caller's filter
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // The answer lies in root, outside the diagram folder, yet the bare name comes back, where
        // browseNodeFile stored a full path.
        EXPECT_STREQ(selectFileByType(c.type, "Meter Files (*.mtr)|*.mtr|"), "x");
        const FileDialogRequest &r = requests.back();
        // Asserted first because front() and back() are read next; with two entries they are
        // different filters.
        ASSERT_GE(r.filters.size(), 2u);
        EXPECT_EQ(r.filters.front(), c.firstFilter);
        EXPECT_EQ(r.filters.back(), "All Files (*)");
        EXPECT_EQ(r.defaultExtension, c.extension);
        EXPECT_EQ(bool(r.flags & OFN_FILEMUSTEXIST), c.mustExist);
        EXPECT_EQ(r.diagramPreview, c.preview);
        EXPECT_EQ(r.title, "Select File");
        EXPECT_EQ(r.slot, 2);
    }
    EXPECT_EQ(requests.front().filters.size(), 7u); // six data kinds and all files
}

TEST_F(FileDialogsTest, PathHelpers) {
    struct Split {
        const char *path, *dir, *name;
    } splits[] = {
        {"name.dat", "", "name.dat"},
        {"/a/b/c.txt", "/a/b/", "c.txt"},
        {"C:\\old\\d.dat", "C:\\old\\", "d.dat"},
        {"C:e.dat", "C:", "e.dat"},
    };
    for (const Split &s : splits) {
        std::string dir, name;
        // The folder part ends after the last slash, backslash or drive colon and keeps that
        // character, so dir and name put together give the path again: "C:" and "e.dat" for
        // C:e.dat.
        splitFilePath(&dir, &name, s.path);
        EXPECT_EQ(dir, s.dir) << s.path;
        EXPECT_EQ(name, s.name) << s.path;
    }
    EXPECT_EQ(addFileSuffix("model", "tnx"), "model.tnx");
    // A name that already has a dot keeps its ending, whatever it is.
    EXPECT_EQ(addFileSuffix("model.v2", "tnx"), "model.v2");
    std::string dir = "/tmp";
    ensureTrailingSlash(dir);
    // The second call finds the slash in place and must not add another.
    ensureTrailingSlash(dir);
    EXPECT_EQ(dir, "/tmp/");
    // A folder that does not exist gives 0.
    EXPECT_EQ(setCurrentDir((root / "none").c_str()), 0);
    EXPECT_STREQ(lastCharOf("dir/"), "/");
    // An empty string has no last character, so the result is null and callers must check it.
    EXPECT_EQ(lastCharOf(""), nullptr);
    EXPECT_EQ(checkDosFileName("a very long name.diagram"), 1);
    EXPECT_FALSE(getModuleDir().empty());
    EXPECT_EQ(findProgramFile("no-such-file.chm"), "");
}

TEST_F(FileDialogsTest, TextViewerGetsThePathAsOneArgument) {
    fs::path viewer = root / "viewer.sh", out = root / "args.txt";
    std::ofstream(viewer) << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > '" << out.string()
                          << "'\n";
    fs::permissions(viewer, fs::perms::owner_all);
    const char *savedVisual = std::getenv("VISUAL");
    // Copied because setenv may invalidate the pointer from getenv; savedVisual is used afterwards
    // just to tell whether the variable was set.
    std::string keep = savedVisual ? savedVisual : "";
    setenv("VISUAL", viewer.c_str(), 1);
    std::string file = (root / "data dir" / "a; rm -rf x.txt").string();
    EXPECT_EQ(viewFileInNotepad(file.c_str()), 1);
    std::string got;
    // The viewer runs as its own process and may write after the call has returned, so its output
    // is polled for up to 200 times 10 ms, about two seconds.
    for (int i = 0; i < 200 && got.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(out);
        std::getline(in, got);
    }
    EXPECT_EQ(got, "[" + file + "]");
    // With a viewer that does not exist the call returns 0 and a box names the file.
    setenv("VISUAL", (root / "no-viewer").c_str(), 1);
    EXPECT_EQ(viewFileInNotepad("x.txt"), 0);
    ASSERT_FALSE(services.boxes.empty());
    EXPECT_EQ(services.boxes.back(), "Could not open x.txt in the text viewer.");
    // The environment belongs to the whole process: an earlier value is put back, and a variable
    // that was not set is removed and not left empty.
    if (savedVisual)
        setenv("VISUAL", keep.c_str(), 1);
    else
        unsetenv("VISUAL");
}

} // namespace
