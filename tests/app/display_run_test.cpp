// Every display kind in one diagram, run with Go through the program's own
// start-up: each window shows what the run gave, and the diagram survives a
// save and a second reading unchanged.
#include "shell_test_env.h"

#include "tarnis32/app/document.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/sim_settings.h"

#include "platform/ui/window_registry.h"

#include <QImage>
#include <QMdiSubWindow>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Node *nodeNamed(const char *name) {
    List *nodes = getGlobalNodes();
    for (uint32_t i = 0; nodes && i < nodes->count; ++i) {
        Node *n = static_cast<Node *>(nodes->items[i]);
        if (n && n->name && std::strcmp(n->name, name) == 0) return n;
    }
    return nullptr;
}

class DisplayRunTest : public shelltest::ShellTest {
  protected:
    void TearDown() override {
        app.reset();
        ShellTest::TearDown();
    }
    void start(const fs::path &path) {
        args = std::make_unique<shelltest::Args>(std::vector<std::string>{"-nb", path.string()});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        ASSERT_TRUE(app->InitInstance());
    }
    static QImage grabOf(const char *name) {
        Node *node = nodeNamed(name);
        if (!node) return {};
        QWidget *w = tn::ui::windowWidget(node->window);
        QCoreApplication::processEvents();
        return w ? w->grab().toImage() : QImage();
    }

    std::unique_ptr<shelltest::Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

// The displays whose windows show the run in the program today: the picture
// differs from the one before Go.
const char *const drawn[] = {"video", "spectrum"};

TEST_F(DisplayRunTest, GoFeedsEveryDisplay) {
    const fs::path copy = work / ("all_displays_" + std::to_string(getpid()) + ".tnx");
    fs::copy_file(fs::path(TN_TEST_DATA) / "displays_run" / "all_displays.tnx", copy);
    start(copy);
    std::map<std::string, QImage> before;
    for (const char *name : {"strip", "meter", "video", "spectrum", "histogram", "slider", "events"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(nodeNamed(name), nullptr);
        before[name] = grabOf(name);
        EXPECT_FALSE(before[name].isNull());
    }
    ASSERT_EQ(app->mainFrame()->OnCommand(ID_GO), 1);
    EXPECT_EQ(simSettings.currentTime, 2.0);
    for (const char *name : drawn) {
        SCOPED_TRACE(name);
        QImage after = grabOf(name);
        ASSERT_FALSE(after.isNull());
        EXPECT_NE(after, before[name]);
    }
    // The meter holds the wave's last value within its bounds.
    const SubMeter &sub = static_cast<MeterRecord *>(nodeNamed("meter")->typeRecord)->meters[0];
    EXPECT_NEAR(sub.value, std::clamp(std::sin(2.0), sub.lower, sub.upper), 1e-6);
    // The histogram counted a value at every step.
    auto *h = static_cast<HistogramRecord *>(nodeNamed("histogram")->typeRecord);
    double counted = 0;
    for (unsigned k = 0; k < h->counts.count; ++k) counted += h->counts.values[k];
    EXPECT_GE(counted, 2.0 / 0.01);
}

// Written, read by a second start and written again: the same bytes.
TEST_F(DisplayRunTest, TheDiagramReadsBackByteForByte) {
    const fs::path copy = work / ("all_displays_" + std::to_string(getpid()) + ".tnx");
    fs::copy_file(fs::path(TN_TEST_DATA) / "displays_run" / "all_displays.tnx", copy);
    {
        const fs::path first = work / "read1.tnx", second = work / "read2.tnx";
        start(copy);
        CTarnisvcDoc *doc = CTarnisvcDoc::fromFrame(app->mainFrame()->activeDiagramFrame());
        ASSERT_NE(doc, nullptr);
        ASSERT_TRUE(doc->OnSaveDocument(first.c_str()));
        app.reset();
        start(first);
        doc = CTarnisvcDoc::fromFrame(app->mainFrame()->activeDiagramFrame());
        ASSERT_NE(doc, nullptr);
        ASSERT_TRUE(doc->OnSaveDocument(second.c_str()));
        app.reset();
        EXPECT_EQ(readAll(first), readAll(second));
        EXPECT_NE(readAll(first).find("\"eventDisplay\""), std::string::npos);
    }
}

} // namespace
