// The IPC control offscreen: naming, binding, painting, its dialogs, a
// second program's control on the same variable, and forms holding it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPluginLoader>
#include <QSignalSpy>
#include <QUiLoader>
#include <QtDesigner/QFormBuilder>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include <memory>
#include <string>

#include "panelhost/tarnis_ctrl.h"
#include "platform/core/process.h"
#include "varpool/varpool.h"

namespace {

// Qt allows one QApplication per process, so it is made on the first call and shared by the tests.
// It keeps references to argc and argv, which therefore have to be static as well.
QApplication &app() {
    static int argc = 1;
    static char name[] = "tn_panelhost_tests";
    static char *argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

// Runs the peer program to its end and returns what it printed. The program name goes in front as
// its argv[0], and callers that judge by the output alone can leave status out.
std::string runPeer(const std::vector<std::string> &args, int *status = nullptr) {
    std::vector<std::string> all{"tn_panelhost_peer"};
    all.insert(all.end(), args.begin(), args.end());
    std::string output;
    int rc = runProgramAndWait(TN_PANELHOST_PEER, all, "", &output);
    if (status) *status = rc;
    return output;
}

class IpcControl : public ::testing::Test {
  protected:
    // Widgets cannot be built before a QApplication exists, so each test makes sure of it first.
    void SetUp() override { app(); }
};

TEST_F(IpcControl, ControlsAreNumberedAndBindOnFirstPainting) {
    // A program of its own, so that its first control is its first.
    int status = -1;
    std::string output = runPeer({"names"}, &status);
    ASSERT_EQ(status, 0) << output;
    // The first line holds both default names, then the first control's slot before and after
    // painting: -1 while unbound, then 0. The text on the second line ends in value@slot.
    EXPECT_EQ(output, "IPC var0 IPC var1 -1 0\nTarnis::IPC var0 = 0@0\n");
}

TEST_F(IpcControl, AnEmptyNameDrawsThePlaceholderAndStaysUnbound) {
    CTarnisCtrl control;
    control.resize(200, 24);
    control.setIpcName(QString());
    // Grabbing paints the control, the step that binds a named one; with an empty name the slot
    // must stay at -1.
    QImage picture = control.grab().toImage();
    EXPECT_EQ(control.displayText(), "1:Tarnis IPC Var");
    EXPECT_EQ(control.slotIndex(), -1);
    // Without a slot the value is still kept in the control itself, so it can be read back.
    control.setIpcValue(2.0);
    EXPECT_EQ(control.getIpcValue(), 2.0);
    EXPECT_EQ(control.slotIndex(), -1);
    // The last pixel of the 200 by 24 picture lies clear of the text and shows the background.
    EXPECT_EQ(picture.pixelColor(199, 23), QColor(Qt::white));
    // Looks for one dark pixel in the left half, which proves that text was drawn without
    // depending on the font. Both loops stop at the first hit.
    bool inked = false;
    for (int y = 0; y < picture.height() && !inked; ++y)
        for (int x = 0; x < 100 && !inked; ++x)
            inked = qGray(picture.pixel(x, y)) < 128;
    EXPECT_TRUE(inked) << "no text drawn";
}

TEST_F(IpcControl, AValueSetHereIsReadByAnotherProgramsControl) {
    CTarnisCtrl control;
    control.setIpcName("panel.speed");
    control.setIpcValue(3.5);
    EXPECT_TRUE(control.isModified());
    EXPECT_EQ(runPeer({"get", "panel.speed"}), "3.5\n");
    int status = -1;
    runPeer({"set", "panel.speed", "-0.25"}, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(control.getIpcValue(), -0.25);
    EXPECT_EQ(control.value(), -0.25);
    // The slot number depends on what else is bound at the time, so the expected text takes it
    // from the control instead of fixing it.
    int slot = control.slotIndex();
    EXPECT_EQ(control.displayText(), QString::asprintf("Tarnis::panel.speed = -0.25@%d", slot));
}

TEST_F(IpcControl, RenamingReleasesTheOldName) {
    CTarnisCtrl control;
    QSignalSpy names(&control, &CTarnisCtrl::ipcNameChanged);
    QSignalSpy values(&control, &CTarnisCtrl::valueChanged);
    control.setIpcName("rename.old");
    // Setting a name binds the control at once, without a painting: the variable can already be
    // found. A result of -1 below means that no such name exists.
    ASSERT_GE(VarlinkGetVarEntry("rename.old"), 0);
    control.setIpcName("rename.new");
    EXPECT_EQ(VarlinkGetVarEntry("rename.old"), -1);
    EXPECT_EQ(VarlinkGetVarEntry("rename.new"), control.slotIndex());
    control.setValue(4.0);
    // Each of the two renames sends one name signal. The single value signal comes from setValue,
    // so renaming does not report a changed value.
    EXPECT_EQ(names.count(), 2);
    ASSERT_EQ(values.count(), 1);
    EXPECT_EQ(values.at(0).at(0).toDouble(), 4.0);
}

TEST_F(IpcControl, GeneralPageSetsNameAndValue) {
    CTarnisCtrl control;
    // The page has no parent, so the unique_ptr owns it. Its edit fields are found by their object
    // names, which the page has to keep.
    std::unique_ptr<QDialog> page(control.makePropertyPage(nullptr));
    EXPECT_EQ(page->windowTitle(), "General");
    auto *name = page->findChild<QLineEdit *>("name");
    auto *value = page->findChild<QLineEdit *>("value");
    ASSERT_TRUE(name && value);
    EXPECT_EQ(name->text(), control.ipcName());
    EXPECT_EQ(value->text(), "0");
    name->setText("page.name");
    value->setText("1.5");
    // Accepting the page directly applies both fields, with no event loop or visible window
    // needed.
    page->accept();
    EXPECT_EQ(control.ipcName(), "page.name");
    EXPECT_EQ(control.value(), 1.5);
    double v = 0;
    // Reads the variable straight from the pool, to show that the page's value got there and not
    // just into the control's property.
    ASSERT_EQ(VarlinkGetVal(VarlinkGetVarEntry("page.name"), &v), 1);
    EXPECT_EQ(v, 1.5);

    std::unique_ptr<QDialog> about(control.makeAboutBox(nullptr));
    EXPECT_EQ(about->windowTitle(), "About Tarnis IPC Control");
    bool found = false;
    for (QLabel *label : about->findChildren<QLabel *>())
        found = found || label->text() == "Tarnis IPC Control, Version 1.0";
    EXPECT_TRUE(found);
}

TEST_F(IpcControl, TheDesignerPluginMakesTheControl) {
    QPluginLoader loader(TN_PANELHOST_DESIGNER);
    QObject *instance = loader.instance();
    ASSERT_TRUE(instance) << loader.errorString().toStdString();
    // The cast goes by Qt's interface identifier, so it fails if the library loads but does not
    // offer a Designer widget.
    auto *plugin = qobject_cast<QDesignerCustomWidgetInterface *>(instance);
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->name(), "CTarnisCtrl");
    std::unique_ptr<QWidget> widget(plugin->createWidget(nullptr));
    // This cast compares Qt meta objects, so the widget must be of the very class this test uses,
    // not one that merely shares its name.
    ASSERT_TRUE(qobject_cast<CTarnisCtrl *>(widget.get()));
}

TEST_F(IpcControl, AFormSavedAndLoadedKeepsNameAndValue) {
    QByteArray form;
    {
        // The first form lives in its own scope: it and its child control are destroyed before
        // loading, so the original control is gone when the second is made.
        QWidget dashboard;
        dashboard.setObjectName("Dashboard");
        auto *control = new CTarnisCtrl(&dashboard);
        control->setObjectName("speed");
        control->setIpcName("form.speed");
        control->setValue(2.25);
        QBuffer out(&form);
        out.open(QIODevice::WriteOnly);
        QFormBuilder().save(&out, &dashboard);
    }
    QUiLoader loader;
    // The default plugin folders are dropped so that the loader takes the control from the plugin
    // under test, not from one installed on the machine.
    loader.clearPluginPaths();
    loader.addPluginPath(QFileInfo(TN_PANELHOST_DESIGNER).absolutePath());
    QBuffer in(&form);
    std::unique_ptr<QWidget> made(loader.load(&in));
    ASSERT_TRUE(made) << loader.errorString().toStdString();
    // The control is found by the object name saved in the form.
    auto *control = made->findChild<CTarnisCtrl *>("speed");
    ASSERT_TRUE(control) << form.toStdString();
    EXPECT_EQ(control->ipcName(), "form.speed");
    EXPECT_EQ(control->value(), 2.25);
}

} // namespace
