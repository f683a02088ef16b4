// The Preferences sheet on its Qt pages, offscreen: the switches and their
// ini keys, the global aliases written as each edit ends, the local aliases
// replaced on OK and the add-on list.
#include "dialog_test_services.h"

#include "platform/core/ini_profile.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/qt_dlg_handle.h"
#include "tarnis32/app/preferences.h"
#include "tarnis32/app/wart_window.h"
#include "tarnis32/dialogs/file_dialogs.h"
#include "tarnis32/dialogs/list_item_edit.h"
#include "tarnis32/dialogs/preferences_sheet.h"
#include "tarnis32/model/user_menus.h"
#include <QPushButton>
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/path_macros.h"
#include "tarnis32/model/sim_settings.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

using namespace tn::ui;
namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// Opens the real Preferences sheet on an ini file in a temporary directory. A test first puts
// values into the process-wide settings or the profile, then hands run() a function that works the
// pages as a user would, and afterwards checks the settings, the alias map and the ini text.
// SetUp() copies the global settings and TearDown() puts them back, so a test may change them
// freely.
class PreferencesSheetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        // The process id keeps test programs running side by side apart. Tests of one process
        // share the path, so TearDown() has to delete the directory.
        dir = fs::temp_directory_path() / ("tn_prefsheet_" + std::to_string(getpid()));
        fs::create_directories(dir);
        setIniPath((dir / "tarnis.ini").string());
        savedWord = preferenceWord();
        savedSettings = simSettings;
        savedRadius = connectRadiusInches();
        // The local alias test compares the whole map, so nothing may be left in it from an
        // earlier test.
        newLocalAliasMap();
    }
    void TearDown() override {
        setPreferenceWord(savedWord);
        simSettings = savedSettings;
        connectRadiusInches() = savedRadius;
        newLocalAliasMap();
        setFileDialogResponder(nullptr);
        setIniPath("");
        // The services object is a member of the fixture and dies with it, so the global pointer
        // to it is dropped here.
        setAppServices(nullptr);
        fs::remove_all(dir);
    }
    // Returns the result of the sheet. When drive returns true the sheet is applied and closed
    // with IDOK, otherwise it closes with IDCANCEL.
    int run(std::function<bool(PropertySheet &)> drive) {
        // runPreferencesSheet() blocks until the sheet closes, so the work is queued first. The
        // zero timer fires once the sheet's own event loop runs, and by then the sheet is the
        // active modal widget.
        QTimer::singleShot(0, [drive] {
            auto *sheet = dynamic_cast<PropertySheet *>(QApplication::activeModalWidget());
            ASSERT_NE(sheet, nullptr);
            bool ok = drive(*sheet);
            // A refused apply() turns the result into IDCANCEL, so a test that expects IDOK also
            // proves that the values were accepted.
            if (ok && !sheet->apply()) ok = false;
            sheet->done(ok ? IDOK : IDCANCEL);
        });
        return runPreferencesSheet();
    }
    // Makes page n current before giving out its handle. The tests use 0 for the switches, 1 for
    // global aliases, 2 for local aliases, 3 for add-ons and 4 for menu directories.
    static DlgHandle &page(PropertySheet &sheet, int n) {
        sheet.setCurrentPage(n);
        return *preferencesPage(n)->handle();
    }
    // Edits line index of a list page in place as a user types.
    static void editLine(int page, int index, const std::string &text) {
        beginPreferencesListEdit(page, index);
        CListItemEdit *editor = preferencesListEditor(page);
        ASSERT_NE(editor, nullptr);
        editor->setText(QString::fromStdString(text));
        // setText() does not raise editingFinished, so the signal is sent by hand. It is what
        // commits the line; an empty text removes it and moves the later lines up by one.
        emit editor->editingFinished();
    }
    // Gives the raw text, so that key order and number format can be compared too. A missing file
    // reads as an empty string.
    std::string ini() const {
        std::ifstream in(dir / "tarnis.ini");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    DialogTestServices services;
    fs::path dir;
    uint32_t savedWord = 0;
    SimSettings savedSettings{};
    double savedRadius = 0.5;
};

TEST_F(PreferencesSheetTest, SwitchesAreShownAndWrittenOnOk) {
    // The expected ini text below builds on this value, so the two have to change together.
    setPreferenceWord(0x23);
    simSettings.autosaveMinutes = 0;
    connectRadiusInches() = 0.5;
    std::string minutes, radius;
    // Neither button state is -1, so a page that was never read fails the checks below.
    int hscroll = -1, snap = -1;
    EXPECT_EQ(run([&](PropertySheet &sheet) {
                  DlgHandle &d = page(sheet, 0);
                  minutes = d.itemText(1861);
                  radius = d.itemText(223);
                  hscroll = d.buttonState(200);
                  snap = d.buttonState(210);
                  d.checkButton(210, 1);
                  d.checkButton(1021, 1);
                  d.setItemText(223, "1.5");
                  return true;
              }),
              IDOK);
    EXPECT_EQ(minutes, "5"); // an interval of 0 shows as 5 minutes
    EXPECT_EQ(radius, "0.5");
    EXPECT_EQ(hscroll, 1);
    EXPECT_EQ(snap, 0);
    EXPECT_TRUE(preferenceFlag(PF_SNAP_TO_GRID));
    EXPECT_TRUE(simSettings.preferenceBits & PREF_WARN_ALIAS_CONFLICT);
    EXPECT_DOUBLE_EQ(connectRadiusInches(), 1.5);
    // stateFlags is hexadecimal without a prefix: 0x20063 is the starting 0x23 with 0x40 and
    // 0x20000 added. The interval was not touched, yet 5 is written, because OK stores what the
    // page shows and not the 0 it started from.
    EXPECT_EQ(ini(), "[Tarnis]\nstateFlags=20063\ncxRadius=1.5\nisHertz=0\nwarnNonIntegralClock=0\n"
                     "warnNonIntegralDelay=0\nautoSaveInterval=0x5\ndefaultPlottedPointMax=0x0\n"
                     "simProfPlotDataCount=0\n");
}

TEST_F(PreferencesSheetTest, OutOfRangeValuesKeepThePageOpen) {
    // Each value lies outside what its field accepts, two for the radius and two for the minutes.
    // A typed 0 is refused although a stored 0 is shown as 5, and 65536 is one more than 16 bits
    // can hold.
    const struct {
        int id;
        const char *text;
    } cases[] = {{223, "0.05"}, {223, "3.5"}, {1861, "0"}, {1861, "65536"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        services.boxes.clear();
        // Starts as true, so the case fails if the sheet never gets to apply().
        bool applied = true;
        run([&](PropertySheet &sheet) {
            DlgHandle &d = page(sheet, 0);
            d.setItemText(c.id, c.text);
            // Applied here to catch the refusal itself; returning false then lets run() cancel the
            // sheet.
            applied = sheet.apply();
            return false;
        });
        EXPECT_FALSE(applied);
        EXPECT_EQ(services.boxes.size(), 1u);
    }
    // Nothing in this test writes the profile beforehand, so the file would exist only if a
    // refused page had been saved.
    EXPECT_FALSE(fs::exists(dir / "tarnis.ini"));
}

TEST_F(PreferencesSheetTest, GlobalAliasEditsReachTheIniAtOnceEvenWhenCancelled) {
    programProfile().writeString("Directories", "lib", "/opt/lib");
    programProfile().writeString("Directories", "data", "/d");
    Lines shown, after;
    EXPECT_EQ(run([&](PropertySheet &sheet) {
                  DlgHandle &d = page(sheet, 1);
                  shown = preferencesListLines(1);
                  // The control holds one item more than preferencesListLines() returns: the
                  // closing "..." that stands for a new entry.
                  EXPECT_EQ(d.comboItemText(1237, d.comboCount(1237) - 1), "...");
                  editLine(1, 1, "library=/opt/lib"); // renames "lib"
                  editLine(1, 2, "tools=/usr/tools"); // over "...": a new line
                  editLine(1, 0, "");                 // empties "data": removed
                  after = preferencesListLines(1);
                  return false;
              }),
              IDCANCEL);
    EXPECT_EQ(shown, (Lines{"data=/d", "lib=/opt/lib"}));
    EXPECT_EQ(after, (Lines{"library=/opt/lib", "tools=/usr/tools"}));
    // The old key lib is gone as well, so a rename deletes the old key besides writing the new
    // one.
    EXPECT_EQ(programProfile().sectionKeys("Directories"), (Lines{"library", "tools"}));
    EXPECT_EQ(programProfile().getString("Directories", "tools"), "/usr/tools");
}

TEST_F(PreferencesSheetTest, LocalAliasesAreReplacedOnOkAndKeepTheirInheritedMark) {
    // The checks below call getLocalAliasMap() again and do not count on this reference, since OK
    // replaces the aliases.
    LocalAliasMap &map = getLocalAliasMap();
    map["lib"] = "/data";
    // The leading star is the inherited mark. It is part of the listed text and has to come back
    // unchanged for a line nobody edited.
    map["other"] = "*/inherited";
    Lines shown;
    EXPECT_EQ(run([&](PropertySheet &sheet) {
                  page(sheet, 2);
                  shown = preferencesListLines(2);
                  editLine(2, 0, "lib=/new");
                  return true;
              }),
              IDOK);
    EXPECT_EQ(shown, (Lines{"lib=/data", "other=*/inherited"}));
    EXPECT_EQ(getLocalAliasMap(), (LocalAliasMap{{"lib", "/new"}, {"other", "*/inherited"}}));

    // Every line removed: an empty map.
    EXPECT_EQ(run([&](PropertySheet &sheet) {
                  page(sheet, 2);
                  editLine(2, 0, "");
                  editLine(2, 0, "");
                  return true;
              }),
              IDOK);
    EXPECT_TRUE(getLocalAliasMap().empty());
}

TEST_F(PreferencesSheetTest, AddonListKeepsItsOrderAndBrowsesForANewEntry) {
    // The empty name between the two commas gives no line, and zeta stays before alpha because
    // this list is not sorted.
    programProfile().writeString("Tarnis", "addons70", "zeta.so,,alpha.so");
    setFileDialogResponder([&](const FileDialogRequest &) { return (dir / "added.so").string(); });
    Lines shown;
    EXPECT_EQ(run([&](PropertySheet &sheet) {
                  DlgHandle &d = page(sheet, 3);
                  shown = preferencesListLines(3);
                  // Delete takes the selected line away; "..." stays.
                  auto *list = static_cast<QtDlgHandle &>(d).itemWidget(1237);
                  // With two add-ons, row 2 is "...", where Delete must do nothing. Row 0 then
                  // removes zeta.so and leaves alpha.so.
                  for (int row : {2, 0}) {
                      d.comboSetSelection(1237, row);
                      QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
                      QCoreApplication::sendEvent(list, &del);
                  }
                  EXPECT_EQ(preferencesListLines(3), Lines{"alpha.so"});
                  editLine(3, 0, "beta.so");
                  // The file dialog responder answers at once, so the new entry is complete
                  // without an in-place editor.
                  beginPreferencesListEdit(3, 1); // "..." browses
                  return true;
              }),
              IDOK);
    EXPECT_EQ(shown, (Lines{"zeta.so", "alpha.so"}));
    EXPECT_EQ(programProfile().getString("Tarnis", "addons70"),
              "beta.so," + (dir / "added.so").string());
}

} // namespace

namespace {

TEST_F(PreferencesSheetTest, MenuDirectoriesAreEditedInTheSettingsDialogAndWrittenOnOk) {
    // An entry is directory, flags and header. Flag 1 goes with check box 1714 and flag 4 with
    // 1856, so a new entry with both ticked is stored as 5.
    programProfile().writeString("Tarnis", "userMenuDir0", "/m/old,1,Diagrams");
    programProfile().writeString("Tarnis", "userMenuDir1", "/m/gone,5,Library");
    programProfile().writeString("Tarnis", "userMenuDir2", "/m/kept,0,Library");
    std::vector<std::string> presets;
    int step = 0;
    services.script = [&](tn::ui::FakeDlgHandle &d) {
        // Taken before the script types anything, so it shows what the dialog was opened with.
        presets.push_back(d.itemText(1589) + "|" + std::to_string(d.buttonState(1714)) +
                          std::to_string(d.buttonState(1856)) + "|" + d.itemText(1857));
        // The script runs once for each opening: first for the new entry, then for the browse
        // button, where it only cancels.
        if (step++ == 0) {
            // A new entry: an empty header keeps the dialog open.
            d.type(1589, "/m/new, with comma");
            d.type(1857, "");
            d.click(IDOK);
            EXPECT_FALSE(d.ended());
            d.type(1857, "Plant\\Pumps");
            d.checkButton(1856, 1);
            d.click(IDOK);
        } else {
            d.click(IDCANCEL);
        }
    };
    Lines shown;
    EXPECT_EQ(run([&](PropertySheet &sheet) {
                  DlgHandle &d = page(sheet, 4);
                  shown = preferencesListLines(4);
                  auto *list = static_cast<QtDlgHandle &>(d).itemWidget(1237);
                  // Removes /m/gone. Two entries are left, which puts "..." at index 2 for the
                  // next edit.
                  d.comboSetSelection(1237, 1);
                  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
                  QCoreApplication::sendEvent(list, &del);
                  beginPreferencesListEdit(4, 2); // "..." opens the dialog for a new entry
                  // The browse button of an in-place edit presets the dialog from its text.
                  beginPreferencesListEdit(4, 0);
                  static_cast<QPushButton *>(static_cast<QtDlgHandle &>(d).itemWidget(1240))
                      ->click();
                  // The settings dialog was cancelled, so this commits the line with its old text.
                  emit preferencesListEditor(4)->editingFinished();
                  return true;
              }),
              IDOK);
    EXPECT_EQ(shown, (Lines{"/m/old,1,Diagrams", "/m/gone,5,Library", "/m/kept,0,Library"}));
    ASSERT_EQ(presets.size(), 2u);
    EXPECT_EQ(presets[0], "|10|Diagrams") << "a new entry starts from the defaults";
    EXPECT_EQ(presets[1], "/m/old|10|Diagrams");
    EXPECT_EQ(programProfile().getString("Tarnis", "userMenuDir0"), "/m/old,1,Diagrams");
    // The numbered keys are closed up after the removal: /m/kept moves from userMenuDir2 to
    // userMenuDir1 and the new entry takes the free number.
    EXPECT_EQ(programProfile().getString("Tarnis", "userMenuDir1"), "/m/kept,0,Library");
    // The directory holds a comma, which also separates the fields, so it is written in quotes.
    EXPECT_EQ(programProfile().getString("Tarnis", "userMenuDir2"),
              "\"/m/new, with comma\",5,Plant\\Pumps");
    // The start-up reads the quoted entry back whole.
    MenuDirValue back = parseMenuDirValue(programProfile().getString("Tarnis", "userMenuDir2"));
    EXPECT_EQ(back.directory, "/m/new, with comma");
    EXPECT_EQ(back.flags, MENU_DIR_OPEN | MENU_DIR_SUBDIRS);
}

} // namespace
