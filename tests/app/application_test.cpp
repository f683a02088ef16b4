/*
 * Checks the program from its command line to its shutdown, then its page and printer setup. The
 * command-line tests call the parser directly and compare both the returned record and the global
 * option bits. The start-up tests build a real application from an argument list, run InitInstance
 * and look at the recorded steps, the windows, the nodes and the profile. Option bits and
 * simulation settings are globals shared by all of these tests, so a test that parses or starts
 * more than once clears the bits in between. Message boxes are collected in a list instead of
 * being answered by a user.
 */
#include "shell_test_env.h"

#include "tarnis32/app/application_help.h"
#include "tarnis32/app/application_print.h"
#include "tarnis32/app/host_startup.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/engine/execution_order.h"
#include "tarnis32/engine/run_control.h"
#include "tarnis32/model/expression_scope.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/sim_settings.h"

#include "platform/ui/window_registry.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPrinter>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

using shelltest::Args;
using shelltest::ShellTest;

// ---- Command line -------------------------------------------------------------

struct LineCase {
    std::vector<std::string> words;
    // The whole value of AppOptions after the parse, compared for equality, so a stray extra bit
    // fails the case too.
    uint32_t options;
    std::string fileName;
    int startFlags;
    // Becomes 2 when -se is the last word and its operand never came; it stays 0 when the operand
    // follows.
    int pendingOperand;
    // 170 plus the digit of the -I flag, or 0 when the command line names no method.
    int method;
    bool readOnly;
};

class CommandLineTest : public ShellTest {
  protected:
    // The argument list lives only for this call, while the result is returned by value. The
    // option bits are not part of the result: they land in the global AppOptions, which this
    // helper leaves for the caller to clear.
    CSimCmdLineInfo parse(std::vector<std::string> words) {
        Args args(std::move(words));
        CSimCmdLineInfo info;
        parseCommandLine(info, args.count, args.argv());
        return info;
    }
};

TEST_F(CommandLineTest, EveryOptionSetsItsBits) {
    // Bits add up along the line: -b gives 0x400 and -re gives 0x38, so together they give 0x438.
    // The word after -s is taken as its operand even if it looks like a flag, which is why -s -b
    // lacks 0x400. Words that are neither flags nor operands are joined with spaces into the file
    // name.
    const LineCase cases[] = {
        {{"-b"}, 0x400, "", 0, 0, 0, false},
        {{"-c"}, 0x80, "", 0, 0, 0, false},
        {{"-h"}, 0x1 | 0x4, "", 0, 0, 0, false},
        {{"-i"}, 0x1 | 0x2, "", 0, 0, 0, false},
        {{"-nb"}, 0x1, "", 0, 0, 0, false},
        {{"-ne"}, 0x10, "", 0, 0, 0, false},
        {{"-nx"}, 0, "", 0, 0, 0, false},
        {{"-o"}, 0x40, "", 0, 0, 0, false},
        {{"-r"}, 0x8, "", 0, 0, 0, false},
        {{"-re"}, 0x8 | 0x10 | 0x20, "", 0, 0, 0, false},
        {{"-rx"}, 0x8, "", 0, 0, 0, false},
        {{"-fakeRemoteOp"}, 0x4000, "", 0, 0, 0, false},
        {{"-fake"}, 0, "", 0, 0, 0, false},
        {{"-L"}, 0, "", 1, 0, 0, false},
        {{"-x"}, 0, "", 0, 0, 0, true},
        {{"-I0"}, 0, "", 0, 0, 170, false},
        {{"-I8"}, 0, "", 0, 0, 178, false},
        {{"-s", "word", "a.tnx"}, 0x2000, "a.tnx", 0, 0, 0, false},
        {{"-s", "-b"}, 0x2000, "", 0, 0, 0, false},
        {{"-se", "word", "a.tnx"}, 0, "a.tnx", 0, 0, 0, false},
        {{"a.tnx", "-se"}, 0, "a.tnx", 0, 2, 0, false},
        {{"-re", "my", "model"}, 0x38, "my model", 0, 0, 0, false},
        {{"-b", "-re", "/tmp/x y/z.tnx"}, 0x438, "/tmp/x y/z.tnx", 0, 0, 0, false},
    };
    for (const LineCase &c : cases) {
        std::string label;
        for (const std::string &w : c.words)
            label += w + " ";
        SCOPED_TRACE(label);
        // Both globals outlive a parse. Without the reset, bits set by one row would still be
        // there when the next row is compared.
        AppOptions = 0;
        remoteOpSimulation = false;
        CSimCmdLineInfo info = parse(c.words);
        EXPECT_EQ(AppOptions, c.options);
        EXPECT_EQ(info.fileName, c.fileName);
        EXPECT_EQ(info.startFlags, c.startFlags);
        EXPECT_EQ(info.pendingOperand, c.pendingOperand);
        EXPECT_EQ(info.integrationMethod, c.method);
        EXPECT_EQ(info.readOnly, c.readOnly);
    }
    EXPECT_TRUE(boxes.empty());
}

// Each flag that is none of ours is reported by name and parsing goes on;
// an -I word that names no method leaves the method alone.
TEST_F(CommandLineTest, UnknownFlagsAreReportedAndParsingGoesOn) {
    setQtAppServices(true);
    // The method flag takes exactly one digit, and 9 lies just past the last accepted one, 8. The
    // good -I4 stands after the bad ones, so a result of 174 shows that parsing went on and that
    // the errors did not block a later method.
    CSimCmdLineInfo info = parse({"-zz", "-I99", "-Ix", "-I9", "-I", "-q", "-I4", "a.tnx"});
    std::vector<std::string> texts;
    for (const auto &box : boxes)
        texts.push_back(box.text);
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Unknown command line arg: zz", "Unknown command line arg: I99",
                         "Unknown command line arg: Ix", "Unknown command line arg: I9",
                         "Unknown command line arg: I", "Unknown command line arg: q"}));
    EXPECT_EQ(info.integrationMethod, 174);
    EXPECT_EQ(info.fileName, "a.tnx");
}

TEST_F(CommandLineTest, WholeWordsAndCountedFlags) {
    // Each -d raises the level by one, so three of them give 3.
    CSimCmdLineInfo info = parse(
        {"-d", "-d", "-d", "-CvtCxClassToName", "-Embedding", "-Automation", "-fakeRemoteOp"});
    EXPECT_EQ(info.debugLevels, 3);
    EXPECT_TRUE(info.classToName);
    EXPECT_TRUE(info.embedding);
    EXPECT_TRUE(info.automation);
    EXPECT_TRUE(remoteOpSimulation);
    EXPECT_TRUE(boxes.empty());

    // The beginning of a whole-word flag is not enough to set it.
    CSimCmdLineInfo other = parse({"-Cvt"});
    EXPECT_FALSE(other.classToName);
}

TEST_F(CommandLineTest, UnknownOptionAsksAndParsingGoesOn) {
    setQtAppServices(true);
    // The box offers Abort, Retry and Ignore, but the answer makes no difference: even after Abort
    // the -b and the file name behind the bad flag are still taken.
    for (int button : {IDABORT, IDRETRY, IDIGNORE}) {
        SCOPED_TRACE(button);
        boxes.clear();
        answer = button;
        AppOptions = 0;
        CSimCmdLineInfo info = parse({"-q", "-b", "file"});
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Unknown command line arg: q");
        // The low four bits of a message box type hold its button set; the mask drops icon and
        // other style bits.
        EXPECT_EQ(boxes[0].type & 0xF, unsigned(MB_ABORTRETRYIGNORE));
        EXPECT_EQ(AppOptions, 0x400u);
        EXPECT_EQ(info.fileName, "file");
    }
}

TEST_F(CommandLineTest, CreateOptionMakesEachFollowingFileEmpty) {
    std::string before = (work / "before.tnx").string();
    std::string first = (work / "first.tnx").string();
    std::string second = (work / "second.tnx").string();
    { std::ofstream(second) << "old contents"; }
    // The option works by position. The file named before -c is not created, the missing one after
    // it is, and the existing one after it is cut to zero length. All three names still go into
    // the joined file name.
    CSimCmdLineInfo info = parse({before, "-c", first, second});
    EXPECT_FALSE(std::filesystem::exists(before));
    EXPECT_TRUE(std::filesystem::exists(first));
    EXPECT_EQ(std::filesystem::file_size(second), 0u);
    EXPECT_EQ(info.fileName, before + " " + first + " " + second);
}

TEST(DiagramFileName, ExtensionTest) {
    // The extension is compared without regard to case, and a dot in a directory name, as in
    // /x.d/model, does not count as one.
    EXPECT_TRUE(isDiagramFileName("a.tnx"));
    EXPECT_TRUE(isDiagramFileName("/x/My Model.TNX"));
    EXPECT_FALSE(isDiagramFileName("a.wav"));
    EXPECT_FALSE(isDiagramFileName("/x.d/model"));
    EXPECT_FALSE(isDiagramFileName(""));
}

TEST(DiagramFilter, StringAndCut) {
    char buffer[64];
    getDiagramFilterString(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Tarnis Diagram Files (*.tnx)|*.tnx|");
    // Eight bytes hold seven characters and the terminator, so the cut text is "Tarnis " with its
    // trailing space.
    char small[8];
    getDiagramFilterString(small, sizeof small);
    EXPECT_STREQ(small, "Tarnis ");
}

// ---- Start-up --------------------------------------------------------------------

class StartUpTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The recorder gets the address of this fixture's vector, so it must be in place before
        // start() and taken out again before the fixture is destroyed.
        setStartupRecorder(&steps);
    }
    void TearDown() override {
        // The application goes first, while the recorder and the argument list it was given are
        // still there; only then does the base fixture clean up.
        app.reset();
        setStartupRecorder(nullptr);
        ShellTest::TearDown();
    }
    // The old argument list is replaced before the old application is. A test that starts a second
    // time therefore calls app.reset() first, so that no application is left holding pointers into
    // a freed list.
    bool start(std::vector<std::string> words) {
        args = std::make_unique<Args>(std::move(words));
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        return app->InitInstance();
    }
    List *nodes() { return getGlobalNodes(); }
    int nodeCount() { return nodes() ? int(nodes()->count) : 0; }
    // Looks through the global list afresh on each call and returns the first match, or null if
    // the list or the name is absent. The pointer belongs to the open diagram, so it is not to be
    // kept across a restart.
    Node *nodeNamed(const char *name) {
        for (uint32_t i = 0; nodes() && i < nodes()->count; ++i) {
            Node *n = static_cast<Node *>(nodes()->items[i]);
            if (n && n->name && std::strcmp(n->name, name) == 0) return n;
        }
        return nullptr;
    }
    // Gives the first position of the step, or npos when it was never recorded; tests use npos to
    // show that a step was skipped.
    size_t indexOf(const std::string &step) {
        auto it = std::find(steps.begin(), steps.end(), step);
        return it == steps.end() ? std::string::npos : size_t(it - steps.begin());
    }

    std::vector<std::string> steps;
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

TEST_F(StartUpTest, StepsRunInTheirOrder) {
    ASSERT_TRUE(start({shelltest::fixtureDiagram()}));
    const char *order[] = {"registry key",
                           "profile settings",
                           "document template",
                           "help file",
                           "initCanvasClassesAndTimer",
                           "parse command line",
                           "product name",
                           "splash",
                           "main frame",
                           "frame: create",
                           "frame: read WindowPos",
                           "frame: tool bars",
                           "frame: status bar",
                           "frame: bar state",
                           "frame: initOnMainFrameCreate",
                           "hostStartUp",
                           "makeSystemVariables",
                           "hostStartUp done",
                           "frame: done",
                           "exchange menus",
                           "show state",
                           "readPreferences",
                           "first document",
                           "show main window",
                           "start autosave"};
    size_t last = 0;
    // Only the relative order is checked, so further steps may be recorded between these. A new
    // start-up step needs no entry here, but moving a listed one ahead of its predecessor fails.
    for (const char *step : order) {
        SCOPED_TRACE(step);
        size_t at = indexOf(step);
        ASSERT_NE(at, std::string::npos);
        EXPECT_GE(at, last);
        last = at;
    }
    // Nothing on this command line asks for a run, so no Go command may be queued.
    EXPECT_EQ(indexOf("post Go"), std::string::npos);
    EXPECT_EQ(QCoreApplication::organizationName(), "Corvane");
    EXPECT_EQ(QCoreApplication::applicationName(), "Tarnis 5.0");
    // No display name of its own: X would append it to every window title.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    EXPECT_EQ(app->mainFrame()->windowTitle(), "Tarnis32 ");
    // The main window in this sense is the active diagram's frame, not the application's outer
    // frame.
    EXPECT_EQ(getMainWnd(), app->mainFrame()->activeDiagramFrame());
}

// The request codes whose services the program has answer through the
// hooks the start-up installs.
TEST_F(StartUpTest, RequestsReachTheProgramsServicesAfterStartUp) {
    std::vector<std::string> opened;
    // Stands in for the browser and keeps only the file name of each page. It refers to a local
    // vector, so it has to be removed before the test returns.
    setHelpUrlOpener([&opened](const QUrl &url) {
        opened.push_back(QFileInfo(url.toLocalFile()).fileName().toStdString());
        return true;
    });
    std::filesystem::create_directories(work / "help");
    for (const char *page : {"tarnis70.html", "contents.html"})
        QFile((work / "help" / page).c_str()).open(QIODevice::WriteOnly);
    // The profile entry maps the help file's name to the folder that holds it; it is written
    // before the start so that the program can find it there.
    openAppProfile()->setValue("HTML Help/tarnis70.html", QString::fromStdString((work / "help").string()));
    ASSERT_TRUE(start({shelltest::fixtureDiagram()}));

    auto handle = reinterpret_cast<TnWindow>(tarnisRequest(TRQ_GET_WINDOW_HANDLE, nullptr, 0));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(tn::ui::windowWidget(handle), app->mainFrame());
    EXPECT_EQ(reinterpret_cast<TnWindow>(tarnisRequest(TRQ_GET_WINDOW_HANDLE, nullptr, 0)), handle);

    ASSERT_GT(nodeCount(), 0);
    Node *block = static_cast<Node *>(nodes()->items[0]);
    EXPECT_EQ(tarnisRequest(TRQ_SET_EXPRESSION_BLOCK, block, 0), 0);
    EXPECT_EQ(getExpressionNode(), block);
    // Clears the global, which would otherwise go on pointing at a node of a diagram that is about
    // to be closed.
    setExpressionNode(nullptr);

    EXPECT_EQ(tarnisRequest(TRQ_SHOW_HELP, reinterpret_cast<void *>(intptr_t(HELP_CONTENTS)), 0), 0);
    EXPECT_EQ(opened, std::vector<std::string>{"contents.html"});
    setHelpUrlOpener(nullptr);
}

TEST_F(StartUpTest, SplashShowsUnlessSuppressed) {
    ASSERT_TRUE(start({shelltest::fixtureDiagram()}));
    ASSERT_NE(getSplashScreen(), nullptr);
    EXPECT_TRUE(getSplashScreen()->isVisible());
    EXPECT_EQ(getSplashScreen()->pos(), QPoint(200, 200));
    EXPECT_TRUE(getSplashScreen()->windowFlags() & Qt::WindowStaysOnTopHint);
    app.reset();
    // The recorder keeps appending to the same vector, so without this the "splash" of the first
    // start would still be found in the loop below.
    steps.clear();
    // All three flags set bit 0x1, as the option table shows: -nb gives 0x1, -h gives 0x5 and -i
    // gives 0x3.
    for (const char *flag : {"-nb", "-h", "-i"}) {
        SCOPED_TRACE(flag);
        AppOptions = 0;
        ASSERT_TRUE(start({flag, shelltest::fixtureDiagram()}));
        EXPECT_EQ(getSplashScreen(), nullptr);
        EXPECT_EQ(indexOf("splash"), std::string::npos);
        app.reset();
    }
}

TEST_F(StartUpTest, OpensTheNamedDiagramJoinedFromWordsWithTnxAppended) {
    std::string base = shelltest::fixtureDiagram();
    base.resize(base.size() - 4); // ".../my model"
    std::string dir = base.substr(0, base.rfind('/'));
    std::filesystem::path old = std::filesystem::current_path();
    // The working directory belongs to the whole process. It is put back right after the start and
    // before the assertion, because a failed ASSERT leaves the test at once and would strand later
    // tests in this directory.
    std::filesystem::current_path(dir);
    // The two words become "my model", which exists only once .tnx is added and only relative to
    // this directory.
    bool started = start({"-nb", "my", "model"});
    std::filesystem::current_path(old);
    ASSERT_TRUE(started);
    EXPECT_EQ(app->commandLine().fileName, "my model.tnx");
    QMdiSubWindow *child = app->mainFrame()->activeDiagramFrame();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->windowTitle(), "my model.tnx");
    EXPECT_NE(nodeNamed("area"), nullptr);
    EXPECT_EQ(simSettings.endTime, 10.0);
    EXPECT_TRUE(app->mainFrame()->diagramMenusShown());
    EXPECT_NE(app->mainFrame()->popup("&Tools"), nullptr);
    // The diagram joins the recent files.
    ASSERT_FALSE(app->recentFiles().isEmpty());
    EXPECT_TRUE(app->recentFiles().first().endsWith("my model.tnx"));
}

TEST_F(StartUpTest, MissingDiagramEndsTheStart) {
    // A named file that cannot be found makes InitInstance return false with a nonzero exit
    // status, rather than opening an empty diagram.
    EXPECT_FALSE(start({"-nb", (work / "absent.tnx").string()}));
    EXPECT_NE(app->getExitStatus(), 0);
}

TEST_F(StartUpTest, PendingOperandSkipsTheDiagramTest) {
    // -se as the last argument: no diagram test; -L reopens the most recent.
    {
        auto profile = openAppProfile();
        profile->setValue("Recent File List/File1",
                          QString::fromStdString(shelltest::fixtureDiagram()));
    }
    // With -se last, its operand is pending and no file name is given. The -L flag then picks
    // File1, the entry written above, and the fixture's "area" block shows that this diagram was
    // opened.
    ASSERT_TRUE(start({"-nb", "-L", "-se"}));
    EXPECT_NE(nodeNamed("area"), nullptr);
    app.reset();
    // Without -L: a new empty diagram.
    AppOptions = 0;
    ASSERT_TRUE(start({"-nb", "-se"}));
    ASSERT_NE(app->mainFrame()->activeDiagramFrame(), nullptr);
    EXPECT_EQ(app->mainFrame()->activeDiagramFrame()->windowTitle(), "Diagram1");
    EXPECT_EQ(nodeNamed("area"), nullptr);
}

TEST_F(StartUpTest, MethodAndReadOnlyApplyToTheFirstDiagram) {
    ASSERT_TRUE(start({"-nb", "-I5", "-x", shelltest::fixtureDiagram()}));
    // 170 plus the digit 5. The settings are read after the diagram has been loaded, so the
    // command line has to win over what the file holds.
    EXPECT_EQ(simSettings.integrationMethod, 175);
    EXPECT_TRUE(simSettings.viewOptions & VIEW_READ_ONLY);
}

TEST_F(StartUpTest, GoRunsTheDiagram) {
    ASSERT_TRUE(start({"-nb", shelltest::fixtureDiagram()}));
    CMainFrame *frame = app->mainFrame();
    for (QAction *go : frame->actionsOf(ID_GO)) {
        // Actions marked with the "greyed" property are left out; the remaining ones have to be
        // enabled while no run is active.
        if (!go->property("greyed").toBool()) {
            EXPECT_TRUE(go->isEnabled());
        }
    }
    // The command returns only when the run is over, so the results can be read on the next lines.
    EXPECT_EQ(frame->OnCommand(ID_GO), 1);
    EXPECT_TRUE(lastRunStarted());
    Node *area = nodeNamed("area");
    ASSERT_NE(area, nullptr);
    // This is the integral of 0.25 (0.5 + sin t) from 0 to 10: 0.25 (5 + 1 + 0.839) = 1.7098. The
    // tolerance leaves room for the error of the numerical integration.
    EXPECT_NEAR(area->output.v.d, 0.25 * (0.5 * 10 + 1 - std::cos(10.0)), 0.01);
    EXPECT_EQ(simSettings.currentTime, 10.0);
    // The end-of-run message came through the Qt services.
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.find("Simulation complete"), std::string::npos);
}

TEST_F(StartUpTest, StopGetsThroughTheRunAndCloseIsRefused) {
    ASSERT_TRUE(start({"-nb", shelltest::fixtureDiagram()}));
    CMainFrame *frame = app->mainFrame();
    QMdiSubWindow *child = frame->activeDiagramFrame();
    ASSERT_NE(child, nullptr);
    simSettings.endTime = 1e6; // far more steps than the test waits for
    bool closeGreyed = false, goGreyed = false, stillOpen = false;
    // Set before Go because the command does not return until the run ends. The timer fires from
    // the event handling inside the run, and the flags carry what it saw to the checks afterwards.
    QTimer::singleShot(50, [&] {
        ASSERT_TRUE(isSimulationActive());
        closeGreyed = true;
        for (QAction *a : frame->actionsOf(ID_FILE_CLOSE))
            closeGreyed = closeGreyed && !a->isEnabled();
        goGreyed = true;
        for (QAction *a : frame->actionsOf(ID_GO))
            goGreyed = goGreyed && !a->isEnabled();
        // Closing is tried both ways, through the menu command and through the window itself, and
        // the window must still be in the list after both. Stop comes last because it ends the
        // state being observed.
        frame->OnCommand(ID_FILE_CLOSE);
        child->close();
        stillOpen = frame->mdiArea()->subWindowList().contains(child);
        frame->OnCommand(ID_STOP);
    });
    frame->OnCommand(ID_GO);
    EXPECT_TRUE(closeGreyed);
    EXPECT_TRUE(goGreyed);
    EXPECT_TRUE(stillOpen);
    // A time short of the end shows that Stop cut the run off and that it did not simply finish.
    EXPECT_LT(simSettings.currentTime, 1e6);
    EXPECT_FALSE(isSimulationActive());
    EXPECT_FALSE(frame->closeDisabled());
}

TEST_F(StartUpTest, RunAtStartExitsAfterTheRun) {
    ASSERT_TRUE(start({"-re", shelltest::fixtureDiagram()}));
    // The run option queues the Go command during start-up; the run itself takes place later,
    // inside Run().
    EXPECT_NE(indexOf("post Go"), std::string::npos);
    EXPECT_EQ(indexOf("start autosave"), std::string::npos);
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        // Keeps a run that never exits from hanging the test. The exit code 9 differs from the
        // expected 0, and the flag tells a timeout from another failure.
        timedOut = true;
        QCoreApplication::exit(9);
    });
    guard.start(30000);
    EXPECT_EQ(app->Run(), 0);
    EXPECT_FALSE(timedOut);
    Node *area = nodeNamed("area");
    ASSERT_NE(area, nullptr);
    // The same value as the closed form in GoRunsTheDiagram, here worked out: 0.25 (6 - cos 10).
    EXPECT_NEAR(area->output.v.d, 1.7098, 0.01);
    for (const shelltest::Box &box : boxes)
        EXPECT_EQ(box.text.find("Simulation complete"), std::string::npos);
}

TEST_F(StartUpTest, ShutDownSavesThePlacement) {
    ASSERT_TRUE(start({"-nb", shelltest::fixtureDiagram()}));
    CMainFrame *frame = app->mainFrame();
    // Sizes unlike any default, so that values read back can only have come from this window.
    frame->setGeometry(40, 50, 700, 500);
    QMdiSubWindow *child = frame->activeDiagramFrame();
    ASSERT_NE(child, nullptr);
    child->setGeometry(10, 20, 400, 300);
    frame->OnCommand(ID_APP_EXIT);
    auto profile = openAppProfile();
    WindowPlacement placement;
    ASSERT_EQ(readWindowPlacement(&placement), 1);
    // The record holds the edges, while QRect wants a width and a height: the child's 10 and 400
    // are stored as left 10 and right 410.
    QRect saved(placement.left, placement.top, placement.right - placement.left,
                placement.bottom - placement.top);
    EXPECT_EQ(saved, frame->geometry());
    EXPECT_EQ(placement.showCmd, unsigned(SW_SHOWNORMAL));
    ASSERT_EQ(readChildWindowPlacement(&placement), 1);
    EXPECT_EQ(placement.left, 10);
    EXPECT_EQ(placement.top, 20);
    EXPECT_EQ(placement.right, 410);
    EXPECT_EQ(placement.bottom, 320);
    EXPECT_TRUE(profile->contains("Settings/splitPos"));
    EXPECT_TRUE(profile->contains("BarState/General"));

    // The next start takes the placement back.
    app.reset();
    ASSERT_TRUE(start({"-nb", shelltest::fixtureDiagram()}));
    // Compared with the saved rectangle rather than with the numbers set above, so the test holds
    // even if the window system adjusted the frame.
    EXPECT_EQ(app->mainFrame()->geometry(), saved);
    EXPECT_EQ(app->mainFrame()->activeDiagramFrame()->geometry(), QRect(10, 20, 400, 300));
}

TEST_F(StartUpTest, AutosaveIntervalZeroBecomesFive) {
    ASSERT_TRUE(start({"-nb", shelltest::fixtureDiagram()}));
    simSettings.autosaveOn = 1;
    simSettings.autosaveMinutes = 0;
    // An interval of zero is replaced by 5 minutes, or 300000 ms, and the new value is written
    // back to the settings as well as used for the timer.
    app->startAutosaveTimer();
    EXPECT_TRUE(app->autosaveTimerRunning());
    EXPECT_EQ(app->autosaveIntervalMs(), 5 * 60000);
    EXPECT_EQ(simSettings.autosaveMinutes, 5);
    simSettings.autosaveOn = 0;
    // The same call also stops a running timer when autosave has been switched off, so it is to be
    // called after each change of the settings.
    app->startAutosaveTimer();
    EXPECT_FALSE(app->autosaveTimerRunning());
}

class Thrower : public QObject {
  public:
    bool event(QEvent *e) override {
        // Only the User event throws; the rest take the normal path, so creating and destroying
        // the object does not set off the error.
        if (e->type() == QEvent::User) throw std::runtime_error("boom");
        return QObject::event(e);
    }
};

TEST_F(StartUpTest, ExceptionEscapingAHandlerShowsAMessageAndGoesOn) {
    // A process has a single application object. When an earlier test has already made one of
    // another class, the handling under test is not in place and the case is skipped.
    if (!qobject_cast<TnQtApplication *>(QCoreApplication::instance()))
        GTEST_SKIP() << "another test made the application";
    ASSERT_TRUE(start({"-nb", shelltest::fixtureDiagram()}));
    Thrower thrower;
    QEvent event(QEvent::User);
    // The exception must not reach the caller: sendEvent returns false and a single box with an OK
    // button is shown.
    EXPECT_FALSE(QCoreApplication::sendEvent(&thrower, &event));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Unexpected event. Save your work and restart.");
    EXPECT_EQ(boxes[0].type & 0xF, unsigned(MB_OK));
}

} // namespace

namespace {

class PrintSetupTest : public StartUpTest {
  protected:
    void SetUp() override {
        StartUpTest::SetUp();
        // Print settings are global and outlive the application, so they are reset before the test
        // for known defaults and afterwards for the tests that follow.
        resetPrintSettings();
    }
    void TearDown() override {
        // The responders may hold references to locals of the finished test, so they are dropped
        // before anything else is taken down.
        setPageSetupResponder(nullptr);
        setPrinterSetupResponder(nullptr);
        resetPrintSettings();
        StartUpTest::TearDown();
    }
};

TEST_F(PrintSetupTest, PageSetupStoresMarginsFlagsAndTexts) {
    ASSERT_TRUE(start({"-nb"}));
    EXPECT_STREQ(getPrintHeaderText(), "Tarnis-$F");
    EXPECT_STREQ(getPrintFooterText(), "$G; $S; $I; $O$R$p");
    // Written after the start, so the header can reach the dialog only if the command reads the
    // profile when it opens.
    openAppProfile()->setValue("Settings/Header", "From profile $D");
    PageSetupFields seen;
    // Takes the place of the dialog. It copies the fields before changing them, so "seen" holds
    // what the user would have been shown; returning true means OK.
    setPageSetupResponder([&seen](PageSetupFields &fields) {
        seen = fields;
        fields.left = 750;
        fields.right = 500;
        fields.top = 1250;
        fields.bottom = 0;
        fields.tilePages = true;
        fields.footer = "page $p";
        fields.page.setPageSize(QPageSize(QPageSize::A4));
        fields.page.setOrientation(QPageLayout::Landscape);
        return true;
    });
    EXPECT_EQ(app->mainFrame()->OnCommand(ID_FILE_PAGE_SETUP), 1);
    // The dialog saw the profile's header and the default footer.
    EXPECT_EQ(seen.header, "From profile $D");
    EXPECT_EQ(seen.footer, "$G; $S; $I; $O$R$p");
    const PageSetupRecord &r = pageSetupRecord();
    // The dialog counts in thousandths and the record in whole units, so 750 is stored as 0.75.
    EXPECT_DOUBLE_EQ(r.leftMargin, 0.75);
    EXPECT_DOUBLE_EQ(r.rightMargin, 0.5);
    EXPECT_DOUBLE_EQ(r.topMargin, 1.25);
    EXPECT_DOUBLE_EQ(r.bottomMargin, 0.0);
    EXPECT_EQ(r.landscape, 1);
    EXPECT_EQ(r.tilePages, 1);
    EXPECT_EQ(r.fitToPage, 0);
    EXPECT_STREQ(getPrintFooterText(), "page $p");
    auto profile = openAppProfile();
    EXPECT_EQ(profile->value("Settings/Header").toString(), "From profile $D");
    EXPECT_EQ(profile->value("Settings/Footer").toString(), "page $p");

    // The margins come back in thousandths the next time.
    setPageSetupResponder([&seen](PageSetupFields &fields) {
        seen = fields;
        return true;
    });
    app->mainFrame()->OnCommand(ID_FILE_PAGE_SETUP);
    EXPECT_EQ(seen.left, 750);
    EXPECT_EQ(seen.top, 1250);
    EXPECT_TRUE(seen.tilePages);
}

TEST_F(PrintSetupTest, CancelKeepsTheRecordButNotAnOverlongText) {
    ASSERT_TRUE(start({"-nb"}));
    // Returning false means Cancel: the edits made to the fields are thrown away, and neither the
    // record nor the profile changes.
    setPageSetupResponder([](PageSetupFields &fields) {
        fields.left = 9000;
        fields.header = "changed";
        return false;
    });
    app->mainFrame()->OnCommand(ID_FILE_PAGE_SETUP);
    EXPECT_DOUBLE_EQ(pageSetupRecord().leftMargin, 1.0);
    EXPECT_STREQ(getPrintHeaderText(), "Tarnis-$F");
    EXPECT_FALSE(openAppProfile()->contains("Settings/Header"));

    // Texts longer than the buffers are cut to 255 characters.
    setPageSetupResponder([](PageSetupFields &fields) {
        fields.header = QString(300, 'h');
        return true;
    });
    app->mainFrame()->OnCommand(ID_FILE_PAGE_SETUP);
    // 255 characters and the terminator fill a buffer of 256 bytes.
    EXPECT_EQ(std::strlen(getPrintHeaderText()), 255u);
}

TEST_F(PrintSetupTest, PrinterSetupTakesTheOrientation) {
    ASSERT_TRUE(start({"-nb"}));
    // Landscape comes first, so the portrait round shows that the flag is cleared again and not
    // merely left at its starting value.
    for (auto orientation : {QPageLayout::Landscape, QPageLayout::Portrait}) {
        setPrinterSetupResponder([orientation](QPrinter &printer) {
            printer.setPageOrientation(orientation);
            return true;
        });
        EXPECT_EQ(app->mainFrame()->OnCommand(ID_FILE_PRINT_SETUP), 1);
        EXPECT_EQ(pageSetupRecord().landscape, orientation == QPageLayout::Landscape ? 1 : 0);
    }
}

TEST(HeaderCodes, AppendTheirCodeCutTo255) {
    EXPECT_EQ(appendHeaderCode("Tarnis-", 273), "Tarnis-$F");
    EXPECT_EQ(appendHeaderCode("", 274), "$p");
    // A number that stands for no code leaves the text as it was.
    EXPECT_EQ(appendHeaderCode("x", 999), "x");
    QString full(254, 'a');
    // 254 characters and a two-character code make 256, one too many, so the cut goes through the
    // code and leaves its "$" alone.
    EXPECT_EQ(appendHeaderCode(full, 268), full + "$");
    EXPECT_EQ(appendHeaderCode(QString(300, 'b'), 266).size(), 255);
}

} // namespace
