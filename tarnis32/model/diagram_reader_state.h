// What the parts of the diagram reader share: the state of the read under
// way, the character helpers on the current file and the messages that name
// the file and the line.
#pragma once

#include <utility>
#include <vector>

#include "tnuser.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct ReaderState {
    int mode = 0;
    Node *current = nullptr; // the block sub-records apply to
    void *recordCursor = nullptr;
    void *recordBase = nullptr;
    int baseId = 0; // blocks that existed before the read
    Node *embeddingBlock = nullptr;
    Node *topLevel = nullptr; // the compound the file's top level is read into
    float fileVersion = 0.0f;
    int announcedBlocks = 0; // "Pc"
    int highestId = 0;       // highest block id read so far (file numbering)
    bool connecting = false; // the first "I" record was seen
    bool hasEmbedded = false;
    bool abandoned = false; // the read ends with failure
    bool addonSelected = false;
    bool finished = false;    // "cEOF" was read
    int recordLine = 0;       // line where the record being read starts
    std::string passwordRead; // stored form of the last password field
    // The parameter list of the last plug-in block record, applied when its
    // name record binds it.
    std::vector<double> pluginParams;
};

// The state of the read under way (one for the whole program).
extern ReaderState readerState;

// Copies text into out (room for size bytes), cut to fit.
void copyFieldText(char *out, size_t size, const char *text);

// ---- Characters of the current file ----------------------------------------

inline bool isLineEnd(int c) {
    return c == '\n' || c == '\r' || c == -1;
}
// Skips blanks and tabs; the next character, not taken.
int skipBlanks();
// An optional sign and decimal digits (after blanks), clamped to the int
// range; the character after them is left unread. False without digits.
bool readField(int *out);
// A real number after blanks, unless the line ends first.
bool readReal(double *out);
// A ',' and an int (or a real) when a ',' comes next; false otherwise.
bool nextInt(int *out);
bool nextReal(double *out);
// The next character is want; otherwise the record is malformed: reported
// and the rest of its line skipped.
bool expectChar(int want);
// Skips to and including the next line feed.
void skipRestOfLine();

// ---- Messages ---------------------------------------------------------------

// A message about the file being read, prefixed with the file's name and the
// record's line: the box's answer. debug makes it an Abort/Retry/Ignore box
// whose Abort abandons the read.
int readerMessage(unsigned type, const char *format, ...) __attribute__((format(printf, 2, 3)));
int readerDebug(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The same about a block: nothing when the block is already in error,
// otherwise it is marked in error first.
int readerNodeMessage(Node *node, const char *format, ...) __attribute__((format(printf, 2, 3)));

// ---- Parts of the reader ----------------------------------------------------

// Block and tab records, each with its first letter consumed; the name
// record ("n") and the embedded-diagram records ("E") of the current block.
void readBlockRecord();
void readNameRecord();
void readEmbedRecord(int letter);
void readTabRecord();
void readConnection();
void readMembers();
// Blocks that M records move into compounds leave their old lists once, at
// the end of the read: removing each at once costs a search of the list.
void noteMovedMember(List *from, Node *member);
std::vector<std::pair<List *, Node *>> takeMovedMembers();
void pruneMovedMembers();
// Which lists this read put its blocks on (nested reads share the record).
void noteListedThisRead(List *list, Node *node);
bool isListedThisRead(List *list, Node *node);
void forgetListedThisRead(List *list);
void beginListedThisRead();
void endListedThisRead();

// The settings records ("P") and the add-on records ("Q"), their first
// letter consumed.
void readSettingsRecord();
void readAddonRecord();
// A password field ("Pw", and for compounds and embedded diagrams theirs):
// the stored form read, the default one for an empty field of a scrambled
// file; scrambling is switched on after an 'x'. False when the field is bad.
bool readPasswordField(char *out, int size);
// Block ids of the file, offset by the id base; null for none (or a refused
// id, which is reported).
Node *findReadNode(int fileId);
// The block of a model id without the list's diagnostics: null for a gap or
// an id outside the list; 0 is the root compound.
Node *nodeAtId(int64_t id);
// The largest file id a record may use.
int idLimit();
// The block's enable tab, made when missing: an input tab taken out of the
// input list again, numbered 0.
Wart *makeEnableTab(Node *node);
// The block of an unavailable custom type.
enum { KIND_UNAVAILABLE = 255 };
// True when a file id may name a block (reported otherwise).
bool checkFileId(int fileId);
// Kept while the program runs, until a top-level load forgets it.
bool &newerFileVersionAccepted();
