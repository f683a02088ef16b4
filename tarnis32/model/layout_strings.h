// Parameter layout strings: how a record whose C layout only a plug-in (or a
// built-in block type) knows is written to and read from a diagram file,
// sized and copied; and the binding of a plug-in block read from a file.
//
// A layout string is a sequence of letters, each optionally followed by a
// count in brackets ("F[3]", default 1):
//   F double (8)   I, i 32-bit integer (4)   f float (4)   j 16-bit (2)
//   b signed byte (1)   c[n] a character array of n bytes (one field)
//   s pointer to a host-heap text (8)   M pointer to a MATRIX (8); the letter
//   after M's count gives the element type (F: double)
// Fields follow one another from the record's start, each aligned to its
// element size (s and M to 8) as a C compiler aligns a struct on LP64; the
// record's size is rounded up to its largest alignment, as sizeof is.
// Unknown letters are passed over by every walker.
//
// File form: one layout record per letter, "DLF[2]=" (prefix D for a
// block's parameter record, Q for an add-on's state record) and then the
// values one a line. A plug-in block's group is "Dn=library", "DP=size",
// its layout records and "DLE".
#pragma once
#include "tnuser.h"

#include <cstddef>

// Largest parameter record a file may ask for ("DP") and largest matrix a
// layout record may declare (elements): counts from a file never size
// anything beyond these.
enum { MAX_LAYOUT_RECORD_SIZE = 1 << 20, MAX_LAYOUT_MATRIX_ELEMENTS = 1 << 22 };

// ---- The layout language ----------------------------------------------------

// *cursor is on a layout letter: when '[' follows it, reads the count and
// leaves the cursor on the ']' (on the last character of the count when
// the ']' is missing); otherwise 1. Counts are clamped to 0 ..
// MAX_LAYOUT_RECORD_SIZE.
int parseLayoutCount(char **cursor);
// One numeric field (F, I, i, f, j, b) at *cursor, aligned relative to
// base, as a double (integers truncated toward zero when set); the cursor
// moves past the field. Other letters leave the cursor and give 0.
double getLayoutField(int letter, void *base, char **cursor);
void setLayoutField(int letter, void *base, char **cursor, double value);
// Bytes the layout occupies, as sizeof of the matching C struct.
int getLayoutSize(const char *layout);

// ---- Layout records of the diagram file -------------------------------------

// Writes every layout record of record (prefix 'D' for blocks, 'Q' for
// add-on states) into the current file.
void writeRecordByLayout(char prefix, const char *layout, const void *record);
void writeLayoutRecords(const char *layout, const void *record);      // prefix D
void writeAddonLayoutRecords(const char *layout, const void *record); // prefix Q
// "Qn=" with the add-on's quoted name, then its layout records.
void writeAddonStateRecords(const char *name, const char *layout, const void *record);
// A plug-in block's group: "Dn=" with its library's file name when known,
// "DP=" with its parameter record's size when not 0, its layout records when
// the library gives a layout, and "DLE". Nothing for other blocks.
void writeBlockLayoutRecords(Node *block);

// Where the values of one layout record of count fields of letter end when
// they start at cursor (store off; record base base). With store on the
// values are read from the current file into the record (the caller has
// checked that they fit). The new cursor.
char *readLayoutValues(int letter, char *cursor, void *base, int count, int store);

// The reader of the 'D' records of the current block (the letter consumed):
// "DL<letter>[n]=" values, "DP=", "DLE", "Dn=". Every layout record is
// checked against the block's layout string and record size: one that does
// not fit, an oversized record or matrix size and a malformed value are
// refused with a message naming the line, and nothing is stored.
void readLayoutRecord(int letter);
// One add-on layout record ("QL" consumed) into the state record the last
// "Qn" record selected.
void readAddonLayoutRecord();

// ---- Records of blocks --------------------------------------------------------

// Bytes of a block's parameter record: the size of its library's layout
// when it has one, else the size kept in its record.
int getParamRecordSize(Node *block);
// After a byte copy of a record: gives dest its own copies of every s text
// and every M matrix of element type F; matrices of other types become null.
void copyRecordByLayout(const char *layout, void *dest, const void *source);
// Frees the texts and matrices the record's s and M fields own and clears
// the fields.
void freeRecordByLayout(const char *layout, void *record);

// The fixed layout string of a built-in block kind (the five types whose
// records are saved by layout register theirs); null for none.
void setKindLayout(int kind, const char *layout);
const char *getKindLayout(int kind);
// The layout of a block's record: its library's answer for a plug-in block,
// its kind's fixed layout otherwise; null for none.
const char *getBlockLayout(Node *block);

// ---- Plug-in blocks read from a file ------------------------------------------

extern "C" {
// Binds a plug-in block whose name ("library.function") was just read to
// its row of the user-block table: parameter array of the row's size, the
// row as its type, flag U, tab counts (the row's unless countsGiven), then
// the library's entry points and record size (LayoutHooks::bindPluginBlock),
// the first nParams parameters (at most as many as the block has) and the
// connector types. Nothing when no row has that name.
TNAPI void initDllNode(Node *node, int countsGiven, int nin, int nout, int nParams, double *params);
}
// Asks the block for each tab whether it is a matrix tab (inputs 1..n,
// outputs -1..-n): a matrix tab becomes a vector tab of T_MAT_DOUBLE (an
// output also sets the block's and its signal's type); any other tab gets
// its default type (an output also its signal, and the block's type when it
// has one output).
void initDllNodeConnectorTypes(Node *node);

// ---- Seams to the plug-in library layer ----------------------------------------

// What the library layer installs. Unset entries give what a program without
// plug-in libraries would.
struct LayoutHooks {
    // The layout string of a plug-in block (its answer to event 3024).
    // Unset: the block event through modelHooks().userBlockEvent, its answer
    // taken as the string's address (0: none).
    const char *(*pluginLayout)(Node *node) = nullptr;
    // Binds a plug-in block just matched to its user row: entry points,
    // parameter record sized (PluginBlockRecord::paramSize, node->params at
    // least that large), the block added to those that receive events.
    // Unset: modelHooks().bindDllBlockFunctions when set, else nothing.
    void (*bindPluginBlock)(Node *node) = nullptr;
    // The file name of a plug-in block's library, or null when not known.
    const char *(*pluginLibraryFile)(Node *node) = nullptr;
    // The state record of the add-on library of that name (its answer to
    // event 4030): record, its size in bytes and its layout. False when it
    // has none. Installed here instead of DiagramReaderHooks::getAddonState,
    // which installLayoutRecordReaders takes over.
    bool (*getAddonState)(const char *name, void **record, int *size, const char **layout) =
        nullptr;
    // Binds a plug-in block whose name has no user row (a userFunction block
    // naming "library.function") to its library, with the parameters read.
    // Unset: such a block stays unbound.
    void (*bindNamedPluginBlock)(Node *node, int nParams, const double *params) = nullptr;
};
LayoutHooks &layoutHooks();

// Installs the 'D' record reader, the reader's add-on and plug-in binding
// hooks (getAddonState, readAddonLayoutRecord, initDllNode) and
// modelHooks().initDllNodeConnectorTypes.
void installLayoutRecordReaders();
