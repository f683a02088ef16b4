// The Tessera block dialogs on the fake dialog: the median window made
// odd, the range checks, Help on the block's name and the grid blocks'
// sizes.
#include "blocksets/tessera/dialogs.h"
#include "dialogs/dialog_test_services.h"
#include "tarnis32/engine/requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
// The blocks' C entry points are declared here by hand. The tests call the PI function first, to
// fill a zeroed record and its buffers, and then the PC function, which runs the dialog on that
// record.
void GridControlPI(void *);
intptr_t GridControlPC(void *, intptr_t);
void ConstMatrixPI(void *);
intptr_t ConstMatrixPC(void *, intptr_t);
}

namespace {

using namespace tessera;

// The help hook is a plain function pointer, so its lambda can't capture the fixture and the calls
// are kept in this static list. It outlives each test, which is why SetUp empties it.
std::vector<std::pair<intptr_t, std::string>> &helpAsked() {
    static std::vector<std::pair<intptr_t, std::string>> asked;
    return asked;
}

class TesseraBlockDialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        setAppServices(&services);
        registerDialogs();
        helpAsked().clear();
        // Kept before the hook is replaced, so that TearDown can put it back. In the new hook null
        // data becomes an empty string, since a std::string can't be built from a null pointer.
        previousHelp = requestHooks().showHelp;
        requestHooks().showHelp = [](intptr_t command, intptr_t data) {
            helpAsked().emplace_back(command, data ? reinterpret_cast<const char *>(data) : "");
        };
    }
    void TearDown() override {
        requestHooks().showHelp = previousHelp;
        // The services are a member of the fixture and die with it, so the program must not keep
        // pointing at them.
        setAppServices(nullptr);
    }
    DialogTestServices services;
    void (*previousHelp)(intptr_t, intptr_t) = nullptr;
};

// An even size goes down to the odd one below it, 4 to 3 and 6 to 5, while 1 and 2 are raised to
// the minimum of 3. Item 1004 takes the size and item 1006 is the hint.
TEST_F(TesseraBlockDialogs, TheMedianWindowIsStoredOddAndAtLeastThree) {
    struct {
        const char *typed;
        int stored;
    } cases[] = {{"4", 3}, {"1", 3}, {"2", 3}, {"7", 7}, {"6", 5}};
    for (auto c : cases) {
        int32_t window = 5;
        bool hintShown = false;
        services.script = [&](tn::ui::FakeDlgHandle &d) {
            hintShown = d.isItemVisible(1006);
            d.type(1004, c.typed);
            d.click(IDOK);
        };
        runSmoothDialog(&window, true);
        EXPECT_EQ(window, c.stored) << c.typed;
        EXPECT_TRUE(hintShown);
    }
    // The mean window is kept as typed; the hint is hidden.
    int32_t window = 5;
    // Starts as the opposite of what is expected, so the check below can't pass unless the script
    // ran.
    bool hintShown = true;
    services.script = [&](tn::ui::FakeDlgHandle &d) {
        hintShown = d.isItemVisible(1006);
        d.type(1004, "4");
        d.click(IDOK);
    };
    runSmoothDialog(&window, false);
    EXPECT_EQ(window, 4);
    EXPECT_FALSE(hintShown);
    EXPECT_EQ(services.templates.back(), "TESSERA_meanSmooth");
}

TEST_F(TesseraBlockDialogs, ValuesOutsideTheRangeAreRefused) {
    struct {
        const char *typed;
        const char *message;
    } cases[] = {{"0", "Please enter an integer between 1 and 32535."},
                 {"40000", "Please enter an integer between 1 and 32535."},
                 {"five", "Please enter an integer between 1 and 32535."}};
    for (auto c : cases) {
        // Emptied for each case, so that the count of one below belongs to this value alone.
        services.boxes.clear();
        int32_t window = 5;
        bool stillOpen = false;
        services.script = [&](tn::ui::FakeDlgHandle &d) {
            d.type(1004, c.typed);
            d.click(IDOK);
            // Read inside the script, straight after OK: a refused value must leave the dialog
            // open at that moment.
            stillOpen = !d.ended();
        };
        runSmoothDialog(&window, false);
        EXPECT_EQ(window, 5) << c.typed;
        EXPECT_TRUE(stillOpen) << c.typed;
        ASSERT_EQ(services.boxes.size(), 1u) << c.typed;
        EXPECT_EQ(services.boxes[0], c.message);
    }
    // The polynomial order has a narrower range than the window; 257 is the first value above it,
    // and the record must keep its 3.
    int32_t order = 3;
    uint8_t flags = 1;
    services.boxes.clear();
    services.script = [&](tn::ui::FakeDlgHandle &d) {
        d.type(1007, "257");
        d.click(IDOK);
    };
    runPolyFitDialog(&order, &flags);
    EXPECT_EQ(order, 3);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0], "Please enter an integer between 1 and 256.");
}

// Each dialog is asked for help twice, by button 9 and by the help key, before Cancel closes it.
// One script serves three dialogs, which gives the six entries in order.
TEST_F(TesseraBlockDialogs, HelpOpensTheBlocksOwnTopic) {
    services.script = [](tn::ui::FakeDlgHandle &d) {
        d.click(9);
        d.pressHelp();
        d.click(IDCANCEL);
    };
    int32_t window = 5;
    runSmoothDialog(&window, true);
    runSharedDialog("vectorSort");
    int32_t order = 1;
    uint8_t flags = 1;
    runPolyFitDialog(&order, &flags);
    std::vector<std::pair<intptr_t, std::string>> want = {
        {43521, "medianSmooth"}, {43521, "medianSmooth"}, {43521, "vectorSort"},
        {43521, "vectorSort"},   {43521, "polyFit"},      {43521, "polyFit"}};
    EXPECT_EQ(helpAsked(), want);
}

// The expected results all differ from the starting values: type goes from 0 to 2, bit 0 of the
// flags from 1 to 0 and the merge mode from 0 to 1.
TEST_F(TesseraBlockDialogs, SplineAndMergeChoicesReachTheRecord) {
    int32_t type = 0;
    uint8_t flags = 1;
    services.script = [](tn::ui::FakeDlgHandle &d) {
        d.click(1011);
        d.click(1012);
        d.click(IDOK);
    };
    runSplineDialog(&type, &flags);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(flags & 1, 0);
    MergeRecord merge{0};
    services.script = [](tn::ui::FakeDlgHandle &d) {
        d.click(1010);
        d.click(IDOK);
    };
    runMergeDialog(&merge);
    EXPECT_EQ(merge.mode, 1);
}

// The buffers belong to the record, whose owner must free them; the record itself lives on the
// test's stack.
void freeGrid(GridRecord &r) {
    gfreeIfSet(r.values);
    gfreeIfSet(r.widths);
}

TEST_F(TesseraBlockDialogs, AMatrixInShrunkAndGrownKeepsTheOverlap) {
    GridRecord r{};
    GridControlPI(&r);
    // Elements lie column by column, at index column * rows + row counted from 0: the 6 in the
    // last row of the middle column is at 1 * 3 + 2 = 5.
    for (int i = 0; i < 9; ++i)
        r.values->elements[i] = i + 1; // [1 4 7; 2 5 8; 3 6 9]
    r.widths->elements[1] = 45;
    auto resize = [&](const char *rows, const char *cols) {
        // The script stays in the services after this helper returns, so it copies the two
        // pointers instead of referring to the parameters.
        services.script = [=](tn::ui::FakeDlgHandle &d) {
            d.type(1013, rows);
            d.type(1014, cols);
            d.click(IDOK);
        };
        GridControlPC(&r, 0);
    };
    resize("2", "2");
    ASSERT_EQ(r.rows, 2);
    ASSERT_EQ(r.cols, 2);
    // Two rows per column move 4 and 5 from indexes 3 and 4 to 2 and 3. Merely cutting the array
    // short would have left 1 2 3 4.
    EXPECT_EQ(std::vector<double>(r.values->elements, r.values->elements + 4), (std::vector<double>{1, 2, 4, 5}));
    resize("3", "3");
    // The old 2 by 2 part moves back to three rows per column and the new cells are zero; the
    // values dropped by the shrink don't return.
    EXPECT_EQ(std::vector<double>(r.values->elements, r.values->elements + 9),
              (std::vector<double>{1, 2, 0, 4, 5, 0, 0, 0, 0}));
    // The second column keeps its 45 through both changes, and the column added again gets 30.
    EXPECT_EQ(std::vector<double>(r.widths->elements, r.widths->elements + 3), (std::vector<double>{30, 45, 30}));
    freeGrid(r);
}

TEST_F(TesseraBlockDialogs, AMatrixConstSetToTwoByFour) {
    ConstMatrixRecord r{};
    ConstMatrixPI(&r);
    EXPECT_EQ(r.rows, 3);
    EXPECT_EQ(r.cols, 3);
    services.script = [](tn::ui::FakeDlgHandle &d) {
        d.type(1013, "2");
        d.type(1014, "4");
        d.click(IDOK);
    };
    ConstMatrixPC(&r, 0);
    EXPECT_EQ(r.rows, 2);
    EXPECT_EQ(r.cols, 4);
    EXPECT_EQ(r.values->rows, 2);
    EXPECT_EQ(r.values->cols, 4);
    // There is one width for each column, so the widths follow the 4 and not the 2.
    EXPECT_EQ(r.widths->rows, 4);
    // Sizes outside 1 .. 32767 are refused.
    services.boxes.clear();
    services.script = [](tn::ui::FakeDlgHandle &d) {
        d.type(1013, "40000");
        d.click(IDOK);
    };
    ConstMatrixPC(&r, 0);
    EXPECT_EQ(r.rows, 2);
    ASSERT_EQ(services.boxes.size(), 1u);
    EXPECT_EQ(services.boxes[0], "Please enter an integer between 1 and 32767.");
    gfreeIfSet(r.values);
    gfreeIfSet(r.widths);
}

} // namespace
