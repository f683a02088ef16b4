// The help pages the build writes: every page the program asks for exists,
// no page links to one that does not, and the viewer shows a page with its
// links kept inside the help.
#include "tarnis32/app/application_help.h"
#include "tarnis32/app/help_viewer.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/help_topics.h"

#include <QApplication>
#include <QDialog>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path helpDir = TN_HELP_DIR;

bool pageExists(const QString &page) {
    return fs::exists(helpDir / page.toStdString());
}

std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(HelpPages, EveryRequestOfTheProgramHasItsPage) {
    ASSERT_TRUE(fs::exists(helpDir / "tarnis70.html")) << helpDir;
    struct Request {
        int code;
        uintptr_t datum;
        std::string what;
    };
    std::vector<Request> requests = {{HELP_CONTENTS, 0, "contents"},
                                     {HELP_INDEX, 0, "index"},
                                     {HELP_DEFAULT, 0, "default topic"}};
    for (uintptr_t i = 0; i < helpDialogTopics().size(); ++i)
        requests.push_back({HELP_DIALOG, i, "dialog topic " + std::to_string(i)});
    for (const HelpContextEntry &e : helpContextMap())
        requests.push_back({HELP_CONTEXT, e.contextId, "context " + std::to_string(e.contextId)});
    // Block dialogs ask by type name; the other keywords the program passes.
    std::vector<std::string> keywords = {"noise", "timeStamp", "Block Reference", "Generate code",
                                         "Find (Edit)"};
    NodeGenInfo *rows = getBuiltinNodeTypes();
    for (int i = 0; i < BUILTIN_TYPE_ROWS; ++i)
        if (isBlockTypeRow(&rows[i])) keywords.push_back(rows[i].name);
    for (const std::string &k : keywords) requests.push_back({HELP_KEYWORD, 0, k});
    for (const Request &r : requests) {
        QString page = r.code == HELP_KEYWORD
                           ? helpPageFor(r.code, reinterpret_cast<uintptr_t>(r.what.c_str()))
                           : helpPageFor(r.code, r.datum);
        EXPECT_TRUE(pageExists(page)) << r.what << ": " << page.toStdString();
        // A mapped request has a page of its own, not the default topic.
        if (r.code == HELP_CONTEXT || r.code == HELP_DIALOG || r.code == HELP_KEYWORD) {
            EXPECT_NE(page, helpFileName()) << r.what;
        }
    }
    // "noise" shares the page of "uniform", and that page names both.
    EXPECT_EQ(helpPageFor(HELP_KEYWORD, uintptr_t("noise")), "keyword-uniform.html");
    EXPECT_NE(readFile(helpDir / "keyword-uniform.html").find("noise"), std::string::npos);
    // Block names made of signs have pages of their own.
    EXPECT_NE(helpPageFor(HELP_KEYWORD, uintptr_t("*")), helpPageFor(HELP_KEYWORD, uintptr_t("/")));
}

TEST(HelpPages, NoPageLinksToAMissingOne) {
    std::regex link("href=\"([^\"]*)\"");
    int pages = 0, links = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator(helpDir)) {
        if (entry.path().extension() != ".html") continue;
        ++pages;
        std::string text = readFile(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
            std::string target = (*it)[1];
            ++links;
            EXPECT_EQ(target.find(':'), std::string::npos)
                << entry.path().filename() << " leaves the help: " << target;
            EXPECT_TRUE(fs::exists(helpDir / target.substr(0, target.find('#'))))
                << entry.path().filename() << " -> " << target;
        }
    }
    // A page per block type, the topics, contents, index.
    EXPECT_GT(pages, 150);
    EXPECT_GT(links, 3 * pages);
}

// Each page of a dialog or a block says what it does, what it takes, what
// it gives and its parameters, and links the dialogs and blocks it names.
TEST(HelpPages, PagesSayWhatTheyDoAndLinkWhatTheyName) {
    std::vector<std::string> pages;
    for (const fs::directory_entry &entry : fs::directory_iterator(helpDir)) {
        std::string name = entry.path().filename().string();
        bool topic = name.rfind("topic", 0) == 0;
        bool block = name.rfind("keyword-", 0) == 0 && name != "keyword-block_20reference.html";
        if (topic || block) pages.push_back(name);
    }
    ASSERT_GT(pages.size(), 150u);
    std::map<std::string, std::string> described; // "What it does" -> the page
    for (const std::string &name : pages) {
        SCOPED_TRACE(name);
        std::string text = readFile(helpDir / name);
        for (const char *section : {"<h2>What it does</h2>", "<h2>Inputs</h2>", "<h2>Outputs</h2>",
                                    "<h2>Parameters</h2>"})
            EXPECT_NE(text.find(section), std::string::npos) << section;
        // Each block's page says what that block does, not what its category does.
        if (name.rfind("keyword-", 0) == 0) {
            size_t start = text.find("<h2>What it does</h2>");
            std::string does = text.substr(start, text.find("<h2>Inputs</h2>") - start);
            EXPECT_TRUE(described.insert({does, name}).second)
                << "says what " << described[does] << " says";
        }
    }
    // A page of its own tells of the block's inputs and parameters.
    struct Said {
        const char *page;
        const char *text;
    } said[] = {
        {"keyword-summingjunction.html", "labelled '-' is subtracted"},
        {"keyword-case.html", "input n + 2"},
        {"keyword-light3d.html", "inner and outer cone angles"},
        {"keyword-gain.html", "Gain: the factor (default 1)"},
        {"keyword-timedelay.html", "1: the delay time in seconds; 2: the signal delayed."},
    };
    for (const Said &s : said)
        EXPECT_NE(readFile(helpDir / s.page).find(s.text), std::string::npos) << s.page;
    struct Named {
        const char *page;
        const char *linked; // the page of a dialog or block it names
    } named[] = {
        {"topic1361.html", "keyword-cost.html"},          // Optimization Setup: the cost block
        {"topic1361.html", "keyword-parameterunknown.html"},
        {"topic1451.html", "keyword-map.html"},           // Lookup Table Wizard: the map block
        {"topic1088.html", "topic1113.html"},             // Simulation Properties: its pages
        {"topic1594.html", "topic1593.html"},             // Create Report: Diagram Information
        {"keyword-plot.html", "topic2543.html"},          // a block: its dialog's page
        {"keyword-integrator.html", "keyword-derivative.html"}, // and its neighbours
        {"keyword-gain.html", "topic1160.html"},
        {"keyword-limitedintegrator.html", "keyword-integrator.html"}, // the blocks it names
        {"keyword-animation3d.html", "keyword-camera3d.html"},
        {"keyword-parameterunknown.html", "topic1361.html"}, // and the dialogs
    };
    for (const Named &n : named) {
        SCOPED_TRACE(std::string(n.page) + " -> " + n.linked);
        std::string text = readFile(helpDir / n.page);
        EXPECT_NE(text.find(std::string("href=\"") + n.linked + "\""), std::string::npos);
    }
}

TEST(HelpPages, TheViewerShowsAPageAndFollowsItsLinks) {
    int argc = 1;
    char name[] = "help_pages_test";
    char *argv[] = {name};
    std::unique_ptr<QApplication> own;
    if (!qApp) own = std::make_unique<QApplication>(argc, argv);
    QUrl contents = QUrl::fromLocalFile(QString::fromStdString((helpDir / "contents.html").string()));
    EXPECT_FALSE(showHelpViewerPage(QUrl("https://example.org/")));
    ASSERT_TRUE(showHelpViewerPage(contents));
    QTextBrowser *browser = helpViewerBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->documentTitle(), "Contents");
    EXPECT_EQ(browser->window()->windowTitle(), "Tarnis Help - Contents");
    // A relative link stays in the viewer; an outside one is not followed.
    emit browser->anchorClicked(QUrl("index.html"));
    EXPECT_EQ(browser->documentTitle(), "Index");
    emit browser->anchorClicked(QUrl("https://example.org/"));
    EXPECT_EQ(browser->documentTitle(), "Index");
    // From a modal dialog the viewer is that dialog's window, not blocked by it.
    {
        QDialog dialog;
        dialog.setModal(true);
        dialog.show();
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
        ASSERT_TRUE(showHelpViewerPage(contents));
        EXPECT_EQ(helpViewerBrowser()->window()->parentWidget(), &dialog);
        EXPECT_TRUE(helpViewerBrowser()->window()->isWindow());
        dialog.hide();
    }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The dialog took its window with it.
    EXPECT_EQ(helpViewerBrowser(), nullptr);
    showHelp(nullptr, HELP_CLOSE, 0);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(helpViewerBrowser(), nullptr);
}

} // namespace
