// File slots: eight buffered character streams over a file, a block of
// global memory, a read-only C string or a document archive. Slot 0 is the
// current file behind getC, ungetC, filePrint and friends (declared in
// tnuser.h); slots 1 to 7 are handed out to whoever asks, from any thread.
#pragma once

#include "tnuser.h"

#include "platform/core/file_io.h"
#include "platform/core/global_memory.h"

#include <cstdint>

// A document archive a slot can stand on; the document implements it.
class SlotArchive {
  public:
    virtual ~SlotArchive() = default;
    // Copies the next bytes, at most one line and at most size, into buffer;
    // returns their count, 0 at the end.
    virtual int readLine(char *buffer, int size) = 0;
    // Appends count bytes to the archive.
    virtual void writeBytes(const char *data, int count) = 0;
};

enum { FILE_SLOT_COUNT = 8, FILE_SLOT_BUFFER_SIZE = 512 };

// FileSlot flags.
enum : uint8_t {
    FSF_OPEN = 0x01,
    FSF_MEMORY = 0x02,         // memory or string backing (clear: file or archive)
    FSF_DIRTY = 0x04,          // the buffer holds bytes not yet written
    FSF_FOREIGN_BUFFER = 0x10, // a lent buffer; the own one is in savedBuffer
    FSF_SCRAMBLED = 0x20,
    FSF_WRITE_FAILED = 0x40, // a write failed since the open (said once)
    FSF_PENDING_CR = 0x80,   // text read: CRs passed; a line end unless a LF follows
};

struct FileSlot {
    uint8_t flags;            // FSF_ bits
    uint32_t mode;            // the mode given to the open (FS_ bits, or -1 / -2)
    uint32_t validCount;      // files: bytes in the buffer; memory: its size; string: its length
    uint32_t bufferSize;      // 512 unless set otherwise
    uint32_t position;        // next character to read, or bytes waiting to be written
    int32_t blockCount;       // buffers read or written since the last reset; -1 after it
    IoFile *handle;           // the file; slotMemoryHandle, slotArchiveHandle; null when closed
    uint32_t line;            // 1-based line of the position
    uint32_t column;          // characters written since the last '\n'
    char *text;               // the characters of a memory or string backing
    char *buffer;             // the slot's buffer, from the host heap
    char *savedBuffer;        // the own buffer while a foreign one is lent
    uint32_t savedBufferSize; // its size
    GlobalHandle memory;      // the memory of a memory backing (null for a string)
    intptr_t spare;
    SlotArchive *archive; // the archive the slot is bound to, or null
};

// The handle of a slot on memory or a string, and of a slot on an archive.
inline IoFile *const slotMemoryHandle = reinterpret_cast<IoFile *>(intptr_t(1));
inline IoFile *const slotArchiveHandle = reinterpret_cast<IoFile *>(intptr_t(-1));

// Slot index of the static table (0 to 7), or null for another index.
FileSlot *getFileSlot(int index);

// Set around an open to keep its failure messages from showing.
extern bool openQuietly;
// The character read last by any slot (for diagnostics).
extern int lastReadChar;

// Opens slot (a free one of 1 to 7 when null) on the file name (FS_ mode
// bits), on the memory handle passed as name (mode -1) or on the C string
// name (mode -2). Null when it cannot be opened; a free slot is free again.
FileSlot *ffileOpen(const char *name, int mode, FileSlot *slot);
// Opens name in slot 0 for writing in text mode, created or emptied.
FileSlot *fileCreate(const char *name);
// Takes the first free slot of 1 to 7 and marks it open; null when all are
// in use. Safe from any thread.
FileSlot *allocFileSlot();

// The next character (0 to 255), or -1 at the end and on a closed slot.
int fgetC(FileSlot *slot);
// Gives a character back to the stream; -1 is ignored.
void fungetC(int c, FileSlot *slot);
// The next character without taking it.
int fpeekC(FileSlot *slot);
// The next byte as stored: a '\r' of a text-mode slot and a zero byte of a
// memory block are bytes like any other (binary data inside the text).
int fgetRawC(FileSlot *slot);
// The character before the position in slot 0; -1 when there is none.
int getLastC();
// The next character of slot 0 without taking it.
int peekC();

// Writes one character; returns it, or -1 when the slot cannot take it.
int fputC(int c, FileSlot *slot);
// fputC on slot 0.
int putC(int c);
// Writes a zero-terminated text to slot 0.
void putString(const char *text);

// Writes the bytes waiting in the buffer.
void flushFileSlot(FileSlot *slot);
void flushSlot0();

// Closes slot: flushes and closes a file, unlocks a memory backing (its
// memory stays with its owner). Archive-bound slots and slots without a
// handle are left alone. Returns 0 when nothing was closed.
int ffileClose(FileSlot *slot);
// ffileClose on all eight slots.
void closeAllFileSlots();
// Forgets the slot's handle and archive (nothing is closed) and marks it free.
void releaseFileSlot(FileSlot *slot);
// With buffer: lends it to the slot (size 0: 512), keeping the own buffer
// aside. Without: the slot's own buffer becomes exactly size bytes (0: 512).
void setSlotBuffer(FileSlot *slot, char *buffer, int size);

// Sets slot index aside in the one spare copy, leaving the slot free; false
// when the spare copy is in use.
bool pushFileSlot(int index);
// Puts the spare copy back into slot index, closing what was opened there
// meanwhile; false when the spare copy is empty.
bool popFileSlot(int index);

// Makes slot index a text-mode stream on archive.
void bindSlotToArchive(SlotArchive *archive, int index);
// Makes slot index a text-mode stream on an open file; 0 for no file. The
// caller keeps the file and closes it after closeArchiveSlot.
int bindSlotToHandle(IoFile *file, int index);
// Flushes slot index and unbinds it from its archive or file, giving back
// a lent buffer; 0 when the slot was not open.
int closeArchiveSlot(int index);
// The archive slot 0 is bound to, or null.
SlotArchive *getSlotArchive();

int getSlotLine(FileSlot *slot);
// Line and column of slot 0.
int getLineNumber();
int getFileColumn();

// The short text for a system error code 0 to 56; "" for any other code.
const char *dosErrorText(int code);

// Size in bytes and modification time (seconds since 1970) of a file after
// path-macro expansion; 0 for null or a file that cannot be examined.
int getFileSize(const char *path);
int getFileTime(const char *path);
// True when path (macros expanded) names an existing file.
bool fileExists(const char *path);
// True when path (symbolic links followed) names a regular file: not a
// directory, FIFO, socket or device.
bool isRegularFile(const char *path);
// Renames newPath over target; 0 on success. On failure the target is
// left as it was and the user is told where the changes are.
int replaceFile(const char *newPath, const char *target);
