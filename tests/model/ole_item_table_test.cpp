// The embedded item's data of an OLEobject block: the bytes after its "Oi"
// line are kept byte for byte up to the item's table (marker 0x5500,
// geometry, block id), the table is read, and a save writes the block's id
// into it (1 in a copy for the clipboard). Data without a table, with a
// damaged one or cut short are said with the item record's line.
#include "test_support.h"

#include "tarnis32/model/block_sizing.h"
#include "tarnis32/model/diagram_reader.h"
#include "tarnis32/model/diagram_writer.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/layout_strings.h"
#include "tarnis32/model/model_hooks.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/ole_item_data.h"
#include "tarnis32/model/ole_package.h"
#include "tarnis32/model/plot_records.h"
#include "tarnis32/model/type_records.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string u16(unsigned v) {
    return {char(v & 0xff), char((v >> 8) & 0xff)};
}
std::string u32(uint32_t v) {
    return u16(v & 0xffff) + u16(v >> 16);
}

std::string tableBytes(const OleItemTable &table) {
    uint8_t bytes[kOleItemTableSize];
    encodeOleItemTable(table, bytes);
    return std::string(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

// The class library's part: the archive's new-class tag with the class
// name, a type word, the item number, the draw aspect, then bytes that only
// the class library reads (here ones a text reader would trip over).
std::string libraryPart(uint32_t itemNumber) {
    return u16(0xFFFF) + u16(1) + u16(9) + "CRectItem" + u32(2) + u32(itemNumber) + u16(1) +
           std::string("\r\nN.7=\0\xff\r\n\0cEOF\n", 16);
}

OleItemTable sampleTable(int32_t blockId) {
    OleItemTable t;
    t.x = 120, t.y = 48;
    t.iconCx = 32, t.iconCy = 32;
    t.iconExtentCx = 847, t.iconExtentCy = 847;
    t.contentCx = 160, t.contentCy = 90;
    t.contentExtentCx = 4233, t.contentExtentCy = 2381;
    t.blockId = blockId;
    return t;
}

const std::string kHeader = "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPc=2\n";

class OleItemTableTest : public DiagramFileTest {
  protected:
    void SetUp() override {
        diagramWriterHooks() = DiagramWriterHooks{};
        installLayoutRecordReaders();
        installPlotRecordReader();
        installTypeRecords();
        DiagramFileTest::SetUp();
    }
    void TearDown() override {
        setWritingOleCopies(0);
        DiagramFileTest::TearDown();
        clearFileRecordHooks();
        modelHooks().destroyPlotParams = nullptr;
    }
    // A const (block 1) and an OLE object (block 2) whose item record holds
    // data; the OLE block's record is on line 6.
    static std::string diagram(const std::string &data,
                               const std::string &after = "G.0=1,2,\ncEOF\n") {
        return kHeader + "N.1=\"const\"(2)@16x32\nN.2=\"OLEobject\"@96x24\nOi=\n" + data + after;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto &box : services.recorder.boxes)
            out.push_back(box.text);
        return out;
    }
};

TEST_F(OleItemTableTest, TheTableIsReadAndEveryByteIsWrittenBack) {
    std::string data = libraryPart(3) + tableBytes(sampleTable(2));
    // The next block's record follows the item without a line end, as the
    // class library leaves it; a line end after the table is kept too.
    for (const std::string &after : {std::string("N.3=\"display\"@240x32\nG.0=1,2,3,\ncEOF\n"),
                                     std::string("\r\nG.0=1,2,\ncEOF\n")}) {
        SCOPED_TRACE(after.substr(0, 4));
        restart();
        services.recorder.boxes.clear();
        std::string text = diagram(data, after);
        ASSERT_EQ(read(text), 1);
        EXPECT_TRUE(services.recorder.boxes.empty()) << texts()[0];
        const OleItemData *item = oleItemData(getNodeFromID(2));
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->hasTable);
        EXPECT_EQ(item->bytes.size(), data.size());
        const OleItemTable &t = item->table;
        EXPECT_EQ(t.x, 120);
        EXPECT_EQ(t.y, 48);
        EXPECT_EQ(t.iconCx, 32);
        EXPECT_EQ(t.iconExtentCy, 847);
        EXPECT_EQ(t.contentCx, 160);
        EXPECT_EQ(t.contentCy, 90);
        EXPECT_EQ(t.contentExtentCx, 4233);
        EXPECT_EQ(t.contentExtentCy, 2381);
        EXPECT_EQ(t.blockId, 2);
        uint32_t number = 0;
        ASSERT_TRUE(oleItemNumber(*item, &number));
        EXPECT_EQ(number, 3u);
        // The block is the item's rectangle with its tab columns.
        Node *block = getNodeFromID(2);
        int tab = canvasMetrics().wartWidth;
        int columns = (getLeftTabCount(block) > 0) + (getRightTabCount(block) > 0);
        EXPECT_EQ(block->rect.right - block->rect.left, 160 + columns * tab);
        EXPECT_EQ(block->rect.bottom - block->rect.top, 90);
        // The records after the item were read as records.
        if (after[0] == 'N') {
            EXPECT_NE(getNodeFromID(3), nullptr);
        }
        std::string written = write();
        std::string next = after[0] == 'N' ? "N.3=" : "\r\nG.0=";
        EXPECT_NE(written.find("Oi=\n" + data + next), std::string::npos);
        // Read again, written again: the same bytes.
        restart();
        ASSERT_EQ(read(written), 1);
        EXPECT_EQ(write(), written);
    }
}

TEST_F(OleItemTableTest, ASaveWritesTheBlocksIdAndACopyWritesOne) {
    // A table naming block 9 (its file was renumbered since) and a position
    // left of the canvas.
    OleItemTable stale = sampleTable(9);
    stale.x = -40;
    std::string part = libraryPart(1);
    ASSERT_EQ(read(diagram(part + tableBytes(stale))), 1);
    const OleItemData *item = oleItemData(getNodeFromID(2));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->table.x, 0);

    OleItemTable expected = stale;
    expected.x = 0;
    expected.blockId = 2;
    EXPECT_NE(write().find("Oi=\n" + part + tableBytes(expected) + "G.0="), std::string::npos);
    setWritingOleCopies(1);
    expected.blockId = 1;
    EXPECT_NE(write().find("Oi=\n" + part + tableBytes(expected) + "G.0="), std::string::npos);
    setWritingOleCopies(0);
    // Only the block id and the position changed: the class library's part
    // is as read.
    EXPECT_EQ(std::string(item->bytes.begin(), item->bytes.begin() + long(part.size())), part);
}

TEST_F(OleItemTableTest, BadOrShortDataAreSaidWithTheRecordsLine) {
    OleItemTable negative = sampleTable(2);
    negative.contentCx = -5;
    std::string wrongMarker = tableBytes(sampleTable(2));
    wrongMarker[1] = 0x44;
    struct Row {
        const char *what;
        std::string data, after;
        bool kept;           // the block keeps an item
        const char *message; // the box after "Line 6: "
    };
    const Row rows[] = {
        {"text without a table", "Mathcad.Document item data\n 0100FFAB\n", "G.0=1,2,\ncEOF\n",
         true, "the embedded object's data hold no item table; they are kept as read"},
        {"cut short", libraryPart(1) + tableBytes(sampleTable(2)).substr(0, 20), "", false,
         "the embedded object's data end with the file"},
        {"wrong marker", libraryPart(1) + wrongMarker, "G.0=1,2,\ncEOF\n", false,
         "the embedded object's data end with the file"},
        {"negative size", libraryPart(1) + tableBytes(negative), "G.0=1,2,\ncEOF\n", false,
         "the embedded object's data end with the file"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        restart();
        services.recorder.boxes.clear();
        std::string text = diagram(row.data, row.after);
        read(text);
        ASSERT_EQ(services.recorder.boxes.size(), 1u);
        EXPECT_EQ(services.recorder.boxes[0].text.rfind(std::string("Line 6: ") + row.message, 0),
                  0u)
            << services.recorder.boxes[0].text;
        Node *block = getNodeFromID(2);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(oleBlockHasItem(block), row.kept ? 1 : 0);
        if (row.kept) {
            EXPECT_FALSE(oleItemData(block)->hasTable);
            EXPECT_NE(write().find("Oi=\n" + row.data + "G.0="), std::string::npos);
        } else {
            EXPECT_EQ(write().find("Oi="), std::string::npos);
        }
    }
}

// Cut anywhere, the item is either whole or none: never a part of it.
TEST_F(OleItemTableTest, AnItemCutAnywhereIsWholeOrNone) {
    std::string data = libraryPart(3) + tableBytes(sampleTable(2));
    std::string text = diagram(data, "N.3=\"display\"@240x32\nG.0=1,2,3,\ncEOF\n");
    size_t start = text.find("Oi=\n") + 4;
    for (size_t n = start; n <= text.size(); ++n) {
        SCOPED_TRACE(n);
        restart();
        read(text.substr(0, n));
        const OleItemData *item = oleItemData(getNodeFromID(2));
        // Cut right after the table, the table's last zero bytes read as the
        // end of the text: either is right there.
        if (n < start + data.size()) {
            EXPECT_EQ(item, nullptr);
        } else if (item || n > start + data.size()) {
            ASSERT_NE(item, nullptr);
            EXPECT_TRUE(item->hasTable);
            EXPECT_EQ(std::string(item->bytes.begin(), item->bytes.end()), data);
        }
    }
}

// ---- Packages ---------------------------------------------------------------------

std::string packageStream(const std::string &label, const std::string &source,
                          const std::string &contents, uint16_t type = 3) {
    std::string temp = "C:\\TEMP\\" + label + std::string(1, '\0');
    std::string body = u16(2) + label + std::string(1, '\0') + source + std::string(1, '\0') +
                       u16(0) + u16(type) + u32(uint32_t(temp.size())) + temp +
                       u32(uint32_t(contents.size())) + contents;
    return u32(uint32_t(body.size())) + body;
}

std::vector<uint8_t> bytesOf(const std::string &s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(OlePackageTest, APackageGivesItsNamesAndContents) {
    std::string contents("a\0b\r\n", 5);
    OlePackage package;
    std::string why;
    ASSERT_TRUE(parseOlePackage(
        bytesOf(packageStream("notes.txt", "C:\\Users\\me\\notes.txt", contents)), package, &why))
        << why;
    EXPECT_EQ(package.label, "notes.txt");
    EXPECT_EQ(package.sourcePath, "C:\\Users\\me\\notes.txt");
    EXPECT_EQ(package.tempPath, "C:\\TEMP\\notes.txt");
    EXPECT_EQ(std::string(package.contents.begin(), package.contents.end()), contents);
    EXPECT_EQ(packageFileName(package), "notes.txt");

    std::string good = packageStream("a.txt", "a.txt", "hello");
    struct Row {
        const char *what;
        std::string stream;
        const char *reason;
    };
    std::string grown = good;
    grown[0] = char(grown[0] + 1);
    std::string longer = good;
    longer.replace(longer.size() - 9, 4, u32(6));
    const Row rows[] = {
        {"no size", good.substr(0, 3), "the package stream is shorter than its size field"},
        {"size past the end", grown, "the package's size runs past the end of its stream"},
        {"contents past the end", longer, "the package's contents run past its end"},
        {"a link", packageStream("a.txt", "a.txt", "", 1),
         "the package links to a file instead of holding one"},
        {"names cut", u32(4) + u16(2) + "ab", "the package's names are cut short"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        OlePackage out;
        std::string reason;
        EXPECT_FALSE(parseOlePackage(bytesOf(row.stream), out, &reason));
        EXPECT_EQ(reason, row.reason);
    }
}

TEST(OlePackageTest, FileNamesAreBaseNamesWithoutControlCharacters) {
    const std::pair<std::string, std::string> rows[] = {
        {"../../x", "x"},
        {"a;rm -rf b", "a;rm -rf b"},
        {"C:\\Users\\me\\report.pdf", "report.pdf"},
        {"/etc/passwd", "passwd"},
        {"dir/..", "package"},
        {"..", "package"},
        {"", "package"},
        {"  spaced name.txt ", "spaced name.txt"},
        {"bad\x01name\n\x7f.txt", "badname.txt"},
        {"a/b\\", "package"},
        {std::string(300, 'n') + ".xlsx", std::string(195, 'n') + ".xlsx"},
    };
    for (const auto &[name, expected] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(sanitizePackageFileName(name), expected);
    }
    // The original path's base name first, then the label.
    OlePackage package;
    package.sourcePath = "C:\\dir\\";
    package.label = "label.doc";
    EXPECT_EQ(packageFileName(package), "label.doc");
}

} // namespace
