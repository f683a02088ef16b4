/*
 * Checks the text getNodeText gives for a block's face, and the number and time formats used for
 * such texts. A face can come from a fixed symbol for the kind, the type name, the block's name,
 * its parameters, its output signal or a model hook, and the tests show which source wins. The
 * fixture's block() builds each node from a type row and a parameter row that the fixture keeps
 * alive. Hooks and display precision are global, so each test starts with empty hooks and normal
 * precision, and the earlier hooks return afterwards.
 */
#include "test_support.h"

#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/variables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

namespace {

class NodeTextTest : public DiagramTest {
  protected:
    void SetUp() override {
        // Runs before the hooks are saved, so hooks that the base class may install are part of
        // what TearDown restores.
        DiagramTest::SetUp();
        savedHooks = modelHooks();
        modelHooks() = ModelHooks{};
        setHighPrecisionDisplay(false);
    }
    void TearDown() override {
        // Runs while the test's own hooks are still installed, so whatever they refer to must
        // still exist here. This is why the hooks below work on statics instead of the test's
        // locals.
        DiagramTest::TearDown();
        modelHooks() = savedHooks;
        setHighPrecisionDisplay(false);
    }

    ModelHooks savedHooks;

    // A block of a named type, with one parameter when a value is given.
    Node *block(int kind, const char *typeName, const char *name = nullptr, double value = 0,
                int outputs = 1) {
        NodeGenInfo &row = rows.emplace_back();
        row.name = typeName;
        row.kind = kind;
        row.outputs = uint8_t(outputs);
        params.push_back({"Value", value});
        row.paramCount = 1;
        // Points into params, so that element must not move as long as the row is in use.
        row.params = &params.back();
        Node *n = makeNode(&row, 0, 0, -1, -1);
        if (name) setNodeName(n, name);
        return n;
    }

    // Deques, because adding at the end leaves references to earlier elements valid. In a vector,
    // a later block() call could move the rows and parameters that earlier blocks depend on.
    std::deque<NodeGenInfo> rows;
    std::deque<NodeGenParam> params;
};

TEST_F(NodeTextTest, TextByKind) {
    struct Case {
        int kind;
        const char *typeName;
        const char *name;
        double value;
        const char *expected;
    };
    // The file kinds 7, 8 and 56 show what follows the last backslash, slash or drive colon, so
    // "D:table.csv" gives "table.csv". Numbers have six significant digits: 1.0 / 3 gives
    // 0.333333, and 1e7 needs more than six digits before the point and becomes 1e+07. Kind 110
    // puts its name and a colon before the value.
    const Case cases[] = {
        {23, "unitDelay", nullptr, 0, "1/Z"},
        {24, "timeDelay", nullptr, 0, "e-sTd"},
        {25, "sampleHold", nullptr, 0, "S&H"},
        {44, "summingJunction", "sum", 0, "+"},
        {80, "vecToScalar", nullptr, 0, "V->S"},
        {81, "scalarToVec", nullptr, 0, "S->V"},
        {97, "multiply", nullptr, 0, "[ ]X[ ]"},
        {99, "dotProduct", nullptr, 0, "[ ].[ ]"},
        {100, "invert", nullptr, 0, "[]-1"},
        {101, "transpose", nullptr, 0, "[]T"},
        {9, "integrator", nullptr, 0, "1/S"},
        {11, "integrator (Euler)", nullptr, 0, "1/S(Euler)"},
        {71, "variable", "speed", 0, "speed"},
        {71, "variable", "", 0, "variable"},
        {16, "Compound", "Motor", 0, "Motor"},
        {21, "label", nullptr, 0, "label"},
        {30, "1/X", "mine", 0, "1/X"}, // the type name, whatever the name
        {8, "export", "C:\\data\\out.txt", 0, "out.txt"},
        {7, "import", "/tmp/run/a.dat", 0, "a.dat"},
        {56, "map", "D:table.csv", 0, "table.csv"},
        {8, "export", "", 0, "export"},
        {77, "DDE", "DDE", 0, "DDE"},
        {61, "const", nullptr, 3, "3"},
        {61, "const", nullptr, 1.0 / 3, "0.333333"},
        {62, "gain", nullptr, 1e7, "1e+07"},
        {74, "slider", nullptr, -2.5, "-2.5"},
        {110, "dialogConstant", "k", 4, "k:4"},
        {17, "embed", nullptr, 0, "embed"},
        {57, "button", nullptr, 0, "button"},
    };
    for (const Case &c : cases) {
        Node *n = block(c.kind, c.typeName, c.name, c.value);
        EXPECT_STREQ(getNodeText(n), c.expected) << c.kind << " " << c.typeName;
    }
    // A null node gives an empty text and not a null pointer, so the result can be used as a
    // string without a check.
    EXPECT_STREQ(getNodeText(nullptr), "");
}

// A constant with an entered text shows that text as it is; otherwise its value is printed with
// getNumberFormat, which follows the global precision switch.
TEST_F(NodeTextTest, ConstantsShowTheirTextOrTheirValueInTheDisplayPrecision) {
    Node *c = block(61, "const", nullptr, 1.0 / 3);
    EXPECT_STREQ(getNumberFormat(), "%.6g");
    setHighPrecisionDisplay(true);
    EXPECT_STREQ(getNumberFormat(), "%.14g");
    EXPECT_STREQ(getNodeText(c), "0.33333333333333");
    c->text = gstrdup("k*2");
    EXPECT_STREQ(getNodeText(c), "k*2");

    Node *d = block(110, "dialogConstant", "gain", 1);
    d->text = gstrdup(std::string(600, 'x').c_str());
    std::string shown = getNodeText(d);
    // "gain:" and 600 letters would make 605 characters. The face is cut at 511, which leaves room
    // for the prefix and 506 letters.
    EXPECT_EQ(shown.size(), 511u);
    EXPECT_EQ(shown.substr(0, 6), "gain:x");
}

// A constant read from a file has only its entered value until a run loads
// the working one: the face shows the entered value, and the working one
// while a run is active.
TEST_F(NodeTextTest, ConstantsShowTheEnteredValueInAndOutsideARun) {
    Node *c = block(61, "const", nullptr, 1);
    // The one parameter occupies params[0] and params[1], and both start at 1 from the type row.
    // After this line only the second half holds 0.5, so a face of "0.5" shows that it was read
    // from there.
    c->params[1] = 0.5; // as the reader stores it
    EXPECT_STREQ(getNodeText(c), "0.5");
    // A static needs no capture in the lambda below and is still there when the hook is called
    // during tear-down.
    static bool running;
    running = true;
    modelHooks().isSimRunning = [] { return running; };
    // A run that has not set the working half yet still shows the value.
    EXPECT_STREQ(getNodeText(c), "0.5");
    running = false;
    EXPECT_STREQ(getNodeText(c), "0.5");
}

TEST_F(NodeTextTest, RecordsOfTheLayersAboveGiveSomeFaces) {
    // An answer with text wins over the type name and the block's name. The empty one for kind 78
    // makes getNodeText fall back on the last part of the name's path, "recv".
    modelHooks().recordFaceText = [](Node *n) -> const char * {
        switch (n->kind) {
        case 17:
            return "model.tnx";
        case 57:
            return "On";
        case 77:
            return "Excel|Sheet1";
        case 78:
            return "";
        case 105:
            return "m => ft";
        case 116:
            return "Row 3";
        default:
            return nullptr;
        }
    };
    EXPECT_STREQ(getNodeText(block(17, "embed")), "model.tnx");
    EXPECT_STREQ(getNodeText(block(57, "button")), "On");
    EXPECT_STREQ(getNodeText(block(77, "DDE", "DDE")), "Excel|Sheet1");
    EXPECT_STREQ(getNodeText(block(78, "DDEreceive", "C:\\x\\recv")), "recv"); // empty topic
    EXPECT_STREQ(getNodeText(block(105, "unitConversion")), "m => ft");
    EXPECT_STREQ(getNodeText(block(116, "dialogTable")), "Row 3");
}

// Each getNodeText call asks the library for the face and for the picture, and passes the picture
// to loadNodePicture even when the answer is null. Three calls therefore leave one "speaker.bmp"
// and two "(none)" entries, in that order.
TEST_F(NodeTextTest, PlugInBlocksAskTheirLibraryForFaceAndPicture) {
    static std::vector<std::string> pictures;
    static const char *faceAnswer;
    static const char *pictureAnswer;
    // A static keeps its contents if the test is repeated in the same process, so the list is
    // emptied first.
    pictures.clear();
    modelHooks().userBlockEvent = [](Node *, int event, intptr_t, intptr_t) -> intptr_t {
        if (event == 3025) return reinterpret_cast<intptr_t>(faceAnswer);
        if (event == 3040) return reinterpret_cast<intptr_t>(pictureAnswer);
        return 0;
    };
    modelHooks().loadNodePicture = [](Node *, const char *file) {
        pictures.push_back(file ? file : "(none)");
    };
    Node *dll = block(KIND_USER_DLL, "userFunction", "lib.fn");
    pictures.clear(); // sizing the new block may have asked already

    faceAnswer = "Matrix\nIn";
    pictureAnswer = "speaker.bmp";
    EXPECT_STREQ(getNodeText(dll), "Matrix\nIn");
    // With no face from the library, the block's name is shown. Once recordFaceText is set below,
    // its answer comes before the name.
    faceAnswer = "";
    pictureAnswer = nullptr;
    EXPECT_STREQ(getNodeText(dll), "lib.fn");
    modelHooks().recordFaceText = [](Node *) -> const char * { return "menu entry"; };
    EXPECT_STREQ(getNodeText(dll), "menu entry");
    EXPECT_EQ(pictures, (std::vector<std::string>{"speaker.bmp", "(none)", "(none)"}));
}

TEST_F(NodeTextTest, DisplaysFormatByTheirRecord) {
    Node *display = block(46, "display", nullptr, 2.5, 0);
    // At 8 pixels a character this is room for 50 characters, so the width does not affect the
    // texts until the rectangle is narrowed below.
    display->rect = RECT{0, 0, 400, 16};
    EXPECT_STREQ(getNodeText(display), "2.5");
    display->params[0] = 1.0 / 3;
    setHighPrecisionDisplay(true);
    // A display without a format record drops the zero before the point, whereas a constant of the
    // same value keeps it.
    EXPECT_STREQ(getNodeText(display), ".33333333333333");
    setHighPrecisionDisplay(false);

    static DisplayFormat format;
    format = DisplayFormat{3, 0, false, false, false};
    // The hook copies format on each call, so changing the static is enough to change the next
    // text.
    modelHooks().getDisplayFormat = [](Node *, DisplayFormat *f) {
        *f = format;
        return true;
    };
    EXPECT_STREQ(getNodeText(display), ".333");
    format.leadingZero = true;
    EXPECT_STREQ(getNodeText(display), "0.333");
    // Two decimals are now kept whatever the limit of 3 significant digits, which alone would turn
    // 12.345 into 12.3.
    format.fixedFraction = true;
    format.fractionDigits = 2;
    EXPECT_STREQ(formatDisplayValue(display, 12.345), "12.35");
    format = DisplayFormat{6, 0, true, false, false};
    display->params[0] = 255;
    EXPECT_STREQ(getNodeText(display), "0xff");
    display->params[0] = 1e300; // no overflow on the way to an integer
    // The text is not compared; the call itself is the check, as converting a double that is out
    // of the integer type's range is undefined in C++.
    getNodeText(display);

    // The batch canvas measures 8 pixels a character and has no frame.
    display->rect = RECT{0, 0, 40, 16};
    format = DisplayFormat{3, 0, false, false, false};
    EXPECT_STREQ(formatDisplayValue(display, 0.5), ".5");
    EXPECT_STREQ(formatDisplayValue(display, 123456), "###"); // "1.23e+5"
}

TEST_F(NodeTextTest, DisplaysShowStringAndComplexValues) {
    Node *display = block(46, "display", nullptr, 7, 0);
    display->rect = RECT{0, 0, 400, 16};
    SignalText text{8, 5, const_cast<char *>("hello")};
    display->output.type = T_STRING;
    display->output.v.s = &text;
    EXPECT_STREQ(getNodeText(display), "hello");
    display->output.type = T_COMPLEX_SCALAR;
    display->output.v.d = 1.5;
    // The real part uses the same v.d as a plain double; only the imaginary part is kept in x.
    display->output.x.im = -2;
    EXPECT_STREQ(getNodeText(display), "(1.5,-2)");
    // text ends with this test while the node lives on, so the signal goes back to a plain double.
    display->output.type = T_DOUBLE;
    display->output.v.d = 0;
}

TEST_F(NodeTextTest, TimeTextsHaveTheSystemForm) {
    // One year of seconds after the epoch, midnight UTC on 1 January 1971. The expected text is
    // built in local time too, so the test holds in any time zone.
    std::time_t when = 86400 * 365;
    char expected[64];
    std::tm local{};
    localtime_r(&when, &local);
    // %e pads a one-digit day with a space, which keeps the length at 24 for each date with a
    // four-digit year.
    std::strftime(expected, sizeof expected, "%a %b %e %H:%M:%S %Y", &local);
    EXPECT_STREQ(timeString(&when), expected);
    EXPECT_EQ(std::strlen(timeString(nullptr)), 24u);
    std::string now = nowString();
    EXPECT_EQ(now.size(), 24u);
    EXPECT_EQ(now.find('\n'), std::string::npos);
    EXPECT_EQ(std::strlen(getNodeText(block(69, "date"))), 24u);
}

} // namespace
