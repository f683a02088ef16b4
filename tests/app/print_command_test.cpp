// File Print and quiet printing in the started program: the diagram opened
// from the command line goes to a PDF with its header, and the margins a
// user set come back with the saved diagram.
#include "shell_test_env.h"

#include "tarnis32/app/application_print.h"
#include "tarnis32/app/block_window.h"
#include "tarnis32/app/diagram_print.h"
#include "tarnis32/app/document.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"

#include <QCoreApplication>
#include <QPrinter>
#include <QPrinterInfo>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

using shelltest::Args;

// Runs the started program with the print dialog replaced by a responder function and judges
// printing by the file left on disk. The fixture gives each test its own copy of a diagram, and
// start() opens it; from there a test goes through a menu command, a window hook or a direct call.
// The helper here collects a shell command's standard output so that a PDF can be inspected; a
// command that gives no output yields an empty string, which fails the searches made in it. Print
// settings outlive a single test, so the fixture resets them before and after.
std::string run(const std::string &command) {
    std::string out;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

class PrintCommandTest : public shelltest::ShellTest {
  protected:
    // The base setup comes first because it empties and creates the work folder the diagram is
    // copied into.
    void SetUp() override {
        ShellTest::SetUp();
        resetPrintSettings();
        diagram = work / "my model.tnx";
        std::filesystem::copy_file(shelltest::fixtureDiagram(), diagram);
    }
    void TearDown() override {
        // A responder may hold references to locals of the finished test, so it is dropped before
        // the application is torn down.
        setPrintDialogResponder(nullptr);
        app.reset();
        // One deletion can queue others, hence several rounds. The explicit sendPostedEvents is
        // needed because processEvents alone need not deliver deferred deletes outside a running
        // event loop.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        resetPrintSettings();
        ShellTest::TearDown();
    }
    bool start() {
        // The words are kept in a member because the application is handed pointers into them.
        args = std::make_unique<Args>(std::vector<std::string>{"-nb", diagram.string()});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        bool started = app->InitInstance();
        if (app->mainFrame()) app->mainFrame()->updateCommandStates();
        return started;
    }
    std::filesystem::path diagram;
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

} // namespace

TEST_F(PrintCommandTest, FilePrintWritesTheShownLevelWithItsHeader) {
    ASSERT_TRUE(start());
    const std::string pdf = (work / "printed.pdf").string();
    PrintOptions chosen;
    setPrintDialogResponder([&](QPrinter &printer, PrintOptions &options) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        options.fitToPage = true;
        chosen = options;
        return true;
    });
    EXPECT_EQ(app->mainFrame()->OnCommand(ID_FILE_PRINT), 1);
    EXPECT_EQ(chosen.range, PrintRange::All);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    // The single quotes keep the path one shell word.
    EXPECT_NE(run("pdfinfo '" + pdf + "'").find("Pages:"), std::string::npos);
    const std::string text = run("pdftotext '" + pdf + "' -");
    EXPECT_NE(text.find("Tarnis-"), std::string::npos) << text;
    EXPECT_EQ(pageSetupRecord().fitToPage, 1);

    // Cancel prints nothing.
    std::filesystem::remove(pdf);
    setPrintDialogResponder([](QPrinter &, PrintOptions &) { return false; });
    // A cancelled print also returns 1, so only the missing file shows that nothing was printed.
    EXPECT_EQ(printDiagram(nullptr, 1), 1);
    EXPECT_FALSE(std::filesystem::exists(pdf));
}

// A block window's system menu prints through the same dialog.
TEST_F(PrintCommandTest, ABlocksSystemMenuPrintsItsLevel) {
    ASSERT_TRUE(start());
    ASSERT_NE(blockWindowHooks().printDiagram, nullptr);
    List *nodes = getGlobalNodes();
    ASSERT_TRUE(nodes && nodes->count > 0);
    const std::string pdf = (work / "block.pdf").string();
    bool asked = false;
    setPrintDialogResponder([&](QPrinter &printer, PrintOptions &) {
        asked = true;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        return true;
    });
    blockWindowHooks().printDiagram(static_cast<Node *>(nodes->items[0]), 0);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(std::filesystem::exists(pdf));
}

TEST_F(PrintCommandTest, QuietPrintWithoutAPrinterWritesAPdfBesideTheDiagram) {
    if (!QPrinterInfo::defaultPrinter().isNull()) GTEST_SKIP() << "a default printer is installed";
    ASSERT_TRUE(start());
    // Without a preset file name, the expected path can only come from the diagram's own name.
    appPrinter().setOutputFileName(QString());
    EXPECT_EQ(printDiagram(nullptr, 1, true), 0);
    EXPECT_TRUE(std::filesystem::exists(work / "my model.pdf"));
}

TEST_F(PrintCommandTest, MarginsComeBackWithTheSavedDiagram) {
    ASSERT_TRUE(start());
    PageSetupRecord &page = pageSetupRecord();
    // Four different values make a swapped pair visible: the PM record holds right, left, top,
    // bottom. Each is exact in binary, so plain equality works after the round trip through text.
    page.leftMargin = 0.5, page.rightMargin = 0.75, page.topMargin = 1.5, page.bottomMargin = 2;
    std::string text = serializeDiagramText(false);
    EXPECT_NE(text.find("PM=0.75,0.5,1.5,2\n"), std::string::npos);
    // Clears the margins in memory, so that the values checked below must come from the file.
    resetPrintLayout();
    std::FILE *file = std::fopen((work / "margins.tnx").c_str(), "w");
    std::fputs(text.c_str(), file);
    std::fclose(file);
    ASSERT_EQ(openDiagramFile((work / "margins.tnx").c_str()), 1);
    EXPECT_EQ(page.leftMargin, 0.5);
    EXPECT_EQ(page.rightMargin, 0.75);
    EXPECT_EQ(page.topMargin, 1.5);
    EXPECT_EQ(page.bottomMargin, 2);
}
