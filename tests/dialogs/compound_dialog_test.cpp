// Compound Properties on the fake dialog: the record shown and stored, the
// enabling of the execution fields, the refusals, and the password rules on
// a compound (a new compound's marker, a locked one opened by typing).
#include "dialog_test_services.h"

#include "tarnis32/dialogs/block_dialogs.h"
#include "tarnis32/dialogs/password_field.h"
#include "tarnis32/model/catalogue.h"
#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/diagram_password.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/image_slots.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_lifecycle.h"
#include "tarnis32/model/sim_settings.h"
#include "tarnis32/model/variables.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tn::ui;

namespace {

// Exercises Compound Properties from the fields shown to the record stored on OK, including
// refusals, passwords, pictures, colour and the implicit solver. This class extends the dialog
// services with the box captions and a chosen answer to Yes/No questions. The fixture makes one
// compound named "pump", and its run method plays both the main dialog and the password retyping
// that opens on top of it. Tests often call run several times on the same compound, so each
// opening starts from what the former one left in the record.
class CompoundServices : public DialogTestServices {
  public:
    // Lets the base class record the text, then keeps the caption beside it, with a null caption
    // stored as empty.
    int messageBox(const char *text, const char *caption, unsigned type) override {
        DialogTestServices::messageBox(text, caption, type);
        captions.push_back(caption ? caption : "");
        // The low four bits of type hold the button set; masking them recognises a Yes/No question
        // even when an icon flag is added.
        return (type & 0xF) == MB_YESNO ? yesNo : IDOK;
    }
    std::vector<std::string> captions;
    int yesNo = IDYES;
};

// Makes a single compound and keeps its CompoundRecord at hand, so the tests can set flags before
// a dialog opens and read them after it closes.
class CompoundDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        setGlobalNodes(static_cast<List *>(galloc(sizeof(List))));
        setCurrentCompound(nullptr);
        setCurrentGroup(nullptr);
        // The time step is global and is put back in TearDown; 0.05 is a value the tests can
        // recognise in the local step field.
        savedStep = simSettings.timeStep;
        simSettings.timeStep = 0.05;
        const NodeGenInfo *info = getNodeGenInfoFromName("Compound");
        ASSERT_NE(info, nullptr);
        compound = makeNode(info, 0, 0, 0, 0);
        ASSERT_NE(compound, nullptr);
        record = static_cast<CompoundRecord *>(compound->typeRecord);
        ASSERT_NE(record, nullptr);
        setNodeName(compound, "pump");
    }
    void TearDown() override {
        List *nodes = getGlobalNodes();
        while (nodes->count > 0)
            if (Node *node = static_cast<Node *>(removeLastMember(nodes))) deleteNode(node, 0);
        freeListItems(nodes);
        gfree(nodes);
        setGlobalNodes(nullptr);
        simSettings.timeStep = savedStep;
        setAppServices(nullptr);
    }
    // The dialog with main as the user; a new password's retyping answers
    // retype (empty: Cancel). Left open, it is cancelled.
    int run(std::function<void(FakeDlgHandle &)> main, std::string retype = "") {
        stayedOpen = false;
        services.script = [main, retype, this](FakeDlgHandle &d) {
            if (d.caption() == "Password") {
                if (retype.empty()) {
                    d.click(IDCANCEL);
                } else {
                    d.type(1043, retype);
                    d.click(IDOK);
                }
                return;
            }
            main(d);
            // A dialog still open here refused its OK. The focus is read before Cancel, and
            // focusAtEnd means something only when stayedOpen is true.
            if (!d.ended()) stayedOpen = true, focusAtEnd = d.focusItem(), d.click(IDCANCEL);
        };
        return openBlockDialog(compound, 1);
    }
    // Stores the hash as an earlier session would have left it. The flags are replaced as a whole,
    // so other options must be set after this call.
    void lockWith(const char *password, bool unlocked) {
        std::string stored = hashDiagramPassword(password);
        std::snprintf(record->password, sizeof record->password, "%s", stored.c_str());
        record->flags = uint8_t(COMPOUND_PROTECTED | (unlocked ? COMPOUND_UNLOCKED : 0));
    }

    CompoundServices services;
    Node *compound = nullptr;
    CompoundRecord *record = nullptr;
    double savedStep = 0;
    bool stayedOpen = false;
    int focusAtEnd = 0;
};

TEST_F(CompoundDialogTest, ShowsTheRecordAndOkStoresTheBoxesAndTimes) {
    // Set beforehand so that box 807 opens checked and the later click has to clear it.
    record->flags = COMPOUND_OPTION_3;
    run([](FakeDlgHandle &d) {
        EXPECT_EQ(d.caption(), "Compound Properties");
        EXPECT_EQ(d.itemText(105), "pump");
        EXPECT_EQ(d.selectedAllItem(), 105);
        EXPECT_EQ(d.buttonState(807), BST_CHECKED);
        EXPECT_EQ(d.itemText(1248), "0.05") << "a local step of 0 shows the simulation's";
        EXPECT_FALSE(d.isItemEnabled(1248));
        for (int id : {1249, 1250, 814})
            EXPECT_FALSE(d.isItemEnabled(id)) << id;
        EXPECT_EQ(d.itemText(1247), "1");
        EXPECT_EQ(d.itemText(1246), "") << "no execution list of its own";
        // Box 812 frees the local step, and 813 frees the two bounds and the implicit solver box
        // 814; before that these fields are disabled.
        d.click(812);
        EXPECT_TRUE(d.isItemEnabled(1248));
        d.click(813);
        for (int id : {1249, 1250, 814})
            EXPECT_TRUE(d.isItemEnabled(id)) << id;
        d.type(1248, "0.01");
        d.type(1249, "1");
        // An expression is accepted for a bound; 2*5 is stored as 10.
        d.type(1250, "2*5");
        d.click(814);
        // This click clears 807, while the three after it set boxes that were clear.
        d.click(807);
        d.click(806);
        d.click(810);
        d.click(811);
        d.type(105, "pump\nstation");
        d.click(IDOK);
    });
    EXPECT_FALSE(stayedOpen);
    EXPECT_STREQ(compound->name, "pump\nstation");
    // The mask includes COMPOUND_OPTION_3 although the expected value lacks it, so the comparison
    // also proves that this flag was cleared.
    EXPECT_EQ(record->flags & (COMPOUND_OPTION_3 | COMPOUND_OPTION_2 | COMPOUND_SUBSYSTEM | COMPOUND_FD),
              COMPOUND_OPTION_2 | COMPOUND_SUBSYSTEM | COMPOUND_FD);
    EXPECT_EQ(record->flags2 & (COMPOUND2_CLOCK | COMPOUND2_IMPLICIT), COMPOUND2_CLOCK | COMPOUND2_IMPLICIT);
    EXPECT_DOUBLE_EQ(record->localStep, 0.01);
    EXPECT_DOUBLE_EQ(record->clock[0], 1);
    EXPECT_DOUBLE_EQ(record->clock[1], 10);
    EXPECT_NE(compound->enableWart, nullptr) << "Enabled Execution adds the enable tab";

    run([](FakeDlgHandle &d) {
        EXPECT_EQ(d.buttonState(811), BST_CHECKED);
        // Unchecking Enabled Execution has to remove the enable tab that the first run added.
        d.click(811);
        d.click(813); // bounds off: the implicit solver goes with them
        d.click(IDOK);
    });
    EXPECT_EQ(compound->enableWart, nullptr);
    // One click on the bounds box takes both flags away.
    EXPECT_EQ(record->flags2 & (COMPOUND2_CLOCK | COMPOUND2_IMPLICIT), 0);
}

TEST_F(CompoundDialogTest, RefusedValuesKeepTheDialogOpenAndStoreNothing) {
    // Each case makes one entry that OK must refuse, with the box expected and the field that gets
    // the focus.
    struct Case {
        const char *label;
        std::function<void(FakeDlgHandle &)> act;
        const char *message;
        int focus;
    } cases[] = {
        {"empty name", [](FakeDlgHandle &d) { d.type(105, ""); }, "No name specified!", 105},
        {"blank in password", [](FakeDlgHandle &d) { d.type(808, "ab cd"); },
         "Passwords must contain only letters and numbers.", 808},
        {"retyped differently", [](FakeDlgHandle &d) { d.type(808, "abcd"); },
         "Passwords don't match, please try again.", 808},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        services.boxes.clear();
        // The retyped "abce" differs from "abcd" in its last letter and matters only in the third
        // case; the other two are refused before the password is asked for again.
        run(
            [&](FakeDlgHandle &d) {
                // A valid change goes along with the bad one, so a record stored in part would
                // show up as COMPOUND_OPTION_3 below.
                d.click(807);
                c.act(d);
                d.click(IDOK);
            },
            "abce");
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(focusAtEnd, c.focus);
        ASSERT_EQ(services.boxes.size(), 1u);
        EXPECT_EQ(services.boxes[0], c.message);
        EXPECT_EQ(services.captions.back(), "Compound Block");
        EXPECT_STREQ(compound->name, "pump");
        EXPECT_FALSE(record->flags & COMPOUND_OPTION_3);
        EXPECT_EQ(record->password[0], 0);
    }
}

TEST_F(CompoundDialogTest, ANewCompoundsMarkerGivesAnEmptyFieldAndAPasswordIsHashed) {
    std::snprintf(record->password, sizeof record->password, "%s", kPasswordUnderConstruction);
    run(
        [](FakeDlgHandle &d) {
            // The marker must not appear as a password: the field is empty, and the lock and
            // read-only boxes are free as for a compound without one.
            EXPECT_EQ(d.itemText(808), "");
            EXPECT_TRUE(d.isItemEnabled(809));
            EXPECT_TRUE(d.isItemEnabled(806));
            d.type(808, "Valve7");
            d.click(809);
            d.click(IDOK);
        },
        "Valve7");
    EXPECT_FALSE(stayedOpen);
    // The stored form is checked through checkDiagramPassword rather than compared, and the search
    // after it makes sure the typed word is not in the record as plain text.
    EXPECT_TRUE(checkDiagramPassword(record->password, "Valve7"));
    EXPECT_EQ(std::strstr(record->password, "Valve7"), nullptr);
    EXPECT_TRUE(record->flags & COMPOUND_PROTECTED);
    // The user who has just set the password is not locked out by it.
    EXPECT_TRUE(record->flags & COMPOUND_UNLOCKED);
}

TEST_F(CompoundDialogTest, TypingTheRightPasswordFreesLockedAndReadOnlyBeforeOk) {
    lockWith("Valve7", false);
    std::string stored = record->password;
    run([](FakeDlgHandle &d) {
        // The field shows a placeholder instead of the password, and both protecting boxes stay
        // disabled until the right one is typed.
        EXPECT_EQ(d.itemText(808), kPasswordPlaceholder);
        EXPECT_FALSE(d.isItemEnabled(809));
        EXPECT_FALSE(d.isItemEnabled(806));
        d.type(808, "Valve7");
        // The password is tested when the field loses the focus, so the boxes are freed while the
        // dialog is still open.
        d.leave(808);
        EXPECT_TRUE(d.isItemEnabled(809));
        EXPECT_TRUE(d.isItemEnabled(806));
        d.click(809); // unlocked now, the lock may go
        d.click(IDOK);
    });
    // Typing the existing password opens the compound but does not count as a new one: no retyping
    // is asked for and the stored hash stays the same.
    EXPECT_EQ(record->password, stored);
    EXPECT_FALSE(record->flags & COMPOUND_PROTECTED);
    EXPECT_TRUE(record->flags & COMPOUND_UNLOCKED);
}

TEST_F(CompoundDialogTest, RemovePasswordNoRestoresItYesClearsIt) {
    lockWith("Valve7", true);
    std::string stored = record->password;
    // Emptying the field of a compound with a password raises a Yes/No question. No keeps the
    // dialog open at the field and the hash untouched; Yes clears it.
    services.yesNo = IDNO;
    run([](FakeDlgHandle &d) {
        d.type(808, "");
        d.click(IDOK);
    });
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(focusAtEnd, 808);
    EXPECT_EQ(record->password, stored);
    services.yesNo = IDYES;
    run([](FakeDlgHandle &d) {
        d.type(808, "");
        d.click(IDOK);
    });
    EXPECT_FALSE(stayedOpen);
    EXPECT_EQ(record->password[0], 0);
}

TEST_F(CompoundDialogTest, CancelKeepsTheRecord) {
    // A name, the local step and the enable tab are changed in the dialog, so a change applied
    // before OK would be seen in the node or its record.
    run([](FakeDlgHandle &d) {
        d.type(105, "other");
        d.click(812);
        d.click(811);
        d.click(IDCANCEL);
    });
    EXPECT_STREQ(compound->name, "pump");
    EXPECT_FALSE(record->flags & COMPOUND_SUBSYSTEM);
    EXPECT_EQ(compound->enableWart, nullptr);
}

// Use Bitmap loads the picture the name text gives; a file that does not
// load leaves no picture; unchecked, the picture goes.
TEST_F(CompoundDialogTest, UseBitmapTakesThePictureTheNameNames) {
    // The slot count is asked first, as a compound without slots has no array to look into.
    auto picture = [this] {
        return heldImageSlots(compound) > 0 && static_cast<NodeImageSlot *>(compound->images)[0].picture;
    };
    const std::string bmp = std::string(TN_TEST_DATA) + "/fuzz/fuzz_bitmap_file/true_24bit.bmp";
    run([&](FakeDlgHandle &d) {
        EXPECT_EQ(d.buttonState(1855), BST_UNCHECKED);
        d.type(105, bmp);
        d.click(1855);
        d.click(IDOK);
    });
    EXPECT_TRUE(picture());
    // The box opens checked because a picture is held. Only the name changes, yet OK loads again
    // from the new name, so the old picture must not survive the failure.
    run([](FakeDlgHandle &d) {
        EXPECT_EQ(d.buttonState(1855), BST_CHECKED);
        d.type(105, "no_such_picture.bmp");
        d.click(IDOK);
    });
    EXPECT_FALSE(picture()) << "a picture that does not load leaves none";
    run([&](FakeDlgHandle &d) {
        EXPECT_EQ(d.buttonState(1855), BST_UNCHECKED) << "no picture, no Use Bitmap";
        d.type(105, bmp);
        d.click(1855);
        d.click(IDOK);
    });
    ASSERT_TRUE(picture());
    // Unchecking the box drops the picture, and the text is a plain name again.
    run([](FakeDlgHandle &d) {
        d.type(105, "pump");
        d.click(1855);
        d.click(IDOK);
    });
    EXPECT_FALSE(picture());
    EXPECT_STREQ(compound->name, "pump");
}

} // namespace

namespace {

// Set Color with its colour, Retain State and Codegen as Separate Thread are
// shown from the record, follow the enabling rules and are stored on OK;
// Set Color and Use Bitmap exclude each other.
TEST_F(CompoundDialogTest, ColourRetainStateAndSeparateThreadAreStored) {
    // The picker answers at once with a fixed colour and reports 1, so no real colour dialog
    // opens.
    setDialogColorPicker([](TnWindow, uint32_t *colour) {
        *colour = 0x123456;
        return 1;
    });
    run([](FakeDlgHandle &d) {
        EXPECT_EQ(d.buttonState(221), BST_UNCHECKED);
        EXPECT_FALSE(d.isItemEnabled(815)); // with local bounds only
        EXPECT_FALSE(d.isItemEnabled(816)); // with a local step and no bounds
        d.click(812);
        EXPECT_TRUE(d.isItemEnabled(816));
        d.click(816);
        d.click(1855); // Use Bitmap, then the colour takes its place
        // Choosing a colour checks Set Color by itself and, as the two exclude each other, clears
        // Use Bitmap.
        d.click(1853);
        EXPECT_EQ(d.buttonState(221), BST_CHECKED);
        EXPECT_EQ(d.buttonState(1855), BST_UNCHECKED);
        d.click(IDOK);
    });
    EXPECT_FALSE(stayedOpen);
    EXPECT_TRUE(record->flags3 & COMPOUND3_GT);
    EXPECT_TRUE(record->flags2 & COMPOUND2_ACTIVE_VALUE);
    EXPECT_EQ(record->activeValue, 0x123456);
    EXPECT_FALSE(record->flags2 & COMPOUND2_RETAIN);

    run([](FakeDlgHandle &d) {
        EXPECT_EQ(d.buttonState(816), BST_CHECKED);
        EXPECT_EQ(d.buttonState(221), BST_CHECKED);
        // The thread option was stored as checked; turning the bounds on disables it, and OK must
        // then clear its flag as well.
        d.click(813); // bounds: the thread option gives way to Retain State
        EXPECT_FALSE(d.isItemEnabled(816));
        EXPECT_TRUE(d.isItemEnabled(815));
        d.click(815);
        d.click(1855);
        EXPECT_EQ(d.buttonState(221), BST_UNCHECKED);
        // The second click leaves Use Bitmap and Set Color both unchecked, so no colour is kept on
        // OK.
        d.click(1855);
        d.click(IDOK);
    });
    EXPECT_FALSE(record->flags3 & COMPOUND3_GT);
    EXPECT_TRUE(record->flags2 & COMPOUND2_RETAIN);
    EXPECT_FALSE(record->flags2 & COMPOUND2_ACTIVE_VALUE);
    // The picker is global and would otherwise answer for later tests too.
    setDialogColorPicker(nullptr);
}

// Setup Solver... edits a working copy: kept only by OK with Use Implicit
// Solver checked, and shown again on the next opening.
TEST_F(CompoundDialogTest, SetupSolverEditsTheSettingsTheCompoundKeeps) {
    // Builds a script that fills in the iterations (300) and the tolerance (303) and leaves by the
    // given button.
    auto solverScript = [](const char *iterations, const char *tolerance, int button) {
        return [=](FakeDlgHandle &d) {
            d.type(300, iterations);
            d.type(303, tolerance);
            d.click(button);
        };
    };
    // Opens Compound Properties, goes through Setup Solver with the given script and ends the
    // outer dialog with end. The solver dialog runs inside the click on 1706 and is told apart by
    // its caption.
    auto openSolver = [this](std::function<void(FakeDlgHandle &)> solver, int end) {
        services.script = [solver, end](FakeDlgHandle &d) {
            if (d.caption() == "Implicit Solver Properties") return solver(d);
            // An earlier OK may have stored the bounds, and a click would then turn them off and
            // disable the solver button; hence the look at the box first.
            if (d.buttonState(813) != BST_CHECKED) {
                EXPECT_FALSE(d.isItemEnabled(1706)); // with local bounds only
                d.click(813);
            }
            EXPECT_TRUE(d.isItemEnabled(1706));
            d.click(1706);
            d.click(end);
        };
        return openBlockDialog(compound, 1);
    };
    // Use Implicit Solver unchecked: the edited copy is not stored.
    EXPECT_EQ(openSolver(solverScript("7", "0.25", IDOK), IDOK), IDOK);
    EXPECT_FALSE(record->hasSolver);
    // Checked, but Cancel on Compound Properties.
    EXPECT_NE(openSolver(
                  [](FakeDlgHandle &d) {
                      d.type(300, "7");
                      d.click(IDOK);
                  },
                  IDCANCEL),
              IDOK);
    EXPECT_FALSE(record->hasSolver);
    // Sets bounds and implicit solver in the record itself, so that the next opening finds both
    // boxes checked and its OK may keep the solver settings.
    record->flags2 |= COMPOUND2_CLOCK | COMPOUND2_IMPLICIT;
    EXPECT_EQ(openSolver(solverScript("7", "0.25", IDOK), IDOK), IDOK);
    ASSERT_TRUE(record->hasSolver);
    EXPECT_EQ(record->solver.iterations, 7);
    EXPECT_EQ(record->solver.tolerance, 0.25);
    EXPECT_EQ(record->solver.method, 2);
    // Reopened it shows them; Cancel in the solver dialog keeps them.
    std::string shown;
    EXPECT_EQ(openSolver(
                  [&shown](FakeDlgHandle &d) {
                      shown = d.itemText(300) + "," + d.itemText(303);
                      d.type(300, "99");
                      d.click(IDCANCEL);
                  },
                  IDOK),
              IDOK);
    EXPECT_EQ(shown, "7,0.25");
    // The outer dialog ended with OK, so the cancelled 99 would have been stored if the solver
    // dialog had passed it on.
    EXPECT_EQ(record->solver.iterations, 7);
}

} // namespace
