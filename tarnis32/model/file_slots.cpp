/*
 * Implements character streams over four backings: a file, an archive, a growable memory block and
 * a caller's string. Flags and two marker handles tell the backings apart. Memory and string slots
 * work directly on slot->text; file and archive slots go through slot->buffer, which refillSlot
 * fills and flushFileSlot empties, and position counts bytes within whichever is in use. Slot 0 is
 * the current stream behind the functions that take no slot, while allocFileSlot hands out the
 * others. Output to a file or an archive reaches it only when a full buffer, a flush, a close or
 * an unbinding sends it there.
 */
#include "tarnis32/model/file_slots.h"

#include "tarnis32/model/app_services.h"
#include "tarnis32/model/messages.h"
#include "tarnis32/model/path_macros.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

// While set, a failed open shows no message of its own; the caller learns of it from the null
// slot.
bool openQuietly = false;
// Shared by all slots; reaching the end does not change it, so it keeps the last character really
// read.
int lastReadChar = -1;

namespace {

FileSlot fileSlots[FILE_SLOT_COUNT];
// Room for one saved stream, so pushes cannot nest: a second push fails until the pop.
FileSlot spareSlot;
bool spareSlotInUse = false;
// Held only while allocFileSlot looks for a free slot; reading and writing a slot take no lock.
std::mutex slotAllocLock;

// Scrambling is an exclusive-or with this byte, so the same operation
// scrambles and descrambles. Neither the scrambled '\n' (0xFF) nor the
// scrambled zero (0xF5) occurs in UTF-8 text.
constexpr unsigned char SCRAMBLE_KEY = 0xF5;
constexpr uint32_t MEMORY_GROWTH = 512;
// These two are not sets of FS_ bits: ffileOpen compares them whole before openFileBacking tests a
// single bit.
constexpr int MODE_MEMORY = -1;
constexpr int MODE_STRING = -2;

bool isOpen(const FileSlot *slot) {
    return slot && (slot->flags & FSF_OPEN);
}
bool isMemoryBacked(const FileSlot *slot) {
    return slot->flags & FSF_MEMORY;
}
// The two marker handles are no real files and must not reach the IoFile calls, so they are ruled
// out here.
bool hasFileHandle(const FileSlot *slot) {
    return slot->handle && slot->handle != slotMemoryHandle && slot->handle != slotArchiveHandle;
}

// An archive keeps its '\n' bytes plain in both directions, so its lines
// stay lines.
unsigned char scrambleByte(const FileSlot *slot, unsigned char c) {
    if (slot->archive && c == '\n') return c;
    // For example 'A' (0x41) becomes 0xB4, and 0xB4 becomes 0x41 again.
    return c ^ SCRAMBLE_KEY;
}

void scrambleBytes(const FileSlot *slot, char *bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        bytes[i] = char(scrambleByte(slot, static_cast<unsigned char>(bytes[i])));
}

// Ends a loan made by setSlotBuffer; the lent buffer is not freed, since it belongs to the lender.
void restoreOwnBuffer(FileSlot *slot) {
    if (!(slot->flags & FSF_FOREIGN_BUFFER)) return;
    slot->buffer = slot->savedBuffer;
    slot->bufferSize = slot->savedBufferSize;
    slot->savedBuffer = nullptr;
    slot->savedBufferSize = 0;
    slot->flags &= ~FSF_FOREIGN_BUFFER;
}

// Unbinds an archive- or file-bound slot without closing what it stood on.
void unbindSlot(FileSlot *slot) {
    // The flush must come first: releaseFileSlot clears the handle and the archive that the flush
    // writes to.
    flushFileSlot(slot);
    releaseFileSlot(slot);
    restoreOwnBuffer(slot);
}

// A slot taken over while open is flushed and closed first, so that no
// buffered output is lost.
void closeForReuse(FileSlot *slot) {
    // ffileClose leaves an archive slot alone, so such a slot is unbound instead.
    if (slot->handle == slotArchiveHandle)
        unbindSlot(slot);
    else
        ffileClose(slot);
}

// Clears the open flag, also the one allocFileSlot set to reserve the slot, so a failed open makes
// the slot free again.
FileSlot *failOpen(FileSlot *slot) {
    releaseFileSlot(slot);
    return nullptr;
}

bool openStringBacking(FileSlot *slot, const char *text) {
    if (!text) return false;
    // Only the pointer is kept, so the caller's text must outlive the open slot.
    slot->text = const_cast<char *>(text);
    // A memory-flagged slot without a handle is a string, which fputC refuses to write to.
    slot->memory = nullptr;
    slot->archive = nullptr;
    slot->validCount = uint32_t(std::strlen(text));
    slot->handle = slotMemoryHandle;
    slot->flags = (slot->flags & FSF_FOREIGN_BUFFER) | FSF_OPEN | FSF_MEMORY;
    return true;
}

bool openMemoryBacking(FileSlot *slot, GlobalHandle memory) {
    char *text = static_cast<char *>(globalLock(memory));
    // The lock is held for as long as the slot is open; ffileClose releases it.
    if (!text) {
        if (!openQuietly) winMsg("Insufficient memory for operation");
        return false;
    }
    slot->text = text;
    slot->memory = memory;
    slot->archive = nullptr;
    // This is the size of the whole block, not the length of its text, so readers must find the
    // end of the data themselves.
    slot->validCount = uint32_t(globalSize(memory));
    slot->handle = slotMemoryHandle;
    slot->flags = (slot->flags & FSF_FOREIGN_BUFFER) | FSF_OPEN | FSF_MEMORY;
    return true;
}

IoAccess accessOf(int mode) {
    if (mode & FS_READWRITE) return IoAccess::ReadWrite;
    if (mode & FS_WRITE) return IoAccess::Write;
    return IoAccess::Read;
}

IoCreate creationOf(int mode) {
    if (!(mode & FS_CREATE)) return IoCreate::MustExist;
    return (mode & FS_TRUNCATE) ? IoCreate::Truncate : IoCreate::OpenOrCreate;
}

bool openFileBacking(FileSlot *slot, const char *name, int mode) {
    if (!name) return false;
    // The buffer comes before the file, so that a lack of memory leaves no file open; asking for
    // an own buffer also ends a loan.
    setSlotBuffer(slot, nullptr, FILE_SLOT_BUFFER_SIZE);
    if (!slot->buffer) return false;
    std::string path = expandPathMacros(name);
    IoFile *file = openIoFile(path.c_str(), accessOf(mode), creationOf(mode));
    if (!file) {
        int error = lastIoError();
        if (!openQuietly)
            winMsg("Can't open %s: %s(%d)", path.c_str(), ioErrorText(error).c_str(), error);
        return false;
    }
    if (mode & FS_APPEND) seekIoFile(file, 0, IoWhence::End);
    slot->handle = file;
    slot->archive = nullptr;
    slot->text = nullptr;
    slot->memory = nullptr;
    // Dropping the foreign-buffer flag is right here, because setSlotBuffer above has already put
    // the own buffer back.
    slot->flags = FSF_OPEN;
    return true;
}

// Reads the next buffer of a file or archive slot; false at the end.
bool refillSlot(FileSlot *slot) {
    if (!slot->buffer || !slot->bufferSize) return false;
    long n = -1;
    if (slot->archive)
        n = slot->archive->readLine(slot->buffer, int(slot->bufferSize));
    else if (hasFileHandle(slot))
        n = readIoFile(slot->handle, slot->buffer, slot->bufferSize);
    slot->position = 0;
    // The count is -1 after a reset, 0 with the first buffer and 1 with the second; resetFileP
    // reads it to tell whether a rewind needs a seek.
    slot->blockCount++;
    if (n <= 0) {
        slot->validCount = 0;
        return false;
    }
    if (n > long(slot->bufferSize)) n = long(slot->bufferSize);
    slot->validCount = uint32_t(n);
    // Converted once for the whole buffer, so the functions that read from it must not descramble
    // again.
    if (slot->flags & FSF_SCRAMBLED) scrambleBytes(slot, slot->buffer, slot->validCount);
    return true;
}

// A memory block ends in the zero its owner put after the text (and any
// zeros it grew by): zeros running to its end are no data. Found once per
// open of a table slot (each slot is used by one thread at a time).
struct MemoryDataEnd {
    const char *text = nullptr;
    uint32_t end = 0;
};
MemoryDataEnd memoryDataEnds[FILE_SLOT_COUNT];

uint32_t memoryDataEnd(const FileSlot *slot) {
    auto scan = [slot] {
        // Scans backwards, so zeros between data bytes count as data: the five bytes a, 0, b, 0, 0
        // give an end of 3.
        uint32_t end = slot->validCount;
        while (end > 0 && slot->text[end - 1] == 0)
            --end;
        return end;
    };
    ptrdiff_t index = slot - fileSlots;
    if (index < 0 || index >= FILE_SLOT_COUNT) return scan();
    MemoryDataEnd &known = memoryDataEnds[index];
    // The text's address tells whether the stored end still applies. A later block may lie at the
    // same address, which is why ffileOpen clears the entry.
    if (known.text != slot->text) known = {slot->text, scan()};
    return known.end;
}

int getMemoryChar(FileSlot *slot) {
    // A block without a terminating zero ends at its size.
    if (!slot->text || slot->position >= slot->validCount) return -1;
    unsigned char c = static_cast<unsigned char>(slot->text[slot->position]);
    // The zero is tested before descrambling and ends the text wherever it stands. The position
    // stays on it, so further reads give -1 again.
    if (c == 0) return -1;
    slot->position++;
    if (slot->flags & FSF_SCRAMBLED) c = scrambleByte(slot, c);
    if (c == '\n') slot->line++;
    return c;
}

// Gives the next character of a file or archive slot, turning line ends into '\n' in text mode.
// With "a\r\nb" the CR only sets the flag and the LF is returned. With "a\rb" the CR sets the
// flag, b is read and put back, '\n' is returned, and the next call gives b.
int getBufferedChar(FileSlot *slot) {
    for (;;) {
        if (slot->position >= slot->validCount && !refillSlot(slot)) {
            // A CR alone at the very end still ends its line.
            if (!(slot->flags & FSF_PENDING_CR)) return -1;
            slot->flags &= uint8_t(~FSF_PENDING_CR);
            slot->line++;
            return '\n';
        }
        unsigned char c = static_cast<unsigned char>(slot->buffer[slot->position++]);
        if (slot->mode & FS_TEXT) {
            // CRs before a LF are dropped (CR CR LF too); CRs before anything
            // else end a line, as in old files whose lines end in a CR alone.
            if (c == '\r') {
                slot->flags |= FSF_PENDING_CR;
                // Going round again lets a refill happen between a CR and its LF; the flag carries
                // the CR over when they fall into different buffers.
                continue;
            }
            if ((slot->flags & FSF_PENDING_CR) && c != '\n') {
                slot->position--;
                c = '\n';
            }
            slot->flags &= uint8_t(~FSF_PENDING_CR);
        }
        if (c == '\n') slot->line++;
        return c;
    }
}

// Grows a memory backing by half its size (at least one step), so that a
// large text costs linear time; false when it cannot grow.
bool growMemoryBacking(FileSlot *slot) {
    globalUnlock(slot->memory);
    size_t size = globalSize(slot->memory);
    // The step is 512 bytes until half the size is more: a block of 512 grows to 1024, one of 4096
    // to 6144.
    GlobalHandle grown = globalReAlloc(slot->memory, size + std::max<size_t>(MEMORY_GROWTH, size / 2));
    // Locked again before the result is looked at, so that after a failure the old text is still
    // reachable and ffileClose has a lock to release.
    slot->text = static_cast<char *>(globalLock(slot->memory));
    if (!grown) return false;
    slot->validCount = uint32_t(globalSize(slot->memory));
    return true;
}

void writeFormatted(FileSlot *slot, const char *format, va_list args) {
    // One call puts out at most 4095 characters; the rest of a longer text is cut off.
    char text[4096];
    int n = std::vsnprintf(text, sizeof text, format, args);
    if (n < 0) return;
    if (n >= int(sizeof text)) n = int(sizeof text) - 1;
    for (int i = 0; i < n; ++i)
        fputC(static_cast<unsigned char>(text[i]), slot);
}

// The position in the table is the error code, 0 to 56, so entries must not be reordered or left
// out.
const char *const dosErrorTexts[57] = {
    "Success",
    "Invalid function",
    "File not found",
    "Path not found",
    "Too many open files",
    "Access denied",
    "Invalid handle",
    "Arena trashed",
    "Not enough memory",
    "Invalid block",
    "Bad environment",
    "Bad format",
    "Invalid access",
    "Invalid data",
    "Outofmemory",
    "Invalid drive",
    "Current directory",
    "Not same device",
    "No more files",
    "Write protect",
    "Bad unit",
    "Not ready",
    "Bad command",
    "Crc",
    "Bad length",
    "Seek",
    "Not DOS disk",
    "Sector not found",
    "Out of paper",
    "Write fault",
    "Read fault",
    "Gen failure",
    "Sharing violation",
    "Lock violation",
    "Wrong disk",
    "Sharing buffer exceeded",
    "Handle EOF",
    "Handle disk full",
    "Not supported",
    "Rem not list",
    "Dup name",
    "Bad netpath",
    "Network busy",
    "Dev not exist",
    "Too many cmds",
    "Adap hdw err",
    "Bad net resp",
    "Unexp net err",
    "Bad rem adap",
    "Print Q full",
    "No spool space",
    "Print cancelled",
    "Netname deleted",
    "Network access denied",
    "Bad dev type",
    "Bad net name",
    "Too many names",
};

} // namespace

FileSlot *getFileSlot(int index) {
    if (index < 0 || index >= FILE_SLOT_COUNT) return nullptr;
    return &fileSlots[index];
}

// ---- Opening ---------------------------------------------------------------

FileSlot *allocFileSlot() {
    std::lock_guard<std::mutex> guard(slotAllocLock);
    // Slot 0 is passed over, as it is reserved for the functions that name no slot.
    for (int i = 1; i < FILE_SLOT_COUNT; ++i) {
        if (!(fileSlots[i].flags & FSF_OPEN)) {
            // Set under the lock to reserve the slot. It has no handle yet, which tells ffileOpen
            // and bindSlot that there is nothing to close first.
            fileSlots[i].flags |= FSF_OPEN;
            return &fileSlots[i];
        }
    }
    return nullptr;
}

FileSlot *ffileOpen(const char *name, int mode, FileSlot *slot) {
    if (!slot) {
        slot = allocFileSlot();
        if (!slot) return nullptr;
    } else if (isOpen(slot) && slot->handle) {
        // In the other two modes name is a memory handle or the text itself, so it is not shown as
        // a file name.
        bool isFile = mode != MODE_MEMORY && mode != MODE_STRING;
        debMsg("ffileOpen(%s): file handle in use", isFile && name ? name : "");
        closeForReuse(slot);
    }
    slot->mode = uint32_t(mode);
    slot->flags &= ~FSF_WRITE_FAILED;
    if (ptrdiff_t index = slot - fileSlots; index >= 0 && index < FILE_SLOT_COUNT)
        memoryDataEnds[index] = {};
    bool opened;
    if (mode == MODE_STRING)
        opened = openStringBacking(slot, name);
    else if (mode == MODE_MEMORY)
        opened = openMemoryBacking(slot, reinterpret_cast<GlobalHandle>(const_cast<char *>(name)));
    else
        opened = openFileBacking(slot, name, mode);
    if (!opened) return failOpen(slot);
    slot->line = 1;
    slot->column = 0;
    // The backings leave the position alone, so it is set here. Without a rewind nothing seeks,
    // and a file opened with FS_APPEND stays at its end.
    resetFileP(slot, 0);
    return slot;
}

// Works on slot 0, so a stream still open there is closed first; pushFileSlot sets it aside
// instead.
extern "C" FileSlot *fileOpen(const char *name, int mode) {
    return ffileOpen(name, mode, &fileSlots[0]);
}

FileSlot *fileCreate(const char *name) {
    return fileOpen(name, FS_TEXT | FS_TRUNCATE | FS_CREATE | FS_WRITE);
}

extern "C" FileSlot *stringOpen(void *memoryHandle) {
    return ffileOpen(static_cast<const char *>(memoryHandle), MODE_MEMORY, &fileSlots[0]);
}

// stringClose does not clear the handle, so the block can still be fetched after closing, until
// slot 0 is opened or bound anew.
extern "C" void *getStringHandle(void) {
    return fileSlots[0].memory;
}

// ---- Reading ---------------------------------------------------------------

int fgetC(FileSlot *slot) {
    if (!isOpen(slot)) return -1;
    int c = isMemoryBacked(slot) ? getMemoryChar(slot) : getBufferedChar(slot);
    if (c >= 0) lastReadChar = c;
    return c;
}

// Reads bytes as they are, for data that is not text: CRs are passed on, and a zero inside a
// memory block is returned instead of ending it as in fgetC.
int fgetRawC(FileSlot *slot) {
    if (!isOpen(slot)) return -1;
    unsigned char c;
    if (isMemoryBacked(slot)) {
        if (!slot->text || slot->position >= slot->validCount) return -1;
        c = static_cast<unsigned char>(slot->text[slot->position]);
        // Only the run of zeros at the block's end stops the reading; the scan is needed just when
        // a zero turns up.
        if (c == 0 && slot->position >= memoryDataEnd(slot)) return -1;
        slot->position++;
        if (slot->flags & FSF_SCRAMBLED) c = scrambleByte(slot, c);
    } else {
        if (slot->position >= slot->validCount && !refillSlot(slot)) return -1;
        c = static_cast<unsigned char>(slot->buffer[slot->position++]);
    }
    if (c == '\n') slot->line++;
    lastReadChar = c;
    return c;
}

void fungetC(int c, FileSlot *slot) {
    if (!isOpen(slot) || c == -1) return;
    // Nothing before the position means nothing to give back to.
    if (slot->position == 0) return;
    slot->position--;
    char stored = char(c);
    if (isMemoryBacked(slot)) {
        // Memory holds its bytes as written; reading descrambles them.
        if (slot->flags & FSF_SCRAMBLED) stored = char(scrambleByte(slot, (unsigned char)c));
        char &at = slot->text[slot->position];
        // A memory block is simply overwritten. In a string, giving back the character just read
        // writes nothing, so constant text is not touched, and a zero is kept.
        if (slot->memory || (at != stored && at != 0)) at = stored;
    } else if (slot->buffer) {
        // Storing the character matters where reading changed it: for "a\rb" the '\n' that was
        // returned replaces the CR, so the next read gives '\n' again.
        slot->buffer[slot->position] = stored;
    }
    // Undoes the count made when the newline was read, or reading it again would count the line
    // twice.
    if (c == '\n' && slot->line > 0) slot->line--;
}

// At the end fgetC gives -1, which fungetC ignores. A peeked character still becomes lastReadChar,
// though the position is back where it was.
int fpeekC(FileSlot *slot) {
    int c = fgetC(slot);
    fungetC(c, slot);
    return c;
}

extern "C" int getC(void) {
    return fgetC(&fileSlots[0]);
}

extern "C" void ungetC(int c) {
    fungetC(c, &fileSlots[0]);
}

int peekC() {
    return fpeekC(&fileSlots[0]);
}

// Looks at the byte before the position instead of lastReadChar, so a character that was given
// back no longer counts.
int getLastC() {
    FileSlot *slot = &fileSlots[0];
    if (!isOpen(slot) || slot->position == 0) return -1;
    const char *bytes = isMemoryBacked(slot) ? slot->text : slot->buffer;
    if (!bytes) return -1;
    return static_cast<unsigned char>(bytes[slot->position - 1]);
}

// ---- Writing ---------------------------------------------------------------

int fputC(int c, FileSlot *slot) {
    if (!isOpen(slot)) return -1;
    bool memory = isMemoryBacked(slot);
    // A string backing is the caller's read-only text.
    if (memory ? !slot->memory || !slot->text : !slot->buffer) return -1;
    unsigned char b = static_cast<unsigned char>(c);
    // Lines and columns are counted on the plain byte, before scrambling changes it.
    if (b == '\n') {
        slot->column = 0;
        slot->line++;
    } else {
        slot->column++;
    }
    if (slot->flags & FSF_SCRAMBLED) b = scrambleByte(slot, b);
    if (memory) {
        // Keeps a byte free after the one written, for an ending zero: in a block of 512, position
        // 510 is written at once, while 511 makes the block grow first.
        if (slot->position + 1 >= slot->validCount && !growMemoryBacking(slot)) return -1;
        slot->text[slot->position++] = char(b);
        return c;
    }
    if (slot->position >= slot->bufferSize) flushFileSlot(slot);
    slot->buffer[slot->position++] = char(b);
    // Marks the buffer as output; without it flushFileSlot would take the bytes for input and not
    // write them.
    slot->flags |= FSF_DIRTY;
    return c;
}

int putC(int c) {
    return fputC(c, &fileSlots[0]);
}

void putString(const char *text) {
    if (!text) return;
    while (*text)
        fputC(static_cast<unsigned char>(*text++), &fileSlots[0]);
}

extern "C" void filePrint(const char *format, ...) {
    va_list args;
    va_start(args, format);
    writeFormatted(&fileSlots[0], format, args);
    va_end(args);
}

extern "C" void ffilePrint(FileSlot *slot, const char *format, ...) {
    va_list args;
    va_start(args, format);
    writeFormatted(slot, format, args);
    va_end(args);
}

extern "C" void farFilePrint(const char *format, ...) {
    // A format is cut to 511 characters, and a null one prints nothing.
    char copied[512];
    std::snprintf(copied, sizeof copied, "%s", format ? format : "");
    va_list args;
    va_start(args, format);
    writeFormatted(&fileSlots[0], copied, args);
    va_end(args);
}

extern "C" int fileWrite(FileSlot *slot, const void *data, int length) {
    // Every byte passes through fputC, so scrambling and the line and column counts apply to
    // binary data too.
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    for (int i = 0; bytes && i < length; ++i)
        fputC(bytes[i], slot);
    return length;
}

void flushFileSlot(FileSlot *slot) {
    if (!slot || isMemoryBacked(slot)) return;
    // A buffer filled by reading is not dirty and must not be written back.
    if (slot->position == 0 || !(slot->flags & FSF_DIRTY)) return;
    bool written = false;
    if (slot->archive) {
        slot->archive->writeBytes(slot->buffer, int(slot->position));
        written = true;
    } else if (hasFileHandle(slot)) {
        // A short write counts as a failed one.
        written = writeIoFile(slot->handle, slot->buffer, slot->position) == long(slot->position);
    }
    // One message for the open file, not one per buffer.
    if (!written && !(slot->flags & FSF_WRITE_FAILED)) {
        slot->flags |= FSF_WRITE_FAILED;
        debMsg("Write error");
    }
    // The buffer starts empty again even after a failed write, so output can go on; the bytes that
    // failed are not tried again.
    slot->position = 0;
    slot->flags &= ~FSF_DIRTY;
    slot->blockCount++;
}

void flushSlot0() {
    flushFileSlot(&fileSlots[0]);
}

// ---- Closing ---------------------------------------------------------------

int ffileClose(FileSlot *slot) {
    if (!isOpen(slot)) return 0;
    // A slot that is only reserved, or stands on an archive, is not closed here; closeArchiveSlot
    // ends an archive's binding.
    if (!slot->handle || slot->handle == slotArchiveHandle) return 0;
    if (isMemoryBacked(slot)) {
        if (slot->memory) globalUnlock(slot->memory);
        slot->text = nullptr;
    } else {
        flushFileSlot(slot);
        closeIoFile(slot->handle);
    }
    // The slot's buffer stays allocated, so that the next open can use it again.
    slot->handle = nullptr;
    slot->flags &= ~(FSF_OPEN | FSF_SCRAMBLED);
    return 1;
}

extern "C" int fileClose(void) {
    return ffileClose(&fileSlots[0]);
}

extern "C" int stringClose(void) {
    return ffileClose(&fileSlots[0]);
}

// Slots bound to an archive stay as they are, since ffileClose returns early for them.
void closeAllFileSlots() {
    for (FileSlot &slot : fileSlots)
        ffileClose(&slot);
}

// Neither flushes nor closes: buffered output and the file itself must be dealt with before.
void releaseFileSlot(FileSlot *slot) {
    if (!slot) return;
    slot->handle = nullptr;
    slot->archive = nullptr;
    slot->flags &= ~(FSF_OPEN | FSF_SCRAMBLED);
}

// ---- Buffers, positions, scrambling ------------------------------------------

void setSlotBuffer(FileSlot *slot, char *buffer, int size) {
    if (!slot) return;
    uint32_t bytes = size > 0 ? uint32_t(size) : uint32_t(FILE_SLOT_BUFFER_SIZE);
    if (buffer) {
        // Lending twice keeps the own buffer saved by the first loan.
        if (!(slot->flags & FSF_FOREIGN_BUFFER)) {
            slot->savedBuffer = slot->buffer;
            slot->savedBufferSize = slot->bufferSize;
            slot->flags |= FSF_FOREIGN_BUFFER;
        }
        slot->buffer = buffer;
        slot->bufferSize = bytes;
        return;
    }
    // Without a lent buffer the slot goes back to its own, which is made or resized as needed.
    restoreOwnBuffer(slot);
    if (!slot->buffer) {
        slot->buffer = static_cast<char *>(galloc(bytes));
    } else if (slot->bufferSize != bytes) {
        char *grown = static_cast<char *>(grealloc(slot->buffer, bytes));
        // When resizing fails, the old buffer and its size stay valid together.
        if (!grown) return;
        slot->buffer = grown;
    }
    // A size of 0 goes with a missing buffer, which openFileBacking and refillSlot both check for.
    slot->bufferSize = slot->buffer ? bytes : 0;
}

extern "C" void resetFileP(FileSlot *slot, int rewind) {
    if (!slot) return;
    // A CR seen before the jump must not end a line at the new position.
    slot->flags &= uint8_t(~FSF_PENDING_CR);
    if (isMemoryBacked(slot)) {
        // validCount is left alone, because for memory it is the size of the text and no refill
        // would restore it.
        slot->position = 0;
        return;
    }
    if (rewind && slot->blockCount <= 0 && slot->position < slot->validCount) {
        // Still inside the first buffer: read it again as it stands.
        slot->position = 0;
        return;
    }
    if (rewind) {
        bool moved = hasFileHandle(slot) && seekIoFile(slot->handle, 0, IoWhence::Begin) == 0;
        if (!moved && !(AppOptions & AO_NO_MESSAGE_BOXES)) debMsg("resetFileP: _llseek failed");
    }
    slot->position = 0;
    slot->blockCount = -1;
    // With no valid bytes the next read refills from wherever the file now stands.
    slot->validCount = 0;
}

extern "C" int ffileEncrypt(FileSlot *slot, int on, int apply) {
    if (!isOpen(slot)) return 0;
    bool scrambled = slot->flags & FSF_SCRAMBLED;
    // 0 also means that the slot was already in the wanted state; converting again would undo the
    // scrambling.
    if (scrambled == (on != 0)) return 0;
    // Memory backings descramble as they read, so only a file buffer holds
    // bytes converted ahead of the position.
    if (apply && !isMemoryBacked(slot) && slot->buffer && slot->position < slot->validCount)
        scrambleBytes(slot, slot->buffer + slot->position, slot->validCount - slot->position);
    // From here on refills and writes follow the new state; bytes that already lay in the buffer
    // change only when apply is set.
    if (on)
        slot->flags |= FSF_SCRAMBLED;
    else
        slot->flags &= ~FSF_SCRAMBLED;
    return 1;
}

extern "C" int fileEncrypt(int on, int apply) {
    return ffileEncrypt(&fileSlots[0], on, apply);
}

// ---- Slot 0 set aside, archives ----------------------------------------------

bool pushFileSlot(int index) {
    FileSlot *slot = getFileSlot(index);
    if (!slot || spareSlotInUse) return false;
    // The copy takes over the handle, buffer and position, so the stream can go on exactly where
    // it stopped.
    spareSlot = *slot;
    spareSlotInUse = true;
    // The slot starts afresh with no buffer of its own, so that whatever is
    // opened there meanwhile cannot overwrite the saved stream's buffer.
    *slot = FileSlot{};
    return true;
}

bool popFileSlot(int index) {
    FileSlot *slot = getFileSlot(index);
    if (!slot || !spareSlotInUse) return false;
    if (isOpen(slot)) closeForReuse(slot);
    // A lent buffer goes back first, so that the gfree below releases only what the slot itself
    // owns.
    restoreOwnBuffer(slot);
    if (slot->buffer) gfree(slot->buffer);
    *slot = spareSlot;
    // Cleared so that the buffer and the handle have one owner again.
    spareSlot = FileSlot{};
    spareSlotInUse = false;
    return true;
}

namespace {

void bindSlot(FileSlot *slot, IoFile *handle, SlotArchive *archive) {
    if (isOpen(slot) && slot->handle) closeForReuse(slot);
    setSlotBuffer(slot, nullptr, FILE_SLOT_BUFFER_SIZE);
    slot->mode = FS_TEXT | FS_READWRITE;
    slot->handle = handle;
    slot->archive = archive;
    slot->text = nullptr;
    slot->memory = nullptr;
    slot->flags = FSF_OPEN;
    slot->line = 1;
    slot->column = 0;
    // Nothing seeks here, so a file handed over partly read goes on from where its handle stands.
    resetFileP(slot, 0);
}

} // namespace

void bindSlotToArchive(SlotArchive *archive, int index) {
    FileSlot *slot = getFileSlot(index);
    if (slot) bindSlot(slot, slotArchiveHandle, archive);
}

int bindSlotToHandle(IoFile *file, int index) {
    FileSlot *slot = getFileSlot(index);
    // The marker handles are refused, because the slot would then be treated as memory or an
    // archive without having one.
    if (!slot || !file || file == slotArchiveHandle || file == slotMemoryHandle) return 0;
    bindSlot(slot, file, nullptr);
    return 1;
}

// Writes out what is buffered and frees the slot; the archive or file behind it stays open for its
// owner.
int closeArchiveSlot(int index) {
    FileSlot *slot = getFileSlot(index);
    if (!isOpen(slot)) return 0;
    unbindSlot(slot);
    return 1;
}

// Null while slot 0 stands on something other than an archive.
SlotArchive *getSlotArchive() {
    return fileSlots[0].archive;
}

// ---- Positions and errors ------------------------------------------------------

int getSlotLine(FileSlot *slot) {
    return slot ? int(slot->line) : 0;
}

int getLineNumber() {
    return int(fileSlots[0].line);
}

// Counts the characters written since the last '\n'; reading does not move it.
int getFileColumn() {
    return int(fileSlots[0].column);
}

// A code outside the table gives an empty text, not null, so the result can be printed directly.
const char *dosErrorText(int code) {
    if (code < 0 || code >= int(sizeof dosErrorTexts / sizeof dosErrorTexts[0])) return "";
    return dosErrorTexts[code];
}

// ---- Files by name -------------------------------------------------------------

int getFileSize(const char *path) {
    if (!path) return 0;
    std::error_code error;
    uintmax_t size = std::filesystem::file_size(expandPathMacros(path), error);
    // A missing file gives 0, just as an empty one does.
    if (error) return 0;
    // Sizes above INT_MAX are reported as INT_MAX instead of wrapping to a negative number.
    return size > uintmax_t(INT_MAX) ? INT_MAX : int(size);
}

int getFileTime(const char *path) {
    if (!path) return 0;
    std::error_code error;
    auto written = std::filesystem::last_write_time(expandPathMacros(path), error);
    if (error) return 0;
    // The file clock may count from another epoch, so the time is converted to seconds since 1970;
    // 0 stands for a failure.
    auto seconds = std::chrono::time_point_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(written));
    return int(seconds.time_since_epoch().count());
}

bool isRegularFile(const char *path) {
    if (!path) return false;
    std::error_code error;
    auto status = std::filesystem::status(expandPathMacros(path), error);
    // status follows symbolic links, so a link to a regular file counts as one.
    return !error && std::filesystem::is_regular_file(status);
}

bool fileExists(const char *path) {
    if (!path) return false;
    std::string expanded = expandPathMacros(path);
    if (expanded.size() > 255) expanded.resize(255);
    std::error_code error;
    auto status = std::filesystem::status(expanded, error);
    // Whatever exists and is no directory counts, so a device such as /dev/null passes here but
    // not in isRegularFile.
    bool exists =
        !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
    // Leaves no stale error behind for callers that look at errno afterwards.
    errno = 0;
    return exists;
}

// Takes both paths as they are; macros must be expanded before the call.
int replaceFile(const char *newPath, const char *target) {
    if (!newPath || !target) return -1;
    // One rename replaces the target: the old file stays whole until the
    // new one stands in its place, and stays when the rename fails.
    std::error_code error;
    std::filesystem::rename(newPath, target, error);
    // After a failure the new data are still in newPath, and the message tells the user where to
    // find them.
    if (error) winMsg("Can't write to file %s. Changes saved in file %s.", target, newPath);
    return error ? -1 : 0;
}
