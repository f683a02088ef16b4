// The diagram document: opening, saving, save as, revert, the close
// questions, read-only diagrams, checkpoints, autosave, failing saves,
// compound files, the clipboard text and mailing.
#include "app/shell_test_env.h"

#include "platform/ole/compound_file.h"
#include "tarnis32/app/application.h"
#include "tarnis32/app/child_frame.h"
#include "tarnis32/app/document.h"
#include "tarnis32/app/document_names.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/app/canvas.h"
#include "tarnis32/app/diagram_view.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/sim_settings.h"

#include <QAction>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QScreen>
#include <QMenu>
#include <QMimeData>

#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The tests here write diagram files into a work folder, let the program act on them and then look
// at the bytes on disk, the global settings and the message boxes. The first groups call the name
// helpers and the compound file reader and writer directly, without starting the program. The rest
// start it inside the test process, change the end time, which a saved file shows as a PE= entry,
// and send menu commands. File prompts, the mail program and write errors are replaced through
// global hooks, which are taken out again before the program is shut down. A test that starts the
// program twice destroys the first instance before making the second.
std::string readAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeAll(const fs::path &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string fixtureText() {
    return readAll(fs::path(TN_TEST_DATA) / "doc" / "pump.tnx");
}

// Gives the first block of that name, or null. A missing list, empty slots and blocks without a
// name are passed over, so a test can ask for a block that should be gone.
Node *nodeNamed(const char *name) {
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; nodes && i < nodes->count; ++i) {
        Node *n = static_cast<Node *>(nodes->items[i]);
        if (n && n->name && std::strcmp(n->name, name) == 0) return n;
    }
    return nullptr;
}

} // namespace

// ---- Names and file kinds --------------------------------------------------------

class DocumentNamesTest : public shelltest::ShellTest {};

TEST_F(DocumentNamesTest, TextDiagramsAreKnownByTheirFirstEightBytes) {
    // The mark "; Tarnis" is exactly 8 bytes: a file holding just that counts as text, the 7 bytes
    // of "; Tarni" do not, and a small t fails because case matters.
    struct Case {
        const char *name;
        std::string bytes;
        int text;
    } cases[] = {
        {"banner.tnx", "; Tarnis Block Diagram Format (TBDF)\n", 1},
        {"exact.tnx", "; Tarnis", 1},
        {"short.tnx", "; Tarni", 0},
        {"case.tnx", "; tarnis Block", 0},
        {"compound.tnx", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "rest", 0},
        {"empty.tnx", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(work / c.name, c.bytes);
        EXPECT_EQ(isTextDiagramFile((work / c.name).c_str()), c.text);
    }
    // A file that is absent and a path that is empty or null give the same 0 as a file of another
    // kind, so 0 does not prove that the file exists.
    EXPECT_EQ(isTextDiagramFile((work / "absent.tnx").c_str()), 0);
    EXPECT_EQ(isTextDiagramFile(""), 0);
    EXPECT_EQ(isTextDiagramFile(nullptr), 0);
}

TEST_F(DocumentNamesTest, CheckpointNamesComeFromTheFileNameStem) {
    // Only the last suffix of the file name is cut before the time is added: pump.model.tnx at
    // 0.125 becomes pump.model_0.125.tnx. A dot in a folder name, as in models.v2, must not be
    // taken for the suffix.
    struct Case {
        const char *path;
        double time;
        const char *expected;
    } cases[] = {
        {"/models/pump.tnx", 2.5, "/models/pump_2.5.tnx"},
        {"/models.v2/pump.tnx", 2.5, "/models.v2/pump_2.5.tnx"},
        {"/models.v2/pump", 1, "/models.v2/pump_1.tnx"},
        {"/m/pump.model.tnx", 0.125, "/m/pump.model_0.125.tnx"},
        {"pump.tnx", 10, "pump_10.tnx"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        std::string name = checkpointFileName(c.path, c.time);
        EXPECT_EQ(name, c.expected);
        // A checkpoint under the diagram's own name would overwrite the diagram.
        EXPECT_NE(name, c.path);
    }
}

TEST_F(DocumentNamesTest, PathDirectoryTitleAndVariants) {
    // Setting the diagram path also changes the process's current folder, so the old one is kept
    // here and put back below.
    fs::path old = fs::current_path();
    fs::create_directories(work / "dir.v1");
    std::string path = (work / "dir.v1" / "pump.tnx").string();
    setDiagramPath(path.c_str());
    EXPECT_STREQ(getDiagramPath(), path.c_str());
    EXPECT_STREQ(getDiagramDir(), (work / "dir.v1").c_str());
    EXPECT_STREQ(getDiagramTitle(), "pump.tnx");
    EXPECT_EQ(fs::current_path(), work / "dir.v1");
    char out[DIAGRAM_NAME_SIZE];
    // The given suffix takes the place of the file's own: pump.tnx becomes pump.c in the same
    // folder.
    getVariantOfBaseFile(out, ".c");
    EXPECT_EQ(std::string(out), (work / "dir.v1" / "pump.c").string());
    // Without an extension the directory's dot stays.
    std::string bare = (work / "dir.v1" / "pump").string();
    setDiagramPath(bare.c_str());
    // A null suffix adds nothing, and with no suffix to cut the path comes back whole, dir.v1
    // included.
    getVariantOfBaseFile(out, nullptr);
    EXPECT_EQ(std::string(out), bare);
    // Old paths keep working; names without a directory leave it empty.
    setDiagramPath("C:\\models\\pump.tnx");
    // The drive letter is dropped and backslashes become slashes.
    EXPECT_STREQ(getDiagramPath(), "/models/pump.tnx");
    EXPECT_STREQ(getDiagramDir(), "/models");
    setDiagramPath("Diagram1");
    EXPECT_STREQ(getDiagramDir(), "");
    fs::current_path(old);

    // The base name ends at the first dot, so pump.model.tnx gives pump, whereas a checkpoint name
    // keeps pump.model.
    EXPECT_STREQ(getBaseName("/a.b/pump.model.tnx"), "pump");
    char name[] = "pump.model.tnx";
    // The name is cut in place, so it needs a writable buffer. The result points at the cut, here
    // 4 characters in, and is null when there was no dot.
    char *cut = removeFileSuffix(name);
    ASSERT_NE(cut, nullptr);
    EXPECT_STREQ(name, "pump");
    EXPECT_EQ(cut, name + 4);
    char plain[] = "pump";
    EXPECT_EQ(removeFileSuffix(plain), nullptr);
    EXPECT_STREQ(plain, "pump");
}

// ---- Compound files ---------------------------------------------------------------

TEST(CompoundFileTest, StreamsAndStoragesSurviveAWriteAndRead) {
    tn::ole::CompoundFile file;
    file.rootClassId[0] = 0x42;
    file.setStream("Contents", {'a', 'b', 'c'});
    // The compound format keeps streams below 4096 bytes in a separate mini stream, so 3 bytes and
    // 70000 bytes cover both ways of storing them.
    std::vector<uint8_t> big(70000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i * 7);
    // Setting a stream by its path also creates the storages on the way, here ObjectPool and _1.
    file.setStream("ObjectPool/_1/Ole10Native", big);
    file.setStream("ObjectPool/_1/empty", {});
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(tn::ole::writeCompoundFile(file, bytes, &error)) << error;
    ASSERT_TRUE(tn::ole::hasCompoundSignature(bytes.data(), bytes.size()));

    tn::ole::CompoundFile back;
    ASSERT_TRUE(tn::ole::readCompoundFile(bytes.data(), bytes.size(), back, &error)) << error;
    EXPECT_EQ(back.rootClassId[0], 0x42);
    const tn::ole::StorageEntry *contents = back.find("Contents");
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(contents->data, (std::vector<uint8_t>{'a', 'b', 'c'}));
    ASSERT_NE(back.find("ObjectPool"), nullptr);
    EXPECT_TRUE(back.find("ObjectPool")->isStorage);
    ASSERT_NE(back.find("ObjectPool/_1/Ole10Native"), nullptr);
    EXPECT_EQ(back.find("ObjectPool/_1/Ole10Native")->data, big);
    // A stream of no bytes must come back as an entry with empty data, not be missing.
    ASSERT_NE(back.find("ObjectPool/_1/empty"), nullptr);
    EXPECT_TRUE(back.find("ObjectPool/_1/empty")->data.empty());

    // Removing a storage takes the streams below it along, while its neighbours stay.
    back.remove("ObjectPool");
    EXPECT_EQ(back.find("ObjectPool/_1/Ole10Native"), nullptr);
    EXPECT_NE(back.find("Contents"), nullptr);
}

TEST(CompoundFileTest, DamagedDataIsRefusedWithAReason) {
    // No bytes at all, a start that is text, and the right signature with only 3 bytes after it. A
    // valid file cut to half its length joins them below.
    std::vector<std::vector<uint8_t>> inputs = {
        {},
        {';', ' ', 'T'},
        {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 1, 2, 3},
    };
    std::vector<uint8_t> good;
    tn::ole::CompoundFile file;
    file.setStream("Contents", std::vector<uint8_t>(5000, 'x'));
    ASSERT_TRUE(tn::ole::writeCompoundFile(file, good, nullptr));
    good.resize(good.size() / 2); // cut short
    inputs.push_back(good);
    for (const auto &input : inputs) {
        tn::ole::CompoundFile out;
        std::string error;
        EXPECT_FALSE(tn::ole::readCompoundFile(input.data(), input.size(), out, &error));
        EXPECT_FALSE(error.empty());
        // A refused file must leave the result empty, so that a caller cannot go on with entries
        // read before the damage was found.
        EXPECT_TRUE(out.entries.empty());
    }
}

// ---- The document in the application ---------------------------------------------------

class DocumentTest : public shelltest::ShellTest {
  protected:
    // Opening a diagram moves the current folder to the diagram's, so the old folder is remembered
    // for TearDown.
    void SetUp() override {
        ShellTest::SetUp();
        oldDir = fs::current_path();
        diagram = work / "pump.tnx";
        writeAll(diagram, fixtureText());
    }
    // The hooks are global and may hold references to locals of the finished test. They are
    // cleared before the program is destroyed, so that nothing done while it closes can call them.
    void TearDown() override {
        setFileWriteFault(nullptr);
        setSaveAsPrompt(nullptr);
        setOpenFilePrompt(nullptr);
        setMailRunner(nullptr);
        app.reset();
        fs::current_path(oldDir);
        ShellTest::TearDown();
    }
    // The new program is built before the assignment destroys the old one, so a test that starts
    // twice must reset app first. A failed ASSERT here leaves only this function, not the calling
    // test.
    void start(std::vector<std::string> words) {
        args = std::make_unique<shelltest::Args>(std::move(words));
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        ASSERT_TRUE(app->InitInstance());
    }
    void open(const fs::path &path) { start({"-nb", path.string()}); }
    CMainFrame *frame() { return app->mainFrame(); }
    QMdiSubWindow *child() { return frame()->activeDiagramFrame(); }
    // Looked up through the active window at each call, so the result changes when another diagram
    // comes to the front. Tests that switch windows keep the pointer they need.
    CTarnisvcDoc *doc() { return CTarnisvcDoc::fromFrame(child()); }
    // A change the file shows: the end time.
    void change(double endTime = 20) {
        simSettings.endTime = endTime;
        // Writing to the settings does not mark the diagram as changed, so the flag is raised by
        // hand; without it closing would not ask and autosave would do nothing.
        diagramModified = true;
    }
    bool lastBoxHas(const std::string &text) {
        return !boxes.empty() && boxes.back().text.find(text) != std::string::npos;
    }

    fs::path oldDir, diagram;
    // Must outlive app, which is built on its argument array; members are destroyed in reverse
    // order of declaration.
    std::unique_ptr<shelltest::Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

TEST_F(DocumentTest, OpenChangeSaveAndReadBack) {
    open(diagram);
    ASSERT_NE(doc(), nullptr);
    EXPECT_EQ(doc()->path, diagram.string());
    EXPECT_STREQ(getDiagramPath(), diagram.c_str());
    EXPECT_STREQ(getDiagramTitle(), "pump.tnx");
    EXPECT_STREQ(appServices().getDiagramDir(), work.c_str());
    EXPECT_FALSE(diagramModified);
    ASSERT_NE(nodeNamed("area"), nullptr);

    change();
    EXPECT_EQ(frame()->OnCommand(ID_FILE_SAVE), 1);
    EXPECT_FALSE(diagramModified);
    // The current diagram has two marks for changes, the global flag and the document's own, and a
    // save must clear both.
    EXPECT_FALSE(doc()->modified);
    std::string saved = readAll(diagram);
    EXPECT_EQ(saved.rfind("; Tarnis", 0), 0u);
    // The fixture ends at 10, so a 20 in the file can only come from this save.
    EXPECT_NE(saved.find("PE=20"), std::string::npos);
    EXPECT_NE(saved.find("n=\"area\""), std::string::npos);
    EXPECT_NE(saved.find("cEOF"), std::string::npos);
    EXPECT_FALSE(fs::exists(work / "pump.tnx.tmp"));

    // A second program start reads what was saved.
    app.reset();
    open(diagram);
    EXPECT_EQ(simSettings.endTime, 20.0);
    EXPECT_NE(nodeNamed("area"), nullptr);
}

TEST_F(DocumentTest, SaveAsTakesTheNewNameAndRevertReadsTheFileAgain) {
    open(diagram);
    std::string asked;
    fs::path other = work / "other.tnx";
    // The hook gets the suggested name, here the diagram's present path, and its result is the
    // name to save under.
    setSaveAsPrompt([&](const std::string &suggested) {
        asked = suggested;
        return other.string();
    });
    change(30);
    EXPECT_EQ(frame()->OnCommand(ID_FILE_SAVE_AS), 1);
    EXPECT_EQ(asked, diagram.string());
    EXPECT_EQ(doc()->path, other.string());
    EXPECT_EQ(child()->windowTitle(), "other.tnx");
    EXPECT_STREQ(getDiagramPath(), other.c_str());
    EXPECT_NE(readAll(other).find("PE=30"), std::string::npos);
    EXPECT_EQ(readAll(diagram), fixtureText()); // the old file is left alone
    EXPECT_TRUE(app->recentFiles().first().endsWith("other.tnx"));

    change(40);
    // Kept to show that reverting replaces the blocks: reading the file on top of the old ones
    // would raise the count.
    uint32_t count = getGlobalNodes()->count;
    ASSERT_TRUE(doc()->revertToSaved());
    // 30 is what the new file holds: neither the unsaved 40 nor the 10 of the first file.
    EXPECT_EQ(simSettings.endTime, 30.0);
    EXPECT_FALSE(diagramModified);
    EXPECT_EQ(getGlobalNodes()->count, count);
    EXPECT_NE(nodeNamed("area"), nullptr);

    // Cancelling the name saves nothing.
    setSaveAsPrompt([](const std::string &) { return std::string(); });
    change(50);
    frame()->OnCommand(ID_FILE_SAVE_AS);
    // An empty name from the prompt means cancel, so the change stays unsaved and marked as such.
    EXPECT_TRUE(diagramModified);
    EXPECT_EQ(readAll(other).find("PE=50"), std::string::npos);
}

TEST_F(DocumentTest, ANewDiagramIsSavedThroughSaveAs) {
    start({"-nb"});
    ASSERT_NE(doc(), nullptr);
    // A new diagram has a name but no file behind it, which is why the plain Save below has to ask
    // for one.
    EXPECT_EQ(doc()->path, "Diagram1");
    fs::path named = work / "new.tnx";
    setSaveAsPrompt([&](const std::string &) { return named.string(); });
    change(7);
    frame()->OnCommand(ID_FILE_SAVE);
    EXPECT_NE(readAll(named).find("PE=7"), std::string::npos);
    EXPECT_EQ(doc()->path, named.string());
    EXPECT_FALSE(diagramModified);
}

TEST_F(DocumentTest, CloseAsksAboutChangesAndHonoursTheAnswer) {
    // Answer is what the message box returns. Only a Yes writes the file; for a read-only diagram
    // the question is whether to drop the changes, so even OK saves nothing.
    struct Case {
        const char *name;
        bool modify;
        bool readOnly;
        int answer;
        bool closes;
        bool saved;
        const char *question;
    } cases[] = {
        {"unchanged", false, false, 0, true, false, nullptr},
        {"yes saves", true, false, IDYES, true, true, "Save changes to pump.tnx?"},
        {"no drops", true, false, IDNO, true, false, "Save changes to pump.tnx?"},
        {"cancel keeps", true, false, IDCANCEL, false, false, "Save changes to pump.tnx?"},
        {"read-only ok", true, true, IDOK, true, false, "Diagram is read only. Abandon changes?"},
        {"read-only cancel", true, true, IDCANCEL, false, false,
         "Diagram is read only. Abandon changes?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Written afresh in each round, because the round answered with Yes leaves PE=20 in the
        // file and would spoil the check of the next.
        writeAll(diagram, fixtureText());
        open(diagram);
        if (c.readOnly) simSettings.viewOptions |= VIEW_READ_ONLY;
        if (c.modify) change();
        boxes.clear();
        answer = c.answer;
        // The pointer turns null once the window is deleted, which tells a real close from a
        // refused one.
        QPointer<QMdiSubWindow> window = child();
        window->close();
        // A closed window is deleted through a posted event. No event loop runs here, so the event
        // is delivered by hand before the pointer is looked at.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(window.isNull(), c.closes);
        if (c.question) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.question);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        EXPECT_EQ(readAll(diagram).find("PE=20") != std::string::npos, c.saved);
        // After a cancel the changed diagram is still open, so the answer is put back before the
        // program goes down and a box shown then does not get this case's reply.
        answer = 0;
        app.reset();
    }
}

TEST_F(DocumentTest, AWriteProtectedFileOpensReadOnly) {
    open(diagram);
    EXPECT_FALSE(doc()->writeProtected);
    app.reset();
    // Only reading is left, for the owner and the group. The second opening must notice this and
    // set both the document's mark and the diagram's read-only option.
    fs::permissions(diagram, fs::perms::owner_read | fs::perms::group_read);
    open(diagram);
    EXPECT_TRUE(doc()->writeProtected);
    EXPECT_TRUE(simSettings.viewOptions & VIEW_READ_ONLY);
    EXPECT_FALSE(doc()->OnUpdateFileSave());
    bool enabled = false;
    // The command can have several actions, and one of them left enabled is enough to fail the
    // check.
    for (QAction *save : frame()->actionsOf(ID_FILE_SAVE)) {
        frame()->updateCommandStates();
        enabled = enabled || save->isEnabled();
    }
    EXPECT_FALSE(enabled);
}

// A save keeps the file's permissions and writes through a link to the
// diagram; a checkpoint's write replaces a link instead, so a link planted
// where a checkpoint goes cannot send it onto another file.
// In the editor an empty file (as -c makes it) opens as an empty diagram;
// only a batch run, with nothing to run, refuses it.
TEST_F(DocumentTest, AnEmptyFileOpensEmptyInTheEditor) {
    fs::path empty = work / "new.tnx";
    writeAll(empty, "");
    open(empty);
    ASSERT_NE(doc(), nullptr);
    EXPECT_EQ(getCurrentNodeCount(), 0);
    // Other boxes may appear, but not the message that a batch run gives for an empty file.
    for (const auto &box : boxes)
        EXPECT_EQ(box.text.find("holds no diagram"), std::string::npos);
}

TEST_F(DocumentTest, ReplacingAFileKeepsItsModeAndTreatsLinksAsAsked) {
    struct Case {
        // With a link in place, followLink decides which file gets the new text: the target, with
        // the link kept, or the path itself, where a plain file takes the link's place.
        const char *name;
        bool link; // path is a link to "target"
        bool followLink;
        bool targetGetsIt;
    };
    const Case cases[] = {
        {"a plain file", false, true, false},
        {"a link, followed", true, true, true},
        {"a link, replaced", true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::path path = work / "file.tnx", target = work / "target.tnx";
        // The path is removed before the target is written again. Removing a link leaves its
        // target alone, and neither a link nor a file from the last round may be in the way of the
        // new one.
        fs::remove(path);
        writeAll(target, "old target");
        if (c.link)
            fs::create_symlink(target, path);
        else
            writeAll(path, "old");
        fs::permissions(c.link ? target : path, fs::perms(0640));
        std::string reason;
        ASSERT_TRUE(replaceFileContents(path.string(), "new", &reason, c.followLink)) << reason;
        EXPECT_EQ(readAll(path), "new");
        EXPECT_EQ(readAll(target), c.targetGetsIt ? "new" : "old target");
        EXPECT_EQ(fs::is_symlink(path), c.link && c.followLink);
        // When the link is replaced, the new file is not the one whose mode was set, so there is
        // no mode to compare.
        if (!c.link || c.followLink) {
            EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0640));
        }
    }
    // A folder in the way: the system's reason, nothing left behind.
    fs::create_directories(work / "busy.tnx");
    std::string reason;
    EXPECT_FALSE(replaceFileContents((work / "busy.tnx").string(), "new", &reason, false));
    EXPECT_EQ(reason, std::strerror(EISDIR));
    // The leading dot and the dot at the end pick out a leftover temporary file; the folder
    // busy.tnx itself does not match.
    for (const auto &entry : fs::directory_iterator(work))
        EXPECT_EQ(entry.path().filename().string().find(".busy.tnx."), std::string::npos);
}

TEST_F(DocumentTest, AFailedSaveLeavesTheOldFileAndSaysWhy) {
    open(diagram);
    const std::string before = readAll(diagram);
    // A full disk: the write stops half way.
    setFileWriteFault([](const std::string &) { return ENOSPC; });
    change();
    boxes.clear();
    frame()->OnCommand(ID_FILE_SAVE);
    EXPECT_EQ(readAll(diagram), before);
    EXPECT_TRUE(diagramModified);
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.find(diagram.string()), std::string::npos);
    EXPECT_NE(boxes.back().text.find(std::strerror(ENOSPC)), std::string::npos);
    // The search includes a dot after the name, so pump.tnx itself passes and only names that go
    // on after it are caught.
    for (const auto &entry : fs::directory_iterator(work))
        EXPECT_EQ(entry.path().filename().string().find("pump.tnx."), std::string::npos)
            << entry.path(); // no temporary file left behind
    setFileWriteFault(nullptr);

    // A directory that cannot take the file.
    writeAll(work / "plain", "a file, not a directory");
    // The parent of this path is a plain file, so the save fails for any user.
    std::vector<fs::path> targets = {work / "plain" / "x.tnx"};
    fs::create_directories(work / "locked");
    fs::permissions(work / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // The superuser can write into a folder without write permission, so this target is tried only
    // when the system says that the folder is closed to us.
    if (::access((work / "locked").c_str(), W_OK) != 0)
        targets.push_back(work / "locked" / "x.tnx");
    for (const fs::path &target : targets) {
        SCOPED_TRACE(target);
        boxes.clear();
        EXPECT_FALSE(doc()->OnSaveDocument(target.c_str()));
        EXPECT_FALSE(fs::exists(target));
        ASSERT_FALSE(boxes.empty());
        EXPECT_NE(boxes.back().text.find(target.string()), std::string::npos);
    }
    fs::permissions(work / "locked", fs::perms::owner_all);
    EXPECT_EQ(readAll(diagram), before);
}

TEST_F(DocumentTest, AutosaveClearsTheFlagOnlyAfterASave) {
    open(diagram);
    // 0 stands both for nothing to save and for a failed save; after a failure it is the flag,
    // still set, that tells them apart and lets the next autosave try again.
    EXPECT_EQ(autosaveActiveDiagram(), 0); // nothing changed
    change();
    setFileWriteFault([](const std::string &) { return EIO; });
    EXPECT_EQ(autosaveActiveDiagram(), 0);
    EXPECT_TRUE(diagramModified);
    EXPECT_EQ(readAll(diagram), fixtureText());
    setFileWriteFault(nullptr);
    EXPECT_EQ(autosaveActiveDiagram(), 1);
    EXPECT_FALSE(diagramModified);
    EXPECT_NE(readAll(diagram).find("PE=20"), std::string::npos);
}

TEST_F(DocumentTest, CheckpointsAreWrittenBesideTheDiagramAndReadBack) {
    // The dot in the folder name makes sure that the checkpoint's name is built from the file name
    // alone.
    fs::path folder = work / "models.v2";
    fs::create_directories(folder);
    fs::path pump = folder / "pump.tnx";
    writeAll(pump, fixtureText());
    open(pump);
    // Set after opening, since these settings belong to the current diagram. The run needs the
    // preference, the flag and an interval.
    simSettings.preferenceBits |= PREF_CHECKPOINT;
    simSettings.realTimeFlags |= RTF_CHECKPOINT;
    simSettings.checkpointInterval = 2.5;
    ASSERT_EQ(frame()->OnCommand(ID_GO), 1);
    EXPECT_EQ(readAll(pump), fixtureText()); // never the diagram itself
    EXPECT_EQ(doc()->path, pump.string());
    std::vector<fs::path> checkpoints;
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("pump_", 0) == 0)
            checkpoints.push_back(entry.path());
    ASSERT_FALSE(checkpoints.empty());
    // The earliest checkpoint by its time stamp.
    auto stampOf = [](const fs::path &p) { return p.stem().string().substr(5); };
    // A folder is listed in no fixed order, and as text a stamp of 10 would come before 2.5, so
    // the stamps are compared as numbers.
    std::sort(checkpoints.begin(), checkpoints.end(), [&](const fs::path &a, const fs::path &b) {
        return std::stod(stampOf(a)) < std::stod(stampOf(b));
    });
    fs::path first = checkpoints.front();
    EXPECT_EQ(first.extension(), ".tnx");
    std::string stamp = stampOf(first);
    double time = std::stod(stamp);
    // The first checkpoint is due at 2.5. It may come a little late, but must be there before the
    // second falls due at 5.
    EXPECT_GE(time, 2.5);
    EXPECT_LT(time, 5.0);
    std::string text = readAll(first);
    // The file repeats the time of its name. Only the first three characters are compared, such as
    // PS=0,2.5, so that further digits need not agree.
    EXPECT_NE(text.find("PS=0," + stamp.substr(0, 3)), std::string::npos) << text.substr(0, 200);

    app.reset();
    open(first);
    // Reading a checkpoint marks the settings and restores the time reached, so the diagram does
    // not start again at zero.
    EXPECT_TRUE(simSettings.checkpointed);
    EXPECT_NEAR(simSettings.currentTime, time, 1e-6);
    EXPECT_NE(nodeNamed("area"), nullptr);
}

TEST_F(DocumentTest, CompoundDiagramKeepsItsOtherStoragesThroughASave) {
    tn::ole::CompoundFile file;
    std::string text = fixtureText();
    file.setStream("Contents", std::vector<uint8_t>(text.begin(), text.end()));
    // The 0 and the 255 would show a copy that treats the stream as text or stops at a zero byte.
    std::vector<uint8_t> object = {1, 2, 3, 0, 255, 4};
    file.setStream("ObjectPool/_7/Ole10Native", object);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(tn::ole::writeCompoundFile(file, bytes, nullptr));
    fs::path compound = work / "compound.tnx";
    writeAll(compound, std::string(bytes.begin(), bytes.end()));

    open(compound);
    ASSERT_NE(nodeNamed("area"), nullptr);
    // The document keeps the storage it was read from. Without it a save would have only the
    // diagram text to write, and the embedded object would be lost.
    ASSERT_TRUE(doc()->rootStorage().has_value());
    EXPECT_TRUE(doc()->needsCompoundFile());
    change();
    frame()->OnCommand(ID_FILE_SAVE);
    EXPECT_FALSE(diagramModified);

    std::string saved = readAll(compound);
    tn::ole::CompoundFile back;
    std::string error;
    ASSERT_TRUE(tn::ole::readCompoundFile(reinterpret_cast<const uint8_t *>(saved.data()),
                                          saved.size(), back, &error))
        << error;
    ASSERT_NE(back.find("ObjectPool/_7/Ole10Native"), nullptr);
    EXPECT_EQ(back.find("ObjectPool/_7/Ole10Native")->data, object);
    ASSERT_NE(back.find("Contents"), nullptr);
    // The diagram text inside the Contents stream has the same form as a plain diagram file, so
    // the same prefix and end time are looked for.
    std::string contents(back.find("Contents")->data.begin(), back.find("Contents")->data.end());
    EXPECT_EQ(contents.rfind("; Tarnis", 0), 0u);
    EXPECT_NE(contents.find("PE=20"), std::string::npos);

    app.reset();
    open(compound);
    EXPECT_EQ(simSettings.endTime, 20.0);
}

TEST_F(DocumentTest, ADamagedCompoundFileIsReportedByName) {
    fs::path damaged = work / "damaged.tnx";
    writeAll(damaged, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, 'z'));
    // Not done through start(), which expects the program to come up; here the start has to fail.
    args = std::make_unique<shelltest::Args>(std::vector<std::string>{"-nb", damaged.string()});
    app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
    EXPECT_FALSE(app->InitInstance());
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.find(damaged.string()), std::string::npos);
    // 8 signature bytes and 600 of filling: the refused file was not written to.
    EXPECT_EQ(readAll(damaged).size(), 608u);
}

TEST_F(DocumentTest, ClipboardTextNumbersTheSelectionFromOne) {
    open(diagram);
    Node *sum = nodeNamed("sum");   // id 3
    Node *area = nodeNamed("area"); // id 5
    ASSERT_NE(sum, nullptr);
    ASSERT_NE(area, nullptr);
    List *selection = nullptr;
    appendToList(&selection, sum);
    appendToList(&selection, area);
    // The program's own selection is set aside while the test's list is in use, and put back
    // before the first ASSERT that could end the test early.
    List *saved = getSelection();
    setSelection(selection);
    std::unique_ptr<QMimeData> data(doc()->copySelectionToDataSource());
    setSelection(saved);
    ASSERT_TRUE(data->hasFormat(kDiagramMimeType));
    std::string text = data->data(kDiagramMimeType).toStdString();
    EXPECT_EQ(text.rfind("; Tarnis", 0), 0u);
    EXPECT_NE(text.find("N.1=\"summingJunction\""), std::string::npos) << text;
    // The blocks with ids 3 and 5 are written as 1 and 2, and no third follows.
    EXPECT_NE(text.find("N.2=\"integrator\""), std::string::npos) << text;
    EXPECT_EQ(text.find("N.3="), std::string::npos);
    EXPECT_EQ(text.find("\"wave\""), std::string::npos);
    EXPECT_NE(text.find("cEOF"), std::string::npos);
    // The diagram is numbered in list order again.
    List *nodes = getGlobalNodes();
    // The copy renumbers blocks for its text, so the ids must afterwards be list position plus one
    // again; otherwise a later save would work with the clipboard's numbers.
    for (uint32_t i = 0; i < nodes->count; ++i)
        EXPECT_EQ(static_cast<Node *>(nodes->items[i])->id, int(i + 1));
    // The test made this list and frees it: first its items array, then the list itself. The
    // blocks stay with the diagram.
    freeListItems(selection);
    gfreeIfSet(selection);
}

TEST_F(DocumentTest, SendMailAttachesTheFileOrAFreshCopy) {
    open(diagram);
    std::vector<std::string> seen;
    int status = 0;
    // Stands in for the mail program. The status is captured by reference, so the failing cases
    // below can change what it returns without a new hook.
    setMailRunner([&](const std::string &program, const std::vector<std::string> &args) {
        EXPECT_EQ(program, "xdg-email");
        seen = args;
        return status;
    });
    auto attached = [&] {
        // Gives the word after --attach, or an empty string when the option is absent or comes
        // last.
        auto at = std::find(seen.begin(), seen.end(), "--attach");
        return at != seen.end() && at + 1 != seen.end() ? *(at + 1) : std::string();
    };
    frame()->OnCommand(ID_FILE_SEND_MAIL);
    EXPECT_EQ(attached(), diagram.string());
    EXPECT_NE(
        std::find(seen.begin(), seen.end(), "Tarnis diagram '" + diagram.string() + "' enclosed"),
        seen.end());

    change();
    frame()->OnCommand(ID_FILE_SEND_MAIL);
    std::string copy = attached();
    // With unsaved changes the file on disk is out of date, so a copy of the present state is sent
    // and the document keeps its path, its file and its flag.
    EXPECT_NE(copy, diagram.string());
    EXPECT_EQ(fs::path(copy).filename().string().rfind("afx", 0), 0u);
    EXPECT_NE(readAll(copy).find("PE=20"), std::string::npos);
    EXPECT_EQ(readAll(diagram), fixtureText()); // the document itself is not saved
    EXPECT_TRUE(diagramModified);
    EXPECT_EQ(doc()->path, diagram.string());
    // The copy is still there after the command returns, so the test removes it.
    fs::remove(copy);

    // A result of -2 gives the message about mail support, 1 the one about a message that was not
    // sent.
    struct Case {
        int status;
        const char *message;
    } failures[] = {{-2, "Unable to load mail system support."},
                    {1, "Send Mail failed to send message."}};
    for (const Case &c : failures) {
        status = c.status;
        boxes.clear();
        frame()->OnCommand(ID_FILE_SEND_MAIL);
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().text, c.message);
    }
}

TEST_F(DocumentTest, AddFileMergesTheBlocksAndMarksTheDiagramModified) {
    open(diagram);
    uint32_t count = getGlobalNodes()->count;
    setOpenFilePrompt([&](const char *title) {
        EXPECT_STREQ(title, "Add File");
        return diagram.string();
    });
    EXPECT_EQ(frame()->OnCommand(ID_ADD_FILE), 1);
    // The diagram is added to itself, so the count doubles exactly: blocks with names already in
    // use are neither merged nor skipped.
    EXPECT_EQ(getGlobalNodes()->count, 2 * count);
    EXPECT_TRUE(diagramModified);
    setOpenFilePrompt([](const char *) { return std::string(); });
    frame()->OnCommand(ID_ADD_FILE);
    EXPECT_EQ(getGlobalNodes()->count, 2 * count);
}

TEST_F(DocumentTest, SaveAllWritesEachDiagramFromItsOwnState) {
    fs::path second = work / "second.tnx";
    writeAll(second, fixtureText());
    open(diagram);
    CTarnisvcDoc *first = doc();
    ASSERT_EQ(openDocumentByName(second.c_str()), 1);
    // Opening the second file makes it the active one, so doc() now gives another document than it
    // did two lines before.
    CTarnisvcDoc *other = doc();
    ASSERT_NE(first, other);
    ASSERT_NE(first->frame, nullptr);
    // The first diagram waits in its frame's saved state; the second is current.
    first->frame->settings.endTime = 33;
    // A diagram in the background carries its change in the document's own flag; change() below
    // raises the global one, which belongs to the current diagram.
    first->modified = true;
    change(7);
    answer = IDYES;
    boxes.clear();
    frame()->OnCommand(ID_SAVE_ALL);
    // One question for each changed diagram, the one in the background included.
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_NE(readAll(diagram).find("PE=33"), std::string::npos);
    EXPECT_NE(readAll(second).find("PE=7"), std::string::npos);
    EXPECT_EQ(readAll(second).find("PE=33"), std::string::npos);
    // The current diagram is still the second, now saved.
    EXPECT_EQ(doc(), other);
    // Saving the first diagram makes use of its own settings, so the current 7 must be back in the
    // globals afterwards rather than 33.
    EXPECT_EQ(simSettings.endTime, 7.0);
    EXPECT_FALSE(diagramModified);
    EXPECT_FALSE(first->modified);

    // Nothing modified: nothing asked.
    boxes.clear();
    EXPECT_TRUE(saveAllModified());
    EXPECT_TRUE(boxes.empty());
}

// Every way of opening a file that is open already brings its window up:
// two copies would overwrite each other's edits.
TEST_F(DocumentTest, OpeningAnOpenFileActivatesItsWindow) {
    fs::path second = work / "second.tnx";
    writeAll(second, fixtureText());
    fs::create_directories(work / "sub");
    fs::create_symlink(diagram, work / "sub" / "link.tnx");
    open(diagram);
    CTarnisvcDoc *first = doc();
    ASSERT_EQ(openDocumentByName(second.c_str()), 1);
    CTarnisvcDoc *other = doc();
    ASSERT_NE(first, other);
    change(44); // an edit the other copy must not lose
    // The plain path, a detour through .. and a link all lead to pump.tnx, so comparing the names
    // as text would not be enough.
    const fs::path spellings[] = {diagram, work / "sub" / ".." / "pump.tnx", work / "sub" / "link.tnx"};
    for (const fs::path &path : spellings) {
        SCOPED_TRACE(path.string());
        // The second window is brought up again in each round; otherwise the first would be active
        // already and the check would prove nothing.
        ASSERT_EQ(openDocumentByName(second.c_str()), 1);
        ASSERT_EQ(doc(), other);
        EXPECT_EQ(openDocumentByName(path.c_str()), 1);
        EXPECT_EQ(CTarnisvcDoc::documents().size(), 2u);
        EXPECT_EQ(doc(), first);
        // The document keeps the path it was opened with, even when asked for through the link.
        EXPECT_STREQ(getDiagramPath(), diagram.c_str());
    }
    ASSERT_EQ(openDocumentByName(second.c_str()), 1);
    EXPECT_EQ(simSettings.endTime, 44.0);
    EXPECT_TRUE(diagramModified);

    // The Window menu lists both windows, the active one checked; an item
    // brings its window up.
    QMenu *window = frame()->popup("&Window");
    ASSERT_NE(window, nullptr);
    // The window list is brought up to date when the menu is about to show, so the signal is sent
    // by hand. Only the window entries are checkable, which sets them apart.
    emit window->aboutToShow();
    std::vector<QAction *> listed;
    for (QAction *action : window->actions())
        if (action->isCheckable()) listed.push_back(action);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]->text(), "&1 pump.tnx");
    EXPECT_EQ(listed[1]->text(), "&2 second.tnx");
    EXPECT_FALSE(listed[0]->isChecked());
    EXPECT_TRUE(listed[1]->isChecked());
    listed[0]->trigger();
    EXPECT_EQ(doc(), first);
    emit window->aboutToShow();
    // The entries are collected anew after the signal, because the menu may have replaced the
    // actions found before.
    listed.clear();
    for (QAction *action : window->actions())
        if (action->isCheckable()) listed.push_back(action);
    ASSERT_EQ(listed.size(), 2u); // rewritten, not added to
    EXPECT_TRUE(listed[0]->isChecked());
}

// A new diagram scrolls over the area a read one gets, and saves it.
TEST_F(DocumentTest, ANewDiagramScrollsOverTheWholeCanvas) {
    start({"-nb"});
    frame()->OnCommand(ID_FILE_NEW);
    ASSERT_EQ(doc()->path, "Diagram1");
    int width = 0, height = 0;
    getCanvasExtent(&width, &height);
    ScrollState *scroll = getScrollState();
    ASSERT_NE(scroll, nullptr);
    // Scroll positions start at 0, so the greatest is one less than the extent.
    EXPECT_EQ(scroll->hMax, width - 1);
    EXPECT_EQ(scroll->vMax, height - 1);
    ASSERT_NE(getCanvasView(), nullptr);
    // -120 is one notch of the wheel towards the user, which moves the view down by one line.
    getCanvasView()->OnMouseWheel(-120, QPoint());
    EXPECT_EQ(scroll->vPos, canvasMetrics().lineHeight);
    fs::path named = work / "new.tnx";
    setSaveAsPrompt([&](const std::string &) { return named.string(); });
    frame()->OnCommand(ID_FILE_SAVE);
    // The last number is the vertical position left by the wheel, so the line shows that the place
    // is saved along with the ranges.
    std::string expected = "Ps=" + std::to_string(width - 1) + ",0,0," + std::to_string(height - 1) + ",0," +
                           std::to_string(canvasMetrics().lineHeight) + "\n";
    EXPECT_NE(readAll(named).find(expected), std::string::npos) << readAll(named);
    // The screen it was drawn on.
    QSize screen = QGuiApplication::primaryScreen()->size();
    std::string drawnOn = "PD=" + std::to_string(screen.width()) + "x" + std::to_string(screen.height()) + "\n";
    EXPECT_NE(readAll(named).find(drawnOn), std::string::npos);
}

TEST_F(DocumentTest, OpenByPathReplacesTheCurrentDiagramOrSaysItCannot) {
    start({"-nb"});
    fs::path folder = work / "sub";
    fs::create_directories(folder);
    fs::path file = folder / "pump.tnx";
    writeAll(file, fixtureText());
    ASSERT_EQ(openDiagramFile(file.c_str()), 1);
    EXPECT_NE(nodeNamed("area"), nullptr);
    EXPECT_EQ(simSettings.endTime, 10.0);
    EXPECT_STREQ(getDiagramPath(), file.c_str());
    EXPECT_STREQ(getDiagramDir(), folder.c_str());
    // The current folder follows the opened diagram, so relative names are then looked up beside
    // it.
    EXPECT_EQ(fs::current_path(), folder);
    EXPECT_FALSE(diagramModified);

    boxes.clear();
    fs::path absent = folder / "absent.tnx";
    // The current diagram is cleared before the file is found to be absent, so a failed open does
    // not bring the old one back.
    EXPECT_EQ(openDiagramFile(absent.c_str()), 0);
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.find("Can't open " + absent.string()), std::string::npos);
    // The reset left a new, empty diagram.
    EXPECT_EQ(nodeNamed("area"), nullptr);
    EXPECT_STREQ(getDiagramPath(), "Diagram1");
}

TEST_F(DocumentTest, ADiagramOpenedByARelativeNameSavesToThatFile) {
    fs::current_path(work);
    open("pump.tnx");
    // The relative name is made absolute while the folder it refers to is still current. After the
    // change of folder below, a path kept as pump.tnx would send the save elsewhere.
    EXPECT_EQ(doc()->path, diagram.string());
    fs::current_path(oldDir);
    change();
    frame()->OnCommand(ID_FILE_SAVE);
    EXPECT_NE(readAll(diagram).find("PE=20"), std::string::npos);
    EXPECT_FALSE(diagramModified);
}
