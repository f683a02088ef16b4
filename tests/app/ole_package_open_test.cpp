// Opening an embedded package in the started program: a right click on an
// OLE object block whose stored object is a package writes the package's
// file, under its own base name, into a private folder of its own and
// starts xdg-open on it (a stand-in here, found first on PATH, recording
// its arguments); an object that is no package says it cannot be opened.
#include "shell_test_env.h"

#include "platform/ole/compound_file.h"
#include "platform/ui/window_registry.h"
#include "tarnis32/app/diagram_view.h"
#include "tarnis32/app/document.h"
#include "tarnis32/app/main_frame.h"
#include "tarnis32/model/block_copies.h"
#include "tarnis32/model/diagram_globals.h"
#include "tarnis32/model/global_nodes.h"
#include "tarnis32/model/heap.h"
#include "tarnis32/model/lists.h"
#include "tarnis32/model/node.h"
#include "tarnis32/model/ole_item_data.h"
#include "tarnis32/model/ole_package.h"

#include <QMdiSubWindow>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using shelltest::Args;

// Low byte first: u16(9) gives the bytes 09 00. The braces build the string from a list of two
// characters, so a zero byte is kept as part of it instead of ending it.
std::string u16(unsigned v) {
    return {char(v & 0xff), char((v >> 8) & 0xff)};
}
// Low half first, so 0x12345 becomes 45 23 01 00.
std::string u32(uint32_t v) {
    return u16(v & 0xffff) + u16(v >> 16);
}

// An item stored as "Embedding 4", its table naming block id.
std::string itemOf(int32_t id) {
    // The 9 is the length of "CRectItem" and the 4 is the item's number, which has to agree with
    // the "Embedding 4/" in the stream names for the block to find its storage. The encoded table
    // follows these 25 bytes, so two results for different ids differ only inside the table. The
    // save and copy test relies on that when it compares whole items.
    OleItemTable table;
    table.contentCx = 120, table.contentCy = 60;
    table.blockId = id;
    uint8_t bytes[kOleItemTableSize];
    encodeOleItemTable(table, bytes);
    return u16(0xFFFF) + u16(1) + u16(9) + "CRectItem" + u32(2) + u32(4) + u16(1) +
           std::string(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

// The name is written twice, each time closed by a zero byte, while the temporary path and the
// contents carry their length in front; the length of the path counts its own closing zero, 10 in
// all. The leading size counts the body alone. For "a.txt" holding "a" the body is
// 2+6+6+2+2+4+10+4+1 = 37 bytes and the stream 41.
std::string packageStream(const std::string &name, const std::string &contents) {
    std::string temp = "C:\\TEMP\\x" + std::string(1, '\0');
    std::string body = u16(2) + name + std::string(1, '\0') + name + std::string(1, '\0') + u16(0) +
                       u16(3) + u32(uint32_t(temp.size())) + temp + u32(uint32_t(contents.size())) +
                       contents;
    return u32(uint32_t(body.size())) + body;
}

std::vector<uint8_t> bytesOf(const std::string &s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Binary mode and the stream buffer keep zero bytes and line ends as they are. A file that cannot
// be opened gives an empty string, which waitForArgs passes on as its sign that nothing ran.
std::string readAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class OlePackageOpenTest : public shelltest::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        oldDir = fs::current_path();
        bin = work / "bin";
        temp = work / "tmp";
        fs::create_directories(bin);
        fs::create_directories(temp);
        // The script writes its arguments to a ".part" file and renames it at the end, so once
        // args.txt exists it is complete and a waiting test cannot read half of it. It finds its
        // folder from its own path, which is why args.txt lands in bin.
        fs::path standIn = bin / "xdg-open";
        std::ofstream(standIn)
            << "#!/bin/sh\n"
               "out=\"$(dirname \"$0\")/args.txt\"\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.part\"\n"
               "mv \"$out.part\" \"$out\"\n";
        fs::permissions(standIn, fs::perms::owner_all);
        // The values are copied before setenv runs, since the pointer from getenv may not survive
        // a change of the environment. An unset TMPDIR is kept apart from an empty one, so
        // TearDown can unset it again.
        const char *path = std::getenv("PATH");
        savedPath = path ? path : "";
        const char *tmp = std::getenv("TMPDIR");
        savedTmp = tmp ? std::optional<std::string>(tmp) : std::nullopt;
        // bin goes in front because the first match on PATH wins; behind the old value, an
        // xdg-open installed on the machine would be started instead. This has to be in place
        // before the program starts its child, which inherits the environment.
        setenv("PATH", (bin.string() + ":" + savedPath).c_str(), 1);
        setenv("TMPDIR", temp.c_str(), 1);
    }
    void TearDown() override {
        // The program goes first, while the folders and variables it was started with are still in
        // force.
        app.reset();
        fs::current_path(oldDir);
        setenv("PATH", savedPath.c_str(), 1);
        if (savedTmp)
            setenv("TMPDIR", savedTmp->c_str(), 1);
        else
            unsetenv("TMPDIR");
        ShellTest::TearDown();
    }
    // A compound-file diagram with one OLE object block and the given
    // streams beside its contents.
    fs::path writeDiagram(const std::string &name,
                          const std::vector<std::pair<std::string, std::string>> &streams,
                          std::string text = {}) {
        // The default text has a single block, number 1, and its item names that same id. A caller
        // that needs other blocks or a differing id passes the whole text. The item holds zero
        // bytes, so the text has to stay a std::string with its length and not become a C string.
        if (text.empty())
            text = "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=1\nPP=0.1\nPI=172\n"
                   "N.1=\"OLEobject\"@96x24\nOi=\n" +
                   itemOf(1) + "G.0=1,\ncEOF\n";
        tn::ole::CompoundFile file;
        file.setStream(kContentsStream, bytesOf(text));
        for (const auto &[path, data] : streams)
            file.setStream(path, bytesOf(data));
        std::vector<uint8_t> bytes;
        std::string error;
        // A fatal assertion cannot be used in a function that returns a value, so a failed write
        // is recorded and the function goes on.
        EXPECT_TRUE(tn::ole::writeCompoundFile(file, bytes, &error)) << error;
        fs::path out = work / name;
        std::ofstream(out, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        // With this variable set to an existing folder, the diagrams the tests build are also
        // copied there, replacing those of an earlier run.
        if (const char *dump = std::getenv("TN_DUMP_OLE_DIAGRAMS"))
            fs::copy_file(out, fs::path(dump) / name, fs::copy_options::overwrite_existing);
        return out;
    }
    void open(const fs::path &diagram) {
        // The old program must be gone before its arguments are replaced, as it was built on their
        // argv; assigning the new one directly would also construct it while the old one still
        // lived.
        app.reset();
        args = std::make_unique<Args>(std::vector<std::string>{"-nb", diagram.string()});
        app = std::make_unique<CTarnisvcApp>(args->count, args->argv());
        // A failure here leaves only this helper, not the test that called it, so callers still
        // check the block they get from oleBlock.
        ASSERT_TRUE(app->InitInstance());
    }
    // Gives the first node of kind 111, or null when there is no node list or no such node. Empty
    // places in the list are skipped.
    Node *oleBlock() {
        List *nodes = getGlobalNodes();
        for (uint32_t i = 0; nodes && i < nodes->count; ++i)
            if (auto *n = static_cast<Node *>(nodes->items[i]); n && n->kind == 111) return n;
        return nullptr;
    }
    void rightClick(Node *node) {
        QWidget *w = tn::ui::windowWidget(node->window);
        ASSERT_NE(w, nullptr);
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(3, 3), w->mapToGlobal(QPointF(3, 3)),
                          Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        // sendEvent returns after the handler has run, so message boxes can be checked straight
        // away. The program the click starts runs on its own and has to be waited for.
        QCoreApplication::sendEvent(w, &event);
    }
    // The stand-in's arguments, one a line, once it has run.
    std::string waitForArgs() {
        // Polls up to 1000 times, 10 ms apart, so it gives up after about ten seconds and then
        // returns an empty string.
        fs::path file = bin / "args.txt";
        for (int i = 0; i < 1000 && !fs::exists(file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return readAll(file);
    }

    fs::path bin, temp, oldDir;
    std::string savedPath;
    std::optional<std::string> savedTmp;
    // Declared before app, so it is also destroyed after it.
    std::unique_ptr<Args> args;
    std::unique_ptr<CTarnisvcApp> app;
};

TEST_F(OlePackageOpenTest, APackageOpensThroughTheDesktopFromAFileOfItsOwn) {
    // Each row pairs the stored name with the file name expected on disk. Both slash and backslash
    // separate folders, and only the last part counts. The third name has no separator and must
    // come through whole, spaces and semicolon included.
    const std::pair<std::string, std::string> rows[] = {
        {"report.txt", "report.txt"},
        {"../../x", "x"},
        {"a;rm -rf b", "a;rm -rf b"},
        {"C:\\Users\\me\\..\\notes.pdf", "notes.pdf"},
    };
    // The explicit length keeps the zero byte in the middle; 25 is the 24 characters plus the
    // literal's own closing zero, so the contents end in a zero byte too.
    std::string contents("first line\r\nzero \0 byte\n", 25);
    int n = 0;
    for (const auto &[name, expected] : rows) {
        SCOPED_TRACE(name);
        // Without this, waitForArgs would find the previous row's file at once and return the old
        // path.
        fs::remove(bin / "args.txt");
        std::string stream = std::string("Embedding 4/") + kOlePackageStream;
        open(writeDiagram("package" + std::to_string(n++) + ".tnx",
                          {{stream, packageStream(name, contents)}}));
        Node *block = oleBlock();
        ASSERT_NE(block, nullptr);
        boxes.clear();
        rightClick(block);
        // The text after the check is evaluated only when it fails, so boxes[0] is not touched
        // while the list is empty.
        EXPECT_TRUE(boxes.empty()) << boxes[0].text;
        std::string argsText = waitForArgs();
        ASSERT_FALSE(argsText.empty());
        // One argument: the file, alone in a new private folder in TMPDIR.
        ASSERT_EQ(argsText.back(), '\n');
        fs::path opened = argsText.substr(0, argsText.size() - 1);
        // The first line end being the last character means one argument was passed. Split at its
        // spaces, "a;rm -rf b" would have given three lines.
        EXPECT_EQ(argsText.find('\n'), argsText.size() - 1) << argsText;
        EXPECT_EQ(opened.filename().string(), expected);
        fs::path folder = opened.parent_path();
        EXPECT_EQ(folder.parent_path(), temp);
        // rfind with position 0 can only match at the start, which makes this a prefix test.
        EXPECT_EQ(folder.filename().string().rfind("tarnis-object-", 0), 0u);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
        EXPECT_EQ(readAll(opened), contents);
        struct stat info {};
        ASSERT_EQ(::stat(opened.c_str(), &info), 0);
        // The mask drops the file type bits and leaves the permissions: read and write for the
        // owner alone here, and for the folder below also the right to enter it.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // Nothing landed beside the folders, nor where the names point.
        for (const auto &entry : fs::directory_iterator(temp))
            EXPECT_EQ(entry.path().filename().string().rfind("tarnis-object-", 0), 0u)
                << entry.path();
        // Taken literally from work/tmp/tarnis-object-*, the name "../../x" would lead to work/x.
        EXPECT_FALSE(fs::exists(work / "x"));
        EXPECT_FALSE(fs::exists(fs::current_path() / "b"));
    }
}

TEST_F(OlePackageOpenTest, AnObjectThatIsNoPackageCannotBeOpenedHere) {
    // The item's storage holds another kind of object; then a package
    // stored for another item number; then a damaged package.
    std::string package = std::string("/") + kOlePackageStream;
    // The first two rows have no package under the item's own number 4, so the general message is
    // due. The third has one, cut to 12 of its 41 bytes: the size says 37 but only 8 follow, and
    // the message names that damage.
    const std::pair<std::vector<std::pair<std::string, std::string>>, std::string> rows[] = {
        {{{"Embedding 4/CONTENTS", "picture bytes"}},
         "This OLE Object cannot be opened here: no program on this system serves embedded "
         "objects."},
        {{{"Embedding 5" + package, packageStream("a.txt", "a")}},
         "This OLE Object cannot be opened here: no program on this system serves embedded "
         "objects."},
        {{{"Embedding 4" + package, packageStream("a.txt", "a").substr(0, 12)}},
         "The embedded file cannot be opened: the package's size runs past the end of its stream."},
    };
    int n = 0;
    for (const auto &[streams, message] : rows) {
        SCOPED_TRACE(message);
        open(writeDiagram("other" + std::to_string(n++) + ".tnx", streams));
        Node *block = oleBlock();
        ASSERT_NE(block, nullptr);
        // Makes sure the click meets a block with a stored item; a block without one takes another
        // path and asks for a new object.
        ASSERT_TRUE(oleBlockHasItem(block));
        boxes.clear();
        rightClick(block);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, message);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(bin / "args.txt"));
}

// Through the program's save and copy: the item's bytes come back with the
// block's id (1 in the copy for the clipboard), its storage beside them.
TEST_F(OlePackageOpenTest, ASaveAndACopyKeepTheItemWithItsBlockId) {
    // The table names block 7: the file was renumbered since.
    std::string text =
        "; Tarnis Block Diagram Format (TBDF)\nPV=7.000A4\nPS=0\nPE=1\nPP=0.1\nPI=172\n"
        "N.1=\"const\"(2)@16x32\nN.2=\"OLEobject\"@96x24\nOi=\n" +
        itemOf(7) + "G.0=1,2,\nI.2.i1=1.o1\ncEOF\n";
    std::string stream = std::string("Embedding 4/") + kOlePackageStream;
    std::string package = packageStream("a.txt", "hello");
    fs::path diagram = writeDiagram("saved.tnx", {{stream, package}}, text);
    open(diagram);
    Node *block = oleBlock();
    ASSERT_NE(block, nullptr);
    CTarnisvcDoc *doc = CTarnisvcDoc::fromFrame(app->mainFrame()->activeDiagramFrame());
    ASSERT_NE(doc, nullptr);
    // Saves over the file that was opened, so what is read back below can only come from this save
    // if the ids have changed.
    ASSERT_TRUE(doc->OnSaveDocument(diagram.c_str()));

    std::string saved = readAll(diagram);
    tn::ole::CompoundFile back;
    std::string error;
    ASSERT_TRUE(tn::ole::readCompoundFile(reinterpret_cast<const uint8_t *>(saved.data()),
                                          saved.size(), back, &error))
        << error;
    ASSERT_NE(back.find(stream), nullptr);
    EXPECT_EQ(back.find(stream)->data, bytesOf(package));
    const tn::ole::StorageEntry *contents = back.find(kContentsStream);
    ASSERT_NE(contents, nullptr);
    std::string written(contents->data.begin(), contents->data.end());
    // The id in the table has gone from 7 to 2, the block's number in this file. Searching for the
    // whole item between its neighbours also shows that its other bytes are unchanged and that
    // nothing was added around it.
    EXPECT_NE(written.find("Oi=\n" + itemOf(2) + "G.0="), std::string::npos);

    // A copy of both blocks: the OLE block is 2 in it, its item says 1.
    List *selection = nullptr;
    appendToList(&selection, getNodeFromID(1));
    appendToList(&selection, block);
    // The copy works on the program-wide selection, so the test's list is put in its place and the
    // former one restored before the list is freed.
    List *before = getSelection();
    setSelection(selection);
    std::unique_ptr<QMimeData> data(doc->copySelectionToDataSource());
    setSelection(before);
    // The conversion goes by length, so the zero bytes inside the item survive and the searches
    // below can match it.
    std::string copy = data->data(kDiagramMimeType).toStdString();
    EXPECT_NE(copy.find("N.2=\"OLEobject\""), std::string::npos);
    EXPECT_NE(copy.find("Oi=\n" + itemOf(1) + "I.2.i1=1.o1"), std::string::npos);
    freeListItems(selection);
    gfreeIfSet(selection);

    // Read back for a paste, the copy's item holds the same bytes.
    ASSERT_TRUE(parsePasteText(copy.data(), copy.size()));
    const OleItemData *pasted = nullptr;
    List *clip = getBlockClipboard();
    for (uint32_t i = 0; clip && i < clip->count; ++i)
        if (auto *n = static_cast<Node *>(clip->items[i]); n && n->kind == 111)
            pasted = oleItemData(n);
    ASSERT_NE(pasted, nullptr);
    EXPECT_TRUE(pasted->hasTable);
    EXPECT_EQ(std::string(pasted->bytes.begin(), pasted->bytes.end()), itemOf(1));
}

} // namespace
