// Diagram Information on the fake dialog: what it shows of the diagram and
// its file, what OK stores, and the password rules it shares with Compound
// Properties (set, retyped, refused, unlocked by typing, removed).
#include "dialog_test_services.h"

#include "tarnis32/dialogs/diagram_info_dialog.h"
#include "tarnis32/dialogs/password_field.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/diagram_password.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/sim_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace tn::ui;
namespace fs = std::filesystem;

namespace {

// Runs the Diagram Information dialog against a small temporary diagram file and checks the shown
// texts, the stored settings and the password rules. run() scripts both windows involved: the main
// dialog gets the test's own steps, while the nested Password prompt gets a prepared answer or a
// Cancel. Message boxes are recorded with their captions, and yes/no questions are answered from
// yesNo. Settings, protection and the modified flag are globals that SetUp brings to a known
// state; a test that wants a lock calls lockWith() before run().
class InfoServices : public DialogTestServices {
  public:
    // The pointer leads into path, so it holds until a test assigns a new path.
    const char *getDiagramPath() override { return path.c_str(); }
    // The base class records the text and this adds the caption. The low four bits of type tell
    // the kind of buttons: a yes/no box gets yesNo, others IDOK.
    int messageBox(const char *text, const char *caption, unsigned type) override {
        DialogTestServices::messageBox(text, caption, type);
        captions.push_back(caption ? caption : "");
        return (type & 0xF) == MB_YESNO ? yesNo : IDOK;
    }
    std::string path;
    std::vector<std::string> captions;
    int yesNo = IDYES;
};

class DiagramInfoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        saved = simSettings;
        savedProtection = diagramProtection();
        // The copy in saved still owns the earlier comment. Cleared here, the pointer can later
        // hold a comment of the test's own, which TearDown may free.
        simSettings.comment = nullptr;
        simSettings.topLevelCompound = nullptr;
        simSettings.viewOptions = 0;
        diagramProtection() = DiagramProtection{};
        diagramModified = false;
        file = fs::temp_directory_path() / ("tn_diagram_info_" + std::to_string(getpid()) + ".tnx");
        // Ten characters and a line feed, the 11 bytes the dialog is expected to show.
        std::ofstream(file) << "PV=7.000A4\n";
        services.path = file.string();
    }
    void TearDown() override {
        // This must come before the saved settings return, or the wrong comment would be freed and
        // the test's own lost.
        if (simSettings.comment) gfree(simSettings.comment);
        simSettings = saved;
        diagramProtection() = savedProtection;
        setAppServices(nullptr);
        fs::remove(file);
    }
    // The dialog with main as the user; the retyping of a new password
    // answers retype (empty: Cancel).
    int run(std::function<void(FakeDlgHandle &)> main, std::string retype = "") {
        // The same script is called for each dialog that opens, so the caption tells the retyping
        // prompt from the main dialog.
        services.script = [main, retype, this](FakeDlgHandle &d) {
            if (d.caption() == "Password") {
                prompts.push_back(d.itemText(1088));
                if (retype.empty()) {
                    d.click(IDCANCEL);
                } else {
                    d.type(1043, retype);
                    d.click(IDOK);
                }
                return;
            }
            main(d);
            // A dialog that main leaves open is noted with its focus and then cancelled, so run()
            // returns even after a refusal.
            if (!d.ended()) stayedOpen = true, focusAtEnd = d.focusItem(), d.click(IDCANCEL);
        };
        return runDiagramInfoDialog();
    }
    // Puts a hashed password and the lock in force without going through the dialog. unlocked
    // tells whether the password counts as already given.
    void lockWith(const char *password, bool unlocked) {
        std::string stored = hashDiagramPassword(password);
        std::snprintf(diagramProtection().password, sizeof diagramProtection().password, "%s", stored.c_str());
        diagramProtection().isProtected = true;
        diagramProtection().unlocked = unlocked;
    }

    InfoServices services;
    SimSettings saved{};
    DiagramProtection savedProtection{};
    fs::path file;
    // The text of each retyping prompt, in order; empty when no new password had to be confirmed.
    std::vector<std::string> prompts;
    bool stayedOpen = false;
    int focusAtEnd = 0;
};

TEST_F(DiagramInfoTest, ShowsTheDiagramAndItsFileAndOkStoresTheTexts) {
    std::snprintf(simSettings.title, sizeof simSettings.title, "Pump");
    std::snprintf(simSettings.author, sizeof simSettings.author, "R. Kay");
    simSettings.comment = gstrdup("first line\nsecond");
    int result = run([&](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "Diagram Information");
        EXPECT_EQ(d.itemText(1022), "Pump");
        EXPECT_EQ(d.itemText(816), "R. Kay");
        EXPECT_EQ(d.itemText(1021), "first line\nsecond");
        EXPECT_EQ(d.itemText(1023), file.string());
        EXPECT_EQ(d.itemText(821), "11 bytes");
        EXPECT_FALSE(d.itemText(820).empty());
        // The date text must be a single line, without the line feed that C time texts end in.
        EXPECT_EQ(d.itemText(820).find('\n'), std::string::npos);
        EXPECT_EQ(d.focusItem(), 1022);
        // No password: an empty field, the boxes free to change.
        EXPECT_EQ(d.itemText(808), "");
        EXPECT_TRUE(d.isItemEnabled(809));
        EXPECT_TRUE(d.isItemEnabled(806));
        d.type(1022, "Pump station");
        d.type(816, "");
        // An emptied comment is stored as a null pointer rather than as an empty string.
        d.type(1021, "");
        d.click(806);
        d.click(IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_STREQ(simSettings.title, "Pump station");
    EXPECT_STREQ(simSettings.author, "");
    EXPECT_EQ(simSettings.comment, nullptr) << "an empty comment frees it";
    EXPECT_TRUE(simSettings.viewOptions & VIEW_READ_ONLY);
    EXPECT_TRUE(diagramModified);
    EXPECT_TRUE(services.boxes.empty());
}

// The top level's read-only mark checks the box; unchecked, both go.
TEST_F(DiagramInfoTest, ReadOnlyOfTheTopLevelShowsAndUncheckedClearsIt) {
    CompoundRecord topRecord{};
    auto *record = &topRecord;
    // Just the top level's flag is set while viewOptions is 0, so the checked box below can come
    // from this flag alone.
    record->flags = COMPOUND_OPTION_2;
    Node top{};
    top.kind = KIND_COMPOUND;
    top.typeRecord = record;
    simSettings.topLevelCompound = &top;
    run([](FakeDlgHandle &d) {
        EXPECT_EQ(d.buttonState(806), BST_CHECKED);
        d.click(806);
        d.click(IDOK);
    });
    EXPECT_FALSE(record->flags & COMPOUND_OPTION_2);
    EXPECT_FALSE(simSettings.viewOptions & VIEW_READ_ONLY);
    EXPECT_FALSE(record->flags & COMPOUND_PROTECTED);
    // top is a local, so the global must not point to it after the test.
    simSettings.topLevelCompound = nullptr;
}

TEST_F(DiagramInfoTest, AFileThatCannotBeExaminedShowsEmptyStatistics) {
    services.path = (file.parent_path() / "no_such_diagram.tnx").string();
    run([](FakeDlgHandle &d) {
        EXPECT_EQ(d.itemText(821), "");
        EXPECT_EQ(d.itemText(820), "");
        d.click(IDCANCEL);
    });
}

TEST_F(DiagramInfoTest, CancelKeepsEverything) {
    std::snprintf(simSettings.title, sizeof simSettings.title, "Pump");
    EXPECT_EQ(run([](FakeDlgHandle &d) {
                  d.type(1022, "Other");
                  // The typed password opens no prompt here, as the retyping comes with OK.
                  // Nothing of the three changes may remain.
                  d.type(808, "secret1");
                  d.click(806);
                  d.click(IDCANCEL);
              }),
              IDCANCEL);
    EXPECT_STREQ(simSettings.title, "Pump");
    EXPECT_EQ(diagramProtection().password[0], 0);
    EXPECT_FALSE(simSettings.viewOptions & VIEW_READ_ONLY);
    EXPECT_FALSE(diagramModified);
}

TEST_F(DiagramInfoTest, ANewPasswordIsRetypedThenStoredHashed) {
    int result = run(
        [](FakeDlgHandle &d) {
            d.type(808, "Abc123");
            d.click(809);
            d.click(IDOK);
        },
        "Abc123");
    EXPECT_EQ(result, IDOK);
    // One prompt for one new password; a second would mean it was asked for twice.
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0], "Please retype password to verify:");
    const DiagramProtection &p = diagramProtection();
    EXPECT_TRUE(isHashedDiagramPassword(p.password));
    // The stored text must not contain the password itself, while checkDiagramPassword() still
    // accepts it.
    EXPECT_EQ(std::strstr(p.password, "Abc123"), nullptr);
    EXPECT_TRUE(checkDiagramPassword(p.password, "Abc123"));
    EXPECT_TRUE(p.isProtected);
    // Whoever sets the password counts as having given it, so the diagram is protected but
    // unlocked.
    EXPECT_TRUE(p.unlocked);
}

// Each refusal names what is wrong, keeps the dialog open with the focus on
// the password, and stores nothing.
TEST_F(DiagramInfoTest, RefusedPasswordsKeepTheDialogOpenAndStoreNothing) {
    // A space and a hyphen break the letters-and-digits rule, and "abd1" differs from "abc1" in
    // one letter. A cancelled retyping is refused without a message.
    struct Case {
        const char *typed, *retyped, *message;
    } cases[] = {
        {"ab c", "ab c", "Passwords must contain only letters and numbers."},
        {"abc-1", "abc-1", "Passwords must contain only letters and numbers."},
        {"abc1", "abd1", "Passwords don't match, please try again."},
        {"abc1", "", nullptr}, // the retyping cancelled
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        services.boxes.clear();
        // The fixture lives through the whole loop, so a flag left from the previous case would
        // hide a dialog that closed.
        stayedOpen = false;
        std::snprintf(simSettings.title, sizeof simSettings.title, "Pump");
        run(
            [&](FakeDlgHandle &d) {
                // A valid change beside the bad password: the refusal has to hold back the title
                // too, not just the password.
                d.type(1022, "Changed");
                d.type(808, c.typed);
                d.click(IDOK);
            },
            c.retyped);
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(focusAtEnd, 808);
        if (c.message) {
            ASSERT_EQ(services.boxes.size(), 1u);
            EXPECT_EQ(services.boxes[0], c.message);
            EXPECT_EQ(services.captions.back(), "Diagram Information");
        } else {
            EXPECT_TRUE(services.boxes.empty());
        }
        EXPECT_EQ(diagramProtection().password[0], 0);
        EXPECT_STREQ(simSettings.title, "Pump");
        EXPECT_FALSE(diagramModified);
    }
}

TEST_F(DiagramInfoTest, TypingThePasswordOfALockedDiagramFreesTheBoxesAndOkKeepsIt) {
    lockWith("Gate42", false);
    std::string stored = diagramProtection().password;
    int result = run([](FakeDlgHandle &d) {
        // The field shows a placeholder, since a hashed password cannot be turned back into text.
        EXPECT_EQ(d.itemText(808), kPasswordPlaceholder);
        EXPECT_FALSE(d.isItemEnabled(809));
        EXPECT_FALSE(d.isItemEnabled(806));
        EXPECT_EQ(d.buttonState(809), BST_CHECKED);
        // One character short, so a comparison that accepted a mere beginning would fail here.
        d.type(808, "Gate4");
        d.leave(808);
        EXPECT_FALSE(d.isItemEnabled(809)) << "a wrong text leaves it locked";
        d.type(808, "Gate42");
        // The text is checked when the field is left, not while it is typed.
        d.leave(808);
        EXPECT_TRUE(d.isItemEnabled(809));
        EXPECT_TRUE(d.isItemEnabled(806));
        d.click(806);
        d.click(IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(prompts.empty()) << "the given password is no new one";
    // The stored text is the same to the character: the password was recognised and not hashed
    // anew.
    EXPECT_EQ(diagramProtection().password, stored);
    EXPECT_TRUE(diagramProtection().isProtected);
    EXPECT_TRUE(diagramProtection().unlocked);
    EXPECT_TRUE(simSettings.viewOptions & VIEW_READ_ONLY);
}

TEST_F(DiagramInfoTest, ALockedDiagramWhosePasswordIsNotGivenKeepsItsProtection) {
    lockWith("Gate42", false);
    std::string stored = diagramProtection().password;
    EXPECT_EQ(run([](FakeDlgHandle &d) {
                  // While the diagram is locked, an emptied field does not count as a wish to
                  // remove the password: OK closes without a question and the lock stays.
                  d.type(808, "");
                  d.click(IDOK);
              }),
              IDOK);
    EXPECT_TRUE(services.boxes.empty());
    EXPECT_EQ(diagramProtection().password, stored);
    EXPECT_TRUE(diagramProtection().isProtected);
    EXPECT_FALSE(diagramProtection().unlocked);
}

TEST_F(DiagramInfoTest, RemovingThePasswordAsksAndNoPutsItBack) {
    // Unlocked, so emptying the field now means removal and the user is asked first.
    lockWith("Gate42", true);
    std::string stored = diagramProtection().password;
    services.yesNo = IDNO;
    run([](FakeDlgHandle &d) {
        EXPECT_TRUE(d.isItemEnabled(809));
        d.type(808, "");
        d.click(IDOK);
        // The answer No keeps the dialog open and restores the placeholder in place of the empty
        // text.
        EXPECT_FALSE(d.ended());
        EXPECT_EQ(d.itemText(808), kPasswordPlaceholder);
        d.click(IDOK); // the placeholder untouched keeps it
    });
    // OK was clicked twice but asked once: the restored placeholder means no change.
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0], "Remove password?");
    EXPECT_EQ(diagramProtection().password, stored);

    // The same steps answered with Yes, in a second run on the protection that the first one left
    // whole.
    services.yesNo = IDYES;
    EXPECT_EQ(run([](FakeDlgHandle &d) {
                  d.type(808, "");
                  d.click(IDOK);
              }),
              IDOK);
    EXPECT_EQ(diagramProtection().password[0], 0);
    EXPECT_FALSE(diagramProtection().isProtected) << "no password, no lock";
}

} // namespace
