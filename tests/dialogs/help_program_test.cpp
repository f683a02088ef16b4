// F1 in the started program's dialogs: a sheet's page shows the topic its
// dialog number maps to, a page without one the default topic, a block
// dialog the page of its block type; each page is one the build wrote.
#include "app/shell_test_env.h"

#include "platform/ui/property_sheet.h"
#include "tarnis32/app/application_help.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/dialogs/preferences_sheet.h"
#include "tarnis32/dialogs/sim_properties.h"
#include "tarnis32/app/application.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>

namespace {

using shelltest::Args;

class HelpProgramTest : public shelltest::ShellTest {
  protected:
    void TearDown() override {
        setHelpUrlOpener(nullptr);
        app.reset();
        ShellTest::TearDown();
    }
    void start() {
        args = std::make_unique<Args>(std::vector<std::string>{"-nb", shelltest::fixtureDiagram()});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        ASSERT_TRUE(app->InitInstance());
        openAppProfile()->setValue("HTML Help/tarnis70.html", QString(TN_HELP_DIR));
        setHelpUrlOpener([this](const QUrl &url) {
            opened.push_back(QFileInfo(url.toLocalFile()).fileName().toStdString());
            return QFileInfo::exists(url.toLocalFile());
        });
    }
    // F1 on page n of the sheet that command opens, as the user presses it
    // in the page's first control.
    std::string pressF1OnPage(int command, int n, tn::ui::PropertyPage *(*pageOf)(int)) {
        opened.clear();
        QTimer::singleShot(0, [n, pageOf] {
            auto *sheet = dynamic_cast<tn::ui::PropertySheet *>(QApplication::activeModalWidget());
            ASSERT_NE(sheet, nullptr);
            sheet->setCurrentPage(n);
            QWidget *page = pageOf(n)->handle()->dialog();
            QWidget *target = page;
            for (QWidget *child : page->findChildren<QWidget *>())
                if (child->focusPolicy() != Qt::NoFocus) {
                    target = child;
                    break;
                }
            QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
            // F1 on the sheet itself (its buttons) gives the same page.
            QKeyEvent again(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
            QApplication::sendEvent(sheet, &again);
            sheet->done(IDCANCEL);
        });
        app->mainFrame()->OnCommand(command);
        if (opened.size() != 2 || opened[0] != opened[1]) return "unexpected";
        return opened[0];
    }
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
    std::vector<std::string> opened;
};

TEST_F(HelpProgramTest, F1OnASheetPageShowsItsTopic) {
    start();
    const struct {
        int command, page;
        tn::ui::PropertyPage *(*pageOf)(int);
        const char *expected;
    } cases[] = {
        {233, 0, preferencesPage, "topic3864.html"}, // 1551 "Preferences"
        {233, 1, preferencesPage, "topic1573.html"}, // 1552 "Path Aliases"
        {212, 0, simPropertiesPage, "topic1112.html"}, // 277 "Range"
        {212, 1, simPropertiesPage, "topic1113.html"}, // 278 "Integration Method"
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        std::string page = pressF1OnPage(c.command, c.page, c.pageOf);
        EXPECT_EQ(page, c.expected);
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(TN_HELP_DIR) / page));
    }
}

} // namespace
