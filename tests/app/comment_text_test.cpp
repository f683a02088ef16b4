// Comment text: the RTF reader and writer, and the streaming between a
// comment block's text buffer and its edit window in the format the
// preference and the stored text choose.
#include "platform/ui/window_registry.h"
#include "tarnis32/app/comment_text.h"
#include "tarnis32/app/rtf_text.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/node_record_types.h"
#include "tarnis32/model/sim_settings.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "shell_test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

using shelltest::ensureApplication;

// The format of the character at pos: bold, italic, underline, strike as
// "biuS" letters ('-' when off).
std::string flagsAt(QTextDocument &doc, int pos) {
    QTextCursor cursor(&doc);
    // charFormat() describes the character before the cursor, so the cursor has to end at pos + 1
    // to report the one at pos.
    cursor.setPosition(pos);
    cursor.setPosition(pos + 1, QTextCursor::KeepAnchor);
    QTextCharFormat f = cursor.charFormat();
    std::string flags;
    flags += f.fontWeight() > QFont::Normal ? 'b' : '-';
    flags += f.fontItalic() ? 'i' : '-';
    flags += f.fontUnderline() ? 'u' : '-';
    flags += f.fontStrikeOut() ? 's' : '-';
    return flags;
}

std::string plainOf(const std::string &rtf) {
    QTextDocument doc;
    readRtf(rtf, &doc);
    return doc.toPlainText().toStdString();
}

class RtfTest : public ::testing::Test {
  protected:
    // Text documents need fonts and edit windows need widgets, so an application object has to
    // exist before any test body runs.
    void SetUp() override { ensureApplication(); }
};

} // namespace

TEST_F(RtfTest, FormattedRunsSurviveARoundTrip) {
    QTextDocument doc;
    QTextCursor cursor(&doc);
    struct Run {
        const char *text;
        bool b, i, u, s;
    } runs[] = {
        {"plain ", false, false, false, false}, {"bold ", true, false, false, false},
        {"italic ", false, true, false, false}, {"under ", false, false, true, false},
        {"struck ", false, false, false, true}, {"all", true, true, true, true},
    };
    for (const Run &run : runs) {
        QTextCharFormat f;
        f.setFontWeight(run.b ? QFont::Bold : QFont::Normal);
        f.setFontItalic(run.i);
        f.setFontUnderline(run.u);
        f.setFontStrikeOut(run.s);
        cursor.insertText(QString::fromUtf8(run.text), f);
    }
    QTextCharFormat big;
    big.setFontPointSize(18);
    cursor.insertBlock();
    // Braces and backslash are RTF's own syntax and must be escaped; the accented letter, the euro
    // sign and the two Japanese characters need three different ranges of character codes.
    cursor.insertText(QString::fromUtf8("{x}\\ caf\u00e9 \u20ac \u65e5\u672c\tend"), big);
    // U+2028 breaks the line without ending the paragraph, which is why the document still has
    // only two blocks.
    cursor.insertText(QString(QChar(0x2028)) + "next line", big);

    std::string rtf = writeRtf(&doc);
    EXPECT_TRUE(isRtfText(rtf.c_str()));
    // The loop variable is unsigned on purpose: as a signed char, a byte such as 0xE9 would be
    // negative and pass the check.
    for (unsigned char c : rtf) EXPECT_LT(c, 0x80) << "the RTF is plain ASCII";

    QTextDocument back;
    readRtf(rtf, &back);
    // toRawText() keeps U+2028 and the paragraph separator apart, whereas toPlainText() would turn
    // both into a newline and hide a mix-up.
    EXPECT_EQ(back.toRawText(), doc.toRawText());
    ASSERT_EQ(back.blockCount(), 2);
    // characterCount() includes the separator that ends the document, so the last position is left
    // out.
    for (int pos = 0; pos < doc.characterCount() - 1; ++pos)
        EXPECT_EQ(flagsAt(back, pos), flagsAt(doc, pos)) << "at " << pos;
    QTextCursor second(back.findBlockByNumber(1));
    // One step into the paragraph, so that the format read is that of its first character.
    second.movePosition(QTextCursor::Right);
    EXPECT_DOUBLE_EQ(second.charFormat().fontPointSize(), 18);
}

TEST_F(RtfTest, ReaderKeepsTextAndSkipsWhatIsNoText) {
    // In the last case \bin3 skips three raw bytes, including a closing and an opening brace that
    // must not count as groups, so only x and y remain. Line ends in the source are ignored, but a
    // backslash before one makes a new paragraph.
    struct Case {
        const char *rtf;
        const char *text;
    } cases[] = {
        {"{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
         "\\f0\\fs20 Hello}",
         "Hello"},
        {"{\\rtf1{\\*\\generator Riched20 10.0;}{\\stylesheet{\\s0 Normal;}}text}", "text"},
        {"{\\rtf1 {\\*\\unknowndest hidden}shown}", "shown"},
        {"{\\rtf1 a\\foo123 b\\bar c\\-d}", "abcd"}, // unknown words show nothing
        {"{\\rtf1 \\{x\\}\\\\}", "{x}\\"},
        {"{\\rtf1 caf\\'e9 \\'80}", "caf\u00e9 \u20ac"},
        {"{\\rtf1 \\u8364?5 \\u26085\\'3f\\u26412?}", "\u20ac5 \u65e5\u672c"},
        {"{\\rtf1\\uc0 \\u8364 x}", "\u20acx"},
        {"{\\rtf1\\uc2 \\u8364??x}", "\u20acx"},
        {"{\\rtf1 \\u-3913?}", "\uf0b7"},
        {"{\\rtf1 a\\par b\\line c\\tab d}", "a\nb\nc\td"},
        {"{\\rtf1 a\r\nb\\\nc}", "ab\nc"},
        {"{\\rtf1 x\\bin3 \x01}{y}", "xy"},
    };
    for (const Case &c : cases) EXPECT_EQ(plainOf(c.rtf), c.text) << c.rtf;
}

// One letter follows each change, so letter and position match: e at 4 has all four formats, and f
// to i lose them one at a time. Bold on j ends with its group, so k is plain again, and \plain
// cancels the three formats set just before l.
TEST_F(RtfTest, FormatControlsAndTheirZeroForms) {
    QTextDocument doc;
    readRtf("{\\rtf1 a\\b b\\i c\\ul d\\strike e\\b0 f\\i0 g\\ulnone h\\strike0 i"
            "{\\b j}k\\b\\i\\ul\\plain l\\fs40 m}",
            &doc);
    ASSERT_EQ(doc.toPlainText(), "abcdefghijklm");
    const char *expected[] = {"----", "b---", "bi--", "biu-", "bius", "-ius", "--us",
                              "---s", "----", "b---", "----", "----"};
    for (int pos = 0; pos < 12; ++pos) EXPECT_EQ(flagsAt(doc, pos), expected[pos]) << pos;
    QTextCursor cursor(&doc);
    // Position 13 lies just behind the m, whose size is read here. \fs counts half points, so 40
    // means 20 points.
    cursor.setPosition(13);
    EXPECT_DOUBLE_EQ(cursor.charFormat().fontPointSize(), 20);
}

TEST_F(RtfTest, DamagedRtfIsReadAsFarAsItGoes) {
    const char *damaged[] = {
        "{\\rtf1 {{{{ abc",
        "}}}}{\\rtf1 abc}}}",
        "{\\rtf1 abc\\",
        "{\\rtf1 abc\\'",
        "{\\rtf1 abc\\'z",
        "{\\rtf1 abc\\u",
        "{\\rtf1 abc\\u99999999999999999999 }",
        "{\\rtf1 abc\\bin999999999999",
        "{\\rtf1 abc\\fs-5\\fs99999999999 \\uc-9 \\u5 }",
        "{\\rtf1 abc\\verylongcontrolwordthatgoesonandonandonforeverandeverandever }",
    };
    // Only the presence of "abc" is required, since what the broken tail may leave behind is not
    // fixed.
    for (const char *rtf : damaged) {
        std::string text = plainOf(rtf);
        EXPECT_NE(text.find("abc"), std::string::npos) << rtf;
    }
    // Deep nesting and noise never crash.
    EXPECT_EQ(plainOf("{\\rtf1 " + std::string(200000, '{') + "deep"), "deep");
    // The fixed seed gives the same noise in every run, so a failure can be repeated.
    std::mt19937 random(7);
    // Mostly characters with a meaning in RTF, so that groups, escapes and control words come up
    // often, plus two bytes outside ASCII.
    const std::string alphabet = "{}\\'u0b9 -a\x80\xff";
    for (int round = 0; round < 50; ++round) {
        std::string noise = "{\\rtf1 ";
        for (int i = 0; i < 400; ++i) noise += alphabet[random() % alphabet.size()];
        // The result is ignored: what counts is that the reader returns at all.
        plainOf(noise);
    }
    plainOf("");
}

// ---- Comment blocks -------------------------------------------------------------------

namespace {

class CommentTextTest : public RtfTest {
  protected:
    // Builds a lone comment block by hand, without a diagram: a node of kind 4 with its record,
    // whose window handle leads to a real QTextEdit. The preferences are global, so they are saved
    // here and put back in TearDown().
    void SetUp() override {
        RtfTest::SetUp();
        savedPreferences = simSettings.preferenceBits;
        node.kind = 4;
        node.typeRecord = galloc(sizeof(CommentRecord));
        edit = std::make_unique<QTextEdit>();
        record()->textWindow = tn::ui::attachWindow(edit.get(), "edit", &node);
    }
    void TearDown() override {
        simSettings.preferenceBits = savedPreferences;
        edit.reset();
        // Text and record are released with the program's own heap functions, so a test may only
        // store text that came from that heap, never a literal. The text may also be null here.
        gfreeIfSet(node.text);
        gfree(node.typeRecord);
    }
    CommentRecord *record() { return static_cast<CommentRecord *>(node.typeRecord); }
    void setRichPreference(bool on) {
        if (on)
            simSettings.preferenceBits |= PREF_RICH_TEXT;
        else
            simSettings.preferenceBits &= ~PREF_RICH_TEXT;
    }
    void setText(const char *text) {
        gfreeIfSet(node.text);
        node.text = gstrdup(text);
    }
    // The buffer holds its text, a NUL, and at least one byte more than the text.
    void expectSoundBuffer() {
        // Stops before strlen() would read a null pointer. An ASSERT in a helper leaves only the
        // helper, so the calling test goes on.
        ASSERT_NE(node.text, nullptr);
        size_t length = std::strlen(node.text);
        EXPECT_GE(size_t(gsize(node.text)), length + 1);
    }

    Node node{};
    std::unique_ptr<QTextEdit> edit;
    uint8_t savedPreferences = 0;
};

} // namespace

TEST_F(CommentTextTest, ThePreferenceChoosesTheStoredFormat) {
    QTextCursor cursor(edit->document());
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText("Note ", QTextCharFormat());
    cursor.insertText("this", bold);
    cursor.insertBlock();
    cursor.insertText("second");

    setRichPreference(false);
    collectCommentText(&node);
    EXPECT_STREQ(node.text, "Note this\nsecond");
    expectSoundBuffer();

    setRichPreference(true);
    // The same document is collected a second time, and the RTF replaces the plain text left by
    // the first call.
    collectCommentText(&node);
    ASSERT_TRUE(isRtfText(node.text));
    expectSoundBuffer();
    QTextDocument back;
    readRtf(node.text, &back);
    EXPECT_EQ(back.toPlainText(), "Note this\nsecond");
    // "Note " takes positions 0 to 4, so 5 is the first letter of the bold word.
    EXPECT_EQ(flagsAt(back, 5), "b---");
}

TEST_F(CommentTextTest, StoredRtfLoadsAsRichTextWhateverThePreference) {
    setRichPreference(false);
    setText("{\\rtf1 plain \\b strong\\b0}");
    loadCommentText(&node);
    EXPECT_EQ(edit->toPlainText(), "plain strong");
    // "plain " has six characters, so position 6 is the s of the bold word.
    EXPECT_EQ(flagsAt(*edit->document(), 6), "b---");
    // Saved again in the format the preference gives.
    collectCommentText(&node);
    EXPECT_STREQ(node.text, "plain strong");

    struct Case {
        const char *stored;
        QString shown;
    } plainCases[] = {
        {"a {\\b x} \\par", "a {\\b x} \\par"}, // no "{\rtf" start: plain text
        {"caf\xc3\xa9", QString::fromUtf8("caf\u00e9")},
        {"caf\xe9", QString::fromUtf8("caf\u00e9")}, // old single-byte text is kept
    };
    // Bytes that form valid UTF-8 are read as such: C3 A9 is one é. A lone E9 is not valid UTF-8
    // and is taken as a single-byte é instead of being lost.
    for (const Case &c : plainCases) {
        setText(c.stored);
        loadCommentText(&node);
        EXPECT_EQ(edit->toPlainText(), c.shown) << c.stored;
    }
}

TEST_F(CommentTextTest, BufferGrowsWithTheTextAndIsReusedWhenLargeEnough) {
    setRichPreference(false);
    std::string longText(10000, 'x');
    // The one different letter makes a dropped or doubled byte at the seam visible, which a run of
    // equal letters would show only by its length.
    longText[4095] = 'y'; // across the first piece's end
    struct Case {
        unsigned initialSize; // 0: no buffer
        std::string text;
        bool samePointer;
    } cases[] = {
        {0, "", false},
        {0, "short", false},
        {3, longText, false},
        {20000, "short", true},
        {20000, longText, true},
    };
    for (const Case &c : cases) {
        gfreeIfSet(node.text);
        node.text = c.initialSize ? static_cast<char *>(galloc(c.initialSize)) : nullptr;
        char *before = node.text;
        edit->setPlainText(QString::fromStdString(c.text));
        collectCommentText(&node);
        EXPECT_EQ(std::string(node.text), c.text);
        expectSoundBuffer();
        // Checked only where the old buffer is large enough to be kept; in the other cases the
        // address may change or not.
        if (c.samePointer) {
            EXPECT_EQ(node.text, before);
        }
    }

    // Pieces append after what is there and keep the NUL.
    char *buffer = appendToHeapText(nullptr, 0, "abc", 3);
    // The second argument is the length already in the buffer. The call may move the text, so only
    // the returned pointer is used afterwards; 3 + 4 characters and the NUL need at least 8 bytes.
    buffer = appendToHeapText(buffer, 3, "defg", 4);
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_GE(gsize(buffer), 8);
    gfree(buffer);
}

TEST_F(CommentTextTest, BlocksWithoutAnEditWindowKeepTheirText) {
    setText("kept");
    char *before = node.text;

    // A plain widget in place of the edit control.
    QWidget plain;
    record()->textWindow = tn::ui::attachWindow(&plain, "edit", &node);
    collectCommentText(&node);
    loadCommentText(&node);
    // The same address, not just the same text: neither call may replace the buffer when no edit
    // control is found.
    EXPECT_EQ(node.text, before);

    record()->textWindow = nullptr;
    collectCommentText(&node);
    loadCommentText(&node);
    EXPECT_STREQ(node.text, "kept");

    // Its record pointer is null, so both functions have to turn the block away before they read a
    // comment record from it.
    Node other{}; // not a comment, no record
    other.kind = 1;
    collectCommentText(&other);
    loadCommentText(&other);
    collectCommentText(nullptr);
    loadCommentText(nullptr);
    EXPECT_EQ(other.text, nullptr);

    // An edit control inside the registered window is found.
    QWidget holder;
    auto *inner = new QTextEdit(&holder);
    record()->textWindow = tn::ui::attachWindow(&holder, "edit", &node);
    loadCommentText(&node);
    EXPECT_EQ(inner->toPlainText(), "kept");
    // The holder is destroyed at the end of this scope, so the record must not keep its handle.
    record()->textWindow = nullptr;
}
