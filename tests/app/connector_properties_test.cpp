// Connector Properties on a tab: the fields it starts with, a new class
// made with the chosen colour, an empty name back to the default class.
#include "wart_test_fixture.h"
#include "dialogs/dialog_test_services.h"

#include "platform/ui/dialog_template.h"
#include "tarnis32/app/connector_properties.h"
#include "tarnis32/model/connection_rules.h"

#include <gtest/gtest.h>

using namespace warttest;

namespace {

class ConnectorPropertiesTest : public WartFixture {
  protected:
    // The base runs first, then the scripted dialogs take the place of the services. Classes are
    // reset here as well as in TearDown, because tests look up indexes and expect the default
    // class at 0.
    void SetUp() override {
        WartFixture::SetUp();
        setAppServices(&dialogs);
        resetConnectorClasses();
        registerTemplate();
        showTwoBlocks();
    }
    void TearDown() override {
        resetConnectorClasses();
        WartFixture::TearDown();
    }
    static void registerTemplate() {
        using tn::ui::ControlClass;
        tn::ui::DlgTemplate t;
        t.number = 272;
        t.caption = "Connector Properties";
        t.controls = {{IDC_CONNECTOR_COLOUR, ControlClass::ComboEdit, "", 0, 0, 60, 12},
                      {IDC_CONNECTOR_CLASS, ControlClass::ComboEdit, "", 0, 14, 60, 12},
                      {IDC_CONNECTOR_MEMBERS_ONLY, ControlClass::CheckBox, "Restrict", 0, 28, 60, 12},
                      {IDC_CONNECTOR_LABEL, ControlClass::Edit, "", 0, 42, 60, 12},
                      {IDOK, ControlClass::Button, "OK", 70, 0, 40, 14},
                      {IDCANCEL, ControlClass::Button, "Cancel", 70, 16, 40, 14}};
        tn::ui::registerDialogTemplate(t);
    }
    DialogTestServices dialogs;
};

} // namespace

TEST_F(ConnectorPropertiesTest, ANewClassNameMakesTheClassWithTheChosenColour) {
    // COLORREF keeps red in its lowest byte, so 0x0000FF is pure red. The name comes from the
    // program's own table, so the text typed below is one the dialog can turn back into that
    // colour.
    const char *red = colourNameOf(COLORREF(0x0000FF));
    ASSERT_NE(red, nullptr);
    std::string colour = red;
    // The script runs while editConnectorProperties has the dialog open, so its checks see the
    // starting fields and its typing is what OK reads.
    dialogs.script = [colour](tn::ui::FakeDlgHandle &d) {
        EXPECT_EQ(d.itemText(IDC_CONNECTOR_CLASS), "");
        EXPECT_EQ(d.itemText(IDC_CONNECTOR_LABEL), "");
        d.type(IDC_CONNECTOR_LABEL, "speed");
        d.type(IDC_CONNECTOR_CLASS, "power");
        d.type(IDC_CONNECTOR_COLOUR, colour);
        d.click(IDC_CONNECTOR_MEMBERS_ONLY);
        d.pressEnter();
    };
    EXPECT_EQ(editConnectorProperties(out), IDOK);
    EXPECT_EQ(dialogs.templates.back(), "#272");
    int index = findConnectorClass("power");
    // Index 0 is the default class and a failed search must not pass either, so the new class has
    // to lie above 0 before it is used as an unsigned index.
    ASSERT_GT(index, 0);
    EXPECT_EQ(out->connClass, uint32_t(index));
    ConnectorClass *cls = getConnectorClass(unsigned(index));
    EXPECT_EQ(cls->colour, 0x0000FF);
    EXPECT_TRUE(cls->flags & CCF_MEMBERS_ONLY);
    EXPECT_STREQ(out->labelText, "speed");
    EXPECT_TRUE(diagramModified);
    // Opened again: the tab's own values.
    dialogs.script = [colour](tn::ui::FakeDlgHandle &d) {
        EXPECT_EQ(d.itemText(IDC_CONNECTOR_CLASS), "power");
        EXPECT_EQ(d.itemText(IDC_CONNECTOR_LABEL), "speed");
        EXPECT_EQ(d.itemText(IDC_CONNECTOR_COLOUR), colour);
        EXPECT_EQ(d.buttonState(IDC_CONNECTOR_MEMBERS_ONLY), 1);
        d.pressEscape();
    };
    EXPECT_EQ(editConnectorProperties(out), IDCANCEL);
    EXPECT_EQ(out->connClass, uint32_t(index));
}

TEST_F(ConnectorPropertiesTest, AnEmptyNameReturnsTheTabToTheDefaultClass) {
    int index = addConnectorClass("signal", 0x00FF00, 0);
    out->connClass = uint32_t(index);
    int32_t defaultColour = getConnectorClass(0)->colour;
    dialogs.script = [](tn::ui::FakeDlgHandle &d) {
        EXPECT_EQ(d.itemText(IDC_CONNECTOR_CLASS), "signal");
        d.type(IDC_CONNECTOR_CLASS, "");
        // Ticking the box with an empty name tries to restrict the default class; the flag check
        // below proves that the tick is dropped.
        d.click(IDC_CONNECTOR_MEMBERS_ONLY);
        d.pressEnter();
    };
    EXPECT_EQ(editConnectorProperties(out), IDOK);
    EXPECT_EQ(out->connClass, 0u);
    EXPECT_EQ(getConnectorClass(0)->colour, defaultColour); // the default class keeps its pen
    EXPECT_FALSE(getConnectorClass(0)->flags & CCF_MEMBERS_ONLY);
    EXPECT_EQ(findConnectorClass("signal"), index); // the class itself stays
}
