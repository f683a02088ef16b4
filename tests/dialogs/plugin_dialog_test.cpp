// A plug-in's own dialog procedure and binding table, loaded from a shared
// object, run on the fake dialog through the host's exported binding.
#include "dialog_test_services.h"

#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node_lifecycle.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace tn::ui;

namespace {

// The plug-in's dialog runs through dBox, which this program must carry.
int (*volatile keepDialogBox)(const char *, TnDialogProc) = &dBox;

// Mirrors the plug-in's own setup data: the address found by dlsym is cast to this type, so field
// order, widths and the label's length must match the plug-in's declaration. Controls 1000 to 1003
// show the fields in this order.
struct GainSetup {
    double gain;
    int32_t taps;
    uint8_t limit;
    char label[16];
};

// Serves two purposes: the first test runs the plug-in's procedure on this template, and the
// second compares it with the template the plug-in registers itself. Changing a control's id,
// class or text here therefore means changing the plug-in too.
DlgTemplate pluginTemplate() {
    DlgTemplate t;
    t.name = "PLUGIN_GAIN";
    t.cx = 120;
    t.cy = 80;
    t.controls = {
        {-1, ControlClass::Static, "Gain:", 4, 4, 40, 10},
        {1000, ControlClass::Edit, "", 50, 4, 60, 12},
        {1001, ControlClass::Edit, "", 50, 18, 60, 12},
        {1002, ControlClass::CheckBox, "Limit", 4, 32, 60, 10},
        {1003, ControlClass::Edit, "", 50, 44, 60, 12},
        {IDOK, ControlClass::Button, "OK", 4, 62, 40, 14},
        {IDCANCEL, ControlClass::Button, "Cancel", 50, 62, 40, 14},
    };
    return t;
}

TEST(PluginDialogTest, PluginTablesBindThroughTheHost) {
    DialogTestServices services;
    setAppServices(&services);
    std::string path = std::string(TN_TEST_PLUGINS) + "/tndialog.so";
    // RTLD_NOW resolves the plug-in's undefined symbols during the load, so a function the host
    // fails to export shows up here with dlerror's text and not in the middle of the dialog.
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto proc = reinterpret_cast<TnDialogProc>(dlsym(library, "tndialogProc"));
    auto *setup = static_cast<GainSetup *>(dlsym(library, "tndialogSetup"));
    ASSERT_NE(proc, nullptr);
    ASSERT_NE(setup, nullptr);

    FakeDlgHandle d(pluginTemplate(), proc);
    d.start();
    EXPECT_EQ(d.itemText(1000), "2.5");
    EXPECT_EQ(d.itemText(1001), "4");
    EXPECT_EQ(d.buttonState(1002), 1);
    EXPECT_EQ(d.itemText(1003), "first");
    // Number fields take expressions: 1/0.25 is stored as 4.
    d.type(1000, "1/0.25");
    d.type(1001, "many");
    d.click(1002);
    d.type(1003, "a label longer than sixteen");
    d.pressEnter(); // the taps text is refused: the dialog stays
    EXPECT_FALSE(d.ended());
    ASSERT_EQ(services.boxes.size(), 1u);
    d.type(1001, "8");
    d.pressEnter();
    EXPECT_TRUE(d.ended());
    EXPECT_EQ(d.result(), IDOK);
    EXPECT_EQ(setup->gain, 4.0);
    EXPECT_EQ(setup->taps, 8);
    EXPECT_EQ(setup->limit, 0);
    // The field has 16 bytes, so 15 characters and the terminator fit. The cut falls just after
    // the space that follows "longer".
    EXPECT_STREQ(setup->label, "a label longer ");
    // proc and setup point into the library, so the checks on the setup have to come before it is
    // closed.
    dlclose(library);
    setAppServices(nullptr);
}

} // namespace

namespace {

constexpr NodeGenParam kPluginParams[] = {{"Gain", 1}};
// The kind links the parts of the test below: the plug-in registers its dialog under it, and
// openBlockDialog finds that dialog for a node made from this type.
const NodeGenInfo kPluginType = {"pluginGain", 1, 1, 1, kPluginParams, nullptr, 141, 0, 0};

// A plug-in registers its template and its block type's dialog through the
// plain-C calls; the Properties command then runs the plug-in's dialog on
// the plug-in's template.
TEST(PluginDialogTest, PluginsRegisterTemplatesAndBlockDialogs) {
    DialogTestServices services;
    setAppServices(&services);
    setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
    std::string path = std::string(TN_TEST_PLUGINS) + "/tndialog.so";
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto registerOwn = reinterpret_cast<int (*)(int)>(dlsym(library, "tndialogRegister"));
    auto registerClash = reinterpret_cast<int (*)()>(dlsym(library, "tndialogRegisterClash"));
    auto *setup = static_cast<GainSetup *>(dlsym(library, "tndialogSetup"));
    ASSERT_TRUE(registerOwn && registerClash && setup);

    // A refused registration returns 0 and must leave no template behind under its name.
    EXPECT_EQ(registerClash(), 0);
    EXPECT_EQ(findDialogTemplate("PLUGIN_CLASH"), nullptr);
    ASSERT_EQ(registerOwn(kPluginType.kind), 1);
    // Looked up in lower case although the template is recorded as PLUGIN_OWN: the search ignores
    // case.
    const DlgTemplate *own = findDialogTemplate("plugin_own");
    ASSERT_NE(own, nullptr);
    DlgTemplate expected = pluginTemplate();
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(own->controls.size(), expected.controls.size());
    for (size_t i = 0; i < expected.controls.size(); ++i) {
        EXPECT_EQ(own->controls[i].id, expected.controls[i].id) << i;
        EXPECT_EQ(own->controls[i].cls, expected.controls[i].cls) << i;
        EXPECT_EQ(own->controls[i].text, expected.controls[i].text) << i;
    }
    EXPECT_EQ(own->caption, "Gain Setup");

    Node *node = makeNode(&kPluginType, 0, 0, 1, 1);
    // Stored now and run inside openBlockDialog, where it plays the user on the plug-in's dialog.
    services.script = [](FakeDlgHandle &d) {
        EXPECT_FALSE(d.itemText(1000).empty());
        d.type(1000, "3");
        d.pressEnter();
    };
    EXPECT_EQ(openBlockDialog(node, 1), 1);
    ASSERT_FALSE(services.templates.empty());
    EXPECT_EQ(services.templates.back(), "PLUGIN_OWN");
    EXPECT_EQ(setup->gain, 3.0);

    // The registered procedure lies in the library, so its entry is cleared before dlclose;
    // otherwise the table would keep a pointer to unloaded code. The node is likewise deleted
    // before the global list is freed.
    registerBlockDlg(kPluginType.kind, nullptr);
    deleteNode(node, 0);
    freeListItems(getGlobalNodes());
    gfree(getGlobalNodes());
    setGlobalNodes(nullptr);
    dlclose(library);
    setAppServices(nullptr);
}

} // namespace
