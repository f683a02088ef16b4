// The diagram file reader: turns the line-oriented text of a diagram (a
// ".tnx" file, the clipboard's diagram text, the contents stream of a
// compound-file diagram) into blocks, tabs, connections, compounds and the
// settings of the model. It reads from the current file (file slot 0); the
// loader (diagram_loader.h) opens the file and repairs what a read leaves.
//
// The reader's state is one set for the whole program: one read at a time.
// Every message about a bad file names the file (setTokenFileName) and the
// line.
#pragma once

#include "tarnis32/model/compound.h"
#include "tarnis32/model/diagram_password.h"
#include "tnuser.h"

#include <cstdint>

// Modes of readDiagram.
enum {
    READ_NEW_DIAGRAM = 0, // the file is the document itself
    READ_ADD_FILE = 1,    // a file added into the open diagram; embedded diagrams
    READ_PASTE = 3,       // the clipboard's diagram text
    READ_INTO_NODE = 5,   // records applied to the block given by setReadNode
};

// The version of diagram files this program writes.
constexpr float kDiagramFileVersion = 7.0f;

// Tab counts beyond this are refused when a block is read (a plug-in block's
// signal arrays hold 1024 entries).
enum { MAX_READ_TAB_COUNT = 1024 };

// Reads records from the current file until "cEOF", the end of the file or a
// NUL character. 1 on success; 0 when the read was abandoned (a newer file
// version declined, a wrong or cancelled password, Abort answered to one of
// its messages). *hasEmbedded (when given) is set when an embedded-diagram
// block was read. embeddingBlock is the embed block whose file is read
// (mode READ_ADD_FILE), or null.
int readDiagram(int mode, int *hasEmbedded, Node *embeddingBlock);

// Makes a block the current block of the reader, the one sub-records apply
// to; unless it is a plug-in block, its per-type record becomes the record
// cursor and base. Null clears it.
void setReadNode(Node *node);
Node *getReadNode();
// Clears the record cursor and base.
void clearReadNodeRecord();
// Where the next layout record of the current block (or add-on) is stored,
// and the start of that record.
void *getReadRecordCursor();
void *getReadRecordBase();
void setReadRecordCursor(void *cursor, void *base);
// The id base of the read under way: the blocks that existed before it.
int getReadBaseId();
// Records other than comments read so far, over every read: a read that
// leaves it unchanged found nothing of a diagram.
long getRecordsReadCount();
// The version of the file being read (0 until its "PV" record).
float getReadFileVersion();
// Forgets that the user accepted a newer file version (a top-level load).
void forgetNewerVersionAccepted();

// "Line %d: Bad input char '%c' (%d)!" (with the file's name) and the rest of
// the line skipped; a line end as the bad character skips nothing more.
void reportBadInputChar(int line, int c);

// The size of the virtual diagram area: taken once from the canvas, replaced
// by the restored scroll extents plus 1 whenever a scroll state is read.
void getDiagramExtent(int *width, int *height);
void setDiagramExtent(int width, int height);

// True when the last block position read was given in grid cells; the
// writer uses the same form.
bool getGridPositions();
void setGridPositions(bool grid);

// The screen size written by the "PD" record of the file read last; the
// loader clears the width before each read.
void getSavedScreenSize(int *width, int *height);
void setSavedScreenSize(int width, int height);

// ---- Diagram settings without an owner of their own yet -------------------

// The code-generation fields a diagram file keeps ("PvC").
struct CodeGenFileFields {
    int32_t heapSize;
    int32_t stackSize;
    char periodicFunctionName[64 + 1];
    uint8_t optionBits; // bit 0 target FLASH, 1 on-chip RAM only, 2 callable from a user
                        // application, 3 communication interface
    char targetName[32 + 1];
};

// Settings of the active diagram that its file carries besides SimSettings
// (sim_settings.h) and the solver records (solver_settings.h): printing and
// the code generator keep them here until their own records exist.
struct DiagramFileSettings {
    // "Ppl", "Ppp", "Ppt", "Ppf": the print options, by their letter.
    int32_t printOptionL;
    int32_t printOptionP;
    int32_t printOptionT;
    int32_t printOptionF;
    // "PM": right, left, top and bottom print margins.
    double printMargins[4];
    bool hasPrintMargins;
    // "PvC".
    CodeGenFileFields codeGen;
    bool hasCodeGen;
};
DiagramFileSettings &diagramFileSettings();
// A new diagram's values (also what mode 0 reading starts from), the solver
// records' included.
void resetDiagramFileSettings();

// The password protection of the active diagram ("Pw", "Pl").
struct DiagramProtection {
    char password[DIAGRAM_PASSWORD_FIELD_SIZE]; // stored form; "" for none
    bool isProtected; // "Pl": the password is asked before the diagram opens
    bool unlocked;    // the right password was given
};
DiagramProtection &diagramProtection();

// ---- Seams to the layers above and to record readers built elsewhere -------

// Reads the rest of one record whose letter (already consumed) selects a
// block family; the current block is getReadNode(). Whatever the reader
// leaves of the line is skipped by the main loop.
using RecordReaderFn = void (*)(int letter);
// Installs the reader of the records beginning with letter (null removes
// it). A block family letter without a reader is skipped with a bad-token
// warning ("block record").
void setBlockRecordReader(int letter, RecordReaderFn fn);

struct DiagramReaderHooks {
    // The canvas: its extent in pixels, and a restored scroll state applied
    // to it. Unset: an extent of 0 x 0, nothing applied.
    void (*getCanvasExtent)(int *width, int *height) = nullptr;
    void (*applyScrollState)(const ScrollState *state) = nullptr;
    // The screen size in pixels. Unset: 1280 x 1024.
    void (*getScreenSize)(int *width, int *height) = nullptr;
    // Evaluates a block's parameter expressions after its text was read.
    void (*evaluateNodeParams)(Node *node) = nullptr;
    // Binds a plug-in block whose name (library.function) was just read and
    // gives it the parameter values of its block record.
    void (*initDllNode)(Node *node, int nParams, const double *params) = nullptr;
    // The state record and layout string of the add-on library of that name
    // (its answer to event 4030); false when it has none.
    bool (*getAddonState)(const char *name, void **record, const char **layout) = nullptr;
    // Reads one add-on layout record ("QL..."), the "QL" consumed.
    void (*readAddonLayoutRecord)() = nullptr;
    // Hands the settings text of the user optimization library ("Pa0") to
    // it (event 3024).
    void (*setUserOptimizerText)(const char *text) = nullptr;
    // Asks for the password of a protected diagram: IDOK with the typed
    // answer in answer (room for size bytes), anything else to give up.
    // Unset: the "PASSWORD" dialog with the stored form as its parameter,
    // which a batch run cancels.
    int (*askPassword)(const char *stored, char *answer, int size) = nullptr;
    // The real-time library's board configuration text (RTGetInitStr), room
    // for 8192 characters and the terminator. Unset: a buffer of the reader
    // holding "b0=0,0,0,30,0,768,102".
    char *(*getRealTimeInitText)() = nullptr;
};
DiagramReaderHooks &diagramReaderHooks();

// The screen size through the hook (1280 x 1024 without one).
void getScreenSize(int *width, int *height);
// The real-time board configuration text through the hook.
char *getRealTimeInitText();
