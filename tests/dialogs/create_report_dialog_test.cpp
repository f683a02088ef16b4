// The Create Report dialog: the option word in the check boxes and back,
// writing the report and showing it.
#include "dialog_test_services.h"

#include "platform/ui/qt_dlg_handle.h"
#include "tarnis32/dialogs/create_report_dialog.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/global_nodes.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace tn::ui;
namespace fs = std::filesystem;

namespace {

// The position in this array is the bit number in ReportOptions::flags and the value is the id of
// that bit's check box. The ids don't follow bit order, so the order here must match the dialog's
// mapping: bit 4, for example, is box 1630, the one REPORT_ALIASES turns on.
const int kBoxes[] = {1627, 1626, 1629, 1625, 1630, 1628}; // bits 0..5

// Reads the whole file through its stream buffer. A file that can't be opened gives an empty
// string rather than an error, so a report that was not written shows up as a failed text search
// in the caller.
std::string slurp(const fs::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test a fake services object, an empty global node list and a scratch folder. The test
// puts its user actions in services.script, and they run once the dialog is up. The services and
// the node list are reached through global pointers, so both are cleared again before the
// fixture's members go away.
class CreateReportDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        // The process id keeps test processes running side by side apart. Tests in one process
        // share the path, so TearDown has to empty it for the next one.
        root = fs::temp_directory_path() / ("tn_report_dlg_" + std::to_string(getpid()));
        fs::create_directories(root);
    }
    void TearDown() override {
        // The items go first, then the list itself, and the global pointer last, because both
        // frees fetch the list through it.
        freeListItems(getGlobalNodes());
        gfree(getGlobalNodes());
        setGlobalNodes(nullptr);
        setAppServices(nullptr);
        fs::remove_all(root);
    }
    DialogTestServices services;
    fs::path root;
};

TEST_F(CreateReportDialogTest, EachBitShowsItsOwnBoxAndTheBoxesRebuildTheWord) {
    for (int bit = 0; bit < 6; ++bit) {
        SCOPED_TRACE(bit);
        ReportOptions options{1 << bit, "kept.txt"};
        std::vector<int> shown;
        services.script = [&](FakeDlgHandle &d) {
            EXPECT_EQ(d.caption(), "Create Report");
            EXPECT_EQ(d.itemText(1649), "kept.txt");
            for (int id : kBoxes) shown.push_back(d.buttonState(id));
            // The word comes back from the boxes: this bit off, the next on.
            d.checkButton(kBoxes[bit], 0);
            // The modulo wraps the last bit to the first: with bit 5 the word goes in as 32 and
            // must come back as 1.
            d.checkButton(kBoxes[(bit + 1) % 6], 1);
            d.type(1649, "other.txt");
            // Button 2 is Done here: it ends the dialog with IDOK and the edits are kept, as the
            // checks after the run show.
            d.click(2);
        };
        EXPECT_EQ(runCreateReportDialog(options), IDOK);
        std::vector<int> expected(6, 0);
        expected[bit] = 1;
        // Comparing all six states catches a bit that also ticks a neighbour's box, not just one
        // that misses its own.
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(options.flags, 1 << ((bit + 1) % 6));
        EXPECT_EQ(options.fileName, "other.txt");
    }
}

// Presses the create button twice within one dialog run and compares the two reports. The file is
// read inside the script, between the presses, since after the run just the second report is left.
TEST_F(CreateReportDialogTest, CreateWritesTheNamedFileEachTimeAndTheDialogStaysOpen) {
    fs::path file = root / "report.txt";
    ReportOptions options{0, file.string()};
    std::string first;
    services.script = [&](FakeDlgHandle &d) {
        d.click(1651);
        EXPECT_FALSE(d.ended());
        first = slurp(file);
        // With the first report gone, the text read after the run can come from the second press
        // alone.
        fs::remove(file);
        d.click(1651);
        EXPECT_FALSE(d.ended());
        d.click(2);
    };
    runCreateReportDialog(options);
    EXPECT_NE(first.find("Report for "), std::string::npos) << first;
    EXPECT_NE(first.find("Stats: 0 blocks, 0 layers"), std::string::npos) << first;
    // The second press wrote the same report again (the time line may differ).
    std::string second = slurp(file);
    // Comparing from "Title:" on leaves out the lines before it. If the word is missing, find
    // returns npos and substr throws, which fails the test as well.
    EXPECT_EQ(second.substr(second.find("Title:")), first.substr(first.find("Title:")));
}

// Replaces both outside parts: a responder answers the file dialog, and a shell script named in
// VISUAL acts as the viewer and leaves its argument in a file that the test reads back.
TEST_F(CreateReportDialogTest, BrowseTakesThePickedPathAndViewShowsTheTypedOne) {
    fs::path picked = root / "picked.txt", args = root / "args.txt", viewer = root / "viewer.sh";
    // The brackets mark where the argument begins and ends. A name with spaces that was split on
    // the way would arrive as "[" plus its first piece, and an empty argument would still give a
    // line to read.
    std::ofstream(viewer) << "#!/bin/sh\necho \"[$1]\" > '" << args.string() << "'\n";
    fs::permissions(viewer, fs::perms::owner_all);
    const char *saved = std::getenv("VISUAL");
    // Copied because the setenv below may invalidate the pointer getenv returned. Afterwards saved
    // is just tested for null, to tell an unset variable from an empty one.
    std::string keep = saved ? saved : "";
    setenv("VISUAL", viewer.c_str(), 1);
    std::vector<FileDialogRequest> requests;
    setFileDialogResponder([&](const FileDialogRequest &r) {
        requests.push_back(r);
        return picked.string();
    });
    ReportOptions options{REPORT_ALIASES, "tnxreport.txt"};
    fs::path typed = root / "not written yet.txt";
    services.script = [&](FakeDlgHandle &d) {
        d.click(1648);
        EXPECT_EQ(d.itemText(1649), picked.string());
        d.type(1649, typed.string());
        d.click(1652); // nothing was written: the viewer gets the name all the same
        EXPECT_FALSE(d.ended());
        d.click(2);
    };
    runCreateReportDialog(options);
    // The responder holds references to locals of this test, so it must be gone before they are.
    setFileDialogResponder(nullptr);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].flags & OFN_OVERWRITEPROMPT);
    std::string got;
    // The viewer's output may arrive after the dialog has returned, so the file is polled for up
    // to 200 x 10 ms, about two seconds. It is opened afresh each round, as it may not exist yet.
    for (int i = 0; i < 200 && got.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(args);
        std::getline(in, got);
    }
    EXPECT_EQ(got, "[" + typed.string() + "]");
    EXPECT_FALSE(fs::exists(typed));
    if (saved)
        setenv("VISUAL", keep.c_str(), 1);
    else
        unsetenv("VISUAL");
}

TEST_F(CreateReportDialogTest, TheCommandRemembersWhatTheDialogEndedWith) {
    // reportOptions() hands out a reference to state that outlives the test, so it is reset before
    // the run and again after it.
    reportOptions() = ReportOptions{};
    services.script = [](FakeDlgHandle &d) {
        d.checkButton(1630, 1);
        d.type(1649, "aliases.txt");
        d.click(2);
    };
    createReportCommand();
    EXPECT_EQ(reportOptions().flags, REPORT_ALIASES);
    EXPECT_EQ(reportOptions().fileName, "aliases.txt");
    reportOptions() = ReportOptions{};
}

// On the Qt dialog: the real boxes and buttons, Create writes, Done ends.
class CreateReportQtTest : public CreateReportDialogTest {
  protected:
    // The base set-up installs the fake services first, then qt takes their place. Swapping the
    // two calls would leave the fake dialog in use.
    void SetUp() override {
        CreateReportDialogTest::SetUp();
        setAppServices(&qt);
    }
    // The driver lambda refers to locals of the finished test, so it is dropped before the rest is
    // taken down.
    void TearDown() override {
        setDialogDriver(nullptr);
        CreateReportDialogTest::TearDown();
    }
    class Services : public DialogTestServices {
      public:
        // The qualified call skips DialogTestServices' own version and runs the real Qt dialog,
        // while other services still come from the test class.
        intptr_t runModalDialog(const char *name, TnDialogProc proc, intptr_t param) override {
            return QtAppServices::runModalDialog(name, proc, param);
        }
    } qt;
};

TEST_F(CreateReportQtTest, TheQtDialogShowsTheWordAndWritesTheReport) {
    fs::path file = root / "qt report.txt";
    ReportOptions options{REPORT_ALIASES, "tnxreport.txt"};
    std::vector<bool> checked;
    setDialogDriver([&](QtDlgHandle &h) {
        EXPECT_EQ(h.caption(), "Create Report");
        for (int id : kBoxes) checked.push_back(qobject_cast<QCheckBox *>(h.itemWidget(id))->isChecked());
        // click() toggles, so this turns the comments box on just because it starts unchecked, as
        // the first entry of checked confirms.
        qobject_cast<QCheckBox *>(h.itemWidget(1627))->click();
        qobject_cast<QLineEdit *>(h.itemWidget(1649))->setText(QString::fromStdString(file.string()));
        qobject_cast<QPushButton *>(h.itemWidget(1651))->click();
        EXPECT_FALSE(h.ended());
        qobject_cast<QPushButton *>(h.itemWidget(2))->click();
    });
    EXPECT_EQ(runCreateReportDialog(options), IDOK);
    EXPECT_EQ(checked, (std::vector<bool>{false, false, false, false, true, false}));
    EXPECT_EQ(options.flags, REPORT_ALIASES | REPORT_COMMENTS);
    EXPECT_NE(slurp(file).find("Global Aliases:"), std::string::npos) << slurp(file);
}

} // namespace

// "..." opens where the result file lies: a full path's folder, and for a
// bare name the current directory, where the report is written.
TEST_F(CreateReportDialogTest, BrowseStartsInTheResultFilesFolder) {
    // Two cases run against two different folders, so a browse that used the current directory for
    // a full path, or the reverse, would open in the wrong one.
    fs::path folder = root / "reports";
    fs::create_directories(folder);
    fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    std::error_code ec;
    // The current directory belongs to the whole process. It is put back at the end, before
    // TearDown removes the folder it points into.
    fs::path keep = fs::current_path(ec);
    fs::current_path(elsewhere);
    struct Case {
        std::string fileName;
        fs::path folder;
    } cases[] = {{(folder / "week.txt").string(), folder}, {"tnxreport.txt", elsewhere}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fileName);
        std::vector<FileDialogRequest> requests;
        setFileDialogResponder([&](const FileDialogRequest &r) {
            requests.push_back(r);
            // An empty string is how the responder reports that the user cancelled.
            return std::string();
        });
        ReportOptions options{0, c.fileName};
        services.script = [&](FakeDlgHandle &d) {
            d.click(1648);
            d.click(2);
        };
        runCreateReportDialog(options);
        setFileDialogResponder(nullptr);
        ASSERT_EQ(requests.size(), 1u);
        // Appending "" gives the expected folder a trailing separator, and lexically_normal keeps
        // it, so the requested directory must end in one too.
        EXPECT_EQ(fs::path(requests[0].directory).lexically_normal(),
                  (c.folder / "").lexically_normal());
        EXPECT_EQ(fs::path(requests[0].initialName).filename(), fs::path(c.fileName).filename());
        EXPECT_EQ(options.fileName, c.fileName); // a cancelled browse keeps the name
    }
    fs::current_path(keep);
}
