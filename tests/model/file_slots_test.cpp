/*
 * Checks character-wise reading and writing through a table of slots, each backed by a disk file,
 * global memory, a string, an archive or an open handle. Calls without a slot argument, such as
 * getC, putC and fileClose, work on slot 0; ffileOpen uses the slot it is given or, for null, a
 * free one other than slot 0. Written bytes wait in the slot's buffer until it fills or the slot
 * is closed, so files are mostly compared after closing. The slots, the options and the services
 * pointer are shared by the process, so the fixture puts them back after each test.
 */
#include "tarnis32/model/file_slots.h"

#include "tarnis32/model/app_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Records every box instead of showing it; diagnostic boxes are ignored.
class RecordingServices : public BatchAppServices {
  public:
    // A null text is recorded as an empty one, since a string cannot be built from null. The
    // answer depends on the box type alone, so the caller goes on without a user.
    int messageBox(const char *text, const char *, unsigned type) override {
        messages.push_back(text ? text : "");
        return unattendedAnswer(type);
    }
    std::vector<std::string> messages;
};

// An archive over a string: reads one line at a time, appends writes.
class StringArchive : public SlotArchive {
  public:
    explicit StringArchive(std::string input = {}) : input(std::move(input)) {}
    // Hands out a line with its newline, cut at size; the rest of a longer line follows with the
    // next call. At the end the count is 0. No closing zero is written.
    int readLine(char *buffer, int size) override {
        size_t end = input.find('\n', readAt);
        size_t count = (end == std::string::npos ? input.size() : end + 1) - readAt;
        if (count > size_t(size)) count = size_t(size);
        std::memcpy(buffer, input.data() + readAt, count);
        readAt += count;
        return int(count);
    }
    void writeBytes(const char *data, int count) override { output.append(data, size_t(count)); }

    std::string input;
    size_t readAt = 0;
    std::string output;
};

// Reads to the end and leaves the slot open there. The character is held as an int so that -1 can
// mark the end.
std::string readAll(FileSlot *slot) {
    std::string text;
    for (int c; (c = fgetC(slot)) != -1;)
        text += char(c);
    return text;
}

class FileSlotsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "tn_slots_XXXXXX").string();
        // mkdtemp writes the folder's final name over the X's, so it needs the string's own
        // writable memory.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        savedOptions = AppOptions;
        // Either option could keep boxes from reaching the recording services, and the tests count
        // those boxes.
        AppOptions &= ~uint32_t(AO_QUIET | AO_NO_MESSAGE_BOXES);
        setAppServices(&services);
    }
    void TearDown() override {
        // A slot still set aside by a test that stopped early comes back first, so that the loop
        // closes it too.
        popFileSlot(0);
        for (int i = 0; i < FILE_SLOT_COUNT; ++i) {
            // fileClose leaves archive slots alone, so both kinds of close are tried. The release
            // also frees slots that were allocated but never opened.
            ffileClose(getFileSlot(i));
            closeArchiveSlot(i);
            releaseFileSlot(getFileSlot(i));
        }
        openQuietly = false;
        // The services object is a member of this fixture and must not be reachable once the
        // fixture is gone.
        setAppServices(nullptr);
        AppOptions = savedOptions;
        // With an error code the removal cannot throw out of TearDown.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    std::string path(const char *name) const { return (dir / name).string(); }

    void writeBytes(const char *name, const std::string &bytes) const {
        std::ofstream out(dir / name, std::ios::binary);
        out << bytes;
    }

    std::string fileBytes(const char *name) const {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir;
    uint32_t savedOptions = 0;
    RecordingServices services;
};

// ---- Files -------------------------------------------------------------------

TEST_F(FileSlotsTest, TextModeSkipsCarriageReturnsWhenReading) {
    struct Case {
        const char *bytes;
        int mode;
        const char *expected;
        int lastLine;
    };
    const Case cases[] = {
        {"a\r\nb", FS_TEXT, "a\nb", 2},
        {"a\nb", FS_TEXT, "a\nb", 2},
        {"a\r\nb", 0, "a\r\nb", 2},
        {"x\r\r\ny\r\n", FS_TEXT, "x\ny\n", 3},
        // Old files: a CR alone ends a line, at the end of the file too.
        {"a\rb\r", FS_TEXT, "a\nb\n", 3},
        {"a\r\rb", FS_TEXT, "a\nb", 2},
        {"a\rb", 0, "a\rb", 1},
    };
    for (const Case &c : cases) {
        writeBytes("in.txt", c.bytes);
        FileSlot *slot = fileOpen(path("in.txt").c_str(), c.mode);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(readAll(slot), c.expected) << c.bytes;
        EXPECT_EQ(getC(), -1) << "the end repeats";
        EXPECT_EQ(getLineNumber(), c.lastLine) << c.bytes;
        fileClose();
    }
}

// No CR is added before the LF. The column starts at 0 and returns there with each LF, while the
// line number goes up.
TEST_F(FileSlotsTest, TextModeWritesLineFeedAsItStands) {
    ASSERT_NE(fileCreate(path("out.txt").c_str()), nullptr);
    putC('x');
    EXPECT_EQ(getFileColumn(), 1);
    putC('\n');
    EXPECT_EQ(getFileColumn(), 0);
    EXPECT_EQ(getLineNumber(), 2);
    putString("ab");
    EXPECT_EQ(getFileColumn(), 2);
    EXPECT_EQ(fileClose(), 1);
    EXPECT_EQ(fileBytes("out.txt"), "x\nab");
}

TEST_F(FileSlotsTest, WritesAndReadsAcrossManyBuffers) {
    std::string expected;
    ASSERT_NE(fileCreate(path("big.txt").c_str()), nullptr);
    // The lines make 2590 bytes, several times the slot's 512-byte buffer, so both directions have
    // to refill or flush it in the middle of lines.
    for (int i = 0; i < 300; ++i) {
        filePrint("line %d\n", i);
        expected += "line " + std::to_string(i) + "\n";
    }
    // The zero in the middle must reach the file: fileWrite goes by the length it is given and
    // does not stop there.
    const char raw[] = {'r', 0, 'w'};
    EXPECT_EQ(fileWrite(getFileSlot(0), raw, 3), 3);
    expected.append(raw, 3);
    fileClose();
    EXPECT_EQ(fileBytes("big.txt"), expected);

    FileSlot *slot = fileOpen(path("big.txt").c_str(), FS_TEXT);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(readAll(slot), expected);
    EXPECT_EQ(getLineNumber(), 301);
    // Past the first buffer a rewind starts the file over.
    resetFileP(slot, 1);
    EXPECT_EQ(readAll(slot), expected);
    fileClose();
}

TEST_F(FileSlotsTest, RewindInsideFirstBufferKeepsBuffer) {
    writeBytes("in.txt", "abcdef");
    FileSlot *slot = fileOpen(path("in.txt").c_str(), 0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(getC(), 'a');
    EXPECT_EQ(getC(), 'b');
    // The file changes on disk while all six old bytes are still buffered.
    writeBytes("in.txt", "XYZ"); // not seen: the buffer is read again
    resetFileP(slot, 1);
    EXPECT_EQ(readAll(slot), "abcdef");
    fileClose();
}

TEST_F(FileSlotsTest, CreationModes) {
    struct Case {
        int mode;
        const char *expected;
    };
    // Each case writes XY over abcdef. Where the file is not emptied, writing at the start
    // replaces only ab and leaves cdef.
    const Case cases[] = {
        {FS_WRITE | FS_CREATE, "XYcdef"},                     // opened as it is
        {FS_WRITE | FS_CREATE | FS_TRUNCATE, "XY"},           // emptied
        {FS_WRITE | FS_CREATE | FS_APPEND, "abcdefXY"},       // written at the end
        {FS_READWRITE | FS_TRUNCATE, "XYcdef"},               // truncation needs create
        {FS_WRITE | FS_CREATE | FS_TRUNCATE | FS_TEXT, "XY"}, // fileCreate's mode
    };
    for (const Case &c : cases) {
        writeBytes("f.txt", "abcdef");
        ASSERT_NE(fileOpen(path("f.txt").c_str(), c.mode), nullptr) << c.mode;
        putString("XY");
        fileClose();
        EXPECT_EQ(fileBytes("f.txt"), c.expected) << c.mode;
    }
    // Without FS_CREATE a missing file is an error, even for writing.
    EXPECT_EQ(fileOpen(path("new.txt").c_str(), FS_WRITE), nullptr) << "must exist";
    EXPECT_NE(fileOpen(path("new2.txt").c_str(), FS_WRITE | FS_CREATE), nullptr);
    fileClose();
    EXPECT_TRUE(fs::exists(dir / "new2.txt"));
}

TEST_F(FileSlotsTest, OpenFailureReportsSystemErrorUnlessQuiet) {
    std::string missing = path("missing.txt");
    EXPECT_EQ(fileOpen(missing.c_str(), FS_TEXT), nullptr);
    ASSERT_EQ(services.messages.size(), 1u);
    // The system's own error text, followed by its number in brackets.
    EXPECT_EQ(services.messages[0], "Can't open " + missing + ": No such file or directory(2)");
    EXPECT_FALSE(getFileSlot(0)->flags & FSF_OPEN);

    openQuietly = true;
    EXPECT_EQ(fileOpen(missing.c_str(), FS_TEXT), nullptr);
    // The quiet switch covers opening in a free slot as well; the count stays at the one box from
    // before.
    EXPECT_EQ(ffileOpen(missing.c_str(), FS_TEXT, nullptr), nullptr);
    EXPECT_EQ(services.messages.size(), 1u);
    // The failed open of a free slot gave it back.
    for (int i = 1; i < FILE_SLOT_COUNT; ++i)
        EXPECT_FALSE(getFileSlot(i)->flags & FSF_OPEN);

    // A directory is no file.
    EXPECT_EQ(fileOpen(dir.c_str(), 0), nullptr);
}

TEST_F(FileSlotsTest, ShortWriteReportsWriteError) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // This device opens normally, but every write to it fails as if the disk were full.
    ASSERT_NE(fileOpen("/dev/full", FS_WRITE), nullptr);
    putString("lost");
    // The four bytes are only buffered so far. The failure comes out when the close flushes them.
    EXPECT_TRUE(services.messages.empty());
    fileClose();
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0], "Write error");
}

TEST_F(FileSlotsTest, ReusingAnOpenSlotKeepsItsOutput) {
    ASSERT_NE(fileCreate(path("first.txt").c_str()), nullptr);
    putString("kept");
    std::string second = path("second.txt");
    // Opening slot 0 again warns, but first closes the old file with its pending output, then goes
    // on with the new one.
    ASSERT_NE(fileCreate(second.c_str()), nullptr);
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0], "ffileOpen(" + second + "): file handle in use");
    EXPECT_EQ(fileBytes("first.txt"), "kept");
    putString("new");
    fileClose();
    EXPECT_EQ(fileBytes("second.txt"), "new");
}

TEST_F(FileSlotsTest, PushbackAndPeek) {
    writeBytes("in.txt", "ab\ncd");
    FileSlot *slot = fileOpen(path("in.txt").c_str(), FS_TEXT);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(getLastC(), -1);
    ungetC('z'); // nothing before the position: ignored
    // Peeking does not move the position, so the next getC returns the same character.
    EXPECT_EQ(peekC(), 'a');
    EXPECT_EQ(getC(), 'a');
    EXPECT_EQ(getLastC(), 'a');
    EXPECT_EQ(getC(), 'b');
    EXPECT_EQ(getC(), '\n');
    EXPECT_EQ(getLineNumber(), 2);
    // Giving back a line end also takes the line number back, from 2 to 1.
    ungetC('\n');
    EXPECT_EQ(getLineNumber(), 1);
    EXPECT_EQ(getC(), '\n');
    // The newline just read becomes Q in the buffer, so the rest reads Qcd.
    ungetC('Q'); // replaces the character given back
    EXPECT_EQ(readAll(slot), "Qcd");
    // Giving back the end mark changes nothing: the next read still finds the end.
    ungetC(-1);
    EXPECT_EQ(getC(), -1);
    fileClose();
}

TEST_F(FileSlotsTest, LentBufferIsUsedAndGivenBack) {
    ASSERT_NE(fileCreate(path("out.txt").c_str()), nullptr);
    FileSlot *slot = getFileSlot(0);
    // Kept to check that the slot returns to its own buffer after the loan.
    char *own = slot->buffer;
    char lent[16];
    setSlotBuffer(slot, lent, sizeof lent);
    // If the second loan saved the current buffer again, the lent one would take the place of the
    // slot's own, which would be lost.
    setSlotBuffer(slot, lent, sizeof lent); // a second loan keeps the own buffer
    EXPECT_EQ(slot->savedBuffer, own);
    std::string text(40, 'q');
    putString(text.c_str());
    // Of 40 characters, two full blocks of 16 are on disk; the last 8 follow with the close.
    EXPECT_EQ(fileBytes("out.txt"), std::string(32, 'q')) << "flushed in 16-byte blocks";
    fileClose();
    EXPECT_EQ(fileBytes("out.txt"), text);
    ASSERT_NE(fileOpen(path("out.txt").c_str(), 0), nullptr);
    // The lent array lives on the stack of this test, so the slot must not keep it after the
    // close.
    EXPECT_EQ(slot->buffer, own);
    EXPECT_EQ(slot->bufferSize, 512u);
    EXPECT_FALSE(slot->flags & FSF_FOREIGN_BUFFER);
    fileClose();
}

// ---- Memory and strings ----------------------------------------------------------

// A large text grows its memory by half at a time: few steps, and never
// more than half again the room the text needs.
TEST_F(FileSlotsTest, LargeMemoryBackingGrowsGeometrically) {
    GlobalHandle memory = globalAlloc(1);
    ASSERT_NE(stringOpen(memory), nullptr);
    std::string line(99, 'x');
    line += '\n';
    size_t sizes = 0, last = 0;
    for (int i = 0; i < 20000; ++i) {
        putString(line.c_str());
        if (globalSize(memory) != last) {
            last = globalSize(memory);
            ++sizes;
        }
    }
    // Growing by half takes some twenty steps to reach two million bytes; steps of 512 would take
    // almost four thousand.
    EXPECT_LT(sizes, 40u);
    EXPECT_GE(last, 2000000u);
    // Half again the two million bytes written, with one 512-byte step to spare.
    EXPECT_LT(last, 3000000u + 512);
    EXPECT_EQ(stringClose(), 1);
    globalFree(memory);
}

TEST_F(FileSlotsTest, MemoryBackingGrowsIn512ByteSteps) {
    GlobalHandle memory = globalAlloc(1);
    ASSERT_NE(stringOpen(memory), nullptr);
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += char('a' + i % 26);
    putString(text.c_str());
    ASSERT_EQ(getStringHandle(), memory);
    // The 1000 characters and the closing zero need 1001 bytes. One step from 1 gives 513, too
    // few; the second gives 1025.
    EXPECT_EQ(globalSize(memory), 1u + 2 * 512);
    // The slot holds one lock while it is open, so the memory cannot move under its buffer;
    // closing gives the lock back.
    EXPECT_EQ(globalLockCount(memory), 1);

    // The same slot reads it back from the start.
    resetFileP(getFileSlot(0), 1);
    EXPECT_EQ(readAll(getFileSlot(0)), text);
    EXPECT_EQ(getC(), -1);
    EXPECT_EQ(stringClose(), 1);
    EXPECT_EQ(globalLockCount(memory), 0);
    const char *bytes = static_cast<const char *>(globalLock(memory));
    // Building the string without a length works only because a zero follows the text in the
    // memory.
    EXPECT_EQ(std::string(bytes), text);
    globalUnlock(memory);
    globalFree(memory);
}

TEST_F(FileSlotsTest, MemoryWithoutTerminatorEndsAtItsSize) {
    // All four bytes are text, so there is no zero to stop at and the size of the block must end
    // the reading.
    GlobalHandle memory = globalAlloc(4);
    std::memcpy(globalLock(memory), "ab\nc", 4);
    globalUnlock(memory);
    FileSlot *slot = stringOpen(memory);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(readAll(slot), "ab\nc");
    EXPECT_EQ(getC(), -1);
    EXPECT_EQ(getLineNumber(), 2);
    stringClose();
    globalFree(memory);
}

TEST_F(FileSlotsTest, StringBackingReadsAndRefusesWrites) {
    char text[] = "ab\ncd";
    // Mode -2 takes the first argument as the text itself, not as a file name.
    FileSlot *slot = ffileOpen(text, -2, getFileSlot(0));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(getC(), 'a');
    ungetC('a'); // the same character: the text is not written
    EXPECT_EQ(readAll(slot), "ab\ncd");
    EXPECT_EQ(getLineNumber(), 2);
    EXPECT_EQ(getC(), -1);
    EXPECT_EQ(getC(), -1) << "the end repeats";
    ungetC(-1);
    EXPECT_EQ(getC(), -1);
    // A string slot takes no output: the write returns -1 and the caller's text stays as it was.
    EXPECT_EQ(putC('x'), -1);
    EXPECT_STREQ(text, "ab\ncd");
    stringClose();
}

TEST_F(FileSlotsTest, UnlockableMemoryIsReported) {
    // A null handle cannot be locked, which is reported like a lack of memory, and only while
    // openQuietly is off.
    EXPECT_EQ(stringOpen(nullptr), nullptr);
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0], "Insufficient memory for operation");
    openQuietly = true;
    EXPECT_EQ(stringOpen(nullptr), nullptr);
    EXPECT_EQ(services.messages.size(), 1u);
}

TEST_F(FileSlotsTest, LockedGlobalMemoryDoesNotMove) {
    GlobalHandle memory = globalAlloc(3);
    char *bytes = static_cast<char *>(globalLock(memory));
    EXPECT_EQ(std::memcmp(bytes, "\0\0\0", 3), 0);
    // Resizing may move the block, so it is refused while a lock is held; bytes would otherwise
    // point at old memory.
    EXPECT_EQ(globalReAlloc(memory, 100), nullptr);
    // False says that no lock is left, not that the call failed.
    EXPECT_FALSE(globalUnlock(memory));
    std::memcpy(bytes, "xyz", 3);
    ASSERT_EQ(globalReAlloc(memory, 100), memory);
    // The address has to be fetched again after the resize. The old bytes are kept and the 97 new
    // ones are zero.
    bytes = static_cast<char *>(globalLock(memory));
    EXPECT_EQ(std::string(bytes, 3), "xyz");
    EXPECT_EQ(std::string(bytes + 3, 97), std::string(97, '\0'));
    globalUnlock(memory);
    EXPECT_EQ(globalFree(memory), nullptr);
}

// ---- The table -------------------------------------------------------------------

TEST_F(FileSlotsTest, SevenExtraSlotsThenNone) {
    writeBytes("in.txt", "x");
    std::set<FileSlot *> taken;
    // Slot 0 is never handed out for a null slot, which leaves seven. The eighth request gets null
    // without a box.
    for (int i = 0; i < 7; ++i) {
        FileSlot *slot = ffileOpen(path("in.txt").c_str(), 0, nullptr);
        ASSERT_NE(slot, nullptr);
        EXPECT_NE(slot, getFileSlot(0));
        taken.insert(slot);
    }
    EXPECT_EQ(taken.size(), 7u);
    EXPECT_EQ(ffileOpen(path("in.txt").c_str(), 0, nullptr), nullptr);
    EXPECT_TRUE(services.messages.empty());
    FileSlot *freed = getFileSlot(3);
    EXPECT_EQ(ffileClose(freed), 1);
    // Slot 3 is the only free one now, so it must be the one returned.
    EXPECT_EQ(ffileOpen(path("in.txt").c_str(), 0, nullptr), freed);
    closeAllFileSlots();
    for (int i = 0; i < FILE_SLOT_COUNT; ++i)
        EXPECT_FALSE(getFileSlot(i)->flags & FSF_OPEN);
}

TEST_F(FileSlotsTest, ConcurrentAllocationHandsOutEachSlotOnce) {
    // Each thread writes its own element and the vector does not grow, so the results need no
    // lock. They are read only after every thread has been joined.
    std::vector<FileSlot *> got(10, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&got, i] { got[i] = allocFileSlot(); });
    for (std::thread &t : threads)
        t.join();
    std::set<FileSlot *> distinct;
    int none = 0;
    for (FileSlot *slot : got)
        slot ? (void)distinct.insert(slot) : (void)++none;
    // If two threads got the same slot, the set would hold fewer than seven.
    EXPECT_EQ(distinct.size(), 7u);
    EXPECT_EQ(none, 3);
}

TEST_F(FileSlotsTest, PushAndPopSlotZero) {
    writeBytes("outer.txt", "outer text");
    writeBytes("inner.txt", "inner");
    ASSERT_NE(fileOpen(path("outer.txt").c_str(), FS_TEXT), nullptr);
    EXPECT_EQ(getC(), 'o');
    EXPECT_FALSE(popFileSlot(0)) << "nothing set aside";
    ASSERT_TRUE(pushFileSlot(0));
    // A second push would overwrite the file set aside by the first, so it is refused.
    EXPECT_FALSE(pushFileSlot(0)) << "one level only";
    EXPECT_FALSE(getFileSlot(0)->flags & FSF_OPEN);

    // Whatever runs meanwhile opens slot 0 without a warning.
    ASSERT_NE(ffileOpen("Bx=1\n", -2, getFileSlot(0)), nullptr);
    EXPECT_EQ(getC(), 'B');
    stringClose();
    ASSERT_NE(fileOpen(path("inner.txt").c_str(), FS_TEXT), nullptr);
    EXPECT_EQ(readAll(getFileSlot(0)), "inner");
    EXPECT_TRUE(services.messages.empty());

    ASSERT_TRUE(popFileSlot(0));
    EXPECT_FALSE(popFileSlot(0));
    // The outer file continues after its first character: position and buffered text were set
    // aside with the slot.
    EXPECT_EQ(readAll(getFileSlot(0)), "uter text");
    fileClose();
}

// ---- Scrambling ------------------------------------------------------------------

TEST_F(FileSlotsTest, ScrambledWriteReadsBack) {
    ASSERT_NE(fileCreate(path("s.txt").c_str()), nullptr);
    putString("Pw=\"\"x");
    // Scrambling starts here, so the six bytes already in the buffer must stay readable.
    EXPECT_EQ(fileEncrypt(1, 0), 1);
    EXPECT_EQ(fileEncrypt(1, 0), 0) << "already on";
    std::string secret = "Bsum 1,2\nsecret text\n";
    putString(secret.c_str());
    fileClose();
    std::string raw = fileBytes("s.txt");
    // Scrambling changes bytes one for one and adds none.
    ASSERT_EQ(raw.size(), 6 + secret.size());
    EXPECT_EQ(raw.substr(0, 6), "Pw=\"\"x");
    for (size_t i = 0; i < secret.size(); ++i)
        EXPECT_NE(raw[6 + i], secret[i]) << i;

    FileSlot *slot = fileOpen(path("s.txt").c_str(), FS_TEXT);
    ASSERT_NE(slot, nullptr);
    std::string head;
    // The reader has to switch at the same position as the writer, so it takes exactly the six
    // plain bytes first.
    for (int i = 0; i < 6; ++i)
        head += char(getC());
    EXPECT_EQ(head, "Pw=\"\"x");
    // The second argument applies the switch to bytes already in the buffer, which here hold the
    // rest of the file.
    EXPECT_EQ(fileEncrypt(1, 1), 1);
    EXPECT_EQ(readAll(slot), secret);
    fileClose();
    EXPECT_EQ(fileEncrypt(0, 1), 0) << "closed slot";
}

TEST_F(FileSlotsTest, ScramblingSwitchedMidBufferAffectsOnlyLaterBytes) {
    ASSERT_NE(fileCreate(path("s.txt").c_str()), nullptr);
    putString("abc");
    fileEncrypt(1, 0);
    putString("def");
    fileEncrypt(0, 0);
    putString("ghi");
    fileClose();
    std::string raw = fileBytes("s.txt");
    EXPECT_EQ(raw.substr(0, 3), "abc");
    EXPECT_EQ(raw.substr(6), "ghi");

    // The whole file is in the first buffer when the switches happen.
    FileSlot *slot = fileOpen(path("s.txt").c_str(), 0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(getC(), 'a');
    EXPECT_EQ(getC(), 'b');
    EXPECT_EQ(getC(), 'c');
    // All nine bytes are buffered by now. Without applying the switch to them, def would come out
    // scrambled.
    EXPECT_EQ(fileEncrypt(1, 1), 1);
    EXPECT_EQ(getC(), 'd');
    EXPECT_EQ(getC(), 'e');
    EXPECT_EQ(getC(), 'f');
    // Switching off with the second argument set turns the unread rest back into its stored form,
    // so ghi reads as written.
    EXPECT_EQ(fileEncrypt(0, 1), 1);
    EXPECT_EQ(readAll(slot), "ghi");
    fileClose();

    // Switched on without applying, the buffered bytes stay as they are.
    slot = fileOpen(path("s.txt").c_str(), 0);
    EXPECT_EQ(getC(), 'a');
    fileEncrypt(1, 0);
    EXPECT_EQ(getC(), 'b');
    fileClose();
}

TEST_F(FileSlotsTest, ScrambledMemoryReadsBack) {
    GlobalHandle memory = globalAlloc(1);
    ASSERT_NE(stringOpen(memory), nullptr);
    putString("a");
    fileEncrypt(1, 0);
    putString("bc\n");
    stringClose();

    FileSlot *slot = stringOpen(memory);
    EXPECT_EQ(getC(), 'a');
    fileEncrypt(1, 1);
    EXPECT_EQ(getC(), 'b');
    // The character goes back into a slot that is being unscrambled and must still come out as b
    // the second time.
    ungetC('b');
    EXPECT_EQ(readAll(slot), "bc\n");
    stringClose();
    globalFree(memory);
}

// ---- Archives and handles ------------------------------------------------------------

TEST_F(FileSlotsTest, ArchiveSlotKeepsLinesWhenScrambled) {
    StringArchive out;
    bindSlotToArchive(&out, 0);
    EXPECT_EQ(getSlotArchive(), &out);
    filePrint("Pw=%s\n", "x");
    fileEncrypt(1, 0);
    filePrint("Bsum\nN=2\n");
    EXPECT_EQ(fileClose(), 0) << "an archive slot is left alone";
    EXPECT_EQ(getSlotArchive(), &out);
    // Only this call ends an archive slot, and it passes the buffered output on to the archive.
    EXPECT_EQ(closeArchiveSlot(0), 1);
    EXPECT_EQ(closeArchiveSlot(0), 0);
    EXPECT_EQ(getSlotArchive(), nullptr);

    const std::string &raw = out.output;
    // Five, five and four bytes for the three lines, so the newlines of the scrambled ones are at
    // 9 and 13.
    ASSERT_EQ(raw.size(), 14u);
    EXPECT_EQ(raw.substr(0, 5), "Pw=x\n");
    // Line ends stay as they are, since the archive is read back line by line and is split at
    // them.
    EXPECT_EQ(raw[9], '\n');
    EXPECT_EQ(raw[13], '\n');
    EXPECT_NE(raw.substr(5, 4), "Bsum");

    StringArchive in(raw);
    bindSlotToArchive(&in, 0);
    FileSlot *slot = getFileSlot(0);
    std::string head;
    for (int i = 0; i < 5; ++i)
        head += char(getC());
    EXPECT_EQ(head, "Pw=x\n");
    fileEncrypt(1, 1);
    EXPECT_EQ(readAll(slot), "Bsum\nN=2\n");
    EXPECT_EQ(getLineNumber(), 4);
    closeArchiveSlot(0);
}

TEST_F(FileSlotsTest, ArchiveReadsInTextModeAndCannotRewind) {
    StringArchive in("x\r\ny\n");
    bindSlotToArchive(&in, 0);
    EXPECT_EQ(readAll(getFileSlot(0)), "x\ny\n");
    // An archive offers only forward reading, so going back to the start fails with a message,
    // which the option below holds back.
    resetFileP(getFileSlot(0), 1);
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0], "resetFileP: _llseek failed");
    AppOptions |= AO_NO_MESSAGE_BOXES;
    resetFileP(getFileSlot(0), 1);
    EXPECT_EQ(services.messages.size(), 1u);
    closeArchiveSlot(0);
}

TEST_F(FileSlotsTest, BindToOpenFileHandle) {
    // A null handle and the marker for archive slots are no real files, so neither can be bound.
    EXPECT_EQ(bindSlotToHandle(nullptr, 0), 0);
    EXPECT_EQ(bindSlotToHandle(slotArchiveHandle, 0), 0);
    IoFile *file = openIoFile(path("doc.txt").c_str(), IoAccess::ReadWrite, IoCreate::Truncate);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(bindSlotToHandle(file, 0), 1);
    putString("doc\n");
    // Closing the slot writes out its buffer but leaves the file open. The handle stays with the
    // caller, who closes it below.
    EXPECT_EQ(closeArchiveSlot(0), 1);
    EXPECT_EQ(fileBytes("doc.txt"), "doc\n");
    EXPECT_TRUE(closeIoFile(file));
}

// ---- Helpers by name -----------------------------------------------------------------

TEST_F(FileSlotsTest, DosErrorTexts) {
    EXPECT_STREQ(dosErrorText(0), "Success");
    EXPECT_STREQ(dosErrorText(2), "File not found");
    EXPECT_STREQ(dosErrorText(14), "Outofmemory");
    EXPECT_STREQ(dosErrorText(32), "Sharing violation");
    // 56 is the last number with a text. Numbers outside the table give an empty string, so the
    // result can be printed without a check.
    EXPECT_STREQ(dosErrorText(56), "Too many names");
    EXPECT_STREQ(dosErrorText(57), "");
    EXPECT_STREQ(dosErrorText(-1), "");
}

TEST_F(FileSlotsTest, FileSizeTimeAndExistence) {
    writeBytes("f.txt", "12345");
    std::string f = path("f.txt");
    EXPECT_EQ(getFileSize(f.c_str()), 5);
    // A missing file has size 0 like an empty one, so the size does not tell whether a file
    // exists.
    EXPECT_EQ(getFileSize(path("none").c_str()), 0);
    EXPECT_EQ(getFileSize(nullptr), 0);

    // Times are in seconds since 1970. The file clock may count from another start, hence the
    // conversion.
    auto when = std::chrono::sys_seconds(std::chrono::seconds(1500000000));
    fs::last_write_time(f, std::chrono::file_clock::from_sys(when));
    EXPECT_EQ(getFileTime(f.c_str()), 1500000000);
    EXPECT_EQ(getFileTime(path("none").c_str()), 0);
    EXPECT_EQ(getFileTime(nullptr), 0);

    EXPECT_TRUE(fileExists(f.c_str()));
    EXPECT_FALSE(fileExists(path("none").c_str()));
    EXPECT_FALSE(fileExists(dir.c_str()));
    EXPECT_FALSE(fileExists(nullptr));
}

TEST_F(FileSlotsTest, ReplaceFile) {
    writeBytes("new.txt", "new");
    writeBytes("target.txt", "old");
    // 0 means success. The new file takes the target's name, so its old name is gone.
    EXPECT_EQ(replaceFile(path("new.txt").c_str(), path("target.txt").c_str()), 0);
    EXPECT_EQ(fileBytes("target.txt"), "new");
    EXPECT_FALSE(fs::exists(dir / "new.txt"));

    writeBytes("new.txt", "again");
    EXPECT_EQ(replaceFile(path("new.txt").c_str(), path("absent.txt").c_str()), 0);
    EXPECT_EQ(fileBytes("absent.txt"), "again");
    EXPECT_TRUE(services.messages.empty());

    // A target that cannot be replaced: warned, and both files stay.
    fs::create_directories(dir / "busy" / "inside");
    writeBytes("new.txt", "kept");
    std::string target = path("busy");
    EXPECT_NE(replaceFile(path("new.txt").c_str(), target.c_str()), 0);
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0],
              "Can't write to file " + target + ". Changes saved in file " + path("new.txt") + ".");
    EXPECT_EQ(fileBytes("new.txt"), "kept");
    EXPECT_TRUE(fs::exists(dir / "busy" / "inside"));
}

TEST_F(FileSlotsTest, FormattedOutputLimits) {
    ASSERT_NE(fileCreate(path("f.txt").c_str()), nullptr);
    // A format of 600 characters is cut to 511.
    std::string longFormat(600, 'a');
    farFilePrint(longFormat.c_str());
    putC('\n');
    // Text put in through the format has its own limit of 4095 characters, and output after the
    // cut goes on normally.
    std::string longText(5000, 'b');
    filePrint("%s", longText.c_str());
    ffilePrint(getFileSlot(0), "|%d|", 42);
    fileClose();
    EXPECT_EQ(fileBytes("f.txt"), std::string(511, 'a') + "\n" + std::string(4095, 'b') + "|42|");
}

} // namespace
